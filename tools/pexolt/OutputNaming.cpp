// SPDX-License-Identifier: Apache-2.0
#include "tools/pexolt/OutputNaming.h"

#include <cstdio>
#include <filesystem>

#include "tools/pexolt/Commands.h"

namespace pexolt::cli {
namespace {

// The conversion at pattern[at] ('%'): its length, and what it converts
// ('d', 'f' or '%'); throws for anything else.
size_t ConversionLength(const std::string& pattern, size_t at, char& kind) {
  size_t i = at + 1;
  while (i < pattern.size() && (pattern[i] == '0' || pattern[i] == '-' || pattern[i] == '+' || pattern[i] == ' ')) ++i;
  size_t digits = 0;
  while (i < pattern.size() && pattern[i] >= '0' && pattern[i] <= '9' && digits < 2) ++i, ++digits;
  // %d may carry flags and a width of up to two digits, while %f and %% must follow the percent
  // sign directly. For "%03d" the scan passes 0 and 3, stops at d and returns 4; "%5f" and "%123d"
  // are refused.
  if (i < pattern.size() && (pattern[i] == 'd' || ((pattern[i] == 'f' || pattern[i] == '%') && i == at + 1))) {
    kind = pattern[i];
    return i + 1 - at;
  }
  throw UsageError{"the output name '" + pattern +
                   "' holds a % that is not %d (%03d and the like), %f or %%"};
}

}  // namespace

OutputPattern::OutputPattern(std::string pattern) : pattern_(std::move(pattern)) {
  // Walks the whole pattern once, so a bad one is refused before any page is worked on. Each step
  // moves past the full conversion: in "%%d" the second percent sign is used up and the d is plain
  // text, so hasPage_ stays false.
  for (size_t at = pattern_.find('%'); at != std::string::npos; at = pattern_.find('%', at)) {
    char kind = 0;
    at += ConversionLength(pattern_, at, kind);
    if (kind == 'd') hasPage_ = true;
    if (kind == 'f') hasStem_ = true;
  }
}

std::string OutputPattern::Expand(int page, const std::string& input) const {
  std::string out;
  size_t from = 0;
  for (size_t at = pattern_.find('%'); at != std::string::npos; at = pattern_.find('%', from)) {
    out.append(pattern_, from, at - from);
    char kind = 0;
    const size_t length = ConversionLength(pattern_, at, kind);
    if (kind == '%') {
      out += '%';
    } else if (kind == 'f') {
      // The stem goes straight to the output and the search goes on in the pattern, so a percent
      // sign in the input's name is not taken for a conversion.
      out += FileStem(input);
    } else {
      char buffer[64];
      // snprintf gets just the piece that ConversionLength accepted, flags, width and d, so it
      // reads exactly the one int passed: "%03d" with page 7 gives "007".
      const std::string format = pattern_.substr(at, length);
      std::snprintf(buffer, sizeof buffer, format.c_str(), page);
      out += buffer;
    }
    from = at + length;
  }
  out.append(pattern_, from, std::string::npos);
  return out;
}

// Only the last extension goes: "a/b.tar.gz" gives "b.tar".
std::string FileStem(const std::string& path) { return std::filesystem::path(path).stem().string(); }

}  // namespace pexolt::cli
