// SPDX-License-Identifier: Apache-2.0
#include "engine/platform/package/FileLock.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "engine/platform/package/PackageError.h"

namespace pexolt::package {
namespace {

// Opens a package file, refuses anything but a regular file, then takes a lock over its whole
// length without waiting. The constructor turns each failure into a PackageError and closes the
// descriptor itself first, because no destructor runs for an object whose constructor threw. The
// lock ends when the destructor closes the descriptor.
std::string SystemMessage(int error) { return std::strerror(error); }

int OpenDescriptor(const std::string& path, int flags, FileLock::Creation creation, bool* created) {
  if (creation == FileLock::Creation::MustNotExist) {
    const int fd = ::open(path.c_str(), flags | O_CREAT | O_EXCL, 0666);
    if (fd >= 0) *created = true;
    return fd;
  }
  const int fd = ::open(path.c_str(), flags);
  if (fd >= 0 || errno != ENOENT || creation == FileLock::Creation::MustExist) return fd;
  // O_EXCL again, so created is set only when this very call made the file; Package deletes an
  // unsaved file on the strength of that flag.
  const int made = ::open(path.c_str(), flags | O_CREAT | O_EXCL, 0666);
  if (made >= 0) *created = true;
  return made;
}

}  // namespace

FileLock::FileLock(const std::string& path, LockKind kind, Creation creation) {
  // An exclusive lock needs a descriptor open for writing. O_NONBLOCK: a
  // FIFO under the name must not keep the open waiting for a writer.
  const int flags = (kind == LockKind::Exclusive ? O_RDWR : O_RDONLY) | O_CLOEXEC | O_NONBLOCK;
  fd_ = OpenDescriptor(path, flags, creation, &created_);
  if (fd_ < 0) {
    // Saved before the messages are built, since those calls may overwrite errno.
    const int error = errno;
    if (error == ENOENT) throw PackageError(PackageErrorKind::NotFound, "package file " + path + " does not exist");
    if (error == EEXIST) {
      throw PackageError(PackageErrorKind::InvalidOperation, "package file " + path + " already exists");
    }
    throw PackageError(PackageErrorKind::Io, "cannot open package file " + path + ": " + SystemMessage(error));
  }
  struct stat status {};
  const int fileFlags = ::fcntl(fd_, F_GETFL);
  if (::fstat(fd_, &status) != 0 || !S_ISREG(status.st_mode) || fileFlags < 0 ||
      ::fcntl(fd_, F_SETFL, fileFlags & ~O_NONBLOCK) != 0) {
    ::close(fd_);
    fd_ = -1;
    throw PackageError(PackageErrorKind::Io, "package file " + path + " is not a regular file");
  }
  struct flock request {};
  request.l_type = kind == LockKind::Exclusive ? F_WRLCK : F_RDLCK;
  request.l_whence = SEEK_SET;
  request.l_start = 0;
  request.l_len = 0;  // the whole file, however it grows
  if (::fcntl(fd_, F_OFD_SETLK, &request) != 0) {
    const int error = errno;
    // A refused lock must not leave behind the empty file this open made.
    if (created_) ::unlink(path.c_str());
    ::close(fd_);
    fd_ = -1;
    // POSIX lets either code report a conflicting lock, so both count as Locked.
    if (error == EAGAIN || error == EACCES) {
      throw PackageError(PackageErrorKind::Locked, "package file " + path + " is in use by another open");
    }
    throw PackageError(PackageErrorKind::Io, "cannot lock package file " + path + ": " + SystemMessage(error));
  }
}

FileLock::~FileLock() {
  if (fd_ >= 0) ::close(fd_);
}

}  // namespace pexolt::package
