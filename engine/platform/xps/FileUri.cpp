// SPDX-License-Identifier: Apache-2.0
#include "engine/platform/xps/FileUri.h"

#include "engine/platform/os/Path.h"
#include "engine/platform/xps/XpsError.h"

namespace pexolt::xps {
namespace {

// Bytes of a multi-byte UTF-8 character are 0x80 or above and match none of these ranges, so they
// get escaped. '/' stays literal to keep the path's segments apart.
bool KeepsItsSpelling(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
         c == '.' || c == '_' || c == '~' || c == '/';
}

}  // namespace

std::string FileUriFromAbsolutePath(const std::u16string& path) {
  if (!os::IsAbsolutePath(path)) throw XpsError("not an absolute path: " + os::NativePath(path));
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string uri = "file://";
  // Reading bytes as unsigned keeps c >> 4 within 0 to 15 as an index into kHex: the bytes C3 A9
  // become "%C3%A9".
  for (unsigned char c : os::NativePath(path)) {
    if (KeepsItsSpelling(c)) {
      uri.push_back(static_cast<char>(c));
    } else {
      uri.push_back('%');
      uri.push_back(kHex[c >> 4]);
      uri.push_back(kHex[c & 0xF]);
    }
  }
  return uri;
}

}  // namespace pexolt::xps
