// SPDX-License-Identifier: Apache-2.0
// The error every image decode or encode failure is reported with.
#pragma once

#include <stdexcept>
#include <string>

namespace pexolt::imaging {

enum class ImageErrorKind {
  UnsupportedType,  // not a format this library decodes, or its library (libtiff, libjxr) is missing
  TooLarge,         // the declared size exceeds the DecodeLimits
  Corrupt,          // malformed or truncated data, or a format feature the codec rejects
  InvalidArgument,  // the caller passed an impossible buffer description
  WriteFailed,      // the encoded file could not be written completely
};

class ImageError : public std::runtime_error {
 public:
  ImageError(ImageErrorKind kind, const std::string& message)
      : std::runtime_error(message), kind_(kind) {}

  ImageErrorKind Kind() const { return kind_; }

 private:
  ImageErrorKind kind_;
};

}  // namespace pexolt::imaging
