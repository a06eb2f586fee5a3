// SPDX-License-Identifier: Apache-2.0
// Fonts and glyph runs: the outlines of an XPS Glyphs element as one path.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/platform/package/PartUri.h"
#include "engine/platform/xml/Document.h"
#include "engine/platform/render/PartReader.h"
#include "engine/platform/render/device/DeviceText.h"
#include "engine/platform/render/PathData.h"
#include "engine/platform/render/RenderLimits.h"

namespace pexolt::render::glyphs {

class LoadedFace;

// Font files as read and de-obfuscated, shared by the bands of one page,
// so that a large font is read and held once however many bands draw with
// it; every band loads faces of its own over the same bytes, which FreeType
// only reads. Thread-safe.
class SharedFontBytes {
 public:
  // The bytes kept under `key`, made by `read` when no band has made them
  // yet (other bands asking meanwhile wait for them). A failed read keeps
  // nothing, and the next band to ask reads again.
  std::shared_ptr<const std::string> Get(const std::string& key,
                                         const std::function<std::shared_ptr<const std::string>()>& read);

 private:
  std::mutex mutex_;
  std::map<std::string, std::shared_ptr<const std::string>> bytes_;
};

// One per page render: owns its own FreeType library (no process-wide
// FreeType state) and the faces loaded so far, keyed by (part, face index),
// each kept alive with its bytes. A font part is de-obfuscated when its name
// ends in ".odttf" or `isObfuscated` (when given; e.g. from the part's
// content type) says so. Counts the glyphs laid out against
// RenderLimits::maxGlyphs. Not thread-safe; not copyable.
class FontCache {
 public:
  // `shared`, when given, holds the font bytes of the page's other bands.
  FontCache(const PartReader& parts, const RenderLimits& limits,
            std::function<bool(const package::PartUri&)> isObfuscated = {}, SharedFontBytes* shared = nullptr);
  ~FontCache();
  FontCache(const FontCache&) = delete;
  FontCache& operator=(const FontCache&) = delete;

  // The face, loading it on first use. Throws ElementError when the part is
  // missing, not a font FreeType can load, or has no such face (remembered:
  // the part is not read again), RenderError when it is too large.
  LoadedFace& Face(const package::PartUri& part, int faceIndex);

  // Adds `count` glyphs to the page's tally; throws RenderError beyond maxGlyphs.
  void CountGlyphs(uint64_t count);
  uint64_t GlyphsCounted() const;

  const RenderLimits& Limits() const;

 private:
  struct State;
  LoadedFace& LoadFace(const package::PartUri& part, int faceIndex, const std::pair<std::string, int>& key);
  std::unique_ptr<State> state_;
};

// Aggregate: start with `GlyphRunParams params{fontPart};` (PartUri has no empty value).
struct GlyphRunParams {
  package::PartUri fontPart;  int faceIndex = 0;     // FontUri resolved against the page, "#n" fragment
  double emSize = 0;                              // FontRenderingEmSize
  double originX = 0, originY = 0;                // OriginX, OriginY
  std::string_view unicodeString{};               // UnicodeString attribute as written (with "{}" escape)
  std::string_view indices{};                     // Indices attribute as written
  int bidiLevel = 0; bool isSideways = false;
  std::string_view styleSimulations{};            // "None", "ItalicSimulation", "BoldSimulation", "BoldItalicSimulation"
};

// Reads a Glyphs element's attributes: FontUri resolved against `basePart`
// (the part holding the markup) with its "#n" face index, the numbers, and
// the text attributes as views into the element (which must outlive the
// params). Throws ElementError for a missing FontUri, one that names no part,
// a bad face index or a malformed number.
GlyphRunParams ReadGlyphRunParams(const xml::Element& glyphs, const package::PartUri& basePart);

// The run's glyph outlines as one path in the Glyphs element's own user
// space (RenderTransform is NOT applied; the caller applies it), to be filled
// NonZero with the Fill brush. Throws ElementError (bad attributes, a font not
// loadable) or RenderError (limits exceeded).
PathData LayoutGlyphRun(const GlyphRunParams& params, FontCache& fonts);

// The run's glyphs with an outline, in run order: each outline (font units,
// owned by the font cache) and the matrix placing it in the run's space.
// Counts and throws as LayoutGlyphRun, which is OutlinesAsPath of these.
std::vector<PlacedPath> PlaceGlyphRun(const GlyphRunParams& params, FontCache& fonts);
PathData OutlinesAsPath(const std::vector<PlacedPath>& glyphs);

// Where a run's outlines can reach, for skipping runs that fall outside
// what is drawn: a box in the run's own space (as LayoutGlyphRun's) holding
// every outline, generously (nullopt when no glyph has an outline), and the
// glyphs of the run (for the page's tally). Does not count against
// maxGlyphs. Throws as LayoutGlyphRun, except for the path point limit.
struct GlyphRunReach {
  std::optional<std::pair<Point, Point>> box;
  uint64_t glyphs = 0;
};
GlyphRunReach GlyphRunInkReach(const GlyphRunParams& params, FontCache& fonts);

// The run's advance box in the same space (min corner, max corner): from the
// origin along the advances, from the font's ascent to its descent (for
// brush bounding boxes). Empty when the run has no glyphs. Does not count
// against maxGlyphs. Throws as LayoutGlyphRun.
std::optional<std::pair<Point, Point>> GlyphRunAdvanceBounds(const GlyphRunParams& params, FontCache& fonts);

// Every glyph of the run in run order, those without an outline (spaces)
// included: its index and its origin in the run's space (offsets applied).
// Throws as LayoutGlyphRun; does not count against maxGlyphs.
struct RunGlyph {
  uint32_t index = 0;
  Point origin;
};
std::vector<RunGlyph> WalkGlyphRun(const GlyphRunParams& params, FontCache& fonts);

// The run as text for a device that keeps text (GlyphText.cpp): its glyphs,
// its UnicodeString as UTF-8 and the cluster map between them. Nullopt for
// a sideways run, or one whose glyphs do not line up with its characters:
// those are drawn as outlines only. Throws as LayoutGlyphRun.
std::optional<device::DeviceText> LayoutGlyphText(const GlyphRunParams& params, FontCache& fonts);

}  // namespace pexolt::render::glyphs
