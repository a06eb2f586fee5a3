// SPDX-License-Identifier: Apache-2.0
#include "engine/platform/xml/CharacterRules.h"


namespace pexolt::xml {
namespace {

bool IsContinuation(unsigned char byte) { return (byte & 0xC0) == 0x80; }

bool InRange(char32_t c, char32_t low, char32_t high) { return c >= low && c <= high; }

}  // namespace

// code_point is written only on success; on a return of 0, which includes pos at or past the end,
// it keeps the caller's value.
size_t DecodeUtf8(std::string_view text, size_t pos, char32_t& code_point) {
  if (pos >= text.size()) return 0;
  const auto lead = static_cast<unsigned char>(text[pos]);
  if (lead < 0x80) {
    code_point = lead;
    return 1;
  }
  size_t length;
  // The second byte's range excludes overlong forms, surrogates (after ED)
  // and values above U+10FFFF (after F4).
  unsigned char second_low = 0x80;
  unsigned char second_high = 0xBF;
  // C0 and C1 could only begin overlong two-byte forms, so they fall through to the final else, as
  // do stray continuation bytes and F5 to FF.
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    if (lead == 0xE0) second_low = 0xA0;
    if (lead == 0xED) second_high = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0) second_low = 0x90;
    if (lead == 0xF4) second_high = 0x8F;
  } else {
    return 0;
  }
  // pos is below text.size() here, so the subtraction cannot wrap, and every byte read below is
  // inside the view.
  if (text.size() - pos < length) return 0;
  const auto second = static_cast<unsigned char>(text[pos + 1]);
  if (second < second_low || second > second_high) return 0;
  // Keeps the payload bits of the lead byte. For E2 82 AC the length is 3 and the mask 0x0F,
  // leaving 0x2; the loop then makes 0x82 and finally 0x20AC.
  char32_t value = lead & (0xFF >> (length + 1));
  for (size_t i = 1; i < length; ++i) {
    const auto byte = static_cast<unsigned char>(text[pos + i]);
    if (!IsContinuation(byte)) return 0;
    value = (value << 6) | (byte & 0x3F);
  }
  code_point = value;
  return length;
}

bool IsXmlChar(char32_t c) {
  return c == 0x9 || c == 0xA || c == 0xD || InRange(c, 0x20, 0xD7FF) || InRange(c, 0xE000, 0xFFFD) ||
         InRange(c, 0x10000, 0x10FFFF);
}

// The ranges leave out the multiplication and division signs, U+00D7 and U+00F7. A colon is
// accepted, so a prefixed name passes as a whole.
bool IsNameStartChar(char32_t c) {
  return c == ':' || c == '_' || InRange(c, 'A', 'Z') || InRange(c, 'a', 'z') || InRange(c, 0xC0, 0xD6) ||
         InRange(c, 0xD8, 0xF6) || InRange(c, 0xF8, 0x2FF) || InRange(c, 0x370, 0x37D) ||
         InRange(c, 0x37F, 0x1FFF) || InRange(c, 0x200C, 0x200D) || InRange(c, 0x2070, 0x218F) ||
         InRange(c, 0x2C00, 0x2FEF) || InRange(c, 0x3001, 0xD7FF) || InRange(c, 0xF900, 0xFDCF) ||
         InRange(c, 0xFDF0, 0xFFFD) || InRange(c, 0x10000, 0xEFFFF);
}

bool IsNameChar(char32_t c) {
  return IsNameStartChar(c) || c == '-' || c == '.' || InRange(c, '0', '9') || c == 0xB7 ||
         InRange(c, 0x300, 0x36F) || InRange(c, 0x203F, 0x2040);
}

// Bytes 0x20 to 0x7F are valid characters by themselves and skip decoding. Controls and multi-byte
// sequences go through DecodeUtf8 and IsXmlChar, and pos moves by whole sequences, so the offset
// returned is where a sequence begins.
size_t FindInvalidXmlChar(std::string_view text) {
  size_t pos = 0;
  while (pos < text.size()) {
    const auto byte = static_cast<unsigned char>(text[pos]);
    if (byte >= 0x20 && byte < 0x80) {
      ++pos;
      continue;
    }
    char32_t c = 0;
    const size_t length = DecodeUtf8(text, pos, c);
    if (length == 0 || !IsXmlChar(c)) return pos;
    pos += length;
  }
  return std::string_view::npos;
}

// The first character must pass the stricter start rule, the others the wider one: "a1" is a name,
// "1a" is not. Empty text never clears first and so is no name.
bool IsXmlName(std::string_view text) {
  size_t pos = 0;
  bool first = true;
  while (pos < text.size()) {
    char32_t c = 0;
    const size_t length = DecodeUtf8(text, pos, c);
    if (length == 0) return false;
    if (first ? !IsNameStartChar(c) : !IsNameChar(c)) return false;
    first = false;
    pos += length;
  }
  return !first;
}

// Bytes outside 'A'..'Z' must match exactly, and the locale plays no part.
bool EqualsIgnoringAsciiCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  const auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; };
  for (size_t i = 0; i < a.size(); ++i) {
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

}  // namespace pexolt::xml
