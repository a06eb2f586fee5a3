// SPDX-License-Identifier: Apache-2.0
// Text and vector output against an outside reader: the text of corpus
// pages against the words MuPDF reads from their Glyphs, the text MuPDF
// extracts from our PDF, and our PDF pages drawn back by MuPDF against our
// own raster pages.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>

#include "tests/support/Corpus.h"
#include "tests/support/ScratchFolder.h"
#include "tests/support/XpsFixture.h"
#include "tests/tools/CliFiles.h"
#include "tests/tools/CliRunner.h"

namespace pexolt {
namespace {

namespace fs = std::filesystem;
using testing::RunPexolt;

// A missing file is reported with EXPECT because ASSERT returns void and cannot be used in a
// function with a result. The path is returned even so, and the caller's check of the exit status
// then stops its test.
std::string Corpus(const std::string& name) {
  const fs::path path = testing::CorpusDir() / name;
  EXPECT_TRUE(fs::exists(path)) << path << " is missing: the corpus lives in ../shared/corpus";
  return path.string();
}

// MuPDF's text of one page of an XPS or PDF file.
std::string MutoolText(const std::string& file, int page) {
  // The output name "-" sends the text to standard output, where RunProgram captures it. The shell
  // looks mutool up in PATH; when it is not installed the status is 127, which this check reports.
  const auto result = testing::RunProgram("mutool", {"draw", "-q", "-F", "txt", "-o", "-", file, std::to_string(page)});
  EXPECT_EQ(result.status, 0) << "mutool (mupdf-tools) is needed: " << result.err;
  return result.out;
}

// One page to compare, with page counted from 1 as both programs do on their command lines.
struct CorpusPage {
  std::string file;
  int page;
};

// Shared by the test of the text command and the test of the text in our PDF, so a page added here
// has to pass both.
const std::vector<CorpusPage> kTextPages = {
    {"health-form-3pages.xps", 1},      {"health-form-3pages.xps", 3},
    {"office-utf16-3pages.xps", 1},     {"one-line-glyphs.xps", 1},
    {"glyphs-obfuscated-fonts.xps", 1}, {"four-documents-13pages.xps", 3},
    {"resources-color-opacity-test.xps", 1},
};

// The characters of a text but its white space, sorted: readers agree on
// what a page says, not on where they break words or in which order they
// take runs that share a line.
std::string Letters(const std::string& text) {
  std::string letters;
  for (char c : text) {
    // The cast matters: the bytes of UTF-8 text beyond ASCII can be negative as char, and isspace
    // is undefined for those. Form feeds count as white space, so page separators drop out too.
    if (!std::isspace(static_cast<unsigned char>(c))) letters += c;
  }
  // Sorting works on bytes, not on whole characters: "b a" and "ab" both become "ab", and a
  // multi-byte character is scattered alike on both sides.
  std::sort(letters.begin(), letters.end());
  return letters;
}

TEST(CliText, CorpusPagesGiveTheWordsTheirGlyphsCarry) {
  for (const CorpusPage& c : kTextPages) {
    const std::string file = Corpus(c.file);
    const auto ours = RunPexolt({"text", file, "--page", std::to_string(c.page)});
    ASSERT_EQ(ours.status, 0) << c.file << ": " << ours.err;
    // Without this, two empty texts would compare equal and the page would pass with nothing read.
    EXPECT_GT(testing::Words(ours.out).size(), 0u) << c.file;
    EXPECT_EQ(Letters(ours.out), Letters(MutoolText(file, c.page))) << c.file << " page " << c.page;
  }
}

TEST(CliText, PagesRangesAndLines) {
  // Two runs on one baseline, a gap between them, then a run lower down, and
  // an escaped brace; a right-to-left run keeps its logical order.
  const std::string font = "/Resources/font.ttf";
  // The text and the extra attributes go into the markup as they are, so a caller has to escape
  // characters that XML reserves.
  auto glyphs = [](const std::string& x, const std::string& y, const std::string& text, const std::string& extra = "") {
    return "<Glyphs FontUri=\"/Resources/font.ttf\" FontRenderingEmSize=\"20\" OriginX=\"" + x + "\" OriginY=\"" + y +
           "\" UnicodeString=\"" + text + "\" Fill=\"#FF000000\" " + extra + "/>";
  };
  testing::FixturePage first = testing::LetterPage();
  // The first two runs share the baseline at 50 and must join into one line with a space for the
  // gap. The leading {} is the escape that lets a string begin with a brace, and is not part of
  // the text.
  first.content = glyphs("10", "50", "Hello") + glyphs("200", "50", "world") + glyphs("10", "100", "{}{braces}") +
                  glyphs("300", "150", "\xD7\xA9\xD7\x9C\xD7\x95\xD7\x9D", "BidiLevel=\"1\"");
  testing::FixturePage second = testing::LetterPage();
  second.content = glyphs("10", "50", "Second");
  testing::XpsFixture fixture;
  // The third page has no runs, which gives the cases below a page without text.
  fixture.Document({first, second, testing::LetterPage()});
  // The part is added without the leading slash that FontUri carries. The font itself comes from
  // the system, so DejaVu Sans has to be installed at this path.
  fixture.Extra(font.substr(1), testing::ReadWholeFile("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"));
  testing::ScratchFolder scratch;
  const std::string file = (scratch.path() / "text.xps").string();
  fixture.WriteTo(file);

  // A form feed stands between pages, not after the last: three pages give two of them. With "2-",
  // page 2 is followed by a separator and then by the empty page 3, hence the form feed at the
  // end.
  const std::vector<std::pair<std::vector<std::string>, std::string>> cases = {
      {{"--page", "1"}, "Hello world\n{braces}\n\xD7\xA9\xD7\x9C\xD7\x95\xD7\x9D\n"},
      {{"--page", "2"}, "Second\n"},
      {{"--page", "3"}, ""},
      {{"--pages", "2-"}, "Second\n\f"},
      {{}, "Hello world\n{braces}\n\xD7\xA9\xD7\x9C\xD7\x95\xD7\x9D\n\fSecond\n\f"},
  };
  for (const auto& [selection, expected] : cases) {
    std::vector<std::string> args = {"text", file};
    args.insert(args.end(), selection.begin(), selection.end());
    const auto result = RunPexolt(args);
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.out, expected) << ::testing::PrintToString(selection);
  }
  // A range that runs past the last page is an error and is not cut down to the pages there are.
  // The syntax is right, so the status is 1 rather than 2.
  const auto beyond = RunPexolt({"text", file, "--pages", "2-4"});
  EXPECT_EQ(beyond.status, 1);
  EXPECT_NE(beyond.err.find("page 4 does not exist: the document has 3 pages"), std::string::npos) << beyond.err;

  // The same words come back out of the PDF.
  const std::string pdf = (scratch.path() / "text.pdf").string();
  // The PDF holds the whole document, so its page 1 is still the document's page 1.
  const auto rendered = RunPexolt({"render", file, "--all", "-o", pdf});
  ASSERT_EQ(rendered.status, 0) << rendered.err;
  EXPECT_EQ(testing::Words(MutoolText(pdf, 1)), testing::Words(RunPexolt({"text", file, "--page", "1"}).out));
}

TEST(CliText, PdfTextIsSearchable) {
  for (const CorpusPage& c : kTextPages) {
    testing::ScratchFolder scratch;
    const std::string file = Corpus(c.file);
    // The PDF holds just the chosen page, so it is read back as page 1 below, even where c.page is
    // 3.
    const std::string pdf = (scratch.path() / "out.pdf").string();
    const auto rendered = RunPexolt({"render", file, "--page", std::to_string(c.page), "-o", pdf});
    ASSERT_EQ(rendered.status, 0) << rendered.err;
    const auto text = RunPexolt({"text", file, "--page", std::to_string(c.page)});
    // The exit status of the text command is not checked by itself; a run that fails without
    // output is caught here.
    EXPECT_GT(testing::Words(text.out).size(), 0u) << c.file;
    EXPECT_EQ(Letters(MutoolText(pdf, 1)), Letters(text.out)) << c.file << " page " << c.page;
  }
}

TEST(CliText, PdfPagesDrawnBackMatchOurRaster) {
  const std::vector<std::string> files = {"canvas-paths.xps",      "four-documents-13pages.xps",
                                          "ghostscript-paths-8pages.xps", "glyphs-obfuscated-fonts.xps",
                                          "health-form-3pages.xps", "office-utf16-3pages.xps",
                                          "one-line-glyphs.xps",   "resources-color-opacity-test.xps"};
  for (const std::string& name : files) {
    // A fresh folder for each file keeps the page loop below honest: in a shared one, a one-page
    // file drawn after the 13-page one would still find ours-2.ppm.
    testing::ScratchFolder scratch;
    const std::string file = Corpus(name);
    const std::string pdf = (scratch.path() / "all.pdf").string();
    const auto rendered = RunPexolt({"render", file, "--all", "-o", pdf});
    ASSERT_EQ(rendered.status, 0) << name << ": " << rendered.err;
    // The %d becomes the page number, counted from 1, and the loop below relies on that to find
    // the pages and to stop at the first number without a file.
    const auto ours = RunPexolt({"render", file, "--all", "-o", (scratch.path() / "ours-%d.ppm").string()});
    ASSERT_EQ(ours.status, 0) << ours.err;
    for (int page = 1; fs::exists(scratch.path() / ("ours-" + std::to_string(page) + ".ppm")); ++page) {
      const std::string back = (scratch.path() / "back.ppm").string();
      // 96 dpi matches our render above, which runs at its default resolution; another value would
      // give images of a different size.
      const auto drawn = testing::RunProgram("mutool", {"draw", "-q", "-r", "96", "-o", back, pdf, std::to_string(page)});
      ASSERT_EQ(drawn.status, 0) << drawn.err;
      const auto a = testing::ReadPnm(testing::ReadWholeFile((scratch.path() / ("ours-" + std::to_string(page) + ".ppm")).string()));
      const auto b = testing::ReadPnm(testing::ReadWholeFile(back));
      // Both images are dereferenced below, so a file that cannot be parsed has to end the test
      // here.
      ASSERT_TRUE(a && b) << name << " page " << page;
      // One pixel of difference is allowed, since two renderers may round a fractional page size
      // differently.
      EXPECT_LE(std::abs(a->width - b->width), 1) << name << " page " << page;
      EXPECT_LE(std::abs(a->height - b->height), 1) << name << " page " << page;
      // At most half a percent of the blocks may differ; edges smoothed by two renderers are not
      // equal to the last bit.
      EXPECT_LE(testing::DifferingBlockShare(*a, *b), 0.005) << name << " page " << page;
    }
  }
}

TEST(CliText, InfoListsEveryPageAndItsParts) {
  const std::string file = Corpus("health-form-3pages.xps");
  // Without --page, info describes the whole file and lists its documents, unlike the flat object
  // it prints for a single page.
  const auto json = RunPexolt({"info", file, "--json", "--fonts", "--images"});
  ASSERT_EQ(json.status, 0) << json.err;
  // Searching backwards from position 0 can match just at the start, so this tests a prefix. The
  // path is put in unescaped, which holds while it has no quotes or backslashes.
  EXPECT_EQ(json.out.rfind("{\"file\": \"" + file + "\", \"pages\": 3, \"documents\": [", 0), 0u) << json.out;
  for (const std::string page : {"{\"page\": 1, ", "{\"page\": 2, ", "{\"page\": 3, "}) {
    EXPECT_NE(json.out.find(page), std::string::npos) << page;
  }
  EXPECT_NE(json.out.find("\"fonts\": [\"/Resources/"), std::string::npos);
  EXPECT_NE(json.out.find(".ODTTF\""), std::string::npos);
  EXPECT_NE(json.out.find("\"images\": [\"/Resources/"), std::string::npos);
  const auto text = RunPexolt({"info", Corpus("four-documents-13pages.xps"), "--dpi", "192"});
  ASSERT_EQ(text.status, 0);
  EXPECT_NE(text.out.find("documents:  4"), std::string::npos) << text.out;
  EXPECT_NE(text.out.find("page 13: "), std::string::npos) << text.out;
  // One --dpi value serves both axes: 396/96 is 4.125 in and 1122/96 is 11.6875 in, and 192 dpi
  // doubles 396 x 1122 to 792 x 2244.
  EXPECT_NE(text.out.find("page 1: 4.125 x 11.6875 in (396 x 1122 in 1/96 inch), 792 x 2244 at 192 x 192 dpi"),
            std::string::npos)
      << text.out;
}

// A file whose pages were all deleted stays a file that info describes: its
// document is listed as holding no pages, not as a backwards range.
TEST(CliText, InfoListsADocumentWithoutPages) {
  testing::XpsFixture fixture;
  // The first document has a single page, so deleting page 1 empties it, while the second keeps
  // its two.
  fixture.Document({testing::LetterPage()});
  fixture.Document({testing::LetterPage(), testing::LetterPage()});
  testing::ScratchFolder scratch;
  const std::string file = (scratch.path() / "emptied.xps").string();
  fixture.WriteTo(file);
  // No output name is given, and the info call below reads the same file, so the deletion has to
  // change it in place.
  ASSERT_EQ(RunPexolt({"delete", file, "--page", "1"}).status, 0);

  const auto text = RunPexolt({"info", file});
  ASSERT_EQ(text.status, 0) << text.err;
  EXPECT_NE(text.out.find("  pages:      2\n"), std::string::npos) << text.out;
  EXPECT_NE(text.out.find("FixedDocument.fdoc: no pages\n"), std::string::npos) << text.out;
  // The remaining pages are renumbered: what were pages 2 and 3 are now 1 and 2.
  EXPECT_NE(text.out.find("FixedDocument.fdoc: pages 1-2\n"), std::string::npos) << text.out;
  // A range worked out as first to first + count - 1 would give 1-0 for the document with no
  // pages.
  EXPECT_EQ(text.out.find("pages 1-0"), std::string::npos) << text.out;
}

}  // namespace
}  // namespace pexolt
