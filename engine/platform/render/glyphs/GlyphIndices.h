// SPDX-License-Identifier: Apache-2.0
// The text attributes of a Glyphs element: the Indices attribute as a list
// of glyph mappings, and UnicodeString as characters.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace pexolt::render::glyphs {

// A cluster map "(n:m)": n UTF-16 code units of the text shown by m glyphs.
struct ClusterMap {
  uint32_t codeUnits = 1;
  uint32_t glyphCount = 1;
};

// One ';'-separated entry of Indices: "[(n:m)][index][,[advance][,[u][,[v]]]]".
// Advance and offsets are in hundredths of the em size as written.
struct GlyphMapping {
  std::optional<ClusterMap> cluster;  // on the first mapping of a cluster only
  std::optional<uint32_t> glyphIndex;
  std::optional<double> advance;
  std::optional<double> uOffset;
  std::optional<double> vOffset;

  bool IsEmpty() const { return !cluster && !glyphIndex && !advance && !uOffset && !vOffset; }
};

// Throws ElementError for malformed text: a field that is no number, a
// glyph index that is no unsigned integer, more than four fields, a bad or
// zero cluster count, or a cluster map among the glyphs of another cluster.
// "" gives no mappings; a trailing ';' gives a last, empty mapping.
std::vector<GlyphMapping> ParseIndices(std::string_view text);

// One character of UnicodeString and how many UTF-16 code units it takes.
struct TextCharacter {
  char32_t code = 0;
  uint8_t codeUnits = 1;
};

// The characters of UnicodeString (UTF-8), without a leading "{}" escape;
// malformed UTF-8 becomes U+FFFD.
std::vector<TextCharacter> DecodeUnicodeString(std::string_view text);

}  // namespace pexolt::render::glyphs
