// Putting a new file in the place of another, whole and at once.
#pragma once

#include <string>

namespace pexolt::os {

// Moves the file from over the file to (native names; to must not be a
// symbolic link, see WriteTarget). Before the move the new file gets the mode
// of the regular file it replaces, and its owner and group where the process
// may set them; when nothing is at to, the mode of a new file (0666 less the
// umask). It is flushed to the disk, then renamed over to. When the two lie on
// different file systems, it is first copied into a temporary file beside to,
// and from is deleted after the move. to is always either the old file or the
// complete new one. Throws FileError (to is then as it was), also when to is
// something other than a regular file.
void ReplaceKeepingMode(const std::string& from, const std::string& to);

namespace detail {
// The same for a file whose descriptor the caller holds open (any access);
// the descriptor stays open.
void ReplaceKeepingMode(int descriptor, const std::string& from, const std::string& to);
}  // namespace detail

}  // namespace pexolt::os
