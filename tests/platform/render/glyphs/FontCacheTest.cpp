// SPDX-License-Identifier: Apache-2.0
#include <array>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "engine/platform/render/glyphs/Fonts.h"
#include "engine/platform/render/glyphs/Glyphs.h"
#include "tests/platform/render/glyphs/GlyphTestSupport.h"
#include "tests/platform/render/glyphs/TinyFont.h"

namespace pexolt::render::glyphs {
namespace {

using glyphs::LoadedFace;
using testing::Box;
using testing::MemoryParts;
using testing::PathsNear;
using testing::ReadFont;

// The GUID of an obfuscated part name and the key it stands for: its hex
// digit pairs from the last to the first.
constexpr const char* kGuidName = "/Resources/0f1e2d3c-4b5a-6978-8796-a5b4c3d2e1f0.odttf";
constexpr std::array<uint8_t, 16> kGuidKey = {0xF0, 0xE1, 0xD2, 0xC3, 0xB4, 0xA5, 0x96, 0x87,
                                              0x78, 0x69, 0x5A, 0x4B, 0x3C, 0x2D, 0x1E, 0x0F};

std::string Obfuscated(std::string font, const std::array<uint8_t, 16>& key) {
  for (size_t i = 0; i < 32; ++i) font[i] = static_cast<char>(static_cast<uint8_t>(font[i]) ^ key[i % 16]);
  return font;
}

package::PartUri Part(const char* name) { return package::PartUri::Parse(name); }

// Some glyphs of DejaVu Sans with straight lines, curves and several contours.
constexpr uint32_t kSampleGlyphs[] = {36, 37, 50, 68, 72, 82, 3};

void ExpectSameOutlines(LoadedFace& actual, LoadedFace& expected) {
  ASSERT_EQ(actual.GlyphCount(), expected.GlyphCount());
  for (uint32_t glyph : kSampleGlyphs) {
    SCOPED_TRACE("glyph " + std::to_string(glyph));
    const PathData* a = actual.Outline(glyph, false);
    const PathData* e = expected.Outline(glyph, false);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(e, nullptr);
    EXPECT_TRUE(PathsNear(*a, *e, 0));
  }
}

TEST(ObfuscationKeyTest, ReadsTheGuidPairsFromTheLast) {
  EXPECT_EQ(glyphs::ObfuscationKeyFromName(kGuidName), kGuidKey);
  // Braces and upper case are the same GUID.
  EXPECT_EQ(glyphs::ObfuscationKeyFromName("/Fonts/{0F1E2D3C-4B5A-6978-8796-A5B4C3D2E1F0}.ODTTF"), kGuidKey);
  for (const char* bad : {"/Resources/font.odttf", "/0f1e2d3c-4b5a-6978-8796-a5b4c3d2e1.odttf",
                          "/0f1e2d3c-4b5a-6978-8796-a5b4c3d2e1f0aa.odttf", "/0g1e2d3c-4b5a-6978-8796-a5b4c3d2e1f0.odttf"}) {
    EXPECT_EQ(glyphs::ObfuscationKeyFromName(bad), std::nullopt) << bad;
  }
}

TEST(ObfuscationKeyTest, DeobfuscatesTheFirst32BytesOnly) {
  std::string plain(40, '\0');
  for (size_t i = 0; i < plain.size(); ++i) plain[i] = static_cast<char>(i * 7 + 1);
  std::string bytes = Obfuscated(plain, kGuidKey);
  glyphs::Deobfuscate(bytes, kGuidKey);
  EXPECT_EQ(bytes, plain);
  // Shorter than 32 bytes: what is there.
  std::string shortBytes = Obfuscated(plain, kGuidKey).substr(0, 20);
  glyphs::Deobfuscate(shortBytes, kGuidKey);
  EXPECT_EQ(shortBytes, plain.substr(0, 20));
}

TEST(FontCacheTest, DeobfuscatedFontHasThePlainOutlines) {
  std::string plain = ReadFont(testing::kDejaVuSans);
  MemoryParts parts;
  parts.Add("/Resources/plain.ttf", plain).Add(kGuidName, Obfuscated(plain, kGuidKey));
  FontCache fonts(parts, RenderLimits{});
  ExpectSameOutlines(fonts.Face(Part(kGuidName), 0), fonts.Face(Part("/Resources/plain.ttf"), 0));
}

TEST(FontCacheTest, ObfuscatedBytesLoadOnlyWhenKnownToBeObfuscated) {
  // The same obfuscated bytes under a name that does not say so.
  constexpr const char* kName = "/Resources/0f1e2d3c-4b5a-6978-8796-a5b4c3d2e1f0.ttf";
  std::string plain = ReadFont(testing::kDejaVuSans);
  MemoryParts parts;
  parts.Add(kName, Obfuscated(plain, kGuidKey)).Add("/Resources/plain.ttf", plain);

  FontCache unaware(parts, RenderLimits{});
  EXPECT_THROW(unaware.Face(Part(kName), 0), RenderError);

  // Told by the content type.
  FontCache aware(parts, RenderLimits{}, [](const package::PartUri& part) { return part == Part(kName); });
  ExpectSameOutlines(aware.Face(Part(kName), 0), aware.Face(Part("/Resources/plain.ttf"), 0));
}

// A TrueType collection of the given fonts: the 'ttcf' header, then each
// font with its table offsets moved to where the font now starts.
std::string Collection(const std::vector<std::string>& fonts) {
  auto put32 = [](std::string& out, uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<char>((v >> shift) & 0xFF));
  };
  auto get16 = [](const std::string& s, size_t at) {
    return static_cast<uint32_t>(static_cast<uint8_t>(s[at]) << 8 | static_cast<uint8_t>(s[at + 1]));
  };
  auto get32 = [&](const std::string& s, size_t at) { return get16(s, at) << 16 | get16(s, at + 2); };

  std::string header = "ttcf";
  put32(header, 0x00010000);
  put32(header, static_cast<uint32_t>(fonts.size()));
  size_t offset = header.size() + 4 * fonts.size();
  std::string body;
  for (const std::string& font : fonts) {
    uint32_t start = static_cast<uint32_t>(offset + body.size());
    put32(header, start);
    std::string moved = font;
    uint32_t tables = get16(font, 4);
    for (uint32_t t = 0; t < tables; ++t) {
      size_t record = 12 + 16 * t;
      std::string field;
      put32(field, get32(font, record + 8) + start);
      moved.replace(record + 8, 4, field);
    }
    body += moved;
    body.resize((body.size() + 3) / 4 * 4, '\0');
  }
  return header + body;
}

TEST(FontCacheTest, CollectionFacesByIndex) {
  std::string regular = ReadFont(testing::kDejaVuSans);
  std::string bold = ReadFont(testing::kDejaVuSansBold);
  MemoryParts parts;
  parts.Add("/fonts/pair.ttc", Collection({regular, bold})).Add("/fonts/r.ttf", regular).Add("/fonts/b.ttf", bold);
  FontCache fonts(parts, RenderLimits{});
  ExpectSameOutlines(fonts.Face(Part("/fonts/pair.ttc"), 0), fonts.Face(Part("/fonts/r.ttf"), 0));
  ExpectSameOutlines(fonts.Face(Part("/fonts/pair.ttc"), 1), fonts.Face(Part("/fonts/b.ttf"), 0));
  // The regular and bold 'A' differ, so the faces really are told apart.
  EXPECT_FALSE(PathsNear(*fonts.Face(Part("/fonts/pair.ttc"), 0).Outline(36, false),
                         *fonts.Face(Part("/fonts/pair.ttc"), 1).Outline(36, false), 1));
  EXPECT_THROW(fonts.Face(Part("/fonts/pair.ttc"), 2), RenderError);
  EXPECT_THROW(fonts.Face(Part("/fonts/r.ttf"), 1), RenderError);
  EXPECT_THROW(fonts.Face(Part("/fonts/r.ttf"), -1), RenderError);
}

TEST(FontCacheTest, ReadsEachFontPartOnce) {
  MemoryParts parts;
  parts.Add("/fonts/pair.ttc", Collection({ReadFont(testing::kDejaVuSans), ReadFont(testing::kDejaVuSansBold)}));
  FontCache fonts(parts, RenderLimits{});
  LoadedFace& first = fonts.Face(Part("/fonts/pair.ttc"), 0);
  fonts.Face(Part("/fonts/pair.ttc"), 1);
  EXPECT_EQ(&fonts.Face(Part("/FONTS/Pair.TTC"), 0), &first);
  EXPECT_EQ(parts.Reads(), 1);
}

// The bands of a page each load faces of their own, over font bytes read
// (and de-obfuscated) once for all of them; a part that fails is read again
// by the next band, which fails the same way.
TEST(FontCacheTest, BandsShareTheBytesOfEachFontPart) {
  MemoryParts parts;
  parts.Add("/fonts/plain.ttf", ReadFont(testing::kDejaVuSans));
  parts.Add(kGuidName, Obfuscated(ReadFont(testing::kDejaVuSansBold), kGuidKey));
  SharedFontBytes shared;
  constexpr int kBands = 4;
  std::vector<int> unitsPerEm(kBands * 2, 0);
  std::vector<int> missingFailures(kBands, 0);
  {
    std::vector<std::thread> bands;
    for (int band = 0; band < kBands; ++band) {
      bands.emplace_back([&, band] {
        FontCache fonts(parts, RenderLimits{}, {}, &shared);
        unitsPerEm[2 * band] = fonts.Face(Part("/fonts/plain.ttf"), 0).UnitsPerEm();
        unitsPerEm[2 * band + 1] = fonts.Face(Part(kGuidName), 0).UnitsPerEm();
        try {
          fonts.Face(Part("/fonts/missing.ttf"), 0);
        } catch (const RenderError&) {
          ++missingFailures[band];
        }
      });
    }
    for (std::thread& band : bands) band.join();
  }
  for (const int units : unitsPerEm) EXPECT_EQ(units, 2048);
  for (const int failures : missingFailures) EXPECT_EQ(failures, 1);
  EXPECT_EQ(parts.Reads(), 2 + kBands) << "each font part read once, the missing one by every band";
}

struct BadFontCase {
  const char* name;
  std::optional<std::string> bytes;  // nullopt: no such part
};

void PrintTo(const BadFontCase& c, std::ostream* os) { *os << c.name; }

class UnloadableFontTest : public ::testing::TestWithParam<BadFontCase> {};

TEST_P(UnloadableFontTest, ThrowsRenderError) {
  MemoryParts parts;
  parts.Add("/Resources/other.ttf", ReadFont(testing::kDejaVuSans));
  if (GetParam().bytes) parts.Add(GetParam().name, *GetParam().bytes);
  FontCache fonts(parts, RenderLimits{});
  EXPECT_THROW(fonts.Face(Part(GetParam().name), 0), RenderError);
}

INSTANTIATE_TEST_SUITE_P(
    Fonts, UnloadableFontTest,
    ::testing::Values(BadFontCase{"/Resources/missing.ttf", std::nullopt},
                      BadFontCase{"/Resources/empty.ttf", ""},
                      BadFontCase{"/Resources/text.ttf", "this is not a font, only some words"},
                      BadFontCase{"/Resources/cut.ttf", ReadFont(testing::kDejaVuSans).substr(0, 200)},
                      // An obfuscated font whose name carries no GUID to take the key from.
                      BadFontCase{"/Resources/font.odttf", Obfuscated(ReadFont(testing::kDejaVuSans), kGuidKey)}));

TEST(LoadedFaceTest, MapsCharactersThroughTheUnicodeCmap) {
  MemoryParts parts;
  parts.Add("/f.ttf", ReadFont(testing::kDejaVuSans));
  FontCache fonts(parts, RenderLimits{});
  LoadedFace& face = fonts.Face(Part("/f.ttf"), 0);
  // DejaVu Sans puts the ASCII letters at glyph index code - 29.
  EXPECT_EQ(face.MapCharacter(U'A'), 36u);
  EXPECT_EQ(face.MapCharacter(U'a'), 68u);
  EXPECT_NE(face.MapCharacter(U'\u00E9'), 0u);
  EXPECT_NE(face.MapCharacter(U'\U00010300'), 0u);  // beyond the BMP, through the (3,10) table
  EXPECT_EQ(face.MapCharacter(U'\U0010FFFD'), 0u);  // not in the font: .notdef
}

TEST(LoadedFaceTest, SymbolFontsMapCodesThroughTheSymbolArea) {
  MemoryParts parts;
  parts.Add("/symbol.ttf", testing::TinySymbolFont());
  FontCache fonts(parts, RenderLimits{});
  LoadedFace& face = fonts.Face(Part("/symbol.ttf"), 0);
  EXPECT_EQ(face.MapCharacter(U'\uF041'), 1u);
  EXPECT_EQ(face.MapCharacter(U'A'), 1u);  // 'A' found at U+F041
  EXPECT_EQ(face.MapCharacter(U'B'), 0u);

  // Laid out in its own 1000 units to the em.
  GlyphRunParams params{Part("/symbol.ttf")};
  params.emSize = 50;
  params.unicodeString = "AA";
  Box box = testing::ControlBox(LayoutGlyphRun(params, fonts));
  EXPECT_DOUBLE_EQ(box.min.x, 100 * 0.05);
  EXPECT_DOUBLE_EQ(box.max.x, (600 + 500) * 0.05);
  EXPECT_DOUBLE_EQ(box.min.y, -700 * 0.05);
  EXPECT_DOUBLE_EQ(box.max.y, 0);
}

TEST(LoadedFaceTest, GlyphsBeyondTheFontHaveNoMetricsOrOutline) {
  MemoryParts parts;
  parts.Add("/f.ttf", ReadFont(testing::kDejaVuSans));
  FontCache fonts(parts, RenderLimits{});
  LoadedFace& face = fonts.Face(Part("/f.ttf"), 0);
  EXPECT_EQ(face.Metrics(face.GlyphCount()), nullptr);
  EXPECT_EQ(face.Outline(face.GlyphCount(), false), nullptr);
  ASSERT_NE(face.Outline(3, false), nullptr);  // the space: no contours
  EXPECT_TRUE(face.Outline(3, false)->Empty());
}

}  // namespace
}  // namespace pexolt::render::glyphs
