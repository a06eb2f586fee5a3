// SPDX-License-Identifier: Apache-2.0
#include "engine/platform/os/UniqueFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/random.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <ctime>
#include <vector>

namespace pexolt::os::detail {
namespace {

constexpr int kMaxNameAttempts = 100;
constexpr size_t kCopyBufferSize = 1 << 16;

// splitmix64: spreads the fallback seed's few changing bits over the word.
uint64_t Mix(uint64_t value) {
  value += 0x9E3779B97F4A7C15ull;
  value = (value ^ (value >> 30)) * 0xBF58476D1CE4E5B9ull;
  value = (value ^ (value >> 27)) * 0x94D049BB133111EBull;
  return value ^ (value >> 31);
}

uint64_t RandomWord(int attempt) {
  uint64_t word = 0;
  if (getrandom(&word, sizeof word, GRND_NONBLOCK) == static_cast<ssize_t>(sizeof word)) return word;
  // No kernel randomness at hand: clock, process, thread and attempt still
  // differ between concurrent callers; O_EXCL settles any clash.
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  const uint64_t seed = static_cast<uint64_t>(now.tv_sec) * 1000000000ull +
                        static_cast<uint64_t>(now.tv_nsec);
  return Mix(seed ^ Mix(static_cast<uint64_t>(getpid())) ^
             Mix(static_cast<uint64_t>(gettid()) << 20) ^ static_cast<uint64_t>(attempt));
}

bool WriteAll(int fd, const char* data, size_t size) {
  while (size > 0) {
    const ssize_t written = write(fd, data, size);
    if (written < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    data += written;
    size -= static_cast<size_t>(written);
  }
  return true;
}

}  // namespace

FileDescriptor::~FileDescriptor() { Close(); }

FileDescriptor& FileDescriptor::operator=(FileDescriptor&& other) noexcept {
  if (this != &other) {
    Close();
    fd_ = other.Release();
  }
  return *this;
}

int FileDescriptor::Release() {
  const int fd = fd_;
  fd_ = -1;
  return fd;
}

bool FileDescriptor::Close() {
  if (fd_ < 0) return true;
  const int fd = Release();
  // On Linux the descriptor is gone even when close reports EINTR: no retry.
  return close(fd) == 0;
}

bool CopyContents(int from, int to) {
  std::vector<char> buffer(kCopyBufferSize);
  for (;;) {
    const ssize_t got = read(from, buffer.data(), buffer.size());
    if (got < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    if (got == 0) return true;
    if (!WriteAll(to, buffer.data(), static_cast<size_t>(got))) return false;
  }
}

std::string ToHex(unsigned long long value) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string digits;
  do {
    digits.insert(digits.begin(), kDigits[value & 0xF]);
    value >>= 4;
  } while (value != 0);
  return digits;
}

// Names made here are opened again by name (by the host's file routines, the
// image encoder, the package writer): safe only where no other user can
// remove or rename what we created. A folder that everyone may write to
// without the sticky bit lets anyone swap our file for a link to one of ours.
bool FolderKeepsOurNames(const std::string& folder) {
  struct stat status {};
  if (stat(folder.c_str(), &status) != 0) return true;  // open() reports the real reason
  if (!S_ISDIR(status.st_mode)) return true;
  return (status.st_mode & S_IWOTH) == 0 || (status.st_mode & S_ISVTX) != 0;
}

UniqueFile CreateUniqueFile(const std::string& folder, const std::string& prefix) {
  UniqueFile file;
  if (!FolderKeepsOurNames(folder)) {
    errno = EPERM;
    return file;
  }
  for (int attempt = 0; attempt < kMaxNameAttempts; ++attempt) {
    std::string uniquePart = ToHex(RandomWord(attempt));
    uniquePart.insert(0, 16 - uniquePart.size(), '0');
    std::string name = folder + prefix + uniquePart + ".tmp";
    const int fd = open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd >= 0) {
      file.descriptor = FileDescriptor(fd);
      file.name = std::move(name);
      file.uniquePart = std::move(uniquePart);
      return file;
    }
    if (errno != EEXIST && errno != EINTR) return file;
  }
  errno = EEXIST;
  return file;
}

}  // namespace pexolt::os::detail
