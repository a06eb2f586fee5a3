// SPDX-License-Identifier: Apache-2.0
// The page rasteriser: one page at a scale into a PNG file.
#include <gtest/gtest.h>

#include <cstring>

#include "engine/XpsInterop.h"
#include "tests/support/ScratchFolder.h"
#include "tests/support/WideText.h"
#include "tests/support/XpsFixture.h"

namespace pexolt {
namespace {

using testing::FixturePage;
using testing::XpsFixture;

using testing::U16;

// Pages are rendered through XpsInteropGetXpsPage into a PNG file, and the tests judge the bytes
// of that file. SetUp writes a package of five pages, Render draws one of them, Png reads the
// result back and ReadPngHeader picks size and resolution out of it. Renders within a test share
// one output path, so the bytes must be read before the next call replaces them. A return value of
// 1 does not prove that a file was written, which is why some tests fill the output with known
// bytes first.
uint32_t BigEndian(const std::string& bytes, size_t at) {
  // Going through uint8_t keeps bytes above 0x7F from being sign-extended where char is signed.
  // The bytes 00 00 03 30 give 3 * 256 + 48 = 816.
  return (uint32_t(uint8_t(bytes[at])) << 24) | (uint32_t(uint8_t(bytes[at + 1])) << 16) |
         (uint32_t(uint8_t(bytes[at + 2])) << 8) | uint32_t(uint8_t(bytes[at + 3]));
}

// Width, height and pixels per metre of a PNG file, read from its chunks.
struct PngHeader {
  uint32_t width = 0, height = 0, xPerMetre = 0, yPerMetre = 0;
};

PngHeader ReadPngHeader(const std::string& png) {
  PngHeader header;
  // The signature takes 8 bytes and the IHDR chunk 25, so 33 bytes is the least that holds the
  // size fields. Anything shorter or without the PNG mark yields a header of zeros, which fails
  // the comparisons in the tests.
  if (png.size() < 33 || png.compare(1, 3, "PNG") != 0) return header;
  header.width = BigEndian(png, 16);
  header.height = BigEndian(png, 20);
  // The chunk type is four bytes long, so the horizontal density starts 4 bytes after the match
  // and the vertical one 8 bytes after it. Without the chunk both stay 0.
  const auto phys = png.find("pHYs");
  if (phys != std::string::npos) {
    header.xPerMetre = BigEndian(png, phys + 4);
    header.yPerMetre = BigEndian(png, phys + 8);
  }
  return header;
}

FixturePage Page(const char* width, const char* height, std::string content = "") {
  FixturePage page;
  page.width = width;
  page.height = height;
  page.content = std::move(content);
  return page;
}

class XpsLoadTest : public ::testing::Test {
 protected:
  void SetUp() override {
    XpsFixture fixture;
    // The first document holds pages 1 to 3 and the second pages 4 and 5. Other tests rely on
    // these numbers: page 3 is 40 by 30, page 4 is 64 by 48, and 6 is the first number with no
    // page.
    fixture.Document({Page("816", "1056", "<Path Data=\"M 0,0 L 10,0 10,10 Z\" Fill=\"#FF00FF00\"/>"),
                      Page("793.7007874", "1122.5196850"), Page("40", "30")});
    fixture.Document({Page("64", "48", "<Path Data=\"M 0,0 L 64,0 64,48 0,48 Z\" Fill=\"#FFFF0000\"/>"),
                      Page("10", "10")});
    xps_ = (scratch_.path() / "doc.xps").string();
    fixture.WriteTo(xps_);
    png_ = (scratch_.path() / "page.png").string();
  }

  int32_t Render(int32_t page, double sx, double sy, int32_t bits = 24) {
    // The bit depth comes before the scales here, whereas Render takes it last so that it can be
    // left out.
    return XpsInteropGetXpsPage(U16(xps_).c_str(), U16(png_).c_str(), page, bits, sx, sy);
  }
  std::string Png() const { return testing::ReadFileBytes(png_); }

  testing::ScratchFolder scratch_;
  std::string xps_;
  std::string png_;
};

TEST_F(XpsLoadTest, PixelSizeAndResolution) {
  // Pixels are the page size times the scale, cut to a whole number after scaling: 793.7007874 *
  // 3.125 is 2480.3 and gives 2480, while cutting first would give 2478. The resolution is 96
  // times the scale, so 1.5625 means 150 dpi.
  const struct {
    int32_t page;
    double sx, sy;
    uint32_t width, height;
    double xDpi, yDpi;
  } cases[] = {
      {1, 1.5625, 1.5625, 1275, 1650, 150, 150},
      {1, 1, 1, 816, 1056, 96, 96},
      {1, 1, 2, 816, 2112, 96, 192},
      {2, 3.125, 3.125, 2480, 3507, 300, 300},
      {2, 1, 1, 793, 1122, 96, 96},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.page) + " at " + std::to_string(c.sx) + " x " + std::to_string(c.sy));
    ASSERT_EQ(Render(c.page, c.sx, c.sy), 1);
    const PngHeader header = ReadPngHeader(Png());
    EXPECT_EQ(header.width, c.width);
    EXPECT_EQ(header.height, c.height);
    // PNG stores whole pixels per metre, and 96 dpi is 3779.5 of them, so a difference of up to
    // one is allowed.
    EXPECT_NEAR(header.xPerMetre, c.xDpi / 0.0254, 1.0);
    EXPECT_NEAR(header.yPerMetre, c.yDpi / 0.0254, 1.0);
  }
}

TEST_F(XpsLoadTest, BitsPerPixelHasNoEffect) {
  ASSERT_EQ(Render(1, 0.5, 0.5, 24), 1);
  const std::string reference = Png();
  // Even a negative depth is accepted. Comparing whole files also requires that the same page
  // rendered twice gives the same bytes.
  for (int32_t bits : {1, 8, 32, -7}) {
    ASSERT_EQ(Render(1, 0.5, 0.5, bits), 1);
    EXPECT_EQ(Png(), reference) << bits;
  }
}

TEST_F(XpsLoadTest, ExistingFileIsReplaced) {
  // The old file is a mebibyte, far more than a blank 40 by 30 page needs. Had the new image been
  // written over its start without shortening it, the size would still be 1 << 20.
  testing::WriteFileBytes(png_, std::string(1 << 20, 'x'));
  ASSERT_EQ(Render(3, 1, 1), 1);
  const std::string png = Png();
  EXPECT_LT(png.size(), 1u << 20);
  EXPECT_EQ(ReadPngHeader(png).width, 40u);
}

TEST_F(XpsLoadTest, PagesAreCountedAcrossDocuments) {
  ASSERT_EQ(Render(4, 1, 1), 1);
  const PngHeader header = ReadPngHeader(Png());
  EXPECT_EQ(header.width, 64u);
  EXPECT_EQ(header.height, 48u);
}

TEST_F(XpsLoadTest, MissingPageLeavesTheFileUntouched) {
  testing::WriteFileBytes(png_, "untouched");
  // Each of these calls returns 1 although nothing is drawn, so a caller cannot learn from the
  // code that the page does not exist.
  for (int32_t page : {0, -1, 6}) {
    EXPECT_EQ(Render(page, 1, 1), 1) << page;
    EXPECT_EQ(Png(), "untouched") << page;
  }
}

TEST_F(XpsLoadTest, Failures) {
  testing::WriteFileBytes(png_, "untouched");
  // The page is 40 units wide, so the scaled width is 0.4 and leaves no whole pixel.
  EXPECT_EQ(Render(3, 0.01, 1), -9) << "a width below one pixel";
  EXPECT_EQ(Render(3, 1, 0), -9) << "a height of no pixels";
  EXPECT_EQ(XpsInteropGetXpsPage(u"relative.xps", U16(png_).c_str(), 1, 24, 1, 1), -9);
  EXPECT_EQ(XpsInteropGetXpsPage(U16((scratch_.path() / "absent.xps").string()).c_str(), U16(png_).c_str(), 1,
                                 24, 1, 1),
            -9);
  // The failures up to here were all aimed at this file, so none of them may create, empty or
  // replace it.
  EXPECT_EQ(Png(), "untouched");
  const std::string noSequence = (scratch_.path() / "noseq.xps").string();
  XpsFixture().Document({Page("10", "10")}).WithoutSequence().WriteTo(noSequence);
  EXPECT_EQ(XpsInteropGetXpsPage(U16(noSequence).c_str(), U16(png_).c_str(), 1, 24, 1, 1), -9);
  // The folder "no" was never created, so the page itself can be drawn but its file cannot be
  // opened.
  EXPECT_EQ(XpsInteropGetXpsPage(U16(xps_).c_str(), U16((scratch_.path() / "no" / "dir.png").string()).c_str(), 1,
                                 24, 1, 1),
            -9)
      << "a PNG file that cannot be written";
}

TEST_F(XpsLoadTest, PagesAfterTheRenderedOneAreCountedNotLoaded) {
  FixturePage damaged;
  damaged.rawPart = "<FixedPage";
  XpsFixture fixture;
  fixture.Document({Page("20", "10")}).Document({damaged});
  // This replaces the package from SetUp, so Render now sees one sound page and one whose markup
  // breaks off inside its first tag.
  fixture.WriteTo(xps_);
  // Pages after the requested one are counted, not loaded, so this succeeds.
  EXPECT_EQ(Render(1, 1, 1), 1);
  EXPECT_EQ(ReadPngHeader(Png()).width, 20u);
  // Asking for the damaged page does load it and fails. The page information call differs: it
  // reads each page and so returns -9 even when asked for page 1.
  EXPECT_EQ(Render(2, 1, 1), -9);
}

// Every name both editions define, in the edition of the package: the
// markup namespace, the resource-key namespace (an inline and a remote
// dictionary), and the package's discard control and the document's
// signature definitions, which lie beside the pages and change nothing.
// Each edition's page comes out as the page drawn without resources.
TEST(XpsLoadEditionsTest, EachEditionsNamesAreRead) {
  testing::ScratchFolder scratch;
  const std::string png = (scratch.path() / "page.png").string();
  // The checks inside are EXPECT because ASSERT returns without a value and cannot be used in a
  // lambda that returns one. The bytes are returned as a copy, since the next render writes to the
  // same PNG path.
  const auto render = [&](const XpsFixture& fixture, const std::string& name) {
    const std::string xps = (scratch.path() / name).string();
    fixture.WriteTo(xps);
    // This check matters for the comparison below: after a failed render the PNG of the previous
    // package could still be there and would equal the plain one.
    EXPECT_EQ(XpsInteropGetXpsPage(U16(xps).c_str(), U16(png).c_str(), 1, 24, 1, 1), 1) << name;
    int32_t width = 0, height = 0, pages = 0;
    EXPECT_EQ(XpsInteropGetPageInfo(U16(xps).c_str(), 1, &width, &height, &pages), 1) << name;
    EXPECT_EQ(pages, 1) << name;
    return testing::ReadFileBytes(png);
  };
  // The reference page has a blue left half and a green right half, with the colours written
  // straight into the paths.
  const std::string plain = render(
      XpsFixture().Document({Page("40", "30", "<Path Data=\"M 0,0 H 20 V 30 H 0 Z\" Fill=\"#FF0000FF\"/>"
                                               "<Path Data=\"M 20,0 H 40 V 30 H 20 Z\" Fill=\"#FF00FF00\"/>")}),
      "plain.xps");

  for (const XpsFixture::Flavor flavor : {XpsFixture::Flavor::Xps10, XpsFixture::Flavor::OpenXps}) {
    const bool open = flavor == XpsFixture::Flavor::OpenXps;
    const std::string base = open ? "http://schemas.openxps.org/oxps/v1.0" : "http://schemas.microsoft.com/xps/2005/06";
    const std::string key = base + "/resourcedictionary-key";
    // Blue comes from the dictionary inside the page and green from the separate part that the
    // canvas refers to. If either lookup failed, its half would differ from the reference page.
    const std::string page =
        "<FixedPage xmlns=\"" + base + "\" xmlns:x=\"" + key +
        "\" Width=\"40\" Height=\"30\"><FixedPage.Resources><ResourceDictionary>"
        "<SolidColorBrush x:Key=\"blue\" Color=\"#FF0000FF\"/></ResourceDictionary></FixedPage.Resources>"
        "<Path Data=\"M 0,0 H 20 V 30 H 0 Z\" Fill=\"{StaticResource blue}\"/>"
        "<Canvas><Canvas.Resources><ResourceDictionary Source=\"/Resources/shared.dict\"/></Canvas.Resources>"
        "<Path Data=\"M 20,0 H 40 V 30 H 20 Z\" Fill=\"{StaticResource green}\"/></Canvas></FixedPage>";
    XpsFixture fixture(flavor);
    fixture.Document({testing::RawPage(page)})
        .ContentType("dict", "application/vnd.ms-package.xps-resourcedictionary+xml")
        .ContentType("xml", "application/vnd.ms-package.xps-discard-control+xml")
        .ContentType("sigdef", "application/vnd.ms-package.xps-signature-definitions+xml")
        .Extra("Resources/shared.dict", "<ResourceDictionary xmlns=\"" + base + "\" xmlns:x=\"" + key +
                                            "\"><SolidColorBrush x:Key=\"green\" Color=\"#FF00FF00\"/>"
                                            "</ResourceDictionary>")
        .PackageRelationship(base + "/discard-control", "/DiscardControl.xml")
        .Extra("DiscardControl.xml", "<DiscardControl xmlns=\"" + base +
                                         "/discard-control\"><Discard SentinelPage=\"/Documents/1/Pages/1.fpage\" "
                                         "Target=\"/Resources/unused.png\"/></DiscardControl>")
        .Extra("Documents/1/_rels/FixedDocument.fdoc.rels",
               "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
               "<Relationship Id=\"S0\" Type=\"" + base +
                   "/signature-definitions\" Target=\"/Documents/1/Signatures.sigdef\"/></Relationships>")
        .Extra("Documents/1/Signatures.sigdef", "<SignatureDefinitions xmlns=\"" + base +
                                                    "/signature-definitions\"><SignatureDefinition "
                                                    "SpotID=\"s1\" SignerName=\"A\"/></SignatureDefinitions>");
    // Equal bytes mean equal pixels, size and resolution, so neither the resources nor the added
    // parts may leave a trace in the image.
    EXPECT_EQ(render(fixture, open ? "open.oxps" : "xps10.xps"), plain) << (open ? "OpenXPS" : "XPS 1.0");
  }
}

}  // namespace
}  // namespace pexolt
