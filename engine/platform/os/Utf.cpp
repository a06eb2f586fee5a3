// SPDX-License-Identifier: Apache-2.0
#include "engine/platform/os/Utf.h"

namespace pexolt::os {
namespace {

// Converts text one code point at a time and keeps no state between calls, so a sequence split
// over two calls is not joined. Ill-formed text does not stop either direction: ToUtf8 carries
// lone surrogates through, while ToUtf16 puts a replacement character where decoding fails.
// ToUtf16 relies on ClassifyLead for the byte limits, which is why AppendUtf16 can take its value
// unchecked.
constexpr char16_t kReplacementCharacter = 0xFFFD;

bool IsHighSurrogate(char16_t unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
bool IsLowSurrogate(char16_t unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }


void AppendUtf16(std::u16string& out, char32_t code) {
  if (code < 0x10000) {
    out.push_back(static_cast<char16_t>(code));
  } else {
    // For U+1F600 this leaves 0xF600: the upper ten bits, 0x3D, give D83D and the lower ten,
    // 0x200, give DE00.
    code -= 0x10000;
    out.push_back(static_cast<char16_t>(0xD800 | (code >> 10)));
    out.push_back(static_cast<char16_t>(0xDC00 | (code & 0x3FF)));
  }
}

// The lead byte's sequence length and the range allowed for the byte after it
// (the later ones are always 80..BF). Surrogates (ED A0..BF) are allowed on
// purpose: they are how unpaired surrogates travel.
struct LeadByte {
  int length;  // 0: not a lead byte
  unsigned char secondMin;
  unsigned char secondMax;
};

// The limits exclude overlong forms and values past U+10FFFF before anything is decoded: C0 and C1
// are no leads, E0 80 could only spell a value below 0x800, and F4 90 would start at 0x110000.
LeadByte ClassifyLead(unsigned char byte) {
  if (byte >= 0xC2 && byte <= 0xDF) return {2, 0x80, 0xBF};
  if (byte == 0xE0) return {3, 0xA0, 0xBF};
  if (byte >= 0xE1 && byte <= 0xEF) return {3, 0x80, 0xBF};
  if (byte == 0xF0) return {4, 0x90, 0xBF};
  if (byte >= 0xF1 && byte <= 0xF3) return {4, 0x80, 0xBF};
  if (byte == 0xF4) return {4, 0x80, 0x8F};
  return {0, 0, 0};
}

}  // namespace

void AppendUtf8(std::string& out, char32_t code) {
  if (code < 0x80) {
    out.push_back(static_cast<char>(code));
  } else if (code < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (code >> 6)));
    out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
  } else if (code < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (code >> 12)));
    out.push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (code >> 18)));
    out.push_back(static_cast<char>(0x80 | ((code >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
  }
}

std::string ToUtf8(std::u16string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    const char16_t unit = text[i];
    if (IsHighSurrogate(unit) && i + 1 < text.size() && IsLowSurrogate(text[i + 1])) {
      const char32_t code = 0x10000 + ((static_cast<char32_t>(unit) - 0xD800) << 10) +
                            (static_cast<char32_t>(text[i + 1]) - 0xDC00);
      AppendUtf8(out, code);
      ++i;
    } else {
      // A lone surrogate lands here too: D800 becomes ED A0 80.
      AppendUtf8(out, unit);
    }
  }
  return out;
}

std::u16string ToUtf16(std::string_view text) {
  std::u16string out;
  // Enough for any input, since no sequence yields more units than it has bytes.
  out.reserve(text.size());
  size_t i = 0;
  while (i < text.size()) {
    const auto lead = static_cast<unsigned char>(text[i]);
    if (lead < 0x80) {
      out.push_back(lead);
      ++i;
      continue;
    }
    const LeadByte kind = ClassifyLead(lead);
    if (kind.length == 0) {
      out.push_back(kReplacementCharacter);
      ++i;
      continue;
    }
    // Keeps the lead's payload bits: the mask is 0x1F, 0x0F or 0x07 for length 2, 3 or 4.
    char32_t code = lead & (0x7F >> kind.length);
    size_t consumed = 1;
    bool complete = true;
    for (int k = 1; k < kind.length; ++k) {
      if (i + consumed >= text.size()) {
        complete = false;
        break;
      }
      const auto next = static_cast<unsigned char>(text[i + consumed]);
      const unsigned char min = k == 1 ? kind.secondMin : 0x80;
      const unsigned char max = k == 1 ? kind.secondMax : 0xBF;
      if (next < min || next > max) {
        complete = false;
        break;
      }
      code = (code << 6) | (next & 0x3F);
      ++consumed;
    }
    if (complete) {
      AppendUtf16(out, code);
    } else {
      out.push_back(kReplacementCharacter);
    }
    // A byte that broke the sequence is not counted, so it is examined again as a lead: C3 41
    // gives U+FFFD, then "A". consumed is at least 1, so the loop always advances.
    i += consumed;
  }
  return out;
}

}  // namespace pexolt::os
