// SPDX-License-Identifier: Apache-2.0
// The one error an OPC package operation reports, with a kind to act on and
// a message that names the file or part concerned.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>

namespace pexolt::package {

enum class PackageErrorKind {
  NotFound,            // the package file or a part does not exist
  NotZip,              // the file is not a ZIP archive (this includes an empty file)
  NoContentTypes,      // a ZIP without "[Content_Types].xml"
  BadPartName,         // text that is not a valid part name
  PartOutsidePackage,  // a reference to something that is not a part of this package
  Corrupt,             // malformed content types, relationships, pieces or entry data
  TooLarge,            // a part over the size limit
  Locked,              // another open of the file does not share it
  Io,                  // the file system failed, e.g. saving
  InvalidOperation,    // a call the package's state or access does not allow
};

const char* ToString(PackageErrorKind kind);

class PackageError : public std::runtime_error {
 public:
  PackageError(PackageErrorKind kind, const std::string& message)
      : std::runtime_error(message), kind_(kind) {}

  PackageErrorKind kind() const { return kind_; }

 private:
  PackageErrorKind kind_;
};

// The errors of reading a part's data, worded the same wherever they arise.
PackageError PartTooLarge(const std::string& part_name, uint64_t limit);  // TooLarge
PackageError PartDamaged(const std::string& part_name, std::string_view why);  // Corrupt
PackageError PartInflatesPast(const std::string& part_name, uint64_t declared_size);  // TooLarge

}  // namespace pexolt::package
