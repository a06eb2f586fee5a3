// SPDX-License-Identifier: Apache-2.0
// Putting a new file in the place of another, whole and at once.
#pragma once

#include <string>

namespace pexolt::os {

// Moves the file from over the file to (native names; to must not be a
// symbolic link, see WriteTarget). The new file is first moved (or, from
// another file system, copied) beside to under a temporary name, still with
// mode 0600; there it gets the mode of the regular file it replaces, and its
// owner and group where the process may set them (when nothing is at to, the
// mode of a new file: 0666 less the umask); it is flushed to the disk and
// renamed over to. to is always either the old file or the complete new one;
// from is gone afterwards. Throws FileError, and to is then as it was; when
// to is something other than a regular file, nothing is moved at all.
void ReplaceKeepingMode(const std::string& from, const std::string& to);

namespace detail {
// The last steps for a file that lies beside to already, whose descriptor
// the caller holds open (any access): mode, owner and group, flush, rename.
// The descriptor stays open.
void ReplaceKeepingMode(int descriptor, const std::string& from, const std::string& to);
}  // namespace detail

}  // namespace pexolt::os
