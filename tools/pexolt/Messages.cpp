// SPDX-License-Identifier: Apache-2.0
#include "tools/pexolt/Messages.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace pexolt::cli {
namespace {

// Turns numbers into words for the user: filter result codes through ResultMeaning and
// ResultWords, system error numbers through ErrorWords. Report then puts such words on standard
// error behind the program's name. The functions keep no state of their own, but a caller must
// pass errno on before another call changes it.
const char* ResultMeaning(int result) {
  switch (result) {
    case 0: return "the filter stopped on an unexpected fault";
    case -1: return "out of memory";
    case -5: return "the filter's worker did not run";
    case -7: return "the rendered page could not be read whole";
    case -9: return "the document or page cannot be read";
    case -10: return "the rendered page cannot be opened";
    case -13: return "no request record";
    case -14: return "a file cannot be opened or created";
    case -16: return "the page came out empty";
    case -27: return "the format is not one the filter writes";
    case -1490: return "the page image could not be wrapped into XPS";
    default: return "the filter reported a failure";
  }
}

}  // namespace

// The number stays in the text because unlisted codes share one wording: -3 gives "the filter
// reported a failure [result code -3]".
std::string ResultWords(int result) {
  return std::string(ResultMeaning(result)) + " [result code " + std::to_string(result) + "]";
}

std::string ErrorWords(int error) {
  switch (error) {
    case ENOENT: return "no such file";
    case EACCES:
    case EPERM: return "permission denied";
    case EISDIR: return "is a directory";
    case ENOTDIR: return "a folder on the way is not a directory";
    case ENOSPC: return "no space left on the device";
    case EROFS: return "read-only file system";
    default: {
      std::string words = std::strerror(error);
      // The words follow a file name and a colon, so the system's capital letter is lowered. The
      // cast keeps a byte above 127 from reaching tolower as a negative number.
      if (!words.empty()) words[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(words[0])));
      return words;
    }
  }
}

void Report(const std::string& line) {
  const std::string text = "pexolt: " + line + "\n";
  std::fwrite(text.data(), 1, text.size(), stderr);
  std::fflush(stderr);
}

}  // namespace pexolt::cli
