// SPDX-License-Identifier: Apache-2.0
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include "engine/platform/os/Path.h"
#include "engine/platform/os/UniqueFile.h"

namespace pexolt::os {
namespace {

// Deletes and moves files by UTF-16 name, turning each name into UTF-8 for the system. A move
// tries a rename first; only when that fails with EXDEV and the caller allows copying is the
// content copied to a temporary file beside the target, flushed and renamed into place. Names
// holding a NUL are refused at the start, since c_str() would end at it and the call would act on
// a different file.
bool HoldsNul(const std::u16string& path) { return path.find(u'\0') != std::u16string::npos; }

std::string FolderOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string("./") : path.substr(0, slash + 1);
}

// rename(), refusing an existing target unless replace is set. errno tells why
// it failed.
bool RenameFile(const std::string& from, const std::string& to, bool replace) {
  if (replace) return rename(from.c_str(), to.c_str()) == 0;
  if (renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return true;
  // These two mean that the flag or the call is not supported. Other codes, such as EEXIST or
  // EXDEV, are final here and stay in errno for MoveFileExW to read.
  if (errno != EINVAL && errno != ENOSYS) return false;
  // The file system cannot refuse by itself: look first (not atomic).
  struct stat existing {};
  // lstat, so that a symbolic link leading nowhere also counts as an existing target.
  if (lstat(to.c_str(), &existing) == 0) {
    errno = EEXIST;
    return false;
  }
  return rename(from.c_str(), to.c_str()) == 0;
}

// Removes a half-made copy unless it was put in place.
class PendingCopy {
 public:
  explicit PendingCopy(std::string name) : name_(std::move(name)) {}
  ~PendingCopy() {
    if (!placed_) unlink(name_.c_str());
  }
  PendingCopy(const PendingCopy&) = delete;
  PendingCopy& operator=(const PendingCopy&) = delete;
  const std::string& name() const { return name_; }
  void MarkPlaced() { placed_ = true; }

 private:
  std::string name_;
  bool placed_ = false;
};

bool CopyAcrossFileSystems(const std::string& from, const std::string& to, bool replace) {
  struct stat existing {};
  if (!replace && lstat(to.c_str(), &existing) == 0) return false;  // spare the copy; rename decides
  detail::FileDescriptor source(open(from.c_str(), O_RDONLY | O_CLOEXEC));
  if (!source.valid()) return false;
  struct stat sourceStatus {};
  // Checked on the open descriptor, so the mode and type belong to the very file that is copied.
  if (fstat(source.get(), &sourceStatus) != 0 || !S_ISREG(sourceStatus.st_mode)) return false;

  detail::UniqueFile copy = detail::CreateUniqueFile(FolderOf(to), ".pexolt-move-");
  if (!copy.descriptor.valid()) return false;
  PendingCopy pending(copy.name);
  if (!detail::CopyContents(source.get(), copy.descriptor.get())) return false;
  // Only the permission bits carry over: 04755 becomes 0755, without set-user-ID.
  if (fchmod(copy.descriptor.get(), sourceStatus.st_mode & 0777) != 0) return false;
  // The content must be on disk before the rename, or a crash could leave the target's name on an
  // incomplete file.
  if (fsync(copy.descriptor.get()) != 0) return false;
  if (!copy.descriptor.Close()) return false;
  if (!RenameFile(pending.name(), to, replace)) return false;
  // The temporary name no longer exists after the rename, so the destructor must not unlink it.
  pending.MarkPlaced();

  source.Close();
  unlink(from.c_str());  // a source that stays does not undo the move
  return true;
}

}  // namespace

bool DeleteFileW(const std::u16string& path) {
  if (HoldsNul(path)) return false;
  return unlink(NativePath(path).c_str()) == 0;
}

bool MoveFileExW(const std::u16string& from, const std::u16string& to, unsigned flags) {
  if (HoldsNul(from) || HoldsNul(to)) return false;
  const std::string source = NativePath(from);
  const std::string target = NativePath(to);
  const bool replace = (flags & MOVEFILE_REPLACE_EXISTING) != 0;
  if (RenameFile(source, target, replace)) return true;
  // errno still comes from RenameFile; a call placed in between could overwrite it and misdirect
  // this choice.
  if (errno != EXDEV || (flags & MOVEFILE_COPY_ALLOWED) == 0) return false;
  return CopyAcrossFileSystems(source, target, replace);
}

}  // namespace pexolt::os
