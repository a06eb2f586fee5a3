// SPDX-License-Identifier: Apache-2.0
#include "tools/pexolt/OutputFile.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "tools/pexolt/Messages.h"

namespace pexolt::cli {
namespace {

// Writes a finished output, given as one or several pieces of memory, to a file or to standard
// output. Both WriteOutput forms end in WriteAll, which writes the pieces in order and leaves the
// cause of a failure in errno for the caller to put into words.
bool WriteAll(int fd, const std::vector<ByteSpan>& pieces) {
  for (const ByteSpan& piece : pieces) {
    size_t done = 0;
    while (done < piece.size) {
      const ssize_t n = write(fd, piece.data + done, piece.size - done);
      // A signal can interrupt write before it has taken a byte; the same bytes are then tried
      // again. A short write moves `done` on and the loop sends the rest.
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return false;
      done += static_cast<size_t>(n);
    }
  }
  return true;
}

}  // namespace

std::optional<std::string> WriteOutput(const std::string& name, const std::vector<uint8_t>& bytes) {
  return WriteOutput(name, std::vector<ByteSpan>{{bytes.data(), bytes.size()}});
}

std::optional<std::string> WriteOutput(const std::string& name, const std::vector<ByteSpan>& pieces) {
  if (name == "-") {
    if (!WriteAll(STDOUT_FILENO, pieces)) return "cannot write to standard output: " + ErrorWords(errno);
    return std::nullopt;
  }
  const int fd = open(name.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) return "cannot write " + name + ": " + ErrorWords(errno);
  const bool written = WriteAll(fd, pieces);
  // Kept before close, which can set errno itself and hide why the write failed.
  const int writeError = errno;
  const bool closed = close(fd) == 0;
  // Some file systems report a failed write as late as close, so its result counts too. In that
  // case errno is still the one close set.
  if (!written || !closed) return "cannot write " + name + ": " + ErrorWords(written ? errno : writeError);
  return std::nullopt;
}

}  // namespace pexolt::cli
