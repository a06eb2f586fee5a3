// SPDX-License-Identifier: Apache-2.0
// An open descriptor on a package file holding an advisory lock for as long
// as it lives: shared for readers, exclusive for writers. The locks are
// open-file-description locks (F_OFD_SETLK), so two opens in one process
// conflict just as two processes do; they are never waited for.
#pragma once

#include <string>

namespace pexolt::package {

enum class LockKind { Shared, Exclusive };

class FileLock {
 public:
  enum class Creation { MustExist, CreateIfMissing, MustNotExist };

  // Opens path and locks it. Throws PackageError: NotFound (missing, with
  // MustExist), InvalidOperation (present, with MustNotExist), Locked
  // (another open holds a conflicting lock) or Io (also for a folder, FIFO,
  // socket or device, which is opened without waiting and refused).
  FileLock(const std::string& path, LockKind kind, Creation creation);
  ~FileLock();
  FileLock(const FileLock&) = delete;
  FileLock& operator=(const FileLock&) = delete;

  int descriptor() const { return fd_; }
  // True when this open made the file (it did not exist before).
  bool created() const { return created_; }

 private:
  int fd_ = -1;
  bool created_ = false;
};

}  // namespace pexolt::package
