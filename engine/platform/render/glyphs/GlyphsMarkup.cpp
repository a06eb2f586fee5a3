// SPDX-License-Identifier: Apache-2.0
// Reading a Glyphs element's attributes into a GlyphRunParams.
#include <charconv>
#include <cmath>
#include <string>

#include "engine/platform/package/PackageError.h"
#include "engine/platform/render/glyphs/GlyphIndices.h"
#include "engine/platform/render/glyphs/Glyphs.h"
#include "engine/platform/render/Markup.h"
#include "engine/platform/render/interp/NumberText.h"

namespace pexolt::render::glyphs {
namespace {

// No fragment, or an empty one, selects face 0. Anything else must be a plain non-negative integer
// from end to end: "2" gives 2, while "2x" leaves stop short of end, "-1" parses but is negative,
// and a value too large for int sets error. Those three throw.
int FaceIndex(const std::optional<std::string>& fragment) {
  if (!fragment || fragment->empty()) return 0;
  int index = 0;
  const char* end = fragment->data() + fragment->size();
  auto [stop, error] = std::from_chars(fragment->data(), end, index);
  if (error != std::errc() || stop != end || index < 0) {
    throw ElementError("bad font face index \"#" + *fragment + "\"");
  }
  return index;
}

// An absent attribute counts as false. The spellings are compared exactly and nothing is trimmed
// here, so a value such as "TRUE" throws rather than passing for false.
bool BooleanAttribute(const xml::Element& glyphs, std::string_view name) {
  auto text = Attribute(glyphs, name);
  if (!text || *text == "false" || *text == "False" || *text == "0") return false;
  if (*text == "true" || *text == "True" || *text == "1") return true;
  throw ElementError("Glyphs " + std::string(name) + " is not a boolean: \"" + std::string(*text) + "\"");
}

}  // namespace

GlyphRunParams ReadGlyphRunParams(const xml::Element& glyphs, const package::PartUri& basePart) {
  auto fontUri = Attribute(glyphs, "FontUri");
  if (!fontUri) throw ElementError("Glyphs without FontUri");
  package::ResolvedReference font = [&] {
    try {
      return package::ResolvePartReference(basePart, *fontUri);
    } catch (const package::PackageError& e) {
      // Rethrown as ElementError, so that a bad reference reaches the caller as the same kind of
      // failure as a missing FontUri.
      throw ElementError("Glyphs FontUri \"" + std::string(*fontUri) + "\" names no part: " + e.what());
    }
  }();

  GlyphRunParams params{font.part};
  params.faceIndex = FaceIndex(font.fragment);
  params.emSize = interp::NumberAttribute(glyphs, "FontRenderingEmSize", 0);
  params.originX = interp::NumberAttribute(glyphs, "OriginX", 0);
  params.originY = interp::NumberAttribute(glyphs, "OriginY", 0);
  params.unicodeString = Attribute(glyphs, "UnicodeString").value_or(std::string_view());
  params.indices = Attribute(glyphs, "Indices").value_or(std::string_view());
  double bidi = interp::NumberAttribute(glyphs, "BidiLevel", 0);
  // Checked while still a double, since the cast below would silently turn 1.5 into 1. A NaN
  // passes both range tests but differs from its own floor, so it throws too.
  if (bidi < 0 || bidi > 61 || bidi != std::floor(bidi)) throw ElementError("bad Glyphs BidiLevel");
  params.bidiLevel = static_cast<int>(bidi);
  params.isSideways = BooleanAttribute(glyphs, "IsSideways");
  params.styleSimulations = Attribute(glyphs, "StyleSimulations").value_or(std::string_view());
  return params;
}

}  // namespace pexolt::render::glyphs
