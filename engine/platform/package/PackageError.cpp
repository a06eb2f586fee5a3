// SPDX-License-Identifier: Apache-2.0
#include "engine/platform/package/PackageError.h"

namespace pexolt::package {

// Gives error kinds their names and words the errors of reading part data; the builders return a
// PackageError rather than throw it, so the caller has to throw the result.
const char* ToString(PackageErrorKind kind) {
  switch (kind) {
    case PackageErrorKind::NotFound: return "NotFound";
    case PackageErrorKind::NotZip: return "NotZip";
    case PackageErrorKind::NoContentTypes: return "NoContentTypes";
    case PackageErrorKind::BadPartName: return "BadPartName";
    case PackageErrorKind::PartOutsidePackage: return "PartOutsidePackage";
    case PackageErrorKind::Corrupt: return "Corrupt";
    case PackageErrorKind::TooLarge: return "TooLarge";
    case PackageErrorKind::Locked: return "Locked";
    case PackageErrorKind::Io: return "Io";
    case PackageErrorKind::InvalidOperation: return "InvalidOperation";
  }
  // Reached only by a value outside the enumerators, such as a cast integer; without a default
  // case above, compilers can warn when a new kind has no line here.
  return "Unknown";
}

PackageError PartTooLarge(const std::string& part_name, uint64_t limit) {
  return PackageError(PackageErrorKind::TooLarge,
                      "part " + part_name + " is larger than the limit of " + std::to_string(limit) + " bytes");
}

PackageError PartDamaged(const std::string& part_name, std::string_view why) {
  return PackageError(PackageErrorKind::Corrupt, "part " + part_name + " is damaged: " + std::string(why));
}

// Same kind as PartTooLarge, so handlers going by kind() treat both alike; only the message tells
// declared size from limit.
PackageError PartInflatesPast(const std::string& part_name, uint64_t declared_size) {
  return PackageError(PackageErrorKind::TooLarge, "part " + part_name + " inflates past its declared size of " +
                                                      std::to_string(declared_size) + " bytes");
}

}  // namespace pexolt::package
