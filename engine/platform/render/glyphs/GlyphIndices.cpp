// SPDX-License-Identifier: Apache-2.0
// Parsing the Indices and UnicodeString attributes of Glyphs.
#include "engine/platform/render/glyphs/GlyphIndices.h"

#include <charconv>
#include <string>

#include "engine/platform/render/interp/NumberText.h"
#include "engine/platform/render/RenderLimits.h"

namespace pexolt::render::glyphs {
namespace {

// Turns the two text attributes of a glyph run into lists that layout walks side by side.
// ParseIndices cuts its text at ';' and hands each entry to ParseMapping, which takes an optional
// cluster map off the front and then splits the rest at ','. Rules within one entry are checked
// there, while cluster membership spans entries and is tracked in ParseIndices. Bad Indices text
// throws through this helper, whereas DecodeUnicodeString replaces bad bytes and carries on.
[[noreturn]] void Malformed(std::string_view mapping, std::string_view why) {
  throw ElementError("malformed Indices entry \"" + std::string(mapping) + "\": " + std::string(why));
}

// The whole trimmed text has to be consumed, so "12x", "-1" and values above 4294967295 all give
// nullopt.
std::optional<uint32_t> ParseUnsigned(std::string_view text) {
  text = interp::TrimBlanks(text);
  if (text.empty()) return std::nullopt;
  uint32_t value = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// "(n)" or "(n:m)" at the start of `text`, which is advanced past it.
ClusterMap ParseCluster(std::string_view& text, std::string_view mapping) {
  size_t close = text.find(')');
  if (close == std::string_view::npos) Malformed(mapping, "cluster map without ')'");
  // The caller has checked that `text` starts with '(', so `close` is at least 1 and the length
  // cannot wrap.
  std::string_view inside = text.substr(1, close - 1);
  text.remove_prefix(close + 1);

  ClusterMap cluster;
  size_t colon = inside.find(':');
  // Without a colon the count is npos and substr takes everything, so "(2)" gives 2 code units and
  // keeps the default of 1 glyph.
  auto codeUnits = ParseUnsigned(inside.substr(0, colon));
  if (!codeUnits || *codeUnits == 0) Malformed(mapping, "bad code unit count");
  cluster.codeUnits = *codeUnits;
  if (colon != std::string_view::npos) {
    auto glyphCount = ParseUnsigned(inside.substr(colon + 1));
    if (!glyphCount || *glyphCount == 0) Malformed(mapping, "bad glyph count");
    cluster.glyphCount = *glyphCount;
  }
  return cluster;
}

std::optional<double> ParseOptionalNumber(std::string_view field, std::string_view mapping) {
  if (interp::TrimBlanks(field).empty()) return std::nullopt;
  auto value = interp::ParseNumber(field);
  if (!value) Malformed(mapping, "not a number");
  return value;
}

// For example, "(2:1)36,50,,10" gives cluster 2:1, glyph 36, advance 50, no uOffset and vOffset
// 10.
GlyphMapping ParseMapping(std::string_view mapping) {
  GlyphMapping result;
  std::string_view rest = interp::TrimBlanks(mapping);
  if (!rest.empty() && rest.front() == '(') result.cluster = ParseCluster(rest, mapping);

  std::string_view fields[4];
  size_t count = 0;
  while (true) {
    size_t comma = rest.find(',');
    // Checked before the store, so a fifth field throws instead of writing past `fields`.
    if (count == 4) Malformed(mapping, "more than four fields");
    fields[count++] = rest.substr(0, comma);
    if (comma == std::string_view::npos) break;
    rest.remove_prefix(comma + 1);
  }
  if (!interp::TrimBlanks(fields[0]).empty()) {
    result.glyphIndex = ParseUnsigned(fields[0]);
    if (!result.glyphIndex) Malformed(mapping, "bad glyph index");
  }
  if (count > 1) result.advance = ParseOptionalNumber(fields[1], mapping);
  if (count > 2) result.uOffset = ParseOptionalNumber(fields[2], mapping);
  if (count > 3) result.vOffset = ParseOptionalNumber(fields[3], mapping);
  return result;
}

}  // namespace

std::vector<GlyphMapping> ParseIndices(std::string_view text) {
  std::vector<GlyphMapping> mappings;
  if (interp::TrimBlanks(text).empty()) return mappings;
  uint32_t glyphsLeftInCluster = 0;  // glyphs of the current cluster still to come after this one
  while (true) {
    size_t semicolon = text.find(';');
    std::string_view entry = text.substr(0, semicolon);
    GlyphMapping mapping = ParseMapping(entry);
    if (mapping.cluster) {
      if (glyphsLeftInCluster > 0) Malformed(entry, "cluster map inside another cluster");
      // With "(1:3)5;6;7" this becomes 2, and the entries 6 and 7 bring it back to 0, after which
      // a new cluster may start. A list that ends earlier is accepted; RunWalker::Walk stops at
      // the last mapping.
      glyphsLeftInCluster = mapping.cluster->glyphCount - 1;
    } else if (glyphsLeftInCluster > 0) {
      --glyphsLeftInCluster;
    }
    mappings.push_back(mapping);
    if (semicolon == std::string_view::npos) break;
    text.remove_prefix(semicolon + 1);
  }
  return mappings;
}

std::vector<TextCharacter> DecodeUnicodeString(std::string_view text) {
  if (text.substr(0, 2) == "{}") text.remove_prefix(2);
  std::vector<TextCharacter> characters;
  characters.reserve(text.size());
  size_t i = 0;
  while (i < text.size()) {
    unsigned char lead = static_cast<unsigned char>(text[i]);
    // Length 0 marks a byte that cannot start a sequence: a continuation byte (0x80 to 0xBF) or
    // 0xF8 and above.
    size_t length = lead < 0x80 ? 1 : (lead >> 5) == 0x6 ? 2 : (lead >> 4) == 0xE ? 3 : (lead >> 3) == 0x1E ? 4 : 0;
    char32_t code = length == 1 ? lead : length == 2 ? (lead & 0x1F) : length == 3 ? (lead & 0x0F) : (lead & 0x07);
    bool valid = length != 0 && i + length <= text.size();
    for (size_t k = 1; valid && k < length; ++k) {
      unsigned char next = static_cast<unsigned char>(text[i + k]);
      if ((next & 0xC0) != 0x80) valid = false;
      code = (code << 6) | (next & 0x3F);
    }
    // Smallest code each length may encode, which rejects overlong forms: C0 80 decodes to 0,
    // below 0x80.
    static constexpr char32_t kLeast[] = {0, 0, 0x80, 0x800, 0x10000};
    if (valid && (code < kLeast[length] || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF))) valid = false;
    if (!valid) {
      characters.push_back({U'\uFFFD', 1});
      // Only one byte is skipped, so decoding resumes at the next possible lead: E2 82 41 gives
      // U+FFFD twice, then 'A'.
      ++i;
      continue;
    }
    // Codes above U+FFFF take a surrogate pair in UTF-16, and cluster maps count those units: F0
    // 9F 98 80 is U+1F600 with 2.
    characters.push_back({code, static_cast<uint8_t>(code > 0xFFFF ? 2 : 1)});
    i += length;
  }
  return characters;
}

}  // namespace pexolt::render::glyphs
