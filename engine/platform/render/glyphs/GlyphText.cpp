// SPDX-License-Identifier: Apache-2.0
// A glyph run as text: which characters of UnicodeString each glyph of the
// run shows, in the cluster form a PDF or SVG writer takes.
#include <algorithm>
#include <cmath>

#include "engine/platform/os/Utf.h"
#include "engine/platform/render/glyphs/Fonts.h"
#include "engine/platform/render/glyphs/GlyphIndices.h"
#include "engine/platform/render/glyphs/Glyphs.h"

namespace pexolt::render::glyphs {
namespace {

// ItalicSimulation's lean, as the outlines are drawn.
constexpr double kItalicShearDegrees = 20.0;

// The clusters of a run, grouping characters and glyphs as the glyph
// layout does: a cluster map (n:m) joins n code units to m glyphs; any other
// mapping, and each character left over after the mappings, is one
// character to one glyph; a mapping without a character is a glyph alone.
void MapClusters(const std::vector<TextCharacter>& text, const std::vector<GlyphMapping>& mappings,
                 device::DeviceText& out, size_t& glyphCount) {
  size_t next = 0;
  auto addCluster = [&](size_t characters, size_t glyphs) {
    const size_t before = out.utf8.size();
    for (size_t k = 0; k < characters; ++k) os::AppendUtf8(out.utf8, text[next++].code);
    const int bytes = static_cast<int>(out.utf8.size() - before);
    if (bytes == 0 && glyphs == 0) return;
    out.clusters.emplace_back(bytes, static_cast<int>(glyphs));
    glyphCount += glyphs;
  };
  for (size_t i = 0; i < mappings.size(); ++i) {
    const GlyphMapping& mapping = mappings[i];
    if (mapping.cluster) {
      size_t characters = 0;
      for (uint32_t units = 0; units < mapping.cluster->codeUnits && next + characters < text.size(); ++characters) {
        units += text[next + characters].codeUnits;
      }
      const size_t last = std::min(mappings.size(), i + mapping.cluster->glyphCount);
      addCluster(characters, last - i);
      i = last - 1;
      continue;
    }
    const bool hasCharacter = next < text.size();
    if (!hasCharacter && mapping.IsEmpty()) continue;  // a trailing ';'
    addCluster(hasCharacter ? 1 : 0, 1);
  }
  while (next < text.size()) addCluster(1, 1);
}

}  // namespace

std::optional<device::DeviceText> LayoutGlyphText(const GlyphRunParams& params, FontCache& fonts) {
  if (params.isSideways || params.emSize == 0) return std::nullopt;
  const std::vector<RunGlyph> glyphs = WalkGlyphRun(params, fonts);
  LoadedFace& face = fonts.Face(params.fontPart, params.faceIndex);

  device::DeviceText text;
  size_t clusterGlyphs = 0;
  MapClusters(DecodeUnicodeString(params.unicodeString), ParseIndices(params.indices), text,
              clusterGlyphs);
  if (clusterGlyphs != glyphs.size() || glyphs.empty()) return std::nullopt;

  text.fontBytes = face.Bytes();
  text.faceIndex = face.FaceIndex();
  const bool italic = params.styleSimulations.find("Italic") != std::string_view::npos;
  text.bold = params.styleSimulations.find("Bold") != std::string_view::npos;
  const double em = params.emSize;
  text.fontMatrix = Matrix{em, 0, italic ? -em * std::tan(kItalicShearDegrees * M_PI / 180) : 0, em, 0, 0};
  for (const RunGlyph& glyph : glyphs) text.glyphs.push_back(device::DeviceText::Glyph{glyph.index, glyph.origin});
  return text;
}

}  // namespace pexolt::render::glyphs
