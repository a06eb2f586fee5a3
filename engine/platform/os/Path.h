// SPDX-License-Identifier: Apache-2.0
// File names and file operations of the operating-system layer. Names are
// UTF-16 on the engine's side and UTF-8 bytes on the system's side; any
// length is allowed. A name holding a NUL unit names no file: operations on it
// fail.
#pragma once

#include <string>
#include <string_view>

namespace pexolt::os {

constexpr unsigned MOVEFILE_REPLACE_EXISTING = 1;
constexpr unsigned MOVEFILE_COPY_ALLOWED = 2;

// True when the name starts with '/'.
bool IsAbsolutePath(std::u16string_view path);

// The name as the system takes it (UTF-8, see ToUtf8).
std::string NativePath(std::u16string_view path);

// The temporary folder: $TMPDIR when set and not empty, else /tmp; always
// ends in '/'.
std::u16string GetTempPathW();

// With unique == 0: creates a new empty file "<folder><prefix><hex>.tmp" with a
// random hex part (exclusive create, mode 0600) and returns its full name, or
// an empty string when no file could be made (missing folder, no permission,
// empty folder, a prefix holding '/'). With unique != 0: only forms the name
// with that number in hex and creates nothing. A folder without a trailing
// '/' gets one.
std::u16string GetTempFileNameW(const std::u16string& folder, const std::u16string& prefix,
                                unsigned unique = 0);

// Removes the file; false when that failed.
bool DeleteFileW(const std::u16string& path);

// Renames from to to. Without MOVEFILE_REPLACE_EXISTING an existing target
// makes it fail. When the two lie on different file systems and
// MOVEFILE_COPY_ALLOWED is given, the file is copied to a new temporary file
// beside the target, flushed and renamed over the target, then the source is
// deleted (a source that cannot be deleted stays; the move still succeeds).
// The target is only ever replaced whole.
bool MoveFileExW(const std::u16string& from, const std::u16string& to, unsigned flags);

}  // namespace pexolt::os
