// SPDX-License-Identifier: Apache-2.0
// Temporary files that are deleted when they go out of scope, on every path,
// unless handed over or moved into place: in the temporary folder, or beside
// a file that is about to be replaced. Every one is created new (exclusive
// create) with mode 0600.
//
// Beside a file "<folder>/<name>" they are called
// "<folder>/.<name>.pexolt-<16 hex digits>.tmp" (a very long name is replaced
// by its hash), so that what a killed process left behind is recognisable as
// belonging to that file; RemoveLeftoversBeside clears them away.
#pragma once

#include <string>

namespace pexolt::os {

class ScopedTempFile {
 public:
  ScopedTempFile() = default;
  // GetTempFileNameW(GetTempPathW(), prefix). When no file can be made the
  // name is empty (and later uses of it fail).
  static ScopedTempFile InTempFolder(const std::u16string& prefix);
  // A new file beside target (a native name), open for writing. Throws
  // FileError when the folder takes no new file.
  static ScopedTempFile Beside(const std::string& target);
  // Takes charge of an existing file made by one of the above and handed over
  // (an empty name: nothing).
  static ScopedTempFile Adopt(const std::u16string& name);
  // A new file beside file holding a copy of its content (mode 0600 like
  // every other). Throws FileError.
  static ScopedTempFile CopyBeside(const std::string& file);

  ~ScopedTempFile();
  ScopedTempFile(ScopedTempFile&& other) noexcept;
  ScopedTempFile& operator=(ScopedTempFile&& other) noexcept;
  ScopedTempFile(const ScopedTempFile&) = delete;
  ScopedTempFile& operator=(const ScopedTempFile&) = delete;

  const std::u16string& Name() const { return name_; }
  const std::string& NativeName() const { return native_name_; }
  // The descriptor open for writing (Beside only), else -1.
  int Descriptor() const { return fd_; }

  // Deletes the file now instead of at the end of the scope.
  void DeleteNow();
  // The file stays: the caller owns it from now on.
  std::u16string HandOver();
  // Puts the content of the file from in this one's place: from is renamed
  // over this file's name, or copied into it when it lies on another file
  // system (and deleted once this file is moved into place). Throws FileError.
  void TakeContentOf(const std::string& from);
  // Moves the file over target (see ReplaceKeepingMode); afterwards nothing
  // is left to delete. Throws FileError, and the file is deleted as usual.
  void ReplaceKeepingMode(const std::string& target);

 private:
  void CloseDescriptor() noexcept;

  std::u16string name_;
  std::string native_name_;
  std::string copied_from_;  // deleted once the copy is in place
  int fd_ = -1;
  bool owned_ = false;
};

// The name prefix of the files beside target (native): "<folder>/.<name>.pexolt-".
std::string BesidePrefix(const std::string& target);

// Deletes the temporary files that earlier writers of target left beside it
// (see above). Only a writer that holds target's write lock (WriteTarget) may
// call it: every live temporary file of target belongs to the lock's holder.
void RemoveLeftoversBeside(const std::string& target);

}  // namespace pexolt::os
