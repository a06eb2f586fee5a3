// SPDX-License-Identifier: Apache-2.0
#include "engine/platform/xps/DocumentWriter.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>

#include "engine/platform/package/Package.h"
#include "engine/platform/xps/MarkupNumbers.h"
#include "tests/support/ScratchFolder.h"
#include "tests/platform/xps/writers/ImageFixtures.h"
#include "tests/platform/xps/writers/MutoolOracle.h"
#include "tests/platform/xps/writers/PackageInspection.h"

namespace pexolt::xps {
namespace {

using ::testing::ElementsAre;
using namespace pexolt::testing;

// Writes one-image XPS pages into a scratch package and checks them in two independent ways: by
// parsing the saved ZIP entries, and by letting mutool measure and render the file. The tests that
// expect success fill a PageModel, hand it to the fixture's Write and get back the path of the
// closed package, which ReadSavedPage and the mutool helpers then open by name. The picture has a
// different colour in each quadrant, so a flipped, cropped or misplaced image shows as a wrong
// colour at a sample point. The last test passes sizes and bytes that must end in an exception.
constexpr std::string_view kXpsNamespace = "http://schemas.microsoft.com/xps/2005/06";

// What the page part of a written package says, read back independently.
struct SavedPage {
  std::string width, height, data, image_source, viewbox, viewport;
};

// Follows the first PageContent of the first document to its page part, so the page's own name is
// not assumed. A field stays empty when its element is absent, and the caller's comparison then
// fails on the empty text.
SavedPage ReadSavedPage(const std::string& path) {
  const std::string fdoc = ReadZipEntry(path, "Documents/1/FixedDocument.fdoc");
  const pexolt::xml::Document doc = pexolt::xml::ParseDocument(fdoc);
  const std::string page_part(doc.Root().FirstChild()->FindAttribute("Source")->Value());
  // Source is an absolute part name such as "/Documents/1/Pages/1.fpage"; ZIP entry names have no
  // leading slash, so the first character is dropped.
  const pexolt::xml::Document page = pexolt::xml::ParseDocument(ReadZipEntry(path, page_part.substr(1)));
  SavedPage saved;
  const auto& root = page.Root();
  EXPECT_TRUE(root.Is(kXpsNamespace, "FixedPage"));
  saved.width = root.FindAttribute("Width")->Value();
  saved.height = root.FindAttribute("Height")->Value();
  for (const auto& element : page.ElementsInDocumentOrder()) {
    if (element.Is(kXpsNamespace, "Path")) saved.data = element.FindAttribute("Data")->Value();
    if (element.Is(kXpsNamespace, "ImageBrush")) {
      saved.image_source = element.FindAttribute("ImageSource")->Value();
      saved.viewbox = element.FindAttribute("Viewbox")->Value();
      saved.viewport = element.FindAttribute("Viewport")->Value();
      EXPECT_EQ(element.FindAttribute("ViewboxUnits")->Value(), "Absolute");
      EXPECT_EQ(element.FindAttribute("ViewportUnits")->Value(), "Absolute");
    }
  }
  return saved;
}

// The numbers of a "x,y,w,h" box, each as the double it reads back as.
std::vector<double> BoxNumbers(const std::string& box) {
  std::vector<double> numbers;
  size_t at = 0;
  // Each comma ends one number; the last number has no comma after it and is added below the loop.
  // For "0,0,300,200" the loop yields 0, 0 and 300, and the rest yields 200.
  for (size_t comma; (comma = box.find(',', at)) != std::string::npos; at = comma + 1) {
    numbers.push_back(std::stod(box.substr(at, comma - at)));
  }
  numbers.push_back(std::stod(box.substr(at)));
  return numbers;
}

class DocumentWriterTest : public ::testing::Test {
 protected:
  std::string Write(const PageModel& page) {
    const std::string path = (scratch_.path() / "page.xps").string();
    auto package = package::Package::Open(path, package::FileMode::Create, package::FileAccess::ReadWrite, package::FileShare::None);
    // The package is opened with FileShare::None and must be closed before the path is returned,
    // because the callers read the file again by its name.
    XpsDocumentWriter(*package).Write(page);
    package->Close();
    return path;
  }
  std::string RenderPath() const { return (scratch_.path() / "render.png").string(); }

  ScratchFolder scratch_;
};

// The four quadrant colours at the centres of the quadrants of a box of
// width x height pixels at the origin.
void ExpectQuadrants(const Raster& raster, int width, int height) {
  // These checks guard the samples below: an x beyond the right edge would not fail in Raster::At
  // but read a pixel of the next row. A failed ASSERT leaves this helper, not the calling test.
  ASSERT_GE(raster.width, width);
  ASSERT_GE(raster.height, height);
  // For 300 x 200 the samples are (75, 50), (225, 50), (75, 150) and (225, 150), far from the
  // borders where scaling mixes the colours.
  EXPECT_TRUE(Near(raster.At(width / 4, height / 4), kTopLeft));
  EXPECT_TRUE(Near(raster.At(width * 3 / 4, height / 4), kTopRight));
  EXPECT_TRUE(Near(raster.At(width / 4, height * 3 / 4), kBottomLeft));
  EXPECT_TRUE(Near(raster.At(width * 3 / 4, height * 3 / 4), kBottomRight));
}

TEST_F(DocumentWriterTest, StretchesTheImageOverTheElementBox) {
  PageModel model;
  model.width = 300;
  model.height = 200;
  // The pixels have the ratio 3:1 and the box 3:2, so filling the box needs uneven scaling: 10
  // times across and 20 times down.
  model.image.png_file = QuadrantPng(30, 10, 96.0);
  model.image.width = 300.0;
  model.image.height = 200.0;
  const std::string path = Write(model);

  const SavedPage page = ReadSavedPage(path);
  EXPECT_EQ(page.width, "300");
  EXPECT_EQ(page.height, "200");
  EXPECT_EQ(page.data, "M 0,0 L 300,0 300,200 0,200 z");
  // 30 x 10 pixels at 3780 pixels per metre (96.012 dpi), in 1/96 inch.
  const double dpi = 3780 * 0.0254;
  // ElementsAre compares the doubles exactly, so the written text must read back as the very same
  // value, here about 29.996 for the width.
  EXPECT_THAT(BoxNumbers(page.viewbox), ElementsAre(0, 0, 30 * 96.0 / dpi, 10 * 96.0 / dpi));
  EXPECT_EQ(page.viewport, "0,0,300,200");
  ASSERT_FALSE(page.image_source.empty());
  // The image part must hold the given file byte for byte, not a picture encoded anew.
  EXPECT_EQ(ReadZipEntry(path, page.image_source.substr(1)), model.image.png_file);
  EXPECT_EQ(DeclaredContentType(path, page.image_source.substr(1)), "image/png");

  std::string messages;
  EXPECT_TRUE(MutoolDrawsEveryPage(path, &messages)) << messages;
  EXPECT_EQ(MutoolPageSizes(path), "1 300x200");
  const Raster raster = MutoolRenderFirstPage(path, RenderPath());
  EXPECT_EQ(raster.width, 300);
  EXPECT_EQ(raster.height, 200);
  ExpectQuadrants(raster, 300, 200);
}

// Without a box the element takes the image's own size: pixels x 96 / dpi.
TEST_F(DocumentWriterTest, GivesAnElementWithoutBoxTheImagesOwnSize) {
  PageModel model;
  model.width = 100;
  model.height = 50;
  model.image.png_file = QuadrantPng(200, 100, 192.0);
  const std::string path = Write(model);

  // 192 / 0.0254 is 7559.06 and is stored as 7559, which reads back as 191.9986 dpi. The image is
  // therefore slightly wider than 100 units, and the expected numbers must start from the rounded
  // resolution.
  const double dpi = std::lround(192.0 / 0.0254) * 0.0254;  // as pHYs stores it
  const SavedPage page = ReadSavedPage(path);
  EXPECT_THAT(BoxNumbers(page.viewbox), ElementsAre(0, 0, 200 * 96.0 / dpi, 100 * 96.0 / dpi));
  // With no box there is no scaling, so the source area and the target area are the same text.
  EXPECT_EQ(page.viewport, page.viewbox);
  EXPECT_EQ(page.data, "M 0,0 L " + ShortestText(200 * 96.0 / dpi) + ",0 " + ShortestText(200 * 96.0 / dpi) + "," +
                           ShortestText(100 * 96.0 / dpi) + " 0," + ShortestText(100 * 96.0 / dpi) + " z");
  EXPECT_EQ(MutoolPageSizes(path), "1 100x50");
  ExpectQuadrants(MutoolRenderFirstPage(path, RenderPath()), 100, 50);
}

TEST_F(DocumentWriterTest, WritesAPrintTicketOfThePageSize) {
  PageModel model;
  model.width = 816;
  model.height = 1056;
  model.image.png_file = QuadrantPng(8, 8, std::nullopt);
  const std::string path = Write(model);
  const auto relationships = RelationshipsIn(path, "Documents/1/Pages/_rels/1.fpage.rels");
  // The image's relationship comes first and the ticket's second; the index used to find the
  // ticket below depends on this order.
  ASSERT_EQ(relationships.size(), 2u);
  EXPECT_EQ(relationships[0].type, "http://schemas.microsoft.com/xps/2005/06/required-resource");
  EXPECT_EQ(relationships[1].type, "http://schemas.microsoft.com/xps/2005/06/printticket");
  const std::string ticket = ReadZipEntry(path, relationships[1].target.substr(1));
  // 816 units are 8.5 inches, or 215900 microns; 1056 units are 11 inches, or 279400. The angle
  // brackets make the number match a whole element text, not part of a longer number.
  EXPECT_THAT(ticket, ::testing::HasSubstr(">215900<"));
  EXPECT_THAT(ticket, ::testing::HasSubstr(">279400<"));
  EXPECT_EQ(MutoolPageSizes(path), "1 816x1056");
}

TEST_F(DocumentWriterTest, RefusesUnusableSizesAndImages) {
  const double inf = std::numeric_limits<double>::infinity();
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // A valid image, so that the rows with a bad size have nothing else wrong with them.
  const std::string png = QuadrantPng(4, 4, std::nullopt);
  struct Case {
    double width, height;
    std::optional<double> element_width;
    std::string bytes;
  };
  // Each row has one bad value: page width infinite, page height NaN, page width negative, element
  // width infinite, element width negative, and last, bytes that start like a JPEG where a PNG is
  // required.
  const Case cases[] = {
      {inf, 10, std::nullopt, png}, {10, nan, std::nullopt, png}, {-1, 10, std::nullopt, png},
      {10, 10, inf, png},           {10, 10, -2.0, png},          {10, 10, std::nullopt, "\xff\xd8\xff\xe0 jpeg"},
  };
  for (const Case& c : cases) {
    PageModel model;
    model.width = c.width;
    model.height = c.height;
    model.image.width = c.element_width;
    model.image.png_file = c.bytes;
    EXPECT_THROW(Write(model), std::invalid_argument) << c.width << " " << c.height;
  }
}

}  // namespace
}  // namespace pexolt::xps
