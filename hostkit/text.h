// UTF-8 / UTF-16 conversion for host programs (the records carry UTF-16
// names). An unpaired surrogate travels in its 3-byte form (as the kernel's
// file routines write it), so every UTF-16 name survives a round trip; other
// malformed UTF-8 becomes U+FFFD.
#pragma once

#include <string>
#include <string_view>

namespace hostkit {

std::u16string Utf8ToUtf16(std::string_view utf8);
std::string Utf16ToUtf8(std::u16string_view utf16);

}  // namespace hostkit
