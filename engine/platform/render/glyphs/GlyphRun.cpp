// SPDX-License-Identifier: Apache-2.0
// Laying out a glyph run: glyph indices and advances from Indices, the
// UnicodeString and the font, placed along the baseline and turned into one
// outline path.
#include <algorithm>
#include <cmath>
#include <functional>
#include <string>

#include "engine/platform/render/glyphs/Fonts.h"
#include "engine/platform/render/glyphs/GlyphIndices.h"
#include "engine/platform/render/glyphs/Glyphs.h"

namespace pexolt::render::glyphs {
namespace {


// ItalicSimulation leans glyphs right by this angle.
constexpr double kItalicShearDegrees = 20.0;

struct Simulations {
  bool bold = false;
  bool italic = false;
};

Simulations ParseSimulations(std::string_view text) {
  if (text.empty() || text == "None") return {};
  if (text == "ItalicSimulation") return {false, true};
  if (text == "BoldSimulation") return {true, false};
  if (text == "BoldItalicSimulation") return {true, true};
  throw ElementError("unknown StyleSimulations \"" + std::string(text) + "\"");
}

// One glyph as placed: its index and its origin in the run's space (offsets
// applied).
struct PlacedGlyph {
  uint32_t index = 0;
  Point origin;
};

class RunWalker {
 public:
  RunWalker(const GlyphRunParams& params, LoadedFace& face, Simulations simulations)
      : params_(params), face_(face), scale_(params.emSize / face.UnitsPerEm()), pen_{params.originX, params.originY},
        fontAdvanceScale_(simulations.bold ? scale_ * (1 + face.EmboldenStrength() / face.UnitsPerEm()) : scale_),
        rightToLeft_(params.bidiLevel % 2 != 0) {}

  // Calls `place` for each glyph in run order; returns the pen positions'
  // extent along x (min, max).
  std::pair<double, double> Walk(const std::function<void(const PlacedGlyph&)>& place) {
    place_ = &place;
    minX_ = maxX_ = pen_.x;
    std::vector<TextCharacter> text = DecodeUnicodeString(params_.unicodeString);
    std::vector<GlyphMapping> mappings = ParseIndices(params_.indices);
    if (text.empty() && mappings.empty()) return {minX_, maxX_};

    size_t next = 0;  // the next character of text
    for (size_t i = 0; i < mappings.size(); ++i) {
      const GlyphMapping& mapping = mappings[i];
      if (mapping.cluster) {
        // The cluster's characters, then its glyphs (each mapping after the
        // first belongs to it); glyphs without an index take the character
        // at their place in the cluster.
        std::vector<char32_t> cluster;
        for (uint32_t units = 0; units < mapping.cluster->codeUnits && next < text.size(); ++next) {
          cluster.push_back(text[next].code);
          units += text[next].codeUnits;
        }
        size_t last = std::min(mappings.size(), i + mapping.cluster->glyphCount);
        for (size_t k = i; k < last; ++k) {
          size_t inCluster = k - i;
          std::optional<char32_t> character;
          if (inCluster < cluster.size()) character = cluster[inCluster];
          Emit(mappings[k], character);
        }
        i = last - 1;
        continue;
      }
      std::optional<char32_t> character;
      if (next < text.size()) character = text[next++].code;
      if (!character && mapping.IsEmpty()) continue;  // a trailing ';'
      Emit(mapping, character);
    }
    for (; next < text.size(); ++next) Emit(GlyphMapping{}, text[next].code);
    return {minX_, maxX_};
  }

 private:
  void Emit(const GlyphMapping& mapping, std::optional<char32_t> character) {
    uint32_t index = 0;
    if (mapping.glyphIndex) index = *mapping.glyphIndex;
    else if (character) index = face_.MapCharacter(*character);
    else throw ElementError("a Glyphs mapping has neither a glyph index nor a character");

    // The font's own advance along the run (widened with an emboldened
    // glyph, as MuPDF does); a right-to-left glyph's advance box ends at the
    // pen, whatever advance Indices gives it.
    double fontAdvance = 0;
    if (const GlyphMetrics* metrics = face_.Metrics(index)) {
      fontAdvance = (params_.isSideways ? metrics->verticalAdvance : metrics->horizontalAdvance) * fontAdvanceScale_;
    }
    double advance = mapping.advance ? *mapping.advance * params_.emSize / 100 : fontAdvance;
    double u = mapping.uOffset.value_or(0) * params_.emSize / 100;
    double v = mapping.vOffset.value_or(0) * params_.emSize / 100;

    PlacedGlyph placed{index, {pen_.x + u, pen_.y - v}};
    if (rightToLeft_) {
      placed.origin.x = pen_.x - fontAdvance - u;
      pen_.x -= advance;
    } else {
      pen_.x += advance;
    }
    if (!std::isfinite(pen_.x) || !std::isfinite(placed.origin.x) || !std::isfinite(placed.origin.y)) {
      throw ElementError("glyph positions out of range");
    }
    minX_ = std::min(minX_, pen_.x);
    maxX_ = std::max(maxX_, pen_.x);
    (*place_)(placed);
  }

  const GlyphRunParams& params_;
  LoadedFace& face_;
  double scale_;
  Point pen_;
  double fontAdvanceScale_;
  bool rightToLeft_;
  double minX_ = 0, maxX_ = 0;
  const std::function<void(const PlacedGlyph&)>* place_ = nullptr;
};

void CheckParams(const GlyphRunParams& params, const RenderLimits& limits) {
  if (!std::isfinite(params.emSize) || params.emSize < 0) throw ElementError("bad FontRenderingEmSize");
  if (params.emSize > limits.maxFontEmSize) throw RenderError("FontRenderingEmSize beyond the limit");
  if (!std::isfinite(params.originX) || !std::isfinite(params.originY)) throw ElementError("bad glyph run origin");
}

// Font units (y up) to the run's space (y down) for a glyph at `origin`.
Matrix GlyphTransform(const GlyphRunParams& params, const LoadedFace& face, const GlyphMetrics* metrics,
                      Simulations simulations, Point origin) {
  double scale = params.emSize / face.UnitsPerEm();
  Matrix m;
  if (simulations.italic) {
    // Leaning right about the glyph's baseline origin, in the glyph's own
    // upright frame (so a sideways glyph leans along itself, as in MuPDF).
    m = Matrix{1, 0, std::tan(kItalicShearDegrees * M_PI / 180), 1, 0, 0};
  }
  if (params.isSideways && metrics) {
    // A sideways glyph hangs from its vertical origin.
    m = m.Then(Matrix::Translation(-metrics->verticalOrigin.x, -metrics->verticalOrigin.y));
  }
  m = m.Then(Matrix::Scaling(scale, -scale));
  if (params.isSideways) {
    // Turned a quarter counterclockwise: the glyph's top faces the run's start.
    m = m.Then(Matrix{0, -1, 1, 0, 0, 0});
  }
  return m.Then(Matrix::Translation(origin.x, origin.y));
}

}  // namespace

std::vector<PlacedPath> PlaceGlyphRun(const GlyphRunParams& params, FontCache& fonts) {
  const RenderLimits& limits = fonts.Limits();
  CheckParams(params, limits);
  Simulations simulations = ParseSimulations(params.styleSimulations);
  LoadedFace& face = fonts.Face(params.fontPart, params.faceIndex);

  std::vector<PlacedPath> placed;
  uint64_t points = 0;
  RunWalker walker(params, face, simulations);
  walker.Walk([&](const PlacedGlyph& glyph) {
    fonts.CountGlyphs(1);
    if (params.emSize == 0) return;
    const PathData* outline = face.Outline(glyph.index, simulations.bold);
    if (!outline || outline->Empty()) return;
    if (points + outline->PointCount() > limits.maxPathPoints) {
      throw RenderError("glyph run outlines beyond the path point limit");
    }
    points += outline->PointCount();
    placed.push_back(
        PlacedPath{outline, GlyphTransform(params, face, face.Metrics(glyph.index), simulations, glyph.origin)});
  });
  return placed;
}

PathData OutlinesAsPath(const std::vector<PlacedPath>& glyphs) {
  PathData run;
  for (const PlacedPath& glyph : glyphs) run.AppendTransformed(*glyph.path, glyph.place);
  return run;
}

PathData LayoutGlyphRun(const GlyphRunParams& params, FontCache& fonts) {
  return OutlinesAsPath(PlaceGlyphRun(params, fonts));
}

GlyphRunReach GlyphRunInkReach(const GlyphRunParams& params, FontCache& fonts) {
  CheckParams(params, fonts.Limits());
  Simulations simulations = ParseSimulations(params.styleSimulations);
  LoadedFace& face = fonts.Face(params.fontPart, params.faceIndex);
  // The font's box, widened by an em on every side (a font's own box is not
  // always right) and by the emboldening.
  const double em = face.UnitsPerEm();
  const double grow = em + (simulations.bold ? face.EmboldenStrength() : 0);
  const FontBox fontBox = face.Box();
  const Point corners[4] = {{fontBox.xMin - grow, fontBox.yMin - grow},
                            {fontBox.xMax + grow, fontBox.yMin - grow},
                            {fontBox.xMin - grow, fontBox.yMax + grow},
                            {fontBox.xMax + grow, fontBox.yMax + grow}};
  GlyphRunReach reach;
  Point low{INFINITY, INFINITY}, high{-INFINITY, -INFINITY};
  RunWalker walker(params, face, simulations);
  walker.Walk([&](const PlacedGlyph& placed) {
    ++reach.glyphs;
    if (params.emSize == 0) return;
    const Matrix m = GlyphTransform(params, face, face.Metrics(placed.index), simulations, placed.origin);
    for (const Point& corner : corners) {
      const Point p = m.Apply(corner);
      low.x = std::min(low.x, p.x), low.y = std::min(low.y, p.y);
      high.x = std::max(high.x, p.x), high.y = std::max(high.y, p.y);
    }
  });
  if (low.x <= high.x && low.y <= high.y) reach.box = std::make_pair(low, high);
  return reach;
}

std::optional<std::pair<Point, Point>> GlyphRunAdvanceBounds(const GlyphRunParams& params, FontCache& fonts) {
  CheckParams(params, fonts.Limits());
  Simulations simulations = ParseSimulations(params.styleSimulations);
  LoadedFace& face = fonts.Face(params.fontPart, params.faceIndex);
  bool any = false;
  RunWalker walker(params, face, simulations);
  auto [minX, maxX] = walker.Walk([&](const PlacedGlyph&) { any = true; });
  if (!any) return std::nullopt;
  double scale = params.emSize / face.UnitsPerEm();
  double top = params.originY - face.Ascent() * scale;
  double bottom = params.originY - face.Descent() * scale;
  if (params.isSideways) {
    top = params.originY - params.emSize / 2;
    bottom = params.originY + params.emSize / 2;
  }
  return std::make_pair(Point{minX, top}, Point{maxX, bottom});
}

std::vector<RunGlyph> WalkGlyphRun(const GlyphRunParams& params, FontCache& fonts) {
  CheckParams(params, fonts.Limits());
  Simulations simulations = ParseSimulations(params.styleSimulations);
  LoadedFace& face = fonts.Face(params.fontPart, params.faceIndex);
  std::vector<RunGlyph> glyphs;
  RunWalker walker(params, face, simulations);
  walker.Walk([&](const PlacedGlyph& placed) { glyphs.push_back(RunGlyph{placed.index, placed.origin}); });
  return glyphs;
}

}  // namespace pexolt::render::glyphs
