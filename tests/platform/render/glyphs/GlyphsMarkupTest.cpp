// SPDX-License-Identifier: Apache-2.0
#include <string>

#include <gtest/gtest.h>

#include "engine/platform/render/glyphs/Glyphs.h"
#include "engine/platform/xml/Reader.h"

namespace pexolt::render::glyphs {
namespace {

// Turns the attributes of one Glyphs element into GlyphRunParams and checks the values, the
// defaults and the errors. GlyphsElement parses the markup, then ReadGlyphRunParams reads its
// root, resolving FontUri against the page named here. The part name is built on first use and
// shared, so the reference stays valid for the whole run.
const package::PartUri& Page() {
  static const package::PartUri page = package::PartUri::Parse("/Documents/1/Pages/1.fpage");
  return page;
}

// `attributes` is pasted in unescaped, so it must already be well-formed XML.
xml::Document GlyphsElement(const std::string& attributes) {
  return xml::ParseDocument("<Glyphs xmlns=\"http://schemas.microsoft.com/xps/2005/06\" " + attributes + "/>");
}

TEST(ReadGlyphRunParamsTest, ReadsEveryAttribute) {
  // The document is kept in a variable so that it outlives the params read from it.
  xml::Document doc = GlyphsElement(
      "FontUri=\"../../../Resources/Font.ODTTF#2\" FontRenderingEmSize=\"12.5\" OriginX=\"-3\" OriginY=\"2e1\" "
      "UnicodeString=\"{}{x}\" Indices=\"(1:2)3;4\" BidiLevel=\"3\" IsSideways=\"true\" "
      "StyleSimulations=\"BoldItalicSimulation\"");
  GlyphRunParams params = ReadGlyphRunParams(doc.Root(), Page());
  // Three steps up from /Documents/1/Pages reach the root. The expected name is in lower case, so
  // part names must compare without regard to case.
  EXPECT_EQ(params.fontPart, package::PartUri::Parse("/resources/font.odttf"));
  EXPECT_EQ(params.faceIndex, 2);
  EXPECT_EQ(params.emSize, 12.5);
  EXPECT_EQ(params.originX, -3);
  // Numbers may carry an exponent: 2e1 is 20.
  EXPECT_EQ(params.originY, 20);
  // The "{}" escape is still there at this stage; it is dropped when the text is laid out.
  EXPECT_EQ(params.unicodeString, "{}{x}");
  EXPECT_EQ(params.indices, "(1:2)3;4");
  EXPECT_EQ(params.bidiLevel, 3);
  EXPECT_TRUE(params.isSideways);
  EXPECT_EQ(params.styleSimulations, "BoldItalicSimulation");
}

// Gives only FontUri and the em size, the two attributes present in every sound element here.
TEST(ReadGlyphRunParamsTest, AbsentAttributesTakeTheirDefaults) {
  xml::Document doc = GlyphsElement("FontUri=\"/f.ttf\" FontRenderingEmSize=\"9\"");
  GlyphRunParams params = ReadGlyphRunParams(doc.Root(), Page());
  EXPECT_EQ(params.fontPart, package::PartUri::Parse("/f.ttf"));
  EXPECT_EQ(params.faceIndex, 0);
  EXPECT_EQ(params.originX, 0);
  EXPECT_EQ(params.originY, 0);
  EXPECT_TRUE(params.unicodeString.empty());
  EXPECT_TRUE(params.indices.empty());
  EXPECT_EQ(params.bidiLevel, 0);
  EXPECT_FALSE(params.isSideways);
}

class BadGlyphsMarkupTest : public ::testing::TestWithParam<const char*> {};

TEST_P(BadGlyphsMarkupTest, ThrowsRenderError) {
  xml::Document doc = GlyphsElement(GetParam());
  EXPECT_THROW(ReadGlyphRunParams(doc.Root(), Page()), RenderError) << GetParam();
}

// Each string spoils one thing and keeps the rest sound, so a throw can be put down to that. In
// the third, five steps up from a folder three levels deep would climb past the root.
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
}  // namespace pexolt::render::glyphs
