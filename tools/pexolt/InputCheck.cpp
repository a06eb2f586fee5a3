// SPDX-License-Identifier: Apache-2.0
#include "tools/pexolt/InputCheck.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

#include "tools/pexolt/Messages.h"

namespace pexolt::cli {
namespace {

// An open descriptor, closed when it goes away. Opened without blocking (a
// FIFO would otherwise wait for a writer) and then switched back to blocking
// reads.
class Descriptor {
 public:
  explicit Descriptor(const std::string& path) : fd_(open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC)) {
    if (fd_ < 0) return;
    const int flags = fcntl(fd_, F_GETFL);
    if (flags >= 0) fcntl(fd_, F_SETFL, flags & ~O_NONBLOCK);
  }
  ~Descriptor() {
    if (fd_ >= 0) close(fd_);
  }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  int get() const { return fd_; }

 private:
  int fd_;
};

bool ReadAt(int fd, off_t offset, std::vector<char>& into) {
  size_t done = 0;
  while (done < into.size()) {
    const ssize_t n = pread(fd, into.data() + done, into.size() - done, offset + static_cast<off_t>(done));
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

std::optional<std::string> KindProblem(const struct stat& status) {
  if (S_ISDIR(status.st_mode)) return std::string("is a directory, not a file");
  if (!S_ISREG(status.st_mode)) return std::string("not a regular file");
  return std::nullopt;
}

// The name is looked at first, so that nothing but a regular file is opened
// (opening a device can have effects of its own).
std::optional<std::string> NamedKindProblem(const std::string& path) {
  struct stat status {};
  if (stat(path.c_str(), &status) != 0) return ErrorWords(errno);
  return KindProblem(status);
}

// What is said about the file comes from the open descriptor: another process
// may rename a new file over the name at any moment, and the stat of the name
// then describes another file than the one read.
std::optional<std::string> OpenedFileProblem(const Descriptor& file, struct stat& status) {
  if (file.get() < 0) return ErrorWords(errno);
  if (fstat(file.get(), &status) != 0) return ErrorWords(errno);
  return KindProblem(status);
}

}  // namespace

std::optional<std::string> ReadableFileProblem(const std::string& path) {
  if (auto problem = NamedKindProblem(path)) return problem;
  const Descriptor file(path);
  struct stat status {};
  return OpenedFileProblem(file, status);
}

std::optional<std::string> XpsInputProblem(const std::string& path) {
  if (auto problem = NamedKindProblem(path)) return problem;
  const Descriptor file(path);
  struct stat status {};
  if (auto problem = OpenedFileProblem(file, status)) return problem;
  if (status.st_size == 0) return std::string("not an XPS package (the file is empty)");
  std::vector<char> head(4);
  if (status.st_size < 4 || !ReadAt(file.get(), 0, head) || std::memcmp(head.data(), "PK\3\4", 4) != 0) {
    return std::string("not an XPS package (no ZIP signature)");
  }
  // A ZIP archive ends with its end-of-central-directory record, at most a
  // 64 KiB comment before the end: a file cut short has none.
  constexpr off_t kEndRecordReach = 22 + 65535;
  const off_t tailStart = std::max<off_t>(0, status.st_size - kEndRecordReach);
  std::vector<char> tail(static_cast<size_t>(status.st_size - tailStart));
  if (!ReadAt(file.get(), tailStart, tail)) return ErrorWords(errno);
  const char kEndSignature[] = "PK\5\6";
  const auto found = std::search(tail.rbegin(), tail.rend(), std::rbegin(kEndSignature) + 1,
                                 std::rend(kEndSignature));
  if (found == tail.rend()) return std::string("not an XPS package (the ZIP archive is truncated: no end record)");
  return std::nullopt;
}

bool SameFile(const std::string& a, const std::string& b) {
  struct stat first {}, second {};
  if (stat(a.c_str(), &first) != 0 || stat(b.c_str(), &second) != 0) return false;
  return first.st_dev == second.st_dev && first.st_ino == second.st_ino;
}

}  // namespace pexolt::cli
