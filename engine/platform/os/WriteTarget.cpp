// SPDX-License-Identifier: Apache-2.0
#include "engine/platform/os/WriteTarget.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <random>
#include <thread>

#include "engine/platform/os/Files.h"
#include "engine/platform/os/Path.h"
#include "engine/platform/os/ScopedTempFile.h"
#include "engine/platform/os/UniqueFile.h"
#include "engine/platform/os/Utf.h"

namespace pexolt::os {
namespace {

std::string Reason() { return std::strerror(errno); }

// The file a name leads to: the name itself, or where its links lead.
std::string ResolvedName(const std::string& path) {
  struct stat status {};
  if (lstat(path.c_str(), &status) != 0) {
    if (errno == ENOENT) return path;
    throw FileError("cannot examine " + path + ": " + Reason());
  }
  if (!S_ISLNK(status.st_mode)) return path;
  std::unique_ptr<char, decltype(&std::free)> resolved(realpath(path.c_str(), nullptr), &std::free);
  if (!resolved) {
    if (errno == ENOENT) throw FileError(path + " is a link that leads to no file");
    throw FileError("cannot follow the link " + path + ": " + Reason());
  }
  return resolved.get();
}

// True when a regular file is there, false when nothing is; throws for
// anything else. The name must not be a link (any more).
bool RegularOrMissing(const std::string& path) {
  struct stat status {};
  if (lstat(path.c_str(), &status) != 0) {
    if (errno == ENOENT) return false;
    throw FileError("cannot examine " + path + ": " + Reason());
  }
  if (S_ISLNK(status.st_mode)) throw FileError(path + " was replaced by a link");
  if (!S_ISREG(status.st_mode)) throw FileError(path + " is not a regular file");
  return true;
}

// One attempt: the lock file opened (made when missing) and locked, and
// still the one under its name. -1 when another writer holds it or removed
// it meanwhile.
int TryLock(const std::string& lockPath) {
  // Read access suffices for flock; the lock file holds nothing.
  detail::FileDescriptor file(open(lockPath.c_str(), O_RDONLY | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0666));
  if (!file.valid()) throw FileError("cannot open the lock file " + lockPath + ": " + Reason());
  if (flock(file.get(), LOCK_EX | LOCK_NB) != 0) {
    if (errno == EWOULDBLOCK || errno == EINTR) return -1;
    // A file system without locks: the writer goes on unguarded, as it
    // would without this lock, rather than not at all.
    if (errno == ENOLCK || errno == EOPNOTSUPP || errno == EINVAL) return file.Release();
    throw FileError("cannot lock " + lockPath + ": " + Reason());
  }
  // The holder before us removes the lock file before it lets go: a lock on
  // a removed file locks nothing.
  struct stat named {};
  if (lstat(lockPath.c_str(), &named) != 0) return -1;
  const std::optional<FileIdentity> held = IdentityOf(file.get());
  if (!held || held->device != static_cast<uint64_t>(named.st_dev) ||
      held->inode != static_cast<uint64_t>(named.st_ino)) {
    return -1;
  }
  return file.Release();
}

}  // namespace

WriteTarget::WriteTarget(const std::u16string& path, Presence presence, std::chrono::milliseconds wait) {
  if (!IsAbsolutePath(path)) throw FileError("the file is not named by an absolute path");
  if (path.find(u'\0') != std::u16string::npos) throw FileError("the file name holds a NUL");
  const std::string given = os::NativePath(path);
  native_path_ = ResolvedName(given);
  path_ = native_path_ == given ? path : ToUtf16(native_path_);
  if (!RegularOrMissing(native_path_) && presence == Presence::MustExist) {
    throw FileError(native_path_ + " does not exist");
  }

  lock_path_ = BesidePrefix(native_path_) + "lock";
  const auto deadline = std::chrono::steady_clock::now() + wait;
  std::minstd_rand jitter(std::random_device{}());
  std::chrono::microseconds pause{500};
  for (;;) {
    lock_fd_ = TryLock(lock_path_);
    if (lock_fd_ >= 0) break;
    if (std::chrono::steady_clock::now() >= deadline) {
      throw FileError(native_path_ + " is being changed by another writer");
    }
    // Short, growing, uneven pauses: waiters do not wake in step.
    std::this_thread::sleep_for(pause + std::chrono::microseconds(jitter() % (pause.count() + 1)));
    if (pause < std::chrono::milliseconds(20)) pause *= 2;
  }

  try {
    // What the previous writer made of the file is what we work on.
    exists_ = RegularOrMissing(native_path_);
    if (!exists_ && presence == Presence::MustExist) throw FileError(native_path_ + " does not exist");
    RemoveLeftoversBeside(native_path_);
  } catch (...) {
    unlink(lock_path_.c_str());
    close(lock_fd_);
    throw;
  }
}

WriteTarget::~WriteTarget() {
  // Removed while still held, so that the next writer makes a new one.
  unlink(lock_path_.c_str());
  close(lock_fd_);
}

}  // namespace pexolt::os
