// SPDX-License-Identifier: Apache-2.0
// A bad value spoils its element, not the page: the element (with all it
// contains) is left out and counted, the rest is drawn; only the page's own
// failures and the renderer's bounds fail the page.
#include <map>
#include <string>
#include <utility>

#include <gtest/gtest.h>

#include "engine/platform/imaging/PngEncoder.h"
#include "tests/platform/render/RenderTestSupport.h"
#include "tests/support/ZipFixture.h"

namespace pexolt::render::interp_testing {
namespace {

constexpr const char* kSquare = "M 0,0 H 10 V 10 H 0 Z";

std::string ImageBrush(const std::string& source, const std::string& attributes = "") {
  return "<ImageBrush ImageSource=\"" + source +
         "\" Viewbox=\"0,0,2,2\" ViewboxUnits=\"Absolute\" Viewport=\"0,0,10,10\" ViewportUnits=\"Absolute\" " +
         attributes + "/>";
}

std::string Gradient(const std::string& attributes, const std::string& stops = "",
                     const std::string& mapping = "Absolute") {
  return "<LinearGradientBrush StartPoint=\"0,0\" EndPoint=\"10,0\" MappingMode=\"" + mapping + "\" " + attributes +
         "><LinearGradientBrush.GradientStops>" +
         (stops.empty() ? "<GradientStop Color=\"#FF0000\" Offset=\"0\"/><GradientStop Color=\"#0000FF\" Offset=\"1\"/>"
                        : stops) +
         "</LinearGradientBrush.GradientStops></LinearGradientBrush>";
}

std::string FilledBy(const std::string& brush) {
  return std::string("<Path Data=\"") + kSquare + "\"><Path.Fill>" + brush + "</Path.Fill></Path>";
}

std::string Glyphs(const std::string& attributes, const std::string& emSize = "8",
                   const std::string& font = "/Resources/font.ttf") {
  return "<Glyphs FontUri=\"" + font + "\" FontRenderingEmSize=\"" + emSize +
         "\" OriginX=\"1\" OriginY=\"9\" UnicodeString=\"II\" Fill=\"#FF0000\" " + attributes + "/>";
}

std::string RedPng() {
  const uint32_t pixels[4] = {0xffff0000, 0xffff0000, 0xffff0000, 0xffff0000};
  return imaging::EncodePng(reinterpret_cast<const uint8_t*>(pixels), 2, 2, 8, 96, 96);
}

// A PNG whose pixel data is cut off.
std::string TruncatedPng() {
  const std::string png = RedPng();
  return png.substr(0, png.find("IDAT") + 8);
}

MemoryParts Parts() {
  MemoryParts parts;
  parts.Add("/Resources/red.png", RedPng());
  parts.Add("/Resources/truncated.png", TruncatedPng());
  parts.Add("/Resources/garbage.jpg", std::string("\xFF\xD8\xFF\xE0 no JPEG follows", 19));
  parts.Add("/Resources/font.ttf", pexolt::testing::ReadFileBytes("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"));
  parts.Add("/Resources/broken.ttf", "no font");
  return parts;
}

struct SpoiltElement {
  const char* name;
  std::string markup;
};

void PrintTo(const SpoiltElement& c, std::ostream* out) { *out << c.name; }

class SpoiltElementTest : public ::testing::TestWithParam<SpoiltElement> {};

TEST_P(SpoiltElementTest, IsLeftOutAndTheRestDrawn) { ExpectElementLeftOut(GetParam().markup, Parts()); }

const std::string kRedSquare = std::string("Fill=\"#FF0000\" Data=\"") + kSquare + "\"";

INSTANTIATE_TEST_SUITE_P(
    Values, SpoiltElementTest,
    ::testing::Values(
        // Numbers that are not finite or not numbers.
        SpoiltElement{"InfiniteTranslation", "<Canvas RenderTransform=\"1,0,0,1,49.45,Infinity\"><Path " + kRedSquare +
                                                 "/></Canvas>"},
        SpoiltElement{"NaNOpacity", "<Path Opacity=\"NaN\" " + kRedSquare + "/>"},
        SpoiltElement{"OverflowingCoordinate", "<Path Fill=\"#FF0000\" Data=\"M 0,0 H 1e308 V 10 Z\" "
                                               "RenderTransform=\"10,0,0,10,0,0\"/>"},
        SpoiltElement{"MalformedClip", "<Path Clip=\"M 0,0 L\" " + kRedSquare + "/>"},
        SpoiltElement{"MalformedColor", std::string("<Path Fill=\"#GG0000\" Data=\"") + kSquare + "\"/>"},
        // Out of range.
        SpoiltElement{"NegativeStrokeThickness",
                      std::string("<Path Stroke=\"#FF0000\" StrokeThickness=\"-2\" Data=\"") + kSquare + "\"/>"},
        SpoiltElement{"NegativeEmSize", Glyphs("", "-8")},
        SpoiltElement{"FractionalBidiLevel", Glyphs("BidiLevel=\"1.5\"")},
        SpoiltElement{"MalformedIndices", Glyphs("Indices=\"1,2,3,4,5\"")},
        // Unknown enumeration values, in the element and in its brush.
        SpoiltElement{"UnknownLineJoin",
                      std::string("<Path Stroke=\"#FF0000\" StrokeLineJoin=\"Sharp\" Data=\"") + kSquare + "\"/>"},
        SpoiltElement{"UnknownStyleSimulations", Glyphs("StyleSimulations=\"Wobbly\"")},
        SpoiltElement{"UnknownTileMode", FilledBy(ImageBrush("/Resources/red.png", "TileMode=\"Spiral\""))},
        SpoiltElement{"UnknownSpreadMethod", FilledBy(Gradient("SpreadMethod=\"Bounce\""))},
        SpoiltElement{"UnknownMappingMode", FilledBy(Gradient("", "", "Elsewhere"))},
        // Missing or misplaced values of a brush.
        SpoiltElement{"StopWithoutOffset", FilledBy(Gradient("", "<GradientStop Color=\"#FF0000\"/>"))},
        SpoiltElement{"ImageBrushWithoutSource", FilledBy("<ImageBrush Viewbox=\"0,0,1,1\" Viewport=\"0,0,1,1\"/>")},
        SpoiltElement{"BrushIsNoBrush", FilledBy("<MatrixTransform Matrix=\"1,0,0,1,0,0\"/>")},
        SpoiltElement{"VisualIsNoVisual", FilledBy("<VisualBrush Viewbox=\"0,0,1,1\" Viewport=\"0,0,1,1\">"
                                                   "<VisualBrush.Visual><SolidColorBrush Color=\"#FF0000\"/>"
                                                   "</VisualBrush.Visual></VisualBrush>")},
        SpoiltElement{"BrushTransformMalformed",
                      FilledBy(Gradient("Transform=\"1,0,0,1\""))},
        // Images and fonts that cannot be decoded, or are not there.
        SpoiltElement{"TruncatedImage", FilledBy(ImageBrush("/Resources/truncated.png"))},
        SpoiltElement{"GarbageImage", FilledBy(ImageBrush("/Resources/garbage.jpg"))},
        SpoiltElement{"MissingImage", FilledBy(ImageBrush("/Resources/none.png"))},
        SpoiltElement{"ImageOutsideThePackage", FilledBy(ImageBrush("../../../../red.png"))},
        SpoiltElement{"BrokenImageAsOpacityMask",
                      "<Path " + kRedSquare + "><Path.OpacityMask>" + ImageBrush("/Resources/truncated.png") +
                          "</Path.OpacityMask></Path>"},
        SpoiltElement{"BrokenFont", Glyphs("", "8", "/Resources/broken.ttf")}),
    [](const ::testing::TestParamInfo<SpoiltElement>& info) { return std::string(info.param.name); });

TEST(ElementSkippingTest, OnlyTheSpoiltElementOfACanvasIsLeftOut) {
  const Raster raster = RenderMarkup(Page("<Canvas><Path Fill=\"#FF0000\" Data=\"M 0,0 H 10 V 10 H 0 Z\"/>"
                                          "<Path Fill=\"#00FF00\" StrokeLineJoin=\"Sharp\" Data=\"M 10,0 H 20 V 10 Z\"/>"
                                          "<Path Fill=\"#0000FF\" Data=\"M 0,10 H 10 V 20 H 0 Z\"/></Canvas>"));
  EXPECT_EQ(raster.report.skippedElements, 1u);
  EXPECT_PIXEL(raster, 5, 5, kRed, 0);
  EXPECT_PIXEL(raster, 18, 2, kClear, 0);
  EXPECT_PIXEL(raster, 5, 15, kBlue, 0);
  ASSERT_EQ(raster.report.firstSkipped.size(), 1u);
  EXPECT_EQ(raster.report.firstSkipped[0].element, "Path");
  EXPECT_EQ(raster.report.firstSkipped[0].line, 1u);
  EXPECT_NE(raster.report.firstSkipped[0].why.find("StrokeLineJoin"), std::string::npos)
      << raster.report.firstSkipped[0].why;
}

// The visual of a tiled brush is drawn once per tile, and counted once.
TEST(ElementSkippingTest, ASpoiltVisualIsCountedOnceHoweverOftenItIsTiled) {
  const Raster raster = RenderMarkup(Page(
      "<Path Data=\"M 0,0 H 20 V 20 H 0 Z\"><Path.Fill><VisualBrush TileMode=\"Tile\" Viewbox=\"0,0,4,4\" "
      "ViewboxUnits=\"Absolute\" Viewport=\"0,0,4,4\" ViewportUnits=\"Absolute\"><VisualBrush.Visual><Canvas>"
      "<Path Fill=\"#0000FF\" Data=\"M 0,0 H 2 V 2 H 0 Z\"/><Path Fill=\"#FF0000\" Opacity=\"half\" "
      "Data=\"M 2,2 H 4 V 4 H 2 Z\"/></Canvas></VisualBrush.Visual></VisualBrush></Path.Fill></Path>"));
  EXPECT_EQ(raster.report.skippedElements, 1u);
  EXPECT_PIXEL(raster, 1, 1, kBlue, 0);
  EXPECT_PIXEL(raster, 13, 13, kBlue, 0);
  EXPECT_PIXEL(raster, 3, 3, kClear, 0);
  EXPECT_PIXEL(raster, 15, 15, kClear, 0);
}

// An image is decoded once, however many elements it spoils.
TEST(ElementSkippingTest, AnImageThatCannotBeDecodedIsDecodedOnce) {
  class CountingParts : public PartReader {
   public:
    std::string Read(const package::PartUri& part) const override {
      ++reads;
      return parts.Read(part);
    }
    bool Exists(const package::PartUri& part) const override { return parts.Exists(part); }
    MemoryParts parts = Parts();
    mutable int reads = 0;
  } counting;
  std::string body;
  for (int i = 0; i < 5; ++i) body += FilledBy(ImageBrush("/Resources/truncated.png"));
  const Raster raster = RenderMarkup(Page(body), counting);
  EXPECT_EQ(raster.report.skippedElements, 5u);
  EXPECT_EQ(counting.reads, 1);
}

TEST(ElementSkippingTest, TheReportKeepsTheFirstInMarkupOrder) {
  std::string body;
  for (int i = 0; i < 40; ++i) body += "<Path Fill=\"#FF0000\" Data=\"M 0,0 L\"/>\n";
  const Raster raster = RenderMarkup(Page(body));
  EXPECT_EQ(raster.report.skippedElements, 40u);
  ASSERT_EQ(raster.report.firstSkipped.size(), RenderReport::kReportedSkips);
  for (size_t i = 0; i < raster.report.firstSkipped.size(); ++i) {
    EXPECT_EQ(raster.report.firstSkipped[i].line, i + 1);
  }
}

struct PageFailure {
  const char* name;
  std::string body;
  RenderLimits limits;
};

void PrintTo(const PageFailure& c, std::ostream* out) { *out << c.name; }

RenderLimits With(RenderLimits limits) { return limits; }

class PageFailureTest : public ::testing::TestWithParam<PageFailure> {};

// What cannot be left out element by element fails the page as before.
TEST_P(PageFailureTest, FailsThePage) {
  try {
    RenderMarkup(Page(GetParam().body), Parts(), 1, GetParam().limits);
    ADD_FAILURE() << "the page was drawn";
  } catch (const ElementError& error) {
    ADD_FAILURE() << "an element's failure left the page: " << error.what();
  } catch (const std::exception&) {
    // RenderError, or the imaging error of an image beyond its bound
  }
}

INSTANTIATE_TEST_SUITE_P(
    Bounds, PageFailureTest,
    ::testing::Values(
        PageFailure{"ImageBeyondThePixelBound", FilledBy(ImageBrush("/Resources/red.png")),
                    With([] { RenderLimits l; l.maxImagePixels = 3; return l; }())},
        PageFailure{"GeometryBeyondThePointBound", std::string("<Path ") + kRedSquare + "/>",
                    With([] { RenderLimits l; l.maxPathPoints = 3; return l; }())},
        PageFailure{"EmSizeBeyondTheBound", Glyphs("", "200000"), RenderLimits{}},
        PageFailure{"TooManyElements", "<Canvas/><Canvas/><Canvas/>",
                    With([] { RenderLimits l; l.maxDrawnElements = 2; return l; }())},
        PageFailure{"MustUnderstandUnknown",
                    "<Canvas xmlns:mc=\"http://schemas.openxmlformats.org/markup-compatibility/2006\" "
                    "xmlns:ext=\"urn:unknown\" mc:MustUnderstand=\"ext\"/>",
                    RenderLimits{}}),
    [](const ::testing::TestParamInfo<PageFailure>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace pexolt::render::interp_testing
