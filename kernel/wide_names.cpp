/*
 * Turns a zero-terminated UTF-16 name into UTF-8, joining surrogate pairs before AppendUtf8
 * encodes each code point.
 */
#include "kernel/wide_names.h"

#include <cstdint>

namespace orvane {
namespace {

bool IsHighSurrogate(char32_t unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
bool IsLowSurrogate(char32_t unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }

void AppendUtf8(std::string& out, char32_t code) {
  if (code < 0x80) {
    out += static_cast<char>(code);
  } else if (code < 0x800) {
    out += static_cast<char>(0xC0 | (code >> 6));
    out += static_cast<char>(0x80 | (code & 0x3F));
  } else if (code < 0x10000) {
    out += static_cast<char>(0xE0 | (code >> 12));
    out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (code >> 18));
    out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code & 0x3F));
  }
}

}  // namespace

// The name must not be null, since the loop reads it at once.
std::string Utf16NameToUtf8(const char16_t* name) {
  std::string out;
  for (const char16_t* p = name; *p != 0; ++p) {
    const char32_t unit = *p;
    // Reading p[1] stays in bounds: *p is not the terminator, and a terminator there is no low
    // surrogate.
    if (IsHighSurrogate(unit) && IsLowSurrogate(p[1])) {
      const char32_t low = *++p;
      AppendUtf8(out, 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00));
    } else {
      // A lone surrogate is encoded like any other unit: D800 becomes ED A0 80.
      AppendUtf8(out, unit);
    }
  }
  return out;
}

}  // namespace orvane
