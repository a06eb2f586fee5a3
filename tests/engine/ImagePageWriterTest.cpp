// SPDX-License-Identifier: Apache-2.0
// The image page writers behind XpsInteropSaveXpsJpgPage and
// XpsInteropSaveXpsPngPage, checked through the files they leave: ZIP
// entries read back independently, and mutool.
#include <sys/stat.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "engine/XpsInterop.h"
#include "tests/support/ScratchFolder.h"
#include "tests/support/XpsFixture.h"
#include "tests/platform/xps/writers/ImageFixtures.h"
#include "tests/platform/xps/writers/MutoolOracle.h"
#include "tests/platform/xps/writers/PackageInspection.h"
#include "tests/support/ZipFixture.h"

namespace pexolt {
namespace {

using ::testing::UnorderedElementsAre;
using ::testing::UnorderedElementsAreArray;
using namespace pexolt::testing;

// Written as a ZIP entry name, without the leading slash. Where the package itself refers to a
// part, as in ImageSource or a relationship target, the slash is put in front.
constexpr char kPagePart[] = "Documents/1/Pages/1.fpage";
constexpr char kJpegPart[] = "Documents/1/Resources/Images/1.jpg";

// Widens byte by byte, which is right for ASCII only; a UTF-8 path with other characters would
// come out wrong.
std::u16string Wide(const std::string& ascii) { return std::u16string(ascii.begin(), ascii.end()); }

// Holds the scratch folder and the calls shared by the test classes below. Those that run over a
// table derive from it and add their parameter type; the rest use it directly.
class ImagePageWriterTest : public ::testing::Test {
 protected:
  std::string Path(const std::string& name) const { return (scratch_.path() / name).string(); }

  std::string PutFile(const std::string& name, const std::string& bytes) const {
    WriteFileBytes(Path(name), bytes);
    return Path(name);
  }

  // The engine takes the pixel size, then the resolution of each axis. With use_dpi 1 the page is
  // the pixels x 96 / resolution, so 1700 at 200 gives 816; with 0 it has as many units as there
  // are pixels.
  int SaveJpg(const std::string& xps, const std::string& image, int w, int h, int x, int y, int use_dpi) const {
    return XpsInteropSaveXpsJpgPage(Wide(xps).c_str(), Wide(image).c_str(), w, h, x, y, use_dpi);
  }
  int SavePng(const std::string& xps, const std::string& image, int w, int h, int x, int y, int use_dpi) const {
    return XpsInteropSaveXpsPngPage(Wide(xps).c_str(), Wide(image).c_str(), w, h, x, y, use_dpi);
  }

  // Needs a page with an area, since it also draws the pages. What mutool reported is shown with a
  // failed drawing.
  void ExpectMutoolReads(const std::string& xps, const std::string& sizes) const {
    std::string messages;
    EXPECT_TRUE(MutoolDrawsEveryPage(xps, &messages)) << messages;
    EXPECT_EQ(MutoolPageSizes(xps), sizes);
  }

  ScratchFolder scratch_;
};

// ---- JPEG path: the markup ----

struct MarkupRow {
  int w, h, x, y, use_dpi;
  // Width and height as text, since the markup is compared as text. They are whole numbers: 1003 x
  // 96 / 300 = 320.96 is written 321, and 1 x 96 / 192 = 0.5 is written 0.
  const char* width;
  const char* height;
  // Resolution / 96 per axis to two decimals, present with use_dpi 0: 200 / 96 = 2.0833 gives 2.08
  // and 300 / 96 = 3.125 gives 3.13.
  const char* transform;  // nullptr: no Transform attribute
  // With use_dpi 1 the pixel size itself. With 0 the size in units of 1/96 inch to two decimals,
  // which the transform then enlarges: 1275 pixels at 300 give 408.00.
  const char* box;
  const char* mutool_sizes;  // what page-sizes.js says
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of the
// struct. Without it a failing row would be shown as raw bytes.
void PrintTo(const MarkupRow& r, std::ostream* os) {
  *os << r.w << "x" << r.h << " at " << r.x << "," << r.y << " use_dpi " << r.use_dpi;
}

// The whole page part as the writer must store it.
std::string ExpectedJpegPage(const MarkupRow& r) {
  const std::string w = std::to_string(r.w);
  const std::string h = std::to_string(r.h);
  std::string page = "<?xml version=\"1.0\" encoding=\"utf-8\"?>";
  page += "<FixedPage xmlns=\"http://schemas.microsoft.com/xps/2005/06\" Width=\"" + std::string(r.width) +
          "\" Height=\"" + r.height + "\" xml:lang=\"en-US\">";
  // The rectangle is the pixel size taken as page units, whatever size the page has. A 1700 pixel
  // image on a page of 816 units has a rectangle that reaches beyond the page.
  page += "<Canvas><Path Data=\"M 0,0 L " + w + ",0 " + w + "," + h + " 0," + h + " z\"><Path.Fill>";
  page += "<ImageBrush ImageSource=\"/" + std::string(kJpegPart) + "\"";
  if (r.transform != nullptr) page += " Transform=\"" + std::string(r.transform) + "\"";
  // Viewbox and Viewport are the same box, so the brush maps one image unit to one page unit. Any
  // scaling comes from the Transform alone.
  page += " Viewbox=\"" + std::string(r.box) + "\" ViewboxUnits=\"Absolute\" Viewport=\"" + r.box +
          "\" ViewportUnits=\"Absolute\"/>";
  page += "</Path.Fill></Path></Canvas></FixedPage>";
  return page;
}

// The base already derives from ::testing::Test, so the parameter comes from WithParamInterface;
// TestWithParam would bring in a second Test base.
class JpegMarkupTest : public ImagePageWriterTest, public ::testing::WithParamInterface<MarkupRow> {};

TEST_P(JpegMarkupTest, WritesThePageTextsByteForByte) {
  const MarkupRow& r = GetParam();
  // One 16 x 16 image serves all rows, although they state other sizes: the page texts come from
  // the arguments and not from the image file.
  const std::string jpeg = PutFile("image.jpg", QuadrantJpeg(16, 16, 0));
  const std::string xps = Path("page.xps");
  ASSERT_EQ(SaveJpg(xps, jpeg, r.w, r.h, r.x, r.y, r.use_dpi), 1);

  // Compared as a whole string, so a change in attribute order, spacing or number format shows up
  // here even if the page would look the same.
  EXPECT_EQ(ReadZipEntry(xps, kPagePart), ExpectedJpegPage(r));
  // The ImageSource names the part the page's relationship requires.
  EXPECT_THAT(RelationshipsIn(xps, "Documents/1/Pages/_rels/1.fpage.rels"),
              ::testing::ElementsAre(SavedRelationship{"http://schemas.microsoft.com/xps/2005/06/required-resource",
                                                       std::string("/") + kJpegPart}));
  EXPECT_EQ(DeclaredContentType(xps, kJpegPart), "image/jpeg");
  // Happens when the rounded size is 0, as for 1 pixel at 192 dpi. The size can still be read, but
  // the drawing check has to be skipped.
  const bool empty_page = std::string(r.width) == "0" || std::string(r.height) == "0";
  if (!empty_page) {
    ExpectMutoolReads(xps, r.mutool_sizes);
  } else {
    EXPECT_EQ(MutoolPageSizes(xps), r.mutool_sizes);
  }
}

// The table of the image page writer, plus resolution 0 per axis and the
// transform of the default resolution.
INSTANTIATE_TEST_SUITE_P(
    Table, JpegMarkupTest,
    ::testing::Values(
        MarkupRow{1700, 2200, 200, 200, 1, "816", "1056", nullptr, "0,0,1700,2200", "1 816x1056"},
        MarkupRow{1700, 2200, 200, 200, 0, "1700", "2200", "2.08,0,0,2.08,0,0", "0,0,816.00,1056.00", "1 1700x2200"},
        MarkupRow{2550, 3300, 300, 300, 0, "2550", "3300", "3.13,0,0,3.13,0,0", "0,0,816.00,1056.00", "1 2550x3300"},
        MarkupRow{1275, 1650, 0, 0, 1, "816", "1056", nullptr, "0,0,1275,1650", "1 816x1056"},
        MarkupRow{1003, 1001, 300, 300, 1, "321", "320", nullptr, "0,0,1003,1001", "1 321x320"},
        MarkupRow{800, 600, 72, 72, 1, "1067", "800", nullptr, "0,0,800,600", "1 1067x800"},
        // A page of no size: mutool reads it but has no pixel to draw.
        MarkupRow{1, 1, 192, 192, 1, "0", "0", nullptr, "0,0,1,1", "1 0x0"},
        // Resolution 0 becomes 150 on each axis by itself.
        MarkupRow{1275, 3300, 0, 300, 1, "816", "1056", nullptr, "0,0,1275,3300", "1 816x1056"},
        MarkupRow{1275, 1650, 0, 0, 0, "1275", "1650", "1.56,0,0,1.56,0,0", "0,0,816.00,1056.00", "1 1275x1650"},
        MarkupRow{1275, 1650, 300, 0, 0, "1275", "1650", "3.13,0,0,1.56,0,0", "0,0,408.00,1056.00", "1 1275x1650"}));

// ---- JPEG path: the image and what the page shows ----

TEST_F(ImagePageWriterTest, JpegPartHoldsExactlyTheFileBytes) {
  // More than one 1024-byte block and not a multiple of it, with bytes after
  // the end-of-image marker that a decoder would drop.
  std::string bytes = QuadrantJpeg(300, 200, 96) + "trailing bytes no decoder keeps";
  // These two checks guard the test's own input. If the generated JPEG became smaller or filled
  // its last block exactly, the copy loop's partial last block would no longer be tested.
  ASSERT_GT(bytes.size(), 2048u);
  ASSERT_NE(bytes.size() % 1024, 0u);
  const std::string jpeg = PutFile("image.jpg", bytes);
  const std::string xps = Path("page.xps");
  // The size passed, 120 x 90, differs from the image's 300 x 200, and the part still has to hold
  // the file's bytes unchanged.
  ASSERT_EQ(SaveJpg(xps, jpeg, 120, 90, 96, 96, 1), 1);
  EXPECT_EQ(ReadZipEntry(xps, kJpegPart), bytes);

  // An empty image file is no failure on the JPEG path: the save succeeds and the part is empty,
  // as its content is copied and not checked to be a JPEG.
  const std::string empty = PutFile("empty.jpg", "");
  ASSERT_EQ(SaveJpg(Path("empty.xps"), empty, 1, 1, 96, 96, 1), 1);
  EXPECT_EQ(ReadZipEntry(Path("empty.xps"), kJpegPart), "");
}

struct RenderCase {
  int w, h, dpi, use_dpi;
  // The expected page in whole units. The rendering has one pixel per unit, so the same numbers
  // are the expected raster size.
  int page_width, page_height;
};

void PrintTo(const RenderCase& c, std::ostream* os) {
  *os << c.w << "x" << c.h << " at " << c.dpi << " dpi, use_dpi " << c.use_dpi;
}

// Shares the drawing check between both image formats; the derived classes add nothing but let
// each format have a table of its own.
class RenderedPageTest : public ImagePageWriterTest, public ::testing::WithParamInterface<RenderCase> {
 protected:
  // The image covers the whole page: each quadrant's colour at its centre.
  void ExpectImageFillsPage(const std::string& xps) {
    const RenderCase& c = GetParam();
    EXPECT_EQ(MutoolPageSizes(xps), "1 " + std::to_string(c.page_width) + "x" + std::to_string(c.page_height));
    const Raster raster = MutoolRenderFirstPage(xps, Path("render.png"));
    // Fatal, since the sample points below are worked out from the expected size and would miss
    // the quadrants, or the raster, if the real one differed.
    ASSERT_EQ(raster.width, c.page_width);
    ASSERT_EQ(raster.height, c.page_height);
    const int w = c.page_width, h = c.page_height;
    // Quarter and three-quarter points are the middles of the quadrants. For a page of 100 x 50
    // they are (25, 12), (75, 12), (25, 37) and (75, 37).
    EXPECT_TRUE(Near(raster.At(w / 4, h / 4), kTopLeft));
    EXPECT_TRUE(Near(raster.At(w * 3 / 4, h / 4), kTopRight));
    EXPECT_TRUE(Near(raster.At(w / 4, h * 3 / 4), kBottomLeft));
    EXPECT_TRUE(Near(raster.At(w * 3 / 4, h * 3 / 4), kBottomRight));
    // A point close to the far corner, (98, 48) on a page of 100 x 50. The quadrant centres would
    // still match if the image ended a few pixels short; this one would not.
    EXPECT_TRUE(Near(raster.At(w - 2, h - 2), kBottomRight));
  }
};

class JpegRenderTest : public RenderedPageTest {};
class PngRenderTest : public RenderedPageTest {};

// Images that store the resolution they are given, as the host writes them.
TEST_P(JpegRenderTest, ImageFillsThePage) {
  const RenderCase& c = GetParam();
  // The file stores the same resolution that is passed to the save. The JPEG page relies on the
  // two agreeing, because its markup shows the image at its natural size.
  const std::string jpeg = PutFile("image.jpg", QuadrantJpeg(c.w, c.h, c.dpi));
  const std::string xps = Path("page.xps");
  ASSERT_EQ(SaveJpg(xps, jpeg, c.w, c.h, c.dpi, c.dpi, c.use_dpi), 1);
  ExpectImageFillsPage(xps);
}

TEST_P(PngRenderTest, ImageFillsThePage) {
  const RenderCase& c = GetParam();
  const std::string png = PutFile("image.png", QuadrantPng(c.w, c.h, static_cast<double>(c.dpi)));
  const std::string xps = Path("page.xps");
  ASSERT_EQ(SavePng(xps, png, c.w, c.h, c.dpi, c.dpi, c.use_dpi), 1);
  ExpectImageFillsPage(xps);
}

// Leaves out 90 x 60 at 72 dpi with use_dpi 1, where the JPEG page is not filled; the test after
// these tables covers it.
INSTANTIATE_TEST_SUITE_P(Sizes, JpegRenderTest,
                         ::testing::Values(RenderCase{200, 100, 192, 1, 100, 50},
                                           RenderCase{200, 100, 192, 0, 200, 100},
                                           RenderCase{120, 80, 96, 1, 120, 80},
                                           RenderCase{90, 60, 72, 0, 90, 60}));
// Includes 90 x 60 at 72 dpi with use_dpi 1: 90 x 96 / 72 = 120 and 60 x 96 / 72 = 80, and the PNG
// has to cover that whole page.
INSTANTIATE_TEST_SUITE_P(Sizes, PngRenderTest,
                         ::testing::Values(RenderCase{200, 100, 192, 1, 100, 50},
                                           RenderCase{200, 100, 192, 0, 200, 100},
                                           RenderCase{120, 80, 96, 1, 120, 80},
                                           RenderCase{90, 60, 72, 1, 120, 80},
                                           RenderCase{90, 60, 72, 0, 90, 60}));

// The JPEG markup with the image's resolution below 96 dpi: the W x H box at
// one image unit per page unit shows only the image's top-left W x H units
// (of its W x 96 / X), and the rest of the larger page stays white. This is
// what the page texts give; the PNG path fills the page.
TEST_F(ImagePageWriterTest, JpegBelowNinetySixDpiShowsTheTopLeftOfTheImage) {
  const std::string jpeg = PutFile("image.jpg", QuadrantJpeg(90, 60, 72));
  const std::string xps = Path("page.xps");
  ASSERT_EQ(SaveJpg(xps, jpeg, 90, 60, 72, 72, 1), 1);
  EXPECT_EQ(MutoolPageSizes(xps), "1 120x80");
  const Raster raster = MutoolRenderFirstPage(xps, Path("render.png"));
  // The image is 120 x 80 units; its quadrants meet at (60, 40).
  EXPECT_TRUE(Near(raster.At(30, 20), kTopLeft));
  // Right of where the quadrants meet at x = 60, but inside the box that ends at x = 90, so a
  // strip of the right half is visible.
  EXPECT_TRUE(Near(raster.At(75, 20), kTopRight));
  EXPECT_TRUE(Near(raster.At(30, 50), kBottomLeft));
  EXPECT_TRUE(Near(raster.At(75, 50), kBottomRight));
  // Outside the 90 x 60 box but inside the 120 x 80 page. The image scaled to the page would show
  // its bottom right colour here instead of white.
  EXPECT_TRUE(Near(raster.At(105, 70), Rgb{255, 255, 255}, 3));
}

// ---- both paths: replacing, failing ----

enum class Path_ { Jpeg, Png };

// The parameter picks the image format, so a test written once runs for both writers and states
// differences only where they exist.
class BothPathsTest : public ImagePageWriterTest, public ::testing::WithParamInterface<Path_> {
 protected:
  // Writes the image into the scratch folder as a side effect. The folder checks below therefore
  // expect one file whose name starts with "image." next to the target.
  std::string GoodImage() {
    return GetParam() == Path_::Jpeg ? PutFile("image.jpg", QuadrantJpeg(40, 30, 96))
                                     : PutFile("image.png", QuadrantPng(40, 30, 96.0));
  }
  int Save(const std::string& xps, const std::string& image, int w, int h, int x, int y, int use_dpi) {
    return GetParam() == Path_::Jpeg ? SaveJpg(xps, image, w, h, x, y, use_dpi)
                                     : SavePng(xps, image, w, h, x, y, use_dpi);
  }
  // The PNG package has one part more than the JPEG one, a metadata part for the page, besides the
  // different image name.
  std::vector<std::string> ExpectedEntries() const {
    std::vector<std::string> names = {"[Content_Types].xml", "_rels/.rels", "FixedDocumentSequence.fdseq",
                                      "Documents/1/FixedDocument.fdoc", kPagePart,
                                      "Documents/1/Pages/_rels/1.fpage.rels"};
    if (GetParam() == Path_::Jpeg) {
      names.push_back(kJpegPart);
    } else {
      names.push_back("Documents/1/Resources/Images/1.png");
      names.push_back("Documents/1/Metadata/Page1_PT.xml");
    }
    return names;
  }
};

// An XPS file of three pages with an extra part stands where the new file goes.
TEST_P(BothPathsTest, ReplacesAnExistingFileAndDoesNotExtendIt) {
  const std::string xps = Path("target.xps");
  XpsFixture().Document({LetterPage(), A4Page(), LetterPage()}).Extra("Documents/1/Resources/old.bin", "old").WriteTo(xps);
  // Set to a mode other than the common 0644, so that permissions carried over can be told from
  // those a new file would normally get.
  chmod(xps.c_str(), 0640);
  ASSERT_EQ(Save(xps, GoodImage(), 40, 30, 96, 96, 0), 1);
  // The complete list is compared, so the old pages 2 and 3 or old.bin would be noticed if the
  // package had been extended.
  EXPECT_THAT(EntryNames(xps), UnorderedElementsAreArray(ExpectedEntries()));
  ExpectMutoolReads(xps, "1 40x30");
  struct stat st {};
  ASSERT_EQ(stat(xps.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);  // the replaced file's permissions carry over
  EXPECT_THAT(scratch_.Files(), UnorderedElementsAre("target.xps", ::testing::StartsWith("image.")));
}

TEST_P(BothPathsTest, NewFileGetsTheUsualPermissions) {
  const std::string xps = Path("new.xps");
  // The mask belongs to the whole process, so it is put back right after the save and before an
  // ASSERT could leave the test early.
  const mode_t old_mask = umask(027);
  const int result = Save(xps, GoodImage(), 40, 30, 96, 96, 0);
  umask(old_mask);
  ASSERT_EQ(result, 1);
  struct stat st {};
  ASSERT_EQ(stat(xps.c_str(), &st), 0);
  // The usual 0666 without the bits of mask 027 is 0640. A temporary file kept with its private
  // mode would give 0600.
  EXPECT_EQ(st.st_mode & 07777, 0640u);
}

struct FailureCase {
  const char* name;
  Path_ path;
  const char* image;  // file name in the scratch folder; "good" for a valid image
  // Empty means that no image file is written, so the name then stands for a missing file or, with
  // ".", for the scratch folder itself.
  std::string image_bytes;
  int x, y, use_dpi;
};

void PrintTo(const FailureCase& c, std::ostream* os) { *os << c.name; }

class FailureTest : public ImagePageWriterTest, public ::testing::WithParamInterface<FailureCase> {
 protected:
  int Save(const std::string& xps) {
    const FailureCase& c = GetParam();
    std::string image = Path(c.image);
    // Writing the image here, and not in the tests, means it appears in the folder only once the
    // save starts. Expected listings have to count it.
    if (!c.image_bytes.empty()) PutFile(c.image, c.image_bytes);
    return c.path == Path_::Jpeg ? SaveJpg(xps, image, 40, 30, c.x, c.y, c.use_dpi)
                                 : SavePng(xps, image, 40, 30, c.x, c.y, c.use_dpi);
  }
};

// A failed save leaves the old file as it was, and no temporary file.
TEST_P(FailureTest, LeavesTheOldFileIntactAndNoTemporaryFile) {
  const std::string xps = Path("target.xps");
  XpsFixture().Document({LetterPage(), A4Page()}).WriteTo(xps);
  const std::string before = ReadFileBytes(xps);
  // Taken before Save writes the image, which is why its name is added to the expected list below
  // when the row has image bytes.
  std::vector<std::string> files_before = scratch_.Files();
  EXPECT_EQ(Save(xps), -9);
  EXPECT_EQ(ReadFileBytes(xps), before);
  std::vector<std::string> expected = files_before;
  if (!GetParam().image_bytes.empty()) expected.push_back(GetParam().image);
  EXPECT_THAT(scratch_.Files(), UnorderedElementsAreArray(expected));
}

// With no target beforehand the image is the one file allowed afterwards; in rows without image
// bytes the folder must stay empty.
TEST_P(FailureTest, MakesNoFileWhereNoneWas) {
  const std::string xps = Path("target.xps");
  EXPECT_EQ(Save(xps), -9);
  std::vector<std::string> expected;
  if (!GetParam().image_bytes.empty()) expected.push_back(GetParam().image);
  EXPECT_THAT(scratch_.Files(), UnorderedElementsAreArray(expected));
}

// Defined above the table because namespace-scope objects in one source file are initialised in
// order, and the rows copy this string.
const std::string kPng = QuadrantPng(40, 30, 96.0);

// Resolution 0 with use_dpi 1 fails for the PNG on either axis, where the JPEG path takes 150
// instead. The PNG path also looks at the content: a file named image.png with the first bytes of
// a JPEG is refused. The row names become part of the test names and so must stay letters, digits
// or underscores.
INSTANTIATE_TEST_SUITE_P(
    Table, FailureTest,
    ::testing::Values(FailureCase{"JpegMissingImage", Path_::Jpeg, "missing.jpg", "", 96, 96, 1},
                      FailureCase{"JpegImageIsAFolder", Path_::Jpeg, ".", "", 96, 96, 1},
                      FailureCase{"PngMissingImage", Path_::Png, "missing.png", "", 96, 96, 1},
                      FailureCase{"PngNotAPng", Path_::Png, "image.png", "\xff\xd8\xff\xe0 a jpeg", 96, 96, 0},
                      FailureCase{"PngZeroXWithImageDpi", Path_::Png, "image.png", kPng, 0, 96, 1},
                      FailureCase{"PngZeroYWithImageDpi", Path_::Png, "image.png", kPng, 96, 0, 1}),
    [](const ::testing::TestParamInfo<FailureCase>& info) { return std::string(info.param.name); });

TEST_P(BothPathsTest, RefusesATargetThatIsNotAnAbsolutePath) {
  const std::string image = GoodImage();
  // The image is good in all three calls, so the failure is due to the target: a relative name, an
  // empty one, and a path ending in a slash, which names a folder.
  EXPECT_EQ(Save("relative.xps", image, 40, 30, 96, 96, 0), -9);
  EXPECT_EQ(Save("", image, 40, 30, 96, 96, 0), -9);
  EXPECT_EQ(Save(scratch_.path().string() + "/", image, 40, 30, 96, 96, 0), -9);  // a folder
  EXPECT_THAT(scratch_.Files(), UnorderedElementsAre(::testing::StartsWith("image.")));
}

TEST_P(BothPathsTest, TakesANullPathAsAnEmptyOne) {
  const std::string image = GoodImage();
  const std::u16string target = Wide(Path("page.xps"));
  const std::u16string wide_image = Wide(image);
  const bool jpeg = GetParam() == Path_::Jpeg;
  // The two functions have the same signature, so either fits. They are called directly because
  // the helpers take std::string and could not pass a null pointer.
  const auto save = jpeg ? XpsInteropSaveXpsJpgPage : XpsInteropSaveXpsPngPage;
  // One null at a time with the other path good, so that each argument is shown to fail with -9 by
  // itself.
  EXPECT_EQ(save(nullptr, wide_image.c_str(), 40, 30, 96, 96, 0), -9);
  EXPECT_EQ(save(target.c_str(), nullptr, 40, 30, 96, 96, 0), -9);
  EXPECT_THAT(scratch_.Files(), UnorderedElementsAre(::testing::StartsWith("image.")));
}

// The PNG is named by an absolute path (as a file URI needs); a relative one
// fails even when it names a file from the working folder.
TEST_F(ImagePageWriterTest, PngRefusesARelativeImagePath) {
  PutFile("image.png", QuadrantPng(4, 4, std::nullopt));
  const std::filesystem::path old_folder = std::filesystem::current_path();
  // Makes the scratch folder the working folder, so "image.png" does name an existing file and the
  // failure cannot come from a missing one. The old folder is restored before the checks, as the
  // setting is process-wide.
  std::filesystem::current_path(scratch_.path());
  const int result = SavePng(Path("page.xps"), "image.png", 4, 4, 96, 96, 0);
  std::filesystem::current_path(old_folder);
  EXPECT_EQ(result, -9);
  EXPECT_THAT(scratch_.Files(), UnorderedElementsAre("image.png"));
}

INSTANTIATE_TEST_SUITE_P(Paths, BothPathsTest, ::testing::Values(Path_::Jpeg, Path_::Png),
                         [](const ::testing::TestParamInfo<Path_>& info) {
                           // Gives readable test names ending in Jpeg or Png instead of an index.
                           return std::string(info.param == Path_::Jpeg ? "Jpeg" : "Png");
                         });

// ---- PNG path: sizes ----

struct PngSizeCase {
  // Pixel size, then the resolution of each axis, as the save takes them.
  int w, h, x, y, use_dpi;
  double page_width, page_height;  // as the markup must say, unrounded
  const char* mutool_sizes;
};

void PrintTo(const PngSizeCase& c, std::ostream* os) {
  *os << c.w << "x" << c.h << " at " << c.x << "," << c.y << " use_dpi " << c.use_dpi;
}

class PngSizeTest : public ImagePageWriterTest, public ::testing::WithParamInterface<PngSizeCase> {};

TEST_P(PngSizeTest, GivesThePageItsSize) {
  const PngSizeCase& c = GetParam();
  // The image file's own size differs from W x H: the page follows the arguments.
  const std::string png = PutFile("image.png", QuadrantPng(50, 40, 150.0));
  const std::string xps = Path("page.xps");
  ASSERT_EQ(SavePng(xps, png, c.w, c.h, c.x, c.y, c.use_dpi), 1);
  const pexolt::xml::Document page = pexolt::xml::ParseDocument(ReadZipEntry(xps, kPagePart));
  // Exact comparison of doubles: the PNG page must be written with enough digits to read back as
  // the same value, such as 320.96, where the JPEG page has the whole number 321.
  EXPECT_EQ(std::stod(std::string(page.Root().FindAttribute("Width")->Value())), c.page_width);
  EXPECT_EQ(std::stod(std::string(page.Root().FindAttribute("Height")->Value())), c.page_height);
  // The image part must equal the file byte for byte; it is not encoded again for the new page
  // size.
  EXPECT_EQ(ReadZipEntry(xps, "Documents/1/Resources/Images/1.png"), ReadFileBytes(png));
  ExpectMutoolReads(xps, c.mutool_sizes);
}

// The expected sizes divide first and then multiply by 96; another order could differ in the last
// bit and fail the exact comparison. The size strings drop the fraction: 1003 pixels at 300 dpi
// give 320.96 and show as 320, and 800 at 72 give 1066.67 and show as 1066.
INSTANTIATE_TEST_SUITE_P(
    Table, PngSizeTest,
    ::testing::Values(PngSizeCase{1003, 1001, 300, 300, 1, 1003 / 300.0 * 96, 1001 / 300.0 * 96, "1 320x320"},
                      PngSizeCase{800, 600, 72, 72, 1, 800 / 72.0 * 96, 800, "1 1066x800"},
                      PngSizeCase{1700, 2200, 200, 200, 1, 816, 1056, "1 816x1056"},
                      PngSizeCase{1700, 2200, 200, 200, 0, 1700, 2200, "1 1700x2200"},
                      // Without the image's resolution a resolution of 0 is never used.
                      PngSizeCase{640, 480, 0, 0, 0, 640, 480, "1 640x480"}));

}  // namespace
}  // namespace pexolt
