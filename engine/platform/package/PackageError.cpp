// SPDX-License-Identifier: Apache-2.0
#include "engine/platform/package/PackageError.h"

namespace pexolt::package {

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
  return "Unknown";
}

}  // namespace pexolt::package
