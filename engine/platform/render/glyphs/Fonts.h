// SPDX-License-Identifier: Apache-2.0
// Inside the font cache: one loaded FreeType face and what glyph layout asks
// of it (character mapping, metrics and outlines in font units).
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include <ft2build.h>
#include FT_FREETYPE_H

#include "engine/platform/render/PathData.h"

namespace pexolt::render::glyphs {

// Font-unit metrics of one glyph. The vertical origin (the point a sideways
// glyph hangs from) is given relative to the horizontal origin, y up.
struct GlyphMetrics {
  double horizontalAdvance = 0;
  double verticalAdvance = 0;
  Point verticalOrigin;
};

// The box holding every glyph of a face, in font units (y up), as the font gives it.
struct FontBox {
  double xMin = 0, yMin = 0, xMax = 0, yMax = 0;
};

class LoadedFace {
 public:
  // Takes ownership of `face`, which FreeType made from `bytes`.
  LoadedFace(FT_Face face, std::shared_ptr<const std::string> bytes);
  ~LoadedFace();
  LoadedFace(const LoadedFace&) = delete;
  LoadedFace& operator=(const LoadedFace&) = delete;

  double UnitsPerEm() const { return unitsPerEm_; }
  uint32_t GlyphCount() const;
  // Ascent and descent in font units (descent negative, below the baseline).
  double Ascent() const { return ascent_; }
  double Descent() const { return descent_; }
  FontBox Box() const;

  // The glyph for a character through the Unicode cmap, or for a symbol font
  // through its symbol cmap (also at U+F000 + code); 0 when unmapped.
  uint32_t MapCharacter(char32_t character);

  // Null when the glyph index is beyond the font.
  const GlyphMetrics* Metrics(uint32_t glyph);

  // The outline in font units with y up, emboldened for BoldSimulation when
  // `bold`; null when the glyph index is beyond the font. A glyph without an
  // outline (a space) gives an empty path.
  const PathData* Outline(uint32_t glyph, bool bold);

  // How far BoldSimulation widens an outline, in font units.
  double EmboldenStrength() const;

  // The font file FreeType reads the face from, and the face's index in it.
  const std::shared_ptr<const std::string>& Bytes() const { return bytes_; }
  int FaceIndex() const { return static_cast<int>(face_->face_index & 0xFFFF); }

 private:
  bool LoadGlyph(uint32_t glyph);
  uint32_t LookUpCharacter(char32_t character);

  FT_Face face_;
  std::shared_ptr<const std::string> bytes_;  // FreeType reads from these while the face lives
  double unitsPerEm_ = 0;
  double ascent_ = 0;
  double descent_ = 0;
  FT_CharMap unicodeMap_ = nullptr;
  FT_CharMap symbolMap_ = nullptr;
  std::unordered_map<char32_t, uint32_t> characters_;  // MapCharacter's answers
  std::map<uint32_t, GlyphMetrics> metrics_;
  std::map<std::pair<uint32_t, bool>, PathData> outlines_;
};

// The key of an obfuscated font from its part's file name: the 32 hex digits
// of the GUID (ignoring '{', '}' and '-'), as bytes from the last pair to the
// first. Nullopt when the file name carries no GUID.
std::optional<std::array<uint8_t, 16>> ObfuscationKeyFromName(std::string_view partName);

// XORs the first 32 bytes of `font` with the key (the key twice over).
void Deobfuscate(std::string& font, const std::array<uint8_t, 16>& key);

}  // namespace pexolt::render::glyphs
