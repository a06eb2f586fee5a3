// SPDX-License-Identifier: Apache-2.0
#include "engine/platform/os/Replace.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "engine/platform/os/Files.h"
#include "engine/platform/os/ScopedTempFile.h"

namespace pexolt::os {
namespace {

std::string Reason() { return std::strerror(errno); }

// Gives the file open at descriptor the owner, group and mode of the regular
// file at target, or a new file's mode when nothing is there.
void AdoptModeOf(int descriptor, const std::string& target) {
  struct stat existing {};
  if (lstat(target.c_str(), &existing) != 0) {
    if (errno != ENOENT) throw FileError("cannot examine " + target + ": " + Reason());
    if (fchmod(descriptor, 0666 & ~CurrentUmask()) != 0) {
      throw FileError("cannot set the mode of the file for " + target + ": " + Reason());
    }
    return;
  }
  if (!S_ISREG(existing.st_mode)) throw FileError(target + " is not a regular file");
  // Owner first: a change of owner clears the set-user-ID and set-group-ID
  // bits. Only a privileged process may give a file away; a group of our own
  // may still be kept.
  if (fchown(descriptor, existing.st_uid, existing.st_gid) != 0) {
    if (fchown(descriptor, static_cast<uid_t>(-1), existing.st_gid) != 0) {
      // The file stays ours and in our group.
    }
  }
  if (fchmod(descriptor, existing.st_mode & 07777) != 0) {
    throw FileError("cannot set the mode of the file for " + target + ": " + Reason());
  }
}

void Flush(int descriptor, const std::string& target) {
  if (fsync(descriptor) != 0) throw FileError("cannot flush the new file for " + target + ": " + Reason());
}

}  // namespace

namespace detail {

void ReplaceKeepingMode(int descriptor, const std::string& from, const std::string& to) {
  AdoptModeOf(descriptor, to);
  Flush(descriptor, to);
  if (rename(from.c_str(), to.c_str()) != 0) {
    throw FileError("cannot move the new file over " + to + ": " + Reason());
  }
}

}  // namespace detail

void ReplaceKeepingMode(const std::string& from, const std::string& to) {
  // The file takes the target's mode only once it lies beside the target, in
  // the target's own folder: in a shared folder it stays private (0600).
  struct stat existing {};
  if (lstat(to.c_str(), &existing) == 0 && !S_ISREG(existing.st_mode)) {
    throw FileError(to + " is not a regular file");
  }
  ScopedTempFile beside = ScopedTempFile::Beside(to);
  beside.TakeContentOf(from);
  beside.ReplaceKeepingMode(to);
}

}  // namespace pexolt::os
