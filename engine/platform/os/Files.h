// SPDX-License-Identifier: Apache-2.0
// What the engine asks of the file system about a file: whether something is
// there and what, which file it is, its whole content. Names are native
// (UTF-8, see NativePath); these calls never block on a FIFO or a device.
#pragma once

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>

namespace pexolt::os {

// A file operation that failed; the message names the file and the reason.
class FileError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

enum class FileKind { Missing, Regular, Folder, Other };

// What the name leads to, links followed. A link that leads nowhere is Missing.
FileKind KindOf(const std::string& path);

// True when anything at all exists under the name (links followed).
bool FileExists(const std::string& path);

// The file a name stands for: equal identities are one file, under whatever
// names.
struct FileIdentity {
  uint64_t device = 0;
  uint64_t inode = 0;
  bool operator==(const FileIdentity& other) const { return device == other.device && inode == other.inode; }
  bool operator!=(const FileIdentity& other) const { return !(*this == other); }
};

// Links followed; nothing when the name leads to no file.
std::optional<FileIdentity> IdentityOf(const std::string& path);
std::optional<FileIdentity> IdentityOf(int descriptor);

// The whole content of a regular file. Throws FileError for a missing file,
// one that is no regular file (FIFOs and devices are not opened for waiting),
// or a read error.
std::string ReadRegularFile(const std::string& path);

// Opens a regular file for reading without waiting on whatever the name
// leads to; returns the descriptor (close-on-exec), which the caller owns.
// Throws FileError as ReadRegularFile, and for a file that is not regular.
int OpenRegularFileForReading(const std::string& path);

// The process's file-creation mask, read without changing it.
unsigned CurrentUmask();

}  // namespace pexolt::os
