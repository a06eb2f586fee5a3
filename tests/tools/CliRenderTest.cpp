// SPDX-License-Identifier: Apache-2.0
// pexolt render as users meet it: page ranges, output names, formats told
// by the extension, standard output, fitting, rotation, several inputs with
// -j, and a page that fails among pages that do not.
#include <gtest/gtest.h>
#include <png.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <optional>
#include <set>

#include "engine/platform/imaging/Compositing.h"
#include "tests/support/Corpus.h"
#include "tests/support/ScratchFolder.h"
#include "tests/support/XpsFixture.h"
#include "tests/tools/CliFiles.h"
#include "tests/tools/CliRunner.h"

namespace pexolt {
namespace {

namespace fs = std::filesystem;
using testing::RunPexolt;

// Runs pexolt render and checks exit status, error text, the names of the files written and the
// pixels in them. Inputs are corpus files or small documents built with XpsFixture, many tests
// sharing the two pages of MarkedLetterFile, whose red corner shows position, colour and turning.
// Pages sent to standard output are taken from the result and read by ReadPam, ReadPnm or
// ReadPngHeader, PAM being used where alpha counts. Files are compared as a whole listing through
// FilesIn, so a test that lists a folder must keep other files out of it or name them too.
std::string Corpus(const std::string& name) {
  const fs::path path = testing::CorpusDir() / name;
  EXPECT_TRUE(fs::exists(path)) << path << " is missing: the corpus lives in ../shared/corpus";
  return path.string();
}

// Bare names with their extension, without going down into subfolders. As a set they compare equal
// in whatever order the file system lists them.
std::set<std::string> FilesIn(const fs::path& folder) {
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) names.insert(entry.path().filename().string());
  return names;
}

// A Letter page with a red inch square in its top left corner.
std::string MarkedLetterFile(const fs::path& folder) {
  testing::FixturePage page = testing::LetterPage();
  // Page units are 1/96 inch, so at 96 dpi the square covers pixels 0 to 95 both ways.
  page.content = R"(<Path Fill="#FFFF0000" Data="M0,0 L96,0 96,96 0,96 Z"/>)";
  testing::XpsFixture fixture;
  // The marked page comes first and is the one rendered when no page is chosen. The plain second
  // page makes --all mean more than one page, which the refusals of a single output name depend
  // on.
  fixture.Document({page, testing::LetterPage()});
  const std::string path = (folder / "marked.xps").string();
  fixture.WriteTo(path);
  return path;
}

TEST(CliRender, PageSelectionsAndNames) {
  // An empty set of files means that the run must be refused.
  struct Case {
    std::vector<std::string> selection;
    std::string pattern;
    std::set<std::string> files;
  };
  // The input has 13 pages, so 1-3,7,10- picks 1, 2, 3, 7 and 10 to 13, eight files. %d is the
  // page number, %03d pads it to three digits, %f is the input's name without its extension, and
  // %% is a plain percent sign.
  const std::vector<Case> cases = {
      {{"--pages", "1-3,7,10-"}, "p%d.png",
       {"p1.png", "p2.png", "p3.png", "p7.png", "p10.png", "p11.png", "p12.png", "p13.png"}},
      {{"--pages", "12-"}, "page-%03d.png", {"page-012.png", "page-013.png"}},
      {{"--pages", "2,2"}, "%d.png", {}},  // the same page twice is refused below
      {{"--page", "5"}, "five.png", {"five.png"}},
      {{"--all"}, "%f-%02d.png",
       {"four-documents-13pages-01.png", "four-documents-13pages-02.png", "four-documents-13pages-03.png",
        "four-documents-13pages-04.png", "four-documents-13pages-05.png", "four-documents-13pages-06.png",
        "four-documents-13pages-07.png", "four-documents-13pages-08.png", "four-documents-13pages-09.png",
        "four-documents-13pages-10.png", "four-documents-13pages-11.png", "four-documents-13pages-12.png",
        "four-documents-13pages-13.png"}},
      {{"--pages", "4"}, "100%%-%d.png", {"100%-4.png"}},
  };
  const std::string input = Corpus("four-documents-13pages.xps");
  for (const Case& c : cases) {
    // A new folder for each case, as the listing below must hold this case's files and no others.
    testing::ScratchFolder scratch;
    std::vector<std::string> args = {"render", input, "-q", "-o", (scratch.path() / c.pattern).string()};
    args.insert(args.end(), c.selection.begin(), c.selection.end());
    const auto result = RunPexolt(args);
    // Page 2 asked for twice would give 2.png twice, the second over the first, so the command
    // must refuse instead of losing one.
    if (c.files.empty()) {
      EXPECT_EQ(result.status, 2) << c.pattern;
      EXPECT_NE(result.err.find("two pages would be written to"), std::string::npos) << result.err;
      continue;
    }
    EXPECT_EQ(result.status, 0) << c.pattern << ": " << result.err;
    // Compared as whole sets: a page too many fails the test as much as one that is missing.
    EXPECT_EQ(FilesIn(scratch.path()), c.files) << c.pattern;
  }
}

TEST(CliRender, SelectionsThatCannotBeMet) {
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string message;
  };
  // Well-formed selections beyond page 13 give 1, while those wrong for any document give 2. A
  // range is reported by the page it names, so 12-20 complains of page 20 and not of 14, the first
  // one missing.
  const std::vector<Case> cases = {
      {{"--pages", "14"}, 1, "page 14 does not exist: the document has 13 pages"},
      {{"--pages", "12-20"}, 1, "page 20 does not exist: the document has 13 pages"},
      {{"--page", "99"}, 1, "page 99 does not exist: the document has 13 pages"},
      {{"--pages", "20-"}, 1, "page 20 does not exist: the document has 13 pages"},
      {{"--page", "0"}, 2, "page numbers start at 1"},
      {{"--pages", "0-2"}, 2, "page numbers start at 1"},
      {{"--pages", "3-1"}, 2, "runs backwards"},
      {{"--pages", "1,,2"}, 2, "is not a list of pages"},
      {{"--pages", "x"}, 2, "is not a list of pages"},
      {{"--page", "1", "--all"}, 2, "exclude each other"},
      {{"--bogus"}, 2, "unknown option --bogus"},
  };
  const std::string input = Corpus("four-documents-13pages.xps");
  for (const Case& c : cases) {
    testing::ScratchFolder scratch;
    std::vector<std::string> args = {"render", input, "-o", (scratch.path() / "p%d.png").string()};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const auto result = RunPexolt(args);
    EXPECT_EQ(result.status, c.status) << ::testing::PrintToString(c.args) << ": " << result.err;
    EXPECT_NE(result.err.find(c.message), std::string::npos) << result.err;
    // For 12-20 this matters most: pages 12 and 13 exist, yet they must not be written, so the
    // whole selection has to be checked before the first page is.
    EXPECT_TRUE(FilesIn(scratch.path()).empty()) << ::testing::PrintToString(c.args);
  }
}

TEST(CliRender, FormatsByExtensionAndColour) {
  struct Case {
    std::string name;
    std::vector<std::string> extra;
    std::string magic;     // how the file starts
    std::string contains;  // and a mark of its layout, when given
  };
  // The PNM and PAM sizes are Letter at 96 dpi, 8.5 x 96 = 816 by 11 x 96 = 1056. The line break
  // in "TUPLTYPE RGB\n" keeps it from matching RGB_ALPHA. For .pnm the colour decides between P5
  // and P6, and a.out shows --format standing in for an extension that tells nothing.
  const std::vector<Case> cases = {
      {"a.png", {}, "\x89PNG", ""},
      {"a.PNG", {}, "\x89PNG", ""},
      {"a.jpg", {}, "\xFF\xD8\xFF", "JFIF"},
      {"a.jpeg", {"--quality", "40"}, "\xFF\xD8\xFF", "JFIF"},
      {"a.tif", {}, "II*", ""},
      {"a.tiff", {"--colour", "gray"}, "II*", ""},
      {"a.ppm", {}, "P6\n816 1056\n255\n", ""},
      {"a.pgm", {}, "P5\n816 1056\n255\n", ""},
      {"a.pnm", {"--colour", "gray"}, "P5\n816 1056\n255\n", ""},
      {"a.pam", {"--colour", "rgba"}, "P7\nWIDTH 816\nHEIGHT 1056\nDEPTH 4\n", "TUPLTYPE RGB_ALPHA"},
      {"a.pam", {}, "P7\n", "TUPLTYPE RGB\n"},
      {"a.pdf", {}, "%PDF-", "%%EOF"},
      {"a.svg", {}, "<?xml", "<svg"},
      {"a.out", {"--format", "png"}, "\x89PNG", ""},
  };
  testing::ScratchFolder scratch;
  const std::string input = MarkedLetterFile(scratch.path());
  for (const Case& c : cases) {
    const fs::path out = scratch.path() / c.name;
    std::vector<std::string> args = {"render", input, "-o", out.string()};
    args.insert(args.end(), c.extra.begin(), c.extra.end());
    const auto result = RunPexolt(args);
    // Fatal, because without a file the checks of its bytes below would say nothing useful.
    ASSERT_EQ(result.status, 0) << c.name << ": " << result.err;
    const std::string bytes = testing::ReadWholeFile(out.string());
    // A file shorter than the magic compares unequal instead of throwing, as the start position 0
    // is valid even in an empty string.
    EXPECT_EQ(bytes.compare(0, c.magic.size(), c.magic), 0) << c.name << " starts " << bytes.substr(0, 16);
    if (!c.contains.empty()) {
      EXPECT_NE(bytes.find(c.contains), std::string::npos) << c.name;
    }
    // Two cases write a.pam; without the removal the second could pass on the file left by the
    // first.
    fs::remove(out);
  }

  // The PNG colour models, from the header.
  for (const auto& [colour, type] : std::vector<std::pair<std::string, int>>{{"gray", 0}, {"rgb", 2}, {"rgba", 6}}) {
    // Standard output has no extension to tell the format by, so --format must be given along with
    // it.
    const auto result = RunPexolt({"render", input, "--colour", colour, "--format", "png", "-o", "-"});
    ASSERT_EQ(result.status, 0) << result.err;
    const auto header = testing::ReadPngHeader(result.out);
    ASSERT_TRUE(header) << colour;
    EXPECT_EQ(header->colourType, type) << colour;
  }
}

TEST(CliRender, ColourModelsKeepWhatThePageDraws) {
  // The red square at (10, 10); nothing drawn at (400, 500).
  struct Case {
    // depth is the number of samples in a pixel, and so also the length of red and empty.
    std::string colour;
    int depth;
    std::vector<int> red, empty;
  };
  // Where nothing is drawn, rgba stays fully transparent with its colour samples at 0, while rgb
  // and gray, which cannot say so, show white paper.
  const std::vector<Case> cases = {
      {"rgba", 4, {255, 0, 0, 255}, {0, 0, 0, 0}},
      {"rgb", 3, {255, 0, 0}, {255, 255, 255}},
      {"gray", 1, {54}, {255}},
  };
  testing::ScratchFolder scratch;
  const std::string input = MarkedLetterFile(scratch.path());
  for (const Case& c : cases) {
    const auto result = RunPexolt({"render", input, "--colour", c.colour, "--format", "pam", "-o", "-"});
    ASSERT_EQ(result.status, 0) << result.err;
    const size_t end = result.out.find("ENDHDR\n");
    ASSERT_NE(end, std::string::npos);
    EXPECT_NE(result.out.find("DEPTH " + std::to_string(c.depth) + "\n"), std::string::npos) << c.colour;
    // The header's last line, "ENDHDR\n", is 7 characters long, and the samples follow it
    // directly.
    const std::string pixels = result.out.substr(end + 7);
    // Fatal, because the lookups below index by this size without checking: at depth 4 it is 816 x
    // 1056 x 4 = 3446784 bytes.
    ASSERT_EQ(pixels.size(), size_t(816) * 1056 * size_t(c.depth)) << c.colour;
    auto at = [&](int x, int y) {
      std::vector<int> values;
      // Pixel (10, 10) at depth 3 begins at (10 x 816 + 10) x 3 = 24510. The cast to uint8_t is
      // needed where char is signed, as a sample of 255 would otherwise come out as -1.
      for (int k = 0; k < c.depth; ++k) values.push_back(uint8_t(pixels[(size_t(y) * 816 + size_t(x)) * size_t(c.depth) + size_t(k)]));
      return values;
    };
    EXPECT_EQ(at(10, 10), c.red) << c.colour;
    EXPECT_EQ(at(400, 500), c.empty) << c.colour;
  }
}

// A PAM from standard output: its size, depth and samples.
struct PamImage {
  int width = 0, height = 0, depth = 0;
  std::string samples;
};

// Reads the header lines in the one order WIDTH, HEIGHT, DEPTH. The result is empty if a number is
// missing, the header does not end, or the count of samples does not fit the size.
std::optional<PamImage> ReadPam(const std::string& bytes) {
  PamImage image;
  if (std::sscanf(bytes.c_str(), "P7\nWIDTH %d\nHEIGHT %d\nDEPTH %d\n", &image.width, &image.height, &image.depth) != 3) {
    return std::nullopt;
  }
  const size_t end = bytes.find("ENDHDR\n");
  if (end == std::string::npos) return std::nullopt;
  image.samples = bytes.substr(end + 7);
  // An exact match, so both missing and surplus bytes are refused, and callers may index any pixel
  // of the image without further checks.
  if (image.samples.size() != size_t(image.width) * size_t(image.height) * size_t(image.depth)) return std::nullopt;
  return image;
}

// --colour rgba is drawn by the engine module, rgb by the filter's load
// request: composited over white, the one must be the other, pixel for
// pixel and at the same size, whatever the sizing (a scale that differed
// by a hair would move edges and change the size).
TEST(CliRender, RgbaOverWhiteIsWhatTheFilterDelivers) {
  testing::ScratchFolder scratch;
  testing::FixturePage page = testing::LetterPage();
  // A4 in units of 1/96 inch: 210 mm / 25.4 x 96 = 793.7007874. The fraction is wanted, since both
  // ways of drawing have to round it to the same raster.
  page.width = "793.7007874";
  page.height = "1122.519685";
  // Three sources of partial alpha that overlap: a colour with its own alpha, an Opacity on the
  // element, and a gradient running from fully transparent to opaque, which spreads many alpha
  // values over the page.
  page.content = R"(<Path Fill="#80FF0000" Data="M10.3,10.7 L300,20 200,400 Z"/>)"
                 R"(<Path Opacity="0.3" Fill="#FF0000FF" Data="M100,100 L700,150 650,900 120,1000 Z"/>)"
                 R"(<Path Data="M0,500 L793.7,500 793.7,1122.5 0,1122.5 Z"><Path.Fill>)"
                 R"(<LinearGradientBrush MappingMode="Absolute" StartPoint="0,500" EndPoint="793,1122">)"
                 R"(<LinearGradientBrush.GradientStops><GradientStop Color="#00FFFF00" Offset="0"/>)"
                 R"(<GradientStop Color="#FF008000" Offset="1"/></LinearGradientBrush.GradientStops>)"
                 R"(</LinearGradientBrush></Path.Fill></Path>)";
  testing::XpsFixture fixture;
  fixture.Document({page});
  const std::string drawn = (scratch.path() / "translucent.xps").string();
  fixture.WriteTo(drawn);
  const std::string opacity = Corpus("resources-color-opacity-test.xps");

  struct Case {
    std::string input;
    std::vector<std::string> sizing;
  };
  // Whole and odd resolutions, one that differs across and down, and boxes given by width, height
  // or both, so that each way of working out the scale is compared. The corpus file adds a page
  // not drawn for this test.
  const std::vector<Case> cases = {
      {drawn, {"--dpi", "96"}},          {drawn, {"--dpi", "37"}},
      {drawn, {"--dpi", "150,97"}},      {drawn, {"--width", "333"}},
      {drawn, {"--height", "501"}},      {drawn, {"--width", "640", "--height", "480"}},
      {opacity, {"--dpi", "72"}},        {opacity, {"--width", "517"}},
  };
  for (const Case& c : cases) {
    std::string label = fs::path(c.input).filename().string();
    for (const std::string& word : c.sizing) label += " " + word;
    // Index 0 holds the rgba image and index 1 the rgb one, in the order of colours.
    std::optional<PamImage> images[2];
    const std::string colours[2] = {"rgba", "rgb"};
    for (int k = 0; k < 2; ++k) {
      std::vector<std::string> args = {"render", c.input, "--colour", colours[k], "--format", "pam", "-o", "-"};
      args.insert(args.end(), c.sizing.begin(), c.sizing.end());
      const auto result = RunPexolt(args);
      ASSERT_EQ(result.status, 0) << label << " " << colours[k] << ": " << result.err;
      images[k] = ReadPam(result.out);
      ASSERT_TRUE(images[k]) << label << " " << colours[k];
    }
    const PamImage& rgba = *images[0];
    const PamImage& rgb = *images[1];
    ASSERT_EQ(rgba.depth, 4) << label;
    ASSERT_EQ(rgb.depth, 3) << label;
    // The sizes must agree before the loop, which walks both images with one pixel index.
    ASSERT_EQ(rgba.width, rgb.width) << label;
    ASSERT_EQ(rgba.height, rgb.height) << label;
    size_t differing = 0, translucent = 0;
    for (size_t i = 0; i < size_t(rgb.width) * size_t(rgb.height); ++i) {
      // Alpha is the fourth sample of the pixel: pixel i starts at i x 4 here but at i x 3 in the
      // rgb image.
      const auto alpha = uint8_t(rgba.samples[i * 4 + 3]);
      if (alpha != 0 && alpha != 255) ++translucent;
      for (size_t k = 0; k < 3; ++k) {
        const auto over = imaging::OverWhite(uint8_t(rgba.samples[i * 4 + k]), alpha);
        // Counts samples, not pixels, with no tolerance: one step of difference in one channel is
        // enough to fail. Counting gives a single message per case instead of one for each sample.
        if (over != uint8_t(rgb.samples[i * 3 + k])) ++differing;
      }
    }
    EXPECT_EQ(differing, 0u) << label;
    // Keeps the comparison from passing for nothing: if all pixels were fully opaque or fully
    // clear, no blending would have been tested.
    EXPECT_GT(translucent, 0u) << label << ": the page should mix alpha";
  }
}

// Page sizes in fractions of a pixel: the rendered page can come out a pixel
// narrower or lower than the raster, or larger. What the page covers is
// drawn; what it leaves out is transparent (R G B A) or comes as the filter
// delivers it, never stray bytes of the CLI's own memory.
TEST(CliRender, PagesOfFractionalSizeLeaveNothingUnset) {
  struct Case {
    std::string width, height, dpi;
  };
  // At 97 dpi a page of 100.5 x 60.3 units is 100.5 x 97 / 96 = 101.5 by 60.9 pixels, so the last
  // column and row are covered in part. The last case comes out whole, 816 x 150 / 96 = 1275 by
  // 1650.
  const std::vector<Case> cases = {
      {"793.7007874", "1122.519685", "300"}, {"793.7007874", "1122.519685", "37"},
      {"784", "1024", "97"}, {"100.5", "60.3", "97"}, {"100.5", "60.3", "250"}, {"816", "1056", "150"},
  };
  testing::ScratchFolder scratch;
  for (const Case& c : cases) {
    testing::FixturePage page = testing::LetterPage();
    page.width = c.width;
    page.height = c.height;
    // The square reaches past the largest page here, so whatever the page covers must be pure red,
    // and any other colour inside it comes from somewhere else.
    page.content = R"(<Path Fill="#FFFF0000" Data="M0,0 L2000,0 2000,2000 0,2000 Z"/>)";
    testing::XpsFixture fixture;
    fixture.Document({page});
    // Two cases share 97 dpi and so this name; the later one overwrites a file that is no longer
    // needed.
    const std::string input = (scratch.path() / ("page-" + c.dpi + ".xps")).string();
    fixture.WriteTo(input);
    const std::string label = c.width + " x " + c.height + " at " + c.dpi;
    for (const std::string colour : {"rgba", "rgb"}) {
      const auto result = RunPexolt({"render", input, "--dpi", c.dpi, "--colour", colour, "--format", "pam", "-o", "-"});
      ASSERT_EQ(result.status, 0) << label << ": " << result.err;
      // The size is taken from the output, not worked out here: how a fraction is rounded is not
      // what this test decides.
      int width = 0, height = 0;
      ASSERT_EQ(std::sscanf(result.out.c_str(), "P7\nWIDTH %d\nHEIGHT %d\n", &width, &height), 2) << label;
      const size_t end = result.out.find("ENDHDR\n");
      ASSERT_NE(end, std::string::npos);
      const size_t depth = colour == "rgba" ? 4 : 3;
      const std::string pixels = result.out.substr(end + 7);
      ASSERT_EQ(pixels.size(), size_t(width) * size_t(height) * depth) << label;
      // The lengths are given because the bytes include zeros; without them the strings would end
      // after the first byte.
      const std::string red = colour == "rgba" ? std::string("\xFF\0\0\xFF", 4) : std::string("\xFF\0\0", 3);
      const std::string clear(4, '\0');
      // Inside, every pixel is the page's. On the last column and row a
      // pixel may lie outside the rendered page: transparent with R G B A,
      // as the filter hands it over with R G B.
      size_t stray = 0;
      for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
          const std::string pixel = pixels.substr((size_t(y) * size_t(width) + size_t(x)) * depth, depth);
          const bool edge = x == width - 1 || y == height - 1;
          // With rgba an edge pixel must be wholly red or wholly clear, so one blended halfway
          // counts as stray. With rgb the last column and row are let through whatever they hold.
          if (pixel == red || (edge && (colour == "rgb" || pixel == clear))) continue;
          ++stray;
        }
      }
      EXPECT_EQ(stray, 0u) << label << " " << colour;
    }
  }
}

TEST(CliRender, RefusedFormatsAndValues) {
  // Each entry pairs the arguments after the input with a part of the expected message. Some
  // values are wrong in themselves, such as --rotate 45; others clash with another argument, such
  // as rgba with .jpg or --dpi with --width.
  const std::vector<std::pair<std::vector<std::string>, std::string>> cases = {
      {{"-o", "a.bmp"}, "cannot tell the format"},
      {{"-o", "a"}, "cannot tell the format"},
      {{"-o", "a.png", "--format", "gif"}, "--format is png, jpeg"},
      {{"-o", "a.jpg", "--colour", "rgba"}, "has no alpha channel"},
      {{"-o", "a.ppm", "--colour", "rgba"}, "has no alpha channel"},
      {{"-o", "a.png", "--colour", "cmyk"}, "--colour is gray, rgb or rgba"},
      {{"-o", "a.jpg", "--quality", "1000"}, "--quality runs from 1 to 100"},
      {{"-o", "a.jpg", "--quality", "0"}, "--quality runs from 1 to 100"},
      {{"-o", "a.png", "--quality", "50"}, "--quality applies to JPEG output only"},
      {{"-o", "a.png", "--rotate", "45"}, "--rotate is 90, 180 or 270"},
      {{"-o", "a.png", "--dpi", "96", "--width", "100"}, "exclude each other"},
      {{"-o", "a.png", "--width", "0"}, "--width runs from 1"},
      {{"-o", "a.png", "--dpi", "100000"}, "--dpi runs up to 10000"},
      {{"-o", "a.png", "-j", "0"}, "-j runs from 1"},
      {{"-o", "a%s.png"}, "holds a % that is not"},
      {{"-o", "a.png", "--all"}, "OUT must hold %d"},
      {{"-o", "a.pdf", "--colour", "gray"}, "--colour applies to raster output"},
      {{"-o", "a.svg", "--dpi", "300"}, "--dpi applies to raster output"},
      {{}, "-o OUT is required"},
  };
  testing::ScratchFolder scratch;
  const std::string input = MarkedLetterFile(scratch.path());
  for (const auto& [extra, message] : cases) {
    std::vector<std::string> args = {"render", input};
    args.insert(args.end(), extra.begin(), extra.end());
    // The output names are relative, so the command runs in the scratch folder, where a file
    // written by mistake shows up in the listing at the end.
    const auto result = RunPexolt(args, scratch.path().string());
    EXPECT_EQ(result.status, 2) << ::testing::PrintToString(extra);
    EXPECT_NE(result.err.find(message), std::string::npos) << ::testing::PrintToString(extra) << ": " << result.err;
  }
  // Listed once after all cases: with the input alone left, no refused run has created an output,
  // not even an empty one.
  EXPECT_EQ(FilesIn(scratch.path()), std::set<std::string>{"marked.xps"});
}

TEST(CliRender, StandardOutputHoldsTheSameBytesAsAFile) {
  testing::ScratchFolder scratch;
  const std::string input = MarkedLetterFile(scratch.path());
  // The format names serve as file extensions too, so the second run has its format told by the
  // name and the first by --format.
  for (const std::string format : {"png", "jpeg", "tiff", "ppm"}) {
    const auto piped = RunPexolt({"render", input, "--format", format, "-o", "-"});
    ASSERT_EQ(piped.status, 0) << piped.err;
    const std::string file = (scratch.path() / ("page." + format)).string();
    ASSERT_EQ(RunPexolt({"render", input, "-o", file}).status, 0);
    // Two separate runs are compared byte for byte, so this also needs the writers to give the
    // same output each time, with nothing in it that changes from run to run.
    EXPECT_EQ(piped.out, testing::ReadWholeFile(file)) << format;
  }
  EXPECT_FALSE(fs::exists(scratch.path() / "-"));
  // The input has two pages, and two images run together in one stream could not be told apart, so
  // --all must be refused here.
  const auto many = RunPexolt({"render", input, "--all", "--format", "png", "-o", "-"});
  EXPECT_EQ(many.status, 2);
  EXPECT_NE(many.err.find("writes one page to standard output"), std::string::npos) << many.err;
}

// The PNG writer reads the raster's R G B in place: a red mark stays red,
// pixel for pixel the PPM of the same page.
TEST(CliRender, PngHoldsThePixelsOfThePpm) {
  testing::ScratchFolder scratch;
  const std::string input = MarkedLetterFile(scratch.path());
  // Gray is compared as RGB as well: ReadPnm repeats a single channel three times, and libpng is
  // asked for RGB below.
  for (const std::string colour : {"rgb", "gray"}) {
    const auto png = RunPexolt({"render", input, "--colour", colour, "--format", "png", "-o", "-"});
    const auto ppm = RunPexolt({"render", input, "--colour", colour, "--format", "ppm", "-o", "-"});
    ASSERT_EQ(png.status, 0) << png.err;
    ASSERT_EQ(ppm.status, 0) << ppm.err;
    const std::optional<testing::RgbImage> expected = testing::ReadPnm(ppm.out);
    ASSERT_TRUE(expected.has_value());
    // libpng wants the structure zeroed and its version set before reading begins.
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    ASSERT_NE(png_image_begin_read_from_memory(&image, png.out.data(), png.out.size()), 0) << colour;
    // Set between the two calls: beginning the read fills in the file's own format, and both
    // PNG_IMAGE_SIZE and the final read go by the value found here.
    image.format = PNG_FORMAT_RGB;
    std::vector<uint8_t> decoded(PNG_IMAGE_SIZE(image));
    // A row stride of 0 means rows packed without gaps, the layout ReadPnm produces, so the two
    // buffers can be compared directly.
    ASSERT_NE(png_image_finish_read(&image, nullptr, decoded.data(), 0, nullptr), 0) << colour;
    ASSERT_EQ(int(image.width), expected->width);
    ASSERT_EQ(int(image.height), expected->height);
    EXPECT_TRUE(decoded == expected->rgb) << colour;
    // The comparison alone would also hold if both writers swapped red and blue, so the corner is
    // checked against the colour it was drawn in.
    if (colour == "rgb") {
      EXPECT_EQ(decoded[0], 255);  // the mark's red, in the corner
      EXPECT_EQ(decoded[2], 0);
    }
  }
}

TEST(CliRender, FitAndRotation) {
  // The size is the box the page must fit, keeping its proportions. A width of 200 gives 200 x 11
  // / 8.5 = 258.8, so 259. With 200 for both, the height is the tighter limit and the width
  // becomes 200 x 8.5 / 11 = 154.5, so 155. A box may enlarge the page too: 850 x 10000 gives 850
  // x 1100. Turned by 90 degrees, a height of 100 gives 100 x 11 / 8.5 = 129.4, so 129.
  struct Case {
    std::vector<std::string> args;
    int width, height;
  };
  // Letter, 8.5 x 11 inches.
  const std::vector<Case> cases = {
      {{}, 816, 1056},
      {{"--dpi", "48"}, 408, 528},
      {{"--width", "200"}, 200, 259},
      {{"--height", "100"}, 77, 100},
      {{"--width", "200", "--height", "200"}, 155, 200},
      {{"--width", "850", "--height", "10000"}, 850, 1100},
      {{"--rotate", "90"}, 1056, 816},
      {{"--rotate", "180"}, 816, 1056},
      {{"--rotate", "270", "--width", "200"}, 200, 155},  // the turned page fits the box
      {{"--rotate", "90", "--height", "100"}, 129, 100},
  };
  testing::ScratchFolder scratch;
  const std::string input = MarkedLetterFile(scratch.path());
  for (const Case& c : cases) {
    std::vector<std::string> args = {"render", input, "--format", "png", "-o", "-"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const auto result = RunPexolt(args);
    ASSERT_EQ(result.status, 0) << result.err;
    const auto header = testing::ReadPngHeader(result.out);
    ASSERT_TRUE(header);
    EXPECT_EQ(header->width, uint32_t(c.width)) << ::testing::PrintToString(c.args);
    EXPECT_EQ(header->height, uint32_t(c.height)) << ::testing::PrintToString(c.args);
  }

  // Where the red square of the top left corner goes: a point 10 pixels
  // in from the corner it turns to, and the opposite corner stays white.
  struct Turn {
    // right and bottom name the corner the square ends up in; both false is the top left.
    std::string degrees;
    bool right, bottom;
  };
  // The turn is clockwise: 90 degrees takes the top left corner to the top right, 180 to the
  // bottom right and 270 to the bottom left. A turn the wrong way would swap the results of 90 and
  // 270, which the sizes above cannot show.
  for (const Turn& t : {Turn{"0", false, false}, Turn{"90", true, false}, Turn{"180", true, true},
                        Turn{"270", false, true}}) {
    const auto result = RunPexolt({"render", input, "--rotate", t.degrees, "--format", "ppm", "-o", "-"});
    ASSERT_EQ(result.status, 0) << result.err;
    const auto image = testing::ReadPnm(result.out);
    ASSERT_TRUE(image);
    // Ten pixels in lies well within the 96 of the square, clear of any blending at its edges.
    // Turned by 90 degrees the image is 1056 wide, so x is 1046.
    const int x = t.right ? image->width - 10 : 10, y = t.bottom ? image->height - 10 : 10;
    const uint8_t* red = image->At(x, y);
    EXPECT_EQ(red[0], 255) << t.degrees;
    EXPECT_EQ(red[1], 0) << t.degrees;
    // The same point mirrored through the centre of the image. Green is enough to tell the two
    // colours apart, being 0 in the red and 255 in the white.
    const uint8_t* white = image->At(image->width - 1 - x, image->height - 1 - y);
    EXPECT_EQ(white[1], 255) << t.degrees;
  }
}

TEST(CliRender, GoesOnPastAFailingPage) {
  // The broken page is read (its size is known), but cannot be drawn: it
  // must understand a namespace nothing here understands. In the second file
  // it is page 1, which the page count must not depend on.
  const std::string broken =
      "<FixedPage xmlns=\"http://schemas.microsoft.com/xps/2005/06\" "
      "xmlns:mc=\"http://schemas.openxmlformats.org/markup-compatibility/2006\" xmlns:u=\"urn:unknown\" "
      "mc:MustUnderstand=\"u\" Width=\"816\" Height=\"1056\"><Path Fill=\"#FF000000\" Data=\"M0,0 L9,9 0,9Z\"/>"
      "</FixedPage>";
  // written lists the pages that must come out in spite of the failure, and failed is the page as
  // the error message names it.
  struct Case {
    std::vector<testing::FixturePage> pages;
    std::set<std::string> written;
    std::string failed;
  };
  const std::vector<Case> cases = {
      {{testing::LetterPage(), testing::RawPage(broken), testing::LetterPage()}, {"p1.png", "p3.png"}, "page 2"},
      {{testing::RawPage(broken), testing::LetterPage(), testing::LetterPage()}, {"p2.png", "p3.png"}, "page 1"},
  };
  for (const Case& c : cases) {
    testing::ScratchFolder scratch;
    testing::XpsFixture fixture;
    fixture.Document(c.pages);
    const std::string input = (scratch.path() / "doc.xps").string();
    fixture.WriteTo(input);
    // A folder of its own for the output, so that doc.xps does not appear in the listing.
    fs::create_directory(scratch.path() / "out");
    // One job takes the pages in turn and three share them out; the failure must cost the same
    // single page either way.
    for (const std::string jobs : {"1", "3"}) {
      const auto result =
          RunPexolt({"render", input, "--all", "-j", jobs, "-o", (scratch.path() / "out" / "p%d.png").string()});
      // The status tells of the failure although two of the three pages were written.
      EXPECT_EQ(result.status, 1) << result.err;
      EXPECT_EQ(FilesIn(scratch.path() / "out"), c.written) << c.failed << ": " << result.err;
      EXPECT_NE(result.err.find("doc.xps: " + c.failed + ": "), std::string::npos) << result.err;
      EXPECT_NE(result.err.find("[result code -9]"), std::string::npos) << result.err;
      // Emptied between the runs, or the second could pass on the pages left by the first. It also
      // leaves the folder ready for the PDF below.
      fs::remove_all(scratch.path() / "out");
      fs::create_directory(scratch.path() / "out");
    }
    // A PDF holds the pages that could be drawn.
    const std::string pdf = (scratch.path() / "out" / "doc.pdf").string();
    const auto vector = RunPexolt({"render", input, "--all", "-o", pdf});
    EXPECT_EQ(vector.status, 1);
    EXPECT_NE(vector.err.find("doc.xps: " + c.failed + ": "), std::string::npos) << vector.err;
    // Counted by mutool, a reader independent of pexolt, which must be installed for this test.
    // The line break after the 2 keeps counts such as 20 from matching.
    const auto info = testing::RunProgram("mutool", {"info", pdf});
    EXPECT_NE(info.out.find("Pages: 2\n"), std::string::npos) << info.out << info.err;
  }
}

TEST(CliRender, ManyFilesWithJobsWriteWhatOneJobWrites) {
  testing::ScratchFolder scratch;
  const std::vector<std::string> inputs = {Corpus("health-form-3pages.xps"), Corpus("office-utf16-3pages.xps"),
                                           Corpus("one-line-glyphs.xps")};
  // outputs[0] is what one job wrote and outputs[1] what six wrote, each mapping a file name to
  // its bytes.
  std::map<std::string, std::string> outputs[2];
  int run = 0;
  for (const std::string jobs : {"1", "6"}) {
    const fs::path folder = scratch.path() / ("j" + jobs);
    fs::create_directory(folder);
    // %f keeps the inputs apart and %d the pages of each. The inputs come last here, behind the
    // options, while other tests put theirs first.
    std::vector<std::string> args = {"render", "--all", "-j", jobs, "-o", (folder / "%f-%d.png").string()};
    args.insert(args.end(), inputs.begin(), inputs.end());
    const auto result = RunPexolt(args);
    ASSERT_EQ(result.status, 0) << result.err;
    EXPECT_TRUE(result.err.empty()) << result.err;  // no progress line off a terminal
    for (const std::string& name : FilesIn(folder)) {
      outputs[run][name] = testing::ReadWholeFile((folder / name).string());
    }
    ++run;
  }
  // 3 + 3 + 1 pages of the three inputs. Checked by itself, as two runs that both wrote too little
  // would still equal each other.
  EXPECT_EQ(outputs[0].size(), 7u);
  // Compares names and contents together, so a page written under another's name, or changed by
  // work running beside it, fails here.
  EXPECT_EQ(outputs[0], outputs[1]);

  // An input that cannot be read is said, and the others are written.
  const fs::path mixed = scratch.path() / "mixed";
  fs::create_directory(mixed);
  // The missing file stands between two good ones, so the listing shows that the inputs on both
  // sides of it are still rendered.
  const auto oneMissing = RunPexolt({"render", "--all", "-j", "4", "-o", (mixed / "%f-%d.png").string(), inputs[2],
                                     (scratch.path() / "missing.xps").string(), inputs[1]});
  EXPECT_EQ(oneMissing.status, 1);
  EXPECT_NE(oneMissing.err.find("missing.xps: no such file"), std::string::npos) << oneMissing.err;
  // One page from the first input and three from the last: a missing input takes none of its
  // neighbours' pages with it.
  EXPECT_EQ(FilesIn(mixed), (std::set<std::string>{"one-line-glyphs-1.png", "office-utf16-3pages-1.png",
                                                   "office-utf16-3pages-2.png", "office-utf16-3pages-3.png"}));

  // Without %f both inputs would write p1.png, so the pattern is refused before anything is
  // rendered.
  const auto unnamed = RunPexolt({"render", inputs[0], inputs[1], "--all", "-o", "p%d.png"});
  EXPECT_EQ(unnamed.status, 2);
  EXPECT_NE(unnamed.err.find("OUT must hold %f"), std::string::npos) << unnamed.err;
}

TEST(CliRender, NeverWritesOntoItsInput) {
  testing::ScratchFolder scratch;
  const std::string input = MarkedLetterFile(scratch.path());
  const std::string before = testing::ReadWholeFile(input);
  // --format is needed to get this far, since the .xps extension would be refused first for
  // telling no image format.
  const auto result = RunPexolt({"render", input, "--format", "png", "-o", input});
  EXPECT_EQ(result.status, 2);
  EXPECT_NE(result.err.find("is the input"), std::string::npos) << result.err;
  // Compared in full, as a file opened for writing and then given up would already have lost its
  // contents.
  EXPECT_EQ(testing::ReadWholeFile(input), before);
}

}  // namespace
}  // namespace pexolt
