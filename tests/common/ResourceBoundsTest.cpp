// SPDX-License-Identifier: Apache-2.0
// Hostile documents at full size through the engine's entry functions and the
// exports, with the bounds as shipped: ZIP bombs, rasters past the pixel
// bound, deep nesting, visual brushes that draw themselves, millions of path
// points and glyphs, tiny tiles over a big area. Each must fail with the
// documented code (-9), leave no temporary file and no kernel block, and stay
// within a memory budget (checked in a child process, see BoundedCall.h); the
// CTest timeout keeps each within seconds.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "engine/XpsInterop.h"
#include "host/Exports.h"
#include "hostkit/HostFunctions.h"
#include "hostkit/RecordsBuilder.h"
#include "tests/support/BoundedCall.h"
#include "tests/support/ScratchFolder.h"
#include "tests/support/WideText.h"
#include "tests/support/XpsFixture.h"

namespace pexolt {
namespace {

using testing::FixturePage;
using testing::RawPage;
using testing::XpsFixture;
using testing::ZipFixture;

constexpr int32_t kEngineFailed = -9;
// Far below what any of these inputs would take without its bound, far above
// what the failing call needs.
constexpr uint64_t kBudget = uint64_t{384} << 20;

constexpr const char* kXpsNamespace = "http://schemas.microsoft.com/xps/2005/06";
constexpr const char* kDejaVuSans = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

using testing::U16;

std::string Repeat(const std::string& unit, size_t count) {
  std::string out;
  out.reserve(unit.size() * count);
  for (size_t i = 0; i < count; ++i) out += unit;
  return out;
}

std::string PageMarkup(const std::string& body, const std::string& width = "816",
                       const std::string& height = "1056") {
  return std::string("<FixedPage xmlns=\"") + kXpsNamespace +
         "\" xmlns:x=\"http://schemas.microsoft.com/xps/2005/06/resourcedictionary-key\" Width=\"" + width +
         "\" Height=\"" + height + "\" xml:lang=\"en-US\">" + body + "</FixedPage>";
}

constexpr const char* kSquare = "<Path Fill=\"#FF0000\" Data=\"M 0,0 H 20 V 20 H 0 Z\"/>";

// A one-by-one red PNG.
std::string TinyPng() {
  static const unsigned char kBytes[] = {
      0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A, 0x00, 0x00, 0x00, 0x0D, 0x49, 0x48, 0x44, 0x52, 0x00,
      0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x01, 0x08, 0x02, 0x00, 0x00, 0x00, 0x90, 0x77, 0x53, 0xDE, 0x00,
      0x00, 0x00, 0x0C, 0x49, 0x44, 0x41, 0x54, 0x08, 0xD7, 0x63, 0xF8, 0xCF, 0xC0, 0x00, 0x00, 0x03, 0x01,
      0x01, 0x00, 0x18, 0xDD, 0x8D, 0xB0, 0x00, 0x00, 0x00, 0x00, 0x49, 0x45, 0x4E, 0x44, 0xAE, 0x42, 0x60,
      0x82};
  return std::string(reinterpret_cast<const char*>(kBytes), sizeof kBytes);
}

class ResourceBoundsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::filesystem::create_directory(scratch_.path() / "in");
    std::filesystem::create_directory(scratch_.path() / "out");
    std::filesystem::create_directory(scratch_.path() / "tmp");
    setenv("TMPDIR", (scratch_.path() / "tmp").c_str(), 1);
    xps_ = (scratch_.path() / "in" / "doc.xps").string();
    png_ = (scratch_.path() / "out" / "page.png").string();
  }

  void Write(const ZipFixture& zip) { zip.WriteTo(xps_); }
  void Write(const std::string& pageMarkup, const std::vector<std::pair<std::string, std::string>>& extras = {}) {
    XpsFixture fixture;
    fixture.Document({RawPage(pageMarkup)});
    for (const auto& [name, bytes] : extras) fixture.Extra(name, bytes);
    fixture.WriteTo(xps_);
  }

  int32_t Render(double scaleX = 1, double scaleY = 1) {
    return XpsInteropGetXpsPage(U16(xps_).c_str(), U16(png_).c_str(), 1, 24, scaleX, scaleY);
  }
  int32_t Info() {
    int32_t width = 0, height = 0, pages = 0;
    return XpsInteropGetPageInfo(U16(xps_).c_str(), 1, &width, &height, &pages);
  }
  // fltInfo at 96 dpi, then fltLoad into a bitmap of the described size.
  int32_t HostLoad() {
    hostkit::InfoRequest info(U16(xps_), 1, 96, 96);
    const int32_t described = fltInfo(info.record());
    if (described != 1) return described;
    info.fileInfo().PageNumber = 1;
    hostkit::ScopedBitmap bitmap;
    if (bitmap.Create(info.fileInfo().Width, info.fileInfo().Height) != 1) return 0;
    hostkit::LoadRequest load(U16(xps_), bitmap.get(), &info.fileInfo());
    load.SetRowCallback([](host::HostFileInfo*, host::HostBitmap*, uint8_t*, uint32_t, int32_t, int32_t,
                           void*) -> int32_t { return 1; },
                        nullptr);
    return fltLoad(load.record());
  }

  // The call fails cleanly: the documented code, within the budget, no page
  // image, nothing left in the temporary folder, no kernel block held.
  void ExpectCleanFailure(const std::function<int32_t()>& call, const std::string& what) {
    ExpectOutcome(call, kEngineFailed, what);
    EXPECT_FALSE(std::filesystem::exists(png_)) << what << ": a page image was written";
  }
  void ExpectOutcome(const std::function<int32_t()>& call, int32_t expected, const std::string& what) {
    const testing::BoundedOutcome outcome = testing::RunBounded(call, kBudget);
    EXPECT_TRUE(outcome.finished) << what << ": " << outcome.ended;
    EXPECT_EQ(outcome.result, expected) << what << ": " << outcome.ended;
    EXPECT_EQ(outcome.liveBlocks, 0u) << what;
    EXPECT_TRUE(std::filesystem::is_empty(scratch_.path() / "tmp")) << what << ": a temporary file was left";
    std::filesystem::remove_all(scratch_.path() / "tmp");
    std::filesystem::create_directory(scratch_.path() / "tmp");
  }
  void ExpectEveryEntryFails(const std::string& what) {
    ExpectCleanFailure([this] { return Render(); }, what + " (render)");
    ExpectCleanFailure([this] { return Info(); }, what + " (info)");
  }

  testing::ScratchFolder scratch_;
  std::string xps_;
  std::string png_;
};

// ---------------------------------------------------------------- ZIP bombs

constexpr uint64_t kMiB = uint64_t{1} << 20;

// Page markup that inflates to about `inflated` bytes: a page whose root holds
// nothing but white space.
testing::RepeatedDeflate PageBomb(uint64_t inflated) {
  const std::string head = PageMarkup("").substr(0, PageMarkup("").size() - std::string("</FixedPage>").size());
  return testing::DeflateRepeated(head, std::string(kMiB, ' '), inflated / kMiB, "</FixedPage>");
}

// The fixture's package without its page part, for the test to add its own.
ZipFixture PackageWithoutPage() {
  XpsFixture fixture;
  FixturePage page;
  page.omitPart = true;
  fixture.Document({page});
  return fixture.Zip();
}

constexpr const char* kPagePart = "Documents/1/Pages/1.fpage";

TEST_F(ResourceBoundsTest, PageThatInflatesFarPastItsDeclaredSize) {
  // About a megabyte of deflate data claiming 4 KiB and inflating to 1 GiB.
  const testing::RepeatedDeflate bomb = PageBomb(1024 * kMiB);
  ZipFixture zip = PackageWithoutPage();
  zip.AddDeflatedData(kPagePart, bomb.deflated, 4096, bomb.crc);
  Write(zip);
  ExpectEveryEntryFails("lying page");
}

TEST_F(ResourceBoundsTest, PageThatInflatesFarPastItsCompressedSize) {
  // Truthful headers: 1 GiB from about a megabyte.
  const testing::RepeatedDeflate bomb = PageBomb(1024 * kMiB);
  ZipFixture zip = PackageWithoutPage();
  zip.AddDeflatedData(kPagePart, bomb.deflated, bomb.inflated_size, bomb.crc);
  Write(zip);
  ExpectEveryEntryFails("truthful bomb");
}

TEST_F(ResourceBoundsTest, PartsWithHugeDeclaredSizes) {
  const std::string page = PageMarkup(kSquare);
  const struct {
    const char* name;
    uint64_t declared;
    bool zip64;
  } cases[] = {
      {"just under 4 GiB", 0xFFFFFFFEull, false},
      {"a terabyte (Zip64)", uint64_t{1} << 40, true},
      {"the largest Zip64 size", ~uint64_t{0} >> 1, true},
  };
  for (const auto& c : cases) {
    ZipFixture zip = PackageWithoutPage();
    zip.AddWithDeclaredSize(kPagePart, page, c.declared);
    zip.Zip64(c.zip64);
    Write(zip);
    ExpectEveryEntryFails(c.name);
  }
}

TEST_F(ResourceBoundsTest, ImageThatInflatesFarPastItsDeclaredSize) {
  const testing::RepeatedDeflate bomb =
      testing::DeflateRepeated(TinyPng(), std::string(kMiB, '\0'), 1024, "");
  XpsFixture fixture;
  fixture.Document({RawPage(PageMarkup(
      "<Path Data=\"M 0,0 H 100 V 100 H 0 Z\"><Path.Fill><ImageBrush ImageSource=\"/bomb.png\" "
      "Viewbox=\"0,0,1,1\" ViewboxUnits=\"Absolute\" Viewport=\"0,0,100,100\" ViewportUnits=\"Absolute\"/>"
      "</Path.Fill></Path>"))});
  ZipFixture package = fixture.Zip();
  package.AddDeflatedData("bomb.png", bomb.deflated, 4096, bomb.crc);
  Write(package);
  ExpectCleanFailure([this] { return Render(); }, "image bomb");
  ExpectCleanFailure([this] { return HostLoad(); }, "image bomb through fltLoad");
}

// ------------------------------------------------------------ pixel bounds

TEST_F(ResourceBoundsTest, RastersPastThePixelBound) {
  const struct {
    const char* name;
    const char* width;
    const char* height;
    double scaleX, scaleY;
  } cases[] = {
      {"one pixel past the bound", "16385", "16384", 1, 1},
      {"a huge page", "100000", "100000", 1, 1},
      {"a letter page at 96000 dpi", "816", "1056", 1000, 1000},
      {"wide beyond an int", "816", "1056", 1e12, 1},
      {"infinite scale", "816", "1056", 1e308 * 10, 1},
      {"a page past the largest double", "1e308", "1e308", 10, 10},
  };
  for (const auto& c : cases) {
    Write(PageMarkup(kSquare, c.width, c.height));
    ExpectCleanFailure([this, &c] { return Render(c.scaleX, c.scaleY); }, c.name);
  }
}

TEST_F(ResourceBoundsTest, OffscreenSurfacesPastThePixelBound) {
  // A small page whose brush tile would be 30000 x 30000 pixels.
  Write(PageMarkup(
      "<Path Data=\"M 0,0 H 100 V 100 H 0 Z\"><Path.Fill><VisualBrush Viewbox=\"0,0,1,1\" "
      "ViewboxUnits=\"Absolute\" Viewport=\"0,0,30000,30000\" ViewportUnits=\"Absolute\" TileMode=\"Tile\">"
      "<VisualBrush.Visual>" + std::string(kSquare) +
      "</VisualBrush.Visual></VisualBrush></Path.Fill></Path>"));
  ExpectCleanFailure([this] { return Render(); }, "huge tile");
}

// ------------------------------------------------------------------ nesting

std::string NestedCanvases(size_t depth) {
  return Repeat("<Canvas>", depth) + kSquare + Repeat("</Canvas>", depth);
}

TEST_F(ResourceBoundsTest, NestingBeyondTheBounds) {
  const struct {
    const char* name;
    size_t depth;
  } cases[] = {
      {"past the renderer's bound, within the reader's", 230},
      {"past the reader's bound", 100000},
  };
  for (const auto& c : cases) {
    Write(PageMarkup(NestedCanvases(c.depth)));
    ExpectCleanFailure([this] { return Render(); }, c.name);
    ExpectCleanFailure([this] { return HostLoad(); }, std::string(c.name) + " through fltLoad");
  }
}

constexpr const char* kBrushBoxes =
    "Viewbox=\"0,0,20,20\" ViewboxUnits=\"Absolute\" Viewport=\"0,0,20,20\" ViewportUnits=\"Absolute\"";

// A path filled with a visual brush whose visual is a path filled with a
// visual brush ... `levels` deep.
std::string InlineVisualBrushes(size_t levels) {
  std::string open, close;
  for (size_t i = 0; i < levels; ++i) {
    open += std::string("<Path Data=\"M 0,0 H 20 V 20 H 0 Z\"><Path.Fill><VisualBrush ") + kBrushBoxes +
            "><VisualBrush.Visual>";
    close = "</VisualBrush.Visual></VisualBrush></Path.Fill></Path>" + close;
  }
  return open + kSquare + close;
}

// Brush resources b0 ... b{levels-1}: the visual of each is a canvas of
// `fanOut` paths filled with the next, so drawing b0 would draw the last one
// fanOut^(levels-1) times.
std::string BrushChain(size_t levels, size_t fanOut) {
  std::string resources = "<FixedPage.Resources><ResourceDictionary>";
  for (size_t i = levels; i-- > 0;) {
    const std::string fill = i + 1 == levels ? "#FF0000" : "{StaticResource b" + std::to_string(i + 1) + "}";
    resources += "<VisualBrush x:Key=\"b" + std::to_string(i) + "\" " + kBrushBoxes + "><VisualBrush.Visual><Canvas>" +
                 Repeat("<Path Fill=\"" + fill + "\" Data=\"M 0,0 H 20 V 20 H 0 Z\"/>", fanOut) +
                 "</Canvas></VisualBrush.Visual></VisualBrush>";
  }
  return resources + "</ResourceDictionary></FixedPage.Resources>" +
         "<Path Fill=\"{StaticResource b0}\" Data=\"M 0,0 H 20 V 20 H 0 Z\"/>";
}

// One hostile page per case, each its own test so that each gets the whole
// timeout: rendering must fail cleanly.
struct HostilePage {
  const char* label;
  std::function<std::string()> body;
  bool alsoThroughTheExports = false;
};

class HostilePages : public ResourceBoundsTest, public ::testing::WithParamInterface<HostilePage> {};

TEST_P(HostilePages, FailCleanly) {
  Write(PageMarkup(GetParam().body()));
  ExpectCleanFailure([this] { return Render(); }, GetParam().label);
  if (GetParam().alsoThroughTheExports) {
    ExpectCleanFailure([this] { return HostLoad(); }, std::string(GetParam().label) + " through fltLoad");
  }
}

std::string LabelOf(const ::testing::TestParamInfo<HostilePage>& info) { return info.param.label; }
void PrintTo(const HostilePage& page, std::ostream* os) { *os << page.label; }

INSTANTIATE_TEST_SUITE_P(
    VisualBrushRecursion, HostilePages,
    ::testing::Values(
        HostilePage{"BrushDrawingItself",
                    [] {
                      return std::string("<FixedPage.Resources><ResourceDictionary><VisualBrush x:Key=\"loop\" ") +
                             kBrushBoxes +
                             "><VisualBrush.Visual><Path Fill=\"{StaticResource loop}\" "
                             "Data=\"M 0,0 H 20 V 20 H 0 Z\"/></VisualBrush.Visual></VisualBrush>"
                             "</ResourceDictionary></FixedPage.Resources>"
                             "<Path Fill=\"{StaticResource loop}\" Data=\"M 0,0 H 20 V 20 H 0 Z\"/>";
                    }},
        HostilePage{"TwoBrushesDrawingEachOther",
                    [] {
                      return std::string("<FixedPage.Resources><ResourceDictionary>") + "<VisualBrush x:Key=\"a\" " +
                             kBrushBoxes +
                             "><VisualBrush.Visual><Path Fill=\"{StaticResource b}\" "
                             "Data=\"M 0,0 H 20 V 20 H 0 Z\"/></VisualBrush.Visual></VisualBrush>"
                             "<VisualBrush x:Key=\"b\" " + kBrushBoxes +
                             "><VisualBrush.Visual><Path Fill=\"{StaticResource a}\" "
                             "Data=\"M 0,0 H 20 V 20 H 0 Z\"/></VisualBrush.Visual></VisualBrush>"
                             "</ResourceDictionary></FixedPage.Resources>"
                             "<Path Fill=\"{StaticResource a}\" Data=\"M 0,0 H 20 V 20 H 0 Z\"/>";
                    }},
        HostilePage{"ChainPastTheDepthBound", [] { return BrushChain(40, 1); }},
        HostilePage{"InlineNestingPastTheDepthBound", [] { return InlineVisualBrushes(30); }, true},
        // 10^15 drawings of the last brush, each depth within its bound.
        HostilePage{"ChainThatFansOut", [] { return BrushChain(16, 10); }, true},
        // 8000 tiles of 301 elements each: within the tile bound, past the
        // bound on elements drawn.
        HostilePage{"OneBrushOfManyPathsDrawnByManyPaths",
                    [] {
                      return BrushChain(2, 300) +
                             Repeat("<Path Fill=\"{StaticResource b0}\" Data=\"M 0,0 H 20 V 20 H 0 Z\"/>", 8000);
                    }},
        // Tiles of 4000 x 4000 pixels, each well within the bound of one
        // surface (and the memory budget), 2000 of them far past the bound
        // for a page: about a minute of clearing and drawing without it.
        HostilePage{"ManyLargeTiles",
                    [] {
                      return std::string("<FixedPage.Resources><ResourceDictionary><VisualBrush x:Key=\"big\" "
                                         "Viewbox=\"0,0,20,20\" ViewboxUnits=\"Absolute\" "
                                         "Viewport=\"0,0,4000,4000\" ViewportUnits=\"Absolute\">"
                                         "<VisualBrush.Visual>") +
                             kSquare +
                             "</VisualBrush.Visual></VisualBrush></ResourceDictionary></FixedPage.Resources>" +
                             Repeat("<Path Fill=\"{StaticResource big}\" Data=\"M 0,0 H 20 V 20 H 0 Z\"/>", 2000);
                    },
                    true}),
    LabelOf);

// -------------------------------------------------------------- path points

// n points as the abbreviated syntax's polyline: "M 0,0 L x,y x,y ...".
std::string PolylineData(size_t points) {
  std::string data = "M 0,0 L";
  data.reserve(points * 4 + 8);
  for (size_t i = 0; i < points; ++i) data += (i & 1) ? " 9,1" : " 1,9";
  return data;
}
std::string PolylinePoints(size_t points) {
  std::string data;
  data.reserve(points * 4);
  for (size_t i = 0; i < points; ++i) data += (i & 1) ? "9,1 " : "1,9 ";
  return data;
}

constexpr size_t kPathPoints = 5'000'000;  // past the 4 Mi points of one geometry

INSTANTIATE_TEST_SUITE_P(
    MillionsOfPathPoints, HostilePages,
    ::testing::Values(
        HostilePage{"AbbreviatedSyntax",
                    [] { return "<Path Fill=\"#FF0000\" Data=\"" + PolylineData(kPathPoints) + "\"/>"; }, true},
        HostilePage{"AFigurePerPoint",
                    [] { return "<Path Fill=\"#FF0000\" Data=\"" + Repeat("M 1,1 ", kPathPoints) + "\"/>"; }},
        HostilePage{"FigureElements",
                    [] {
                      return "<Path Fill=\"#FF0000\"><Path.Data><PathGeometry><PathFigure StartPoint=\"0,0\">"
                             "<PolyLineSegment Points=\"" + PolylinePoints(kPathPoints) +
                             "\"/></PathFigure></PathGeometry></Path.Data></Path>";
                    },
                    true},
        HostilePage{"AFiguresAttribute",
                    [] {
                      return "<Path Fill=\"#FF0000\"><Path.Data><PathGeometry Figures=\"" +
                             PolylineData(kPathPoints) + "\"/></Path.Data></Path>";
                    }},
        // A million points drawn nine times: each geometry within its bound,
        // the page past its own.
        HostilePage{"OneGeometryResourceDrawnPastThePageBound",
                    [] {
                      return "<FixedPage.Resources><ResourceDictionary><PathGeometry x:Key=\"g\" Figures=\"" +
                             PolylineData(1'000'000) + "\"/></ResourceDictionary></FixedPage.Resources>" +
                             Repeat("<Path Fill=\"#FF0000\" Data=\"{StaticResource g}\"/>", 9);
                    }}),
    LabelOf);

// ------------------------------------------------------------------- glyphs

// `runs` Glyphs elements of `perRun` glyphs each, in an embedded DejaVu Sans.
std::string GlyphRuns(size_t runs, size_t perRun) {
  const std::string run = "<Glyphs FontUri=\"/font.ttf\" FontRenderingEmSize=\"2\" OriginX=\"0\" OriginY=\"10\" "
                          "Fill=\"#000000\" UnicodeString=\"" + std::string(perRun, 'I') + "\"/>";
  return Repeat(run, runs);
}

TEST_F(ResourceBoundsTest, AMillionGlyphsDrawAndMoreFail) {
  const std::string font = testing::ReadFileBytes(kDejaVuSans);
  Write(PageMarkup(GlyphRuns(1000, 1000)), {{"font.ttf", font}});
  ExpectOutcome([this] { return Render(); }, 1, "a million glyphs");
  std::filesystem::remove(png_);

  const struct {
    const char* name;
    size_t runs, perRun;
  } cases[] = {
      {"1.1 million glyphs in short runs", 1100, 1000},
      {"1.1 million glyphs in one run", 1, 1'100'000},
  };
  for (const auto& c : cases) {
    Write(PageMarkup(GlyphRuns(c.runs, c.perRun)), {{"font.ttf", font}});
    ExpectCleanFailure([this] { return Render(); }, c.name);
  }
  ExpectCleanFailure([this] { return HostLoad(); }, "1.1 million glyphs through fltLoad");
}

// -------------------------------------------------------------------- tiles

TEST_F(ResourceBoundsTest, TinyTilesOverABigArea) {
  const std::string fill = "Data=\"M 0,0 H 816 V 1056 H 0 Z\"";
  const struct {
    const char* name;
    std::string body;
  } cases[] = {
      {"a visual brush",
       "<Path " + fill + "><Path.Fill><VisualBrush Viewbox=\"0,0,20,20\" ViewboxUnits=\"Absolute\" "
           "Viewport=\"0,0,0.01,0.01\" ViewportUnits=\"Absolute\" TileMode=\"Tile\"><VisualBrush.Visual>" +
           std::string(kSquare) + "</VisualBrush.Visual></VisualBrush></Path.Fill></Path>"},
      {"an image brush",
       "<Path " + fill + "><Path.Fill><ImageBrush ImageSource=\"/tile.png\" Viewbox=\"0,0,1,1\" "
           "ViewboxUnits=\"Absolute\" Viewport=\"0,0,0.001,0.001\" ViewportUnits=\"Absolute\" TileMode=\"FlipXY\"/>"
           "</Path.Fill></Path>"},
      {"a rotated image brush",
       "<Path " + fill + "><Path.Fill><ImageBrush ImageSource=\"/tile.png\" Viewbox=\"0,0,1,1\" "
           "ViewboxUnits=\"Absolute\" Viewport=\"0,0,0.01,0.01\" ViewportUnits=\"Absolute\" TileMode=\"Tile\" "
           "Transform=\"0.7,0.7,-0.7,0.7,0,0\"/></Path.Fill></Path>"},
  };
  for (const auto& c : cases) {
    Write(PageMarkup(c.body), {{"tile.png", TinyPng()}});
    ExpectCleanFailure([this] { return Render(); }, c.name);
  }
  ExpectCleanFailure([this] { return HostLoad(); }, "tiny tiles through fltLoad");
}

}  // namespace
}  // namespace pexolt
