// SPDX-License-Identifier: Apache-2.0
// Internal to the OS layer: a file-descriptor owner and the exclusive creation
// of a new file under a random name.
#pragma once

#include <string>

namespace pexolt::os::detail {

class FileDescriptor {
 public:
  FileDescriptor() = default;
  explicit FileDescriptor(int fd) : fd_(fd) {}
  ~FileDescriptor();
  FileDescriptor(FileDescriptor&& other) noexcept : fd_(other.Release()) {}
  FileDescriptor& operator=(FileDescriptor&& other) noexcept;
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;

  int get() const { return fd_; }
  bool valid() const { return fd_ >= 0; }
  int Release();
  // Closes now and reports whether close succeeded (a late write error shows
  // up here).
  bool Close();

 private:
  int fd_ = -1;
};

struct UniqueFile {
  FileDescriptor descriptor;  // invalid when creation failed (errno tells why)
  std::string name;           // folder + prefix + uniquePart + ".tmp"
  std::string uniquePart;     // the random hex digits
};

// Creates "<folder><prefix><random hex>.tmp" with O_CREAT | O_EXCL, mode 0600,
// close-on-exec, drawing a new name while the name is taken. folder must end
// in '/'. Fails (EPERM) in a folder that every user may write to and that
// lacks the sticky bit: there a name could be swapped before it is reopened.
UniqueFile CreateUniqueFile(const std::string& folder, const std::string& prefix);

// Copies what is left to read from `from` into `to`; false on a read or
// write error (errno tells which).
bool CopyContents(int from, int to);

// Upper-case hex digits of value, without leading zeros ("0" for zero).
std::string ToHex(unsigned long long value);

}  // namespace pexolt::os::detail
