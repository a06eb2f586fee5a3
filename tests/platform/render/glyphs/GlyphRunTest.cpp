// SPDX-License-Identifier: Apache-2.0
#include <algorithm>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include <ft2build.h>
#include FT_FREETYPE_H
#include <gtest/gtest.h>

#include "engine/platform/render/glyphs/Glyphs.h"
#include "tests/platform/render/glyphs/GlyphTestSupport.h"

namespace pexolt::render::glyphs {
namespace {

using testing::Box;
using testing::ControlBox;
using testing::MemoryParts;
using testing::PathsNear;

// Lays out glyph runs from text, an indices string and run settings, then checks the outlines and
// advance boxes that come back. GlyphRunTest serves one font from memory, builds runs through
// Params and lays them out through one FontCache. Expected paths are put together from single
// glyphs laid out by GlyphAt, moved or turned by hand, with metrics that FontFacts reads from the
// same bytes through its own FreeType face. Placement is thus checked against positions worked out
// apart from the layout, while the outline shapes themselves are checked against font units. The
// last tests cover bad input and the limits held by a FontCache.
constexpr double kEm = 100;
constexpr double kOriginX = 10;
constexpr double kOriginY = 200;
// The indices of A, B and C in the test font; cases that give text expect these same glyphs, so
// another font would need other numbers.
constexpr uint32_t kGlyphA = 36, kGlyphB = 37, kGlyphC = 38;

// DejaVu Sans read by a FreeType of the test's own, to know the metrics the
// layout should use.
class FontFacts {
 public:
  // FreeType reads a memory face from the caller's buffer without copying it, so the face is
  // opened on the member copy, which lives as long as the face does.
  explicit FontFacts(const std::string& bytes) : bytes_(bytes) {
    FT_Init_FreeType(&library_);
    FT_New_Memory_Face(library_, reinterpret_cast<const FT_Byte*>(bytes_.data()), static_cast<FT_Long>(bytes_.size()),
                       0, &face_);
  }
  // The face goes before the library that owns it, and both go before bytes_, whose memory the
  // face still uses until then.
  ~FontFacts() {
    FT_Done_Face(face_);
    FT_Done_FreeType(library_);
  }
  // Path units per font unit. In a font of 2048 units to the em this is 100 / 2048, about 0.0488.
  double Scale() const { return kEm / face_->units_per_EM; }
  // The horizontal advance at kEm.
  double Advance(uint32_t glyph) const {
    // FT_LOAD_NO_SCALE leaves the metrics in whole font units, free of hinting and pixel rounding,
    // so the advance can be compared to within 1e-9.
    FT_Load_Glyph(face_, glyph, FT_LOAD_NO_SCALE);
    return face_->glyph->metrics.horiAdvance * Scale();
  }
  uint32_t Glyph(char32_t c) const { return FT_Get_Char_Index(face_, c); }
  double Ascender() const { return face_->ascender * Scale(); }
  // Negative for a font that reaches below the baseline, as FreeType measures upwards; subtracting
  // it from a y-down baseline gives the lower edge.
  double Descender() const { return face_->descender * Scale(); }
  bool HasVerticalMetrics() const { return FT_HAS_VERTICAL(face_); }

 private:
  std::string bytes_;
  FT_Library library_ = nullptr;
  FT_Face face_ = nullptr;
};

class GlyphRunTest : public ::testing::Test {
 protected:
  // The members, fonts_ included, are built before this body adds the font, so the cache starts
  // out over an empty set of parts and must look the font up when a run needs it.
  GlyphRunTest() : font_(testing::ReadFont(testing::kDejaVuSans)), facts_(font_) { parts_.Add("/f.ttf", font_); }

  // A run with its origin at (10, 200) and an em of 100. Advances and offsets in the indices are
  // hundredths of an em, so at this size they equal path units: ",50" moves the pen by 50.
  GlyphRunParams Params(std::string_view text, std::string_view indices = {}) const {
    GlyphRunParams params{package::PartUri::Parse("/f.ttf")};
    params.emSize = kEm;
    params.originX = kOriginX;
    params.originY = kOriginY;
    params.unicodeString = text;
    params.indices = indices;
    return params;
  }

  PathData Layout(const GlyphRunParams& params) { return LayoutGlyphRun(params, fonts_); }

  // One glyph by index, left to right, its origin at (x, y).
  PathData GlyphAt(uint32_t glyph, double x, double y, std::string_view simulations = {}) {
    // A named local, so that the digits stay alive until Layout returns even though they are
    // passed on as a view.
    std::string indices = std::to_string(glyph);
    GlyphRunParams params = Params("", indices);
    params.originX = x;
    params.originY = y;
    params.styleSimulations = simulations;
    return Layout(params);
  }

  std::string font_;
  FontFacts facts_;
  MemoryParts parts_;
  // Declared after parts_, which it is given at construction. Each test has its own fixture and so
  // starts with no glyphs counted.
  FontCache fonts_{parts_, RenderLimits{}};
};

// Where a glyph's origin is expected, after its offsets have been applied.
struct Placement {
  uint32_t glyph;
  double x, y;
};

struct PlacementCase {
  const char* name;
  std::string text;
  std::string indices;
  int bidiLevel;
  std::vector<Placement> expected;
};

// Every expected position follows from the pen. With ";,10" A keeps its font advance a and B is
// given 10, so C lands at x + a + 10. With ",,10,20" A moves right 10 and up 20, yet B still
// starts at x + a, as offsets don't move the pen. Right to left with ",50;,30", A's origin is x -
// a, the pen moves to x - 50, and B's origin is x - 50 - b: the glyph's own width sets its origin,
// the given advance only the next pen.
TEST_F(GlyphRunTest, PlacesEachGlyphAlongTheRun) {
  const double a = facts_.Advance(kGlyphA), b = facts_.Advance(kGlyphB), c = facts_.Advance(kGlyphC);
  const double x = kOriginX, y = kOriginY;
  const uint32_t fi = 71;  // any glyph standing for a two-character cluster
  // The text "{}{A}" draws "{A}": the leading pair of braces is an escape and gives no glyph
  // itself, so both of these glyphs are expected around the A.
  const uint32_t braceL = facts_.Glyph(U'{'), braceR = facts_.Glyph(U'}');
  const std::vector<PlacementCase> cases = {
      {"font advances", "AB", "", 0, {{kGlyphA, x, y}, {kGlyphB, x + a, y}}},
      {"given advances", "AB", ",50;,25", 0, {{kGlyphA, x, y}, {kGlyphB, x + 50, y}}},
      {"one given advance", "ABC", ";,10", 0, {{kGlyphA, x, y}, {kGlyphB, x + a, y}, {kGlyphC, x + a + 10, y}}},
      {"offsets leave the pen", "AB", ",,10,20", 0, {{kGlyphA, x + 10, y - 20}, {kGlyphB, x + a, y}}},
      {"negative offsets", "A", ",,-5,-7", 0, {{kGlyphA, x - 5, y + 7}}},
      {"indices without text", "", "37;36", 0, {{kGlyphB, x, y}, {kGlyphA, x + b, y}}},
      {"index overrides the character", "AB", "38", 0, {{kGlyphC, x, y}, {kGlyphB, x + c, y}}},
      {"text beyond the indices", "ABC", ",40", 0, {{kGlyphA, x, y}, {kGlyphB, x + 40, y}, {kGlyphC, x + 40 + b, y}}},
      {"trailing separator", "A", ",50;", 0, {{kGlyphA, x, y}}},
      {"escaped text", "{}{A}", "", 0,
       {{braceL, x, y}, {kGlyphA, x + facts_.Advance(braceL), y},
        {braceR, x + facts_.Advance(braceL) + a, y}}},
      {"two characters, one glyph", "fiA", "(2:1)71", 0, {{fi, x, y}, {kGlyphA, x + facts_.Advance(fi), y}}},
      {"one character, two glyphs", "xA", "(1:2)36,40;37", 0, {{kGlyphA, x, y}, {kGlyphB, x + 40, y}, {kGlyphA, x + 40 + b, y}}},
      {"cluster glyphs map their characters", "AB", "(2:2);", 0, {{kGlyphA, x, y}, {kGlyphB, x + a, y}}},
      {"a surrogate pair counts two code units", "\xF0\x9D\x84\x9E" "A", "(2:1)36,30", 0,
       {{kGlyphA, x, y}, {kGlyphA, x + 30, y}}},
      {"even bidi level is left to right", "AB", "", 2, {{kGlyphA, x, y}, {kGlyphB, x + a, y}}},
      // Right to left: each glyph's own advance box ends at the pen, which
      // then moves left by the glyph's advance.
      {"right to left, font advances", "AB", "", 1, {{kGlyphA, x - a, y}, {kGlyphB, x - a - b, y}}},
      {"right to left, given advances", "AB", ",50;,30", 1, {{kGlyphA, x - a, y}, {kGlyphB, x - 50 - b, y}}},
      {"right to left, u runs leftwards", "AB", ",,10,20", 1, {{kGlyphA, x - a - 10, y - 20}, {kGlyphB, x - a - b, y}}},
  };
  for (const PlacementCase& c : cases) {
    SCOPED_TRACE(c.name);
    GlyphRunParams params = Params(c.text, c.indices);
    params.bidiLevel = c.bidiLevel;
    PathData expected;
    // Glyphs are appended in run order, because PathsNear compares verbs and points in sequence;
    // the right outlines in another order would fail.
    for (const Placement& p : c.expected) expected.Append(GlyphAt(p.glyph, p.x, p.y));
    EXPECT_TRUE(PathsNear(Layout(params), expected, 1e-9));
  }
}

TEST_F(GlyphRunTest, OutlinesAreScaledToTheEmWithYDown) {
  // 'I' in DejaVu Sans is one rectangle: x 201..403, y 0..1493 in font units.
  PathData run = Layout(Params("I"));
  // The y axis points down, so the top of the letter has the smaller y: with 2048 units to the em,
  // 1493 units are about 72.9, which puts the top near 127.1 above a baseline at 200.
  Box box = ControlBox(run);
  const double s = facts_.Scale();
  EXPECT_NEAR(box.min.x, kOriginX + 201 * s, 1e-9);
  EXPECT_NEAR(box.max.x, kOriginX + 403 * s, 1e-9);
  EXPECT_NEAR(box.min.y, kOriginY - 1493 * s, 1e-9);
  EXPECT_NEAR(box.max.y, kOriginY, 1e-9);
  // One closed figure of straight lines.
  ASSERT_FALSE(run.Verbs().empty());
  EXPECT_EQ(run.Verbs().front(), PathVerb::MoveTo);
  EXPECT_EQ(run.Verbs().back(), PathVerb::Close);
  EXPECT_EQ(std::count(run.Verbs().begin(), run.Verbs().end(), PathVerb::MoveTo), 1);
  // 'O' has curves and two contours.
  PathData o = Layout(Params("O"));
  EXPECT_EQ(std::count(o.Verbs().begin(), o.Verbs().end(), PathVerb::MoveTo), 2);
  EXPECT_GT(std::count(o.Verbs().begin(), o.Verbs().end(), PathVerb::CubicTo), 0);
}

TEST_F(GlyphRunTest, EmSizeScalesTheRun) {
  GlyphRunParams params = Params("AV");
  // With the origin at zero, scaling the whole path by a quarter is the same as a quarter of the
  // em size; any other origin would be scaled too.
  params.originX = params.originY = 0;
  PathData full = Layout(params);
  params.emSize = kEm / 4;
  PathData quarter = Layout(params);
  full.Transform(Matrix::Scaling(0.25, 0.25));
  EXPECT_TRUE(PathsNear(quarter, full, 1e-9));
  // An em size of zero is valid and gives an empty path, whereas a negative one throws.
  params.emSize = 0;
  EXPECT_TRUE(Layout(params).Empty());
}

TEST_F(GlyphRunTest, ItalicShearsEachGlyphAboutTheBaseline) {
  // About 0.364, so a point 100 above the baseline moves right by about 36.4.
  const double lean = std::tan(20 * M_PI / 180);
  for (const char* simulation : {"ItalicSimulation", "BoldItalicSimulation"}) {
    SCOPED_TRACE(simulation);
    GlyphRunParams params = Params("AVI", ",70;;");
    params.styleSimulations = simulation;
    // The same run without the slant but still bold where the simulation is bold, so that the
    // shear is the only difference left to compare.
    PathData upright = Layout([&] {
      GlyphRunParams plain = params;
      plain.styleSimulations = std::string_view(simulation).substr(0, 4) == "Bold" ? "BoldSimulation" : "None";
      return plain;
    }());
    // x' = x + lean * height above the baseline: the tops move right.
    upright.Transform(Matrix{1, 0, -lean, 1, lean * kOriginY, 0});
    // A single shear of the whole run matches shearing glyph by glyph because all the origins lie
    // on one baseline, where the shear moves nothing; the advances stay as they were.
    EXPECT_TRUE(PathsNear(Layout(params), upright, 1e-9));
  }
}

TEST_F(GlyphRunTest, BoldWidensOutlinesAndFontAdvances) {
  // One path unit at this em size.
  const double grow = 0.01 * kEm;  // on each side
  const double tolerance = 0.1;  // a font unit or so
  // Straight and round outlines grow evenly (sharp corners reach further).
  for (const char* text : {"I", "O"}) {
    SCOPED_TRACE(text);
    GlyphRunParams params = Params(text);
    Box plain = ControlBox(Layout(params));
    params.styleSimulations = "BoldSimulation";
    Box bold = ControlBox(Layout(params));
    EXPECT_NEAR(bold.min.x, plain.min.x - grow, tolerance);
    EXPECT_NEAR(bold.max.x, plain.max.x + grow, tolerance);
    EXPECT_NEAR(bold.min.y, plain.min.y - grow, tolerance);
    EXPECT_NEAR(bold.max.y, plain.max.y + grow, tolerance);
  }
  // The font's advances grow with the glyphs; given advances stay.
  GlyphRunParams params = Params("II");
  params.styleSimulations = "BoldSimulation";
  Box bold = ControlBox(Layout(params));
  Box first = ControlBox(GlyphAt(facts_.Glyph(U'I'), kOriginX, kOriginY, "BoldSimulation"));
  // Both glyphs are the same I, so the distance between their right edges is exactly the first
  // one's advance: the font's own, widened by 2 percent.
  EXPECT_NEAR(bold.max.x - first.max.x, facts_.Advance(facts_.Glyph(U'I')) * 1.02, 1e-9);
  params.indices = ",30";
  bold = ControlBox(Layout(params));
  // A given advance is taken as it stands; widened like the font's it would be 30.6.
  EXPECT_NEAR(bold.max.x - first.max.x, 30, 1e-9);
}

TEST_F(GlyphRunTest, SidewaysGlyphsTurnAndHangFromTheVerticalOrigin) {
  // The ascent and half the advance stand in for the vertical origin only in a font without
  // vertical metrics, so the expected positions below depend on this.
  ASSERT_FALSE(facts_.HasVerticalMetrics());  // DejaVu Sans: the vertical origin is made up
  const double a = facts_.Advance(kGlyphA), b = facts_.Advance(kGlyphB);
  GlyphRunParams params = Params("AB");
  params.isSideways = true;

  // Each glyph turned a quarter counterclockwise, its top (the ascent) at the
  // pen and its horizontal middle on the baseline; one em per glyph.
  auto turned = [&](uint32_t glyph, double advance, double penX) {
    PathData upright = GlyphAt(glyph, 0, 0);
    // Maps (x, y) to (y + penX + ascent, kOriginY + advance / 2 - x). The top, y = -ascent, lands
    // on the pen, and the middle, x = advance / 2, lands on the baseline.
    upright.Transform(Matrix{0, -1, 1, 0, penX + facts_.Ascender(), kOriginY + advance / 2});
    return upright;
  };
  PathData expected = turned(kGlyphA, a, kOriginX);
  expected.Append(turned(kGlyphB, b, kOriginX + kEm));
  EXPECT_TRUE(PathsNear(Layout(params), expected, 1e-9));

  // Given advances and offsets work along the run as ever.
  params.indices = ",40,5,6";
  // The offset 5 shifts A along the run and the 6 lifts it, while B starts at the pen plus 40
  // regardless.
  expected = turned(kGlyphA, a, kOriginX + 5);
  expected.Transform(Matrix::Translation(0, -6));
  expected.Append(turned(kGlyphB, b, kOriginX + 40));
  EXPECT_TRUE(PathsNear(Layout(params), expected, 1e-9));
}

TEST_F(GlyphRunTest, GlyphIndexBeyondTheFontDrawsNothing) {
  // The missing glyph adds no outline, but its given advance of 50 still moves the pen.
  PathData expected = GlyphAt(kGlyphB, kOriginX + 50, kOriginY);
  EXPECT_TRUE(PathsNear(Layout(Params("", "60000,50;37")), expected, 1e-9));
}

// The width is the sum of the advances, 50 + 30 = 80, to the right of the origin or, at an odd
// bidi level, to its left. Offsets and outlines play no part in the expected box.
TEST_F(GlyphRunTest, AdvanceBoundsCoverThePenAndTheFontHeight) {
  GlyphRunParams params = Params("AB", ",50;,30");
  auto box = GlyphRunAdvanceBounds(params, fonts_);
  ASSERT_TRUE(box);
  EXPECT_NEAR(box->first.x, kOriginX, 1e-9);
  EXPECT_NEAR(box->second.x, kOriginX + 80, 1e-9);
  EXPECT_NEAR(box->first.y, kOriginY - facts_.Ascender(), 1e-9);
  EXPECT_NEAR(box->second.y, kOriginY - facts_.Descender(), 1e-9);
  params.bidiLevel = 1;
  box = GlyphRunAdvanceBounds(params, fonts_);
  ASSERT_TRUE(box);
  EXPECT_NEAR(box->first.x, kOriginX - 80, 1e-9);
  EXPECT_NEAR(box->second.x, kOriginX, 1e-9);
  // A run without any glyphs has no box, which differs from failing: bad runs throw.
  EXPECT_FALSE(GlyphRunAdvanceBounds(Params(""), fonts_));
  // Measuring must not use up the page's glyph allowance; only laying out counts.
  EXPECT_EQ(fonts_.GlyphsCounted(), 0u);
}

struct BadRunCase {
  const char* name;
  std::function<void(GlyphRunParams&)> spoil;
};

// Each case spoils a valid run of one A. In ",50;,50" the first entry takes the A and the second
// has nothing left to map. An advance of 1e308 hundredths at an em of 1000 comes to 1e309, past
// the largest double.
TEST_F(GlyphRunTest, BadRunsThrowRenderError) {
  const std::vector<BadRunCase> cases = {
      {"malformed indices", [](GlyphRunParams& s) { s.indices = "36,x"; }},
      {"a mapping with neither index nor character", [](GlyphRunParams& s) { s.indices = ",50;,50"; }},
      {"negative em size", [](GlyphRunParams& s) { s.emSize = -1; }},
      {"em size not a number", [](GlyphRunParams& s) { s.emSize = std::nan(""); }},
      {"em size beyond the limit", [](GlyphRunParams& s) { s.emSize = RenderLimits{}.maxFontEmSize * 2; }},
      {"infinite origin", [](GlyphRunParams& s) { s.originX = HUGE_VAL; }},
      {"advances overflowing", [](GlyphRunParams& s) { s.indices = ",1e308"; s.emSize = 1000; }},
      {"unknown simulation", [](GlyphRunParams& s) { s.styleSimulations = "Oblique"; }},
      {"missing font part", [](GlyphRunParams& s) { s.fontPart = package::PartUri::Parse("/nowhere.ttf"); }},
      {"face beyond the font", [](GlyphRunParams& s) { s.faceIndex = 1; }},
  };
  for (const BadRunCase& c : cases) {
    SCOPED_TRACE(c.name);
    GlyphRunParams params = Params("A");
    c.spoil(params);
    EXPECT_THROW(Layout(params), RenderError);
    // Measuring has to refuse the same runs as laying out.
    EXPECT_THROW(GlyphRunAdvanceBounds(params, fonts_), RenderError);
  }
}

TEST_F(GlyphRunTest, GlyphsAreCountedOverThePage) {
  RenderLimits limits;
  limits.maxGlyphs = 3;
  FontCache page(parts_, limits);
  EXPECT_NO_THROW(LayoutGlyphRun(Params("AB"), page));
  EXPECT_EQ(page.GlyphsCounted(), 2u);
  // The count carries over between runs on one cache: 2 + 2 glyphs exceed the limit of 3.
  EXPECT_THROW(LayoutGlyphRun(Params("CD"), page), RenderError);
  // A fresh cache starts from zero, so here a single run of four goes over by itself.
  FontCache other(parts_, limits);
  EXPECT_THROW(LayoutGlyphRun(Params("ABCD"), other), RenderError);
}

TEST_F(GlyphRunTest, RunOutlinesAreBoundedByThePathPointLimit) {
  RenderLimits limits;
  limits.maxPathPoints = 40;
  FontCache page(parts_, limits);
  EXPECT_NO_THROW(LayoutGlyphRun(Params("I"), page));  // a few points
  EXPECT_THROW(LayoutGlyphRun(Params("OOOOOOOO"), page), RenderError);
}

}  // namespace
}  // namespace pexolt::render::glyphs
