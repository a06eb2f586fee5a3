#include <string>

#include <gtest/gtest.h>

#include "engine/platform/render/Glyphs.h"
#include "engine/platform/xml/Reader.h"

namespace pexolt::render {
namespace {

const opc::PartUri& Page() {
  static const opc::PartUri page = opc::PartUri::Parse("/Documents/1/Pages/1.fpage");
  return page;
}

xml::Document GlyphsElement(const std::string& attributes) {
  return xml::ParseDocument("<Glyphs xmlns=\"http://schemas.microsoft.com/xps/2005/06\" " + attributes + "/>");
}

TEST(ReadGlyphRunSpecTest, ReadsEveryAttribute) {
  xml::Document doc = GlyphsElement(
      "FontUri=\"../../../Resources/Font.ODTTF#2\" FontRenderingEmSize=\"12.5\" OriginX=\"-3\" OriginY=\"2e1\" "
      "UnicodeString=\"{}{x}\" Indices=\"(1:2)3;4\" BidiLevel=\"3\" IsSideways=\"true\" "
      "StyleSimulations=\"BoldItalicSimulation\"");
  GlyphRunSpec spec = ReadGlyphRunSpec(doc.Root(), Page());
  EXPECT_EQ(spec.fontPart, opc::PartUri::Parse("/resources/font.odttf"));
  EXPECT_EQ(spec.faceIndex, 2);
  EXPECT_EQ(spec.emSize, 12.5);
  EXPECT_EQ(spec.originX, -3);
  EXPECT_EQ(spec.originY, 20);
  EXPECT_EQ(spec.unicodeString, "{}{x}");
  EXPECT_EQ(spec.indices, "(1:2)3;4");
  EXPECT_EQ(spec.bidiLevel, 3);
  EXPECT_TRUE(spec.isSideways);
  EXPECT_EQ(spec.styleSimulations, "BoldItalicSimulation");
}

TEST(ReadGlyphRunSpecTest, AbsentAttributesTakeTheirDefaults) {
  xml::Document doc = GlyphsElement("FontUri=\"/f.ttf\" FontRenderingEmSize=\"9\"");
  GlyphRunSpec spec = ReadGlyphRunSpec(doc.Root(), Page());
  EXPECT_EQ(spec.fontPart, opc::PartUri::Parse("/f.ttf"));
  EXPECT_EQ(spec.faceIndex, 0);
  EXPECT_EQ(spec.originX, 0);
  EXPECT_EQ(spec.originY, 0);
  EXPECT_TRUE(spec.unicodeString.empty());
  EXPECT_TRUE(spec.indices.empty());
  EXPECT_EQ(spec.bidiLevel, 0);
  EXPECT_FALSE(spec.isSideways);
}

class BadGlyphsMarkupTest : public ::testing::TestWithParam<const char*> {};

TEST_P(BadGlyphsMarkupTest, ThrowsRenderError) {
  xml::Document doc = GlyphsElement(GetParam());
  EXPECT_THROW(ReadGlyphRunSpec(doc.Root(), Page()), RenderError) << GetParam();
}

INSTANTIATE_TEST_SUITE_P(
    Attributes, BadGlyphsMarkupTest,
    ::testing::Values("FontRenderingEmSize=\"9\"",
                      "FontUri=\"http://example.com/f.ttf\" FontRenderingEmSize=\"9\"",
                      "FontUri=\"../../../../../f.ttf\" FontRenderingEmSize=\"9\"",
                      "FontUri=\"/f.ttf#x\" FontRenderingEmSize=\"9\"",
                      "FontUri=\"/f.ttf#-1\" FontRenderingEmSize=\"9\"",
                      "FontUri=\"/f.ttf\" FontRenderingEmSize=\"big\"",
                      "FontUri=\"/f.ttf\" FontRenderingEmSize=\"9\" OriginX=\"1,5\"",
                      "FontUri=\"/f.ttf\" FontRenderingEmSize=\"9\" IsSideways=\"yes\"",
                      "FontUri=\"/f.ttf\" FontRenderingEmSize=\"9\" BidiLevel=\"1.5\"",
                      "FontUri=\"/f.ttf\" FontRenderingEmSize=\"9\" BidiLevel=\"-1\""));

}  // namespace
}  // namespace pexolt::render
