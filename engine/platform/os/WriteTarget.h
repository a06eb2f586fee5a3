// SPDX-License-Identifier: Apache-2.0
// A file that is about to be replaced by a new one, made ready and held for
// one writer at a time.
//
// The name is resolved first: a symbolic link stands for the file it leads
// to, which is written in its place (the link stays a link); a link that
// leads nowhere, a folder, a FIFO, a socket or a device is refused, without
// opening anything that could block. Then the writer takes the write lock of
// the file, waiting a bounded time for another writer to finish. The lock is
// an exclusive lock on a lock file beside the target,
// "<folder>/.<name>.pexolt-lock" (see ScopedTempFile.h for the naming), which
// exists only while someone holds it: a lock on the target itself would stay
// with the old file when the new one is renamed over it. Once it holds the
// lock, the writer checks the target again and removes what earlier writers
// that were killed left beside it.
//
// On a file system that offers no locks, the writer goes on without one.
// Readers do not take this lock; they see the old file or the new one.
// Several names of one file (hard links) are several targets.
#pragma once

#include <chrono>
#include <string>

namespace pexolt::os {

class WriteTarget {
 public:
  enum class Presence { MayBeMissing, MustExist };

  static constexpr std::chrono::milliseconds kDefaultWait{60000};

  // path is UTF-16 and absolute. Throws FileError when the path is relative,
  // the target is refused (above), missing with MustExist, or the lock cannot
  // be had within wait.
  WriteTarget(const std::u16string& path, Presence presence, std::chrono::milliseconds wait = kDefaultWait);
  // Gives the lock up.
  ~WriteTarget();
  WriteTarget(const WriteTarget&) = delete;
  WriteTarget& operator=(const WriteTarget&) = delete;

  // The file to read and replace: the resolved name.
  const std::u16string& Path() const { return path_; }
  const std::string& NativePath() const { return native_path_; }
  // Whether a file was there when the lock was taken.
  bool Exists() const { return exists_; }

 private:
  std::u16string path_;
  std::string native_path_;
  std::string lock_path_;
  int lock_fd_ = -1;
  bool exists_ = false;
};

}  // namespace pexolt::os
