// SPDX-License-Identifier: Apache-2.0
// A glyph run as text for vector targets: which characters each glyph
// shows (the cluster map a PDF's text layer is made from).
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "engine/platform/render/glyphs/Glyphs.h"
#include "tests/platform/render/glyphs/GlyphTestSupport.h"

namespace pexolt::render::glyphs {
namespace {

using Clusters = std::vector<std::pair<int, int>>;

// One run and what it must lay out to. `unicode` and `indices` go in as raw attribute text, so
// `unicode` may still hold the "{}" escape that `utf8` has lost.
struct Case {
  const char* name;
  std::string unicode;
  std::string indices;
  std::string utf8;   // the text the run carries
  // The first number counts UTF-8 bytes, while a map in `indices` counts UTF-16 code units. For
  // the character outside the BMP "(2:1)36" takes two units, yet the cluster is {4, 1}. A glyph
  // with no text of its own is {0, 1}.
  Clusters clusters;  // (bytes, glyphs) in order
};

const std::vector<Case> kCases = {
    {"one glyph per character", "abc", "", "abc", {{1, 1}, {1, 1}, {1, 1}}},
    {"indices with advances only", "abc", ",50;,50;,50", "abc", {{1, 1}, {1, 1}, {1, 1}}},
    {"a ligature: three characters, one glyph", "ffi", "(3:1)36", "ffi", {{3, 1}}},
    {"a cluster of two and two", "ab", "(2:2)36;37", "ab", {{2, 2}}},
    {"a cluster among single glyphs", "xffiy", ";(3:1)36;", "xffiy", {{1, 1}, {3, 1}, {1, 1}}},
    {"glyphs beyond the text", "a", "36;37;38", "a", {{1, 1}, {0, 1}, {0, 1}}},
    {"text beyond the glyphs", "abc", "36", "abc", {{1, 1}, {1, 1}, {1, 1}}},
    {"a trailing semicolon adds nothing", "ab", "36;37;", "ab", {{1, 1}, {1, 1}}},
    {"a character outside the BMP: two code units", "\xF0\x9D\x90\x80z", "(2:1)36;37", "\xF0\x9D\x90\x80z",
     {{4, 1}, {1, 1}}},
    {"the escape is no text", "{}{x}", "", "{x}", {{1, 1}, {1, 1}, {1, 1}}},
    {"glyph indices without text", "", "36;37", "", {{0, 1}, {0, 1}}},
};

class GlyphTextTest : public ::testing::Test {
 protected:
  // The name must be the one Params parses, or the run would find no font.
  GlyphTextTest() { parts_.Add("/f.ttf", testing::ReadFont(testing::kDejaVuSans)); }

  // The views stay valid while `text` and `indices` do (string literals, or a case's strings).
  GlyphRunParams Params(std::string_view text, std::string_view indices) const {
    // The em size of 20 comes back as the scale that FontMatrixAndSimulations expects.
    GlyphRunParams params{package::PartUri::Parse("/f.ttf")};
    params.emSize = 20;
    params.originX = 10;
    params.originY = 50;
    params.unicodeString = text;
    params.indices = indices;
    return params;
  }

  testing::MemoryParts parts_;
};

// Lays out each case by LayoutGlyphText and holds the result against the table, against
// WalkGlyphRun for the same params, and against its own totals.
TEST_F(GlyphTextTest, ClustersJoinCharactersToTheirGlyphs) {
  for (const Case& c : kCases) {
    // A new cache for each case, so that none leans on a font an earlier one loaded.
    FontCache fonts(parts_, RenderLimits{});
    const GlyphRunParams params = Params(c.unicode, c.indices);
    const std::optional<device::DeviceText> text = LayoutGlyphText(params, fonts);
    ASSERT_TRUE(text) << c.name;
    EXPECT_EQ(text->utf8, c.utf8) << c.name;
    EXPECT_EQ(text->clusters, c.clusters) << c.name;
    // The glyphs are the run's, in its order, where the outlines are drawn.
    const std::vector<RunGlyph> walked = WalkGlyphRun(params, fonts);
    // Must stop the test on a mismatch, since the loop below indexes both lists by the walked
    // size.
    ASSERT_EQ(text->glyphs.size(), walked.size()) << c.name;
    for (size_t i = 0; i < walked.size(); ++i) {
      EXPECT_EQ(text->glyphs[i].index, walked[i].index) << c.name;
      EXPECT_DOUBLE_EQ(text->glyphs[i].origin.x, walked[i].origin.x) << c.name;
      EXPECT_DOUBLE_EQ(text->glyphs[i].origin.y, walked[i].origin.y) << c.name;
    }
    // The clusters have to use up the text and the glyphs exactly. For "xffiy" they are {1,1}
    // {3,1} {1,1}: 5 bytes and 3 glyphs.
    int bytes = 0, glyphs = 0;
    for (const auto& [b, g] : text->clusters) bytes += b, glyphs += g;
    EXPECT_EQ(bytes, static_cast<int>(text->utf8.size())) << c.name;
    EXPECT_EQ(glyphs, static_cast<int>(text->glyphs.size())) << c.name;
    EXPECT_NE(text->fontBytes, nullptr) << c.name;
  }
}

// Simulated styles reach the target in two ways: bold as a flag, italic as a shear in the font
// matrix. Neither may change the scale, which stays at the em size.
TEST_F(GlyphTextTest, FontMatrixAndSimulations) {
  struct Simulation {
    const char* styles;
    bool bold;
    bool leans;
  };
  for (const Simulation& s : {Simulation{"None", false, false}, Simulation{"BoldSimulation", true, false},
                              Simulation{"ItalicSimulation", false, true},
                              Simulation{"BoldItalicSimulation", true, true}}) {
    FontCache fonts(parts_, RenderLimits{});
    GlyphRunParams params = Params("ab", "");
    params.styleSimulations = s.styles;
    const std::optional<device::DeviceText> text = LayoutGlyphText(params, fonts);
    ASSERT_TRUE(text) << s.styles;
    EXPECT_EQ(text->bold, s.bold) << s.styles;
    EXPECT_DOUBLE_EQ(text->fontMatrix.m11, 20) << s.styles;
    EXPECT_DOUBLE_EQ(text->fontMatrix.m22, 20) << s.styles;
    // Leaning right: the top of a glyph (negative y, the em box's y runs
    // down) moves right.
    EXPECT_EQ(text->fontMatrix.m21 < 0, s.leans) << s.styles;
  }
}

// The level is odd, which means right to left. The text is two Hebrew letters of two bytes each,
// hence two clusters of {2, 1}.
TEST_F(GlyphTextTest, RightToLeftRunsKeepTheirLogicalOrder) {
  FontCache fonts(parts_, RenderLimits{});
  GlyphRunParams params = Params("\xD7\xA9\xD7\x9C", "");
  params.bidiLevel = 1;
  const std::optional<device::DeviceText> text = LayoutGlyphText(params, fonts);
  ASSERT_TRUE(text);
  EXPECT_EQ(text->utf8, "\xD7\xA9\xD7\x9C");
  EXPECT_EQ(text->clusters, (Clusters{{2, 1}, {2, 1}}));
  ASSERT_EQ(text->glyphs.size(), 2u);
  // Only the positions run backwards: the first letter read stands to the right of the second.
  EXPECT_GT(text->glyphs[0].origin.x, text->glyphs[1].origin.x);
}

// An empty result tells the caller there is no text to hand on. That holds for a sideways run, an
// em size of zero, and a run with neither characters nor indices.
TEST_F(GlyphTextTest, RunsThatStayOutlines) {
  FontCache fonts(parts_, RenderLimits{});
  GlyphRunParams sideways = Params("ab", "");
  sideways.isSideways = true;
  EXPECT_FALSE(LayoutGlyphText(sideways, fonts));
  GlyphRunParams empty = Params("ab", "");
  empty.emSize = 0;
  EXPECT_FALSE(LayoutGlyphText(empty, fonts));
  EXPECT_FALSE(LayoutGlyphText(Params("", ""), fonts));
}

}  // namespace
}  // namespace pexolt::render::glyphs
