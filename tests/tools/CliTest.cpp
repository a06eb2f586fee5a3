// SPDX-License-Identifier: Apache-2.0
// The command-line host as users meet it: help, errors, exit statuses, and
// `pexolt info` on the real-world corpus against an outside reader's figures.
#include <gtest/gtest.h>

#include <map>
#include <regex>

#include "tests/support/Corpus.h"
#include "tests/support/ScratchFolder.h"
#include "tests/support/XpsFixture.h"
#include "tests/tools/CliRunner.h"

namespace pexolt {
namespace {

using testing::RunPexolt;

// Both options are asked for on purpose, so they must exit with 0 and print to standard output:
// help.out would lack the usage line if it went to standard error.
TEST(Cli, HelpAndVersion) {
  const auto help = RunPexolt({"--help"});
  EXPECT_EQ(help.status, 0);
  EXPECT_NE(help.out.find("usage: pexolt"), std::string::npos);
  EXPECT_NE(help.out.find("info FILE"), std::string::npos);
  const auto version = RunPexolt({"--version"});
  EXPECT_EQ(version.status, 0);
  // The pattern is anchored at the start but not at the end, so text after the three numbers is
  // accepted.
  EXPECT_TRUE(std::regex_search(version.out, std::regex("^pexolt [0-9]+\\.[0-9]+\\.[0-9]+")));
}

// Status 2 is kept for a command line that cannot be understood; a missing file gives 1. Since
// a.xps need not exist here, 2 also shows that the arguments were refused before the file was
// looked for.
TEST(Cli, UsageErrorsExitWithTwo) {
  const std::vector<std::vector<std::string>> cases = {
      {},
      {"frobnicate"},
      {"--bogus"},
      {"info"},
      {"info", "a.xps", "b.xps"},
      {"info", "a.xps", "--page", "two"},
      {"info", "a.xps", "--dpi", "0"},
      {"info", "a.xps", "--dpi", "150,"},
      {"info", "a.xps", "--page"},
      {"info", "a.xps", "--colour"},
  };
  for (const auto& args : cases) {
    const auto result = RunPexolt(args);
    // The leading colons are needed: inside namespace pexolt, a plain testing means
    // pexolt::testing, not GoogleTest's namespace.
    EXPECT_EQ(result.status, 2) << ::testing::PrintToString(args);
    EXPECT_FALSE(result.err.empty()) << ::testing::PrintToString(args);
  }
}

// The command line itself is well formed, so the failure gives 1 and not 2, and the message must
// name the module rather than a.xps.
TEST(Cli, FilterModuleThatCannotBeLoaded) {
  const auto result = RunPexolt({"--filter", "/nonexistent/libpexolt.so", "info", "a.xps"});
  EXPECT_EQ(result.status, 1);
  EXPECT_NE(result.err.find("cannot load the filter module /nonexistent/libpexolt.so"), std::string::npos)
      << result.err;
}

TEST(Cli, FilterFailureReportsTheResultCode) {
  testing::ScratchFolder scratch;
  const auto missing = RunPexolt({"info", (scratch.path() / "missing.xps").string()});
  EXPECT_EQ(missing.status, 1);
  EXPECT_NE(missing.err.find("missing.xps: no such file"), std::string::npos) << missing.err;
  // A package the filter cannot read (no fixed document sequence) gets the
  // filter's result code in words.
  testing::XpsFixture fixture;
  // WithoutSequence leaves a package that exists and can be opened by name, so the failure comes
  // from reading it and differs from the missing file above.
  fixture.Document({testing::LetterPage()}).WithoutSequence();
  const std::string file = (scratch.path() / "nosequence.xps").string();
  fixture.WriteTo(file);
  const auto unreadable = RunPexolt({"info", file});
  EXPECT_EQ(unreadable.status, 1);
  EXPECT_NE(unreadable.err.find("nosequence.xps: the document or page cannot be read [result code -9]"),
            std::string::npos)
      << unreadable.err;
}

TEST(Cli, InfoOnARelativeAndABareName) {
  testing::ScratchFolder scratch;
  // WriteTo gets a path inside sub, so the folder is made first.
  std::filesystem::create_directory(scratch.path() / "sub");
  testing::XpsFixture fixture;
  fixture.Document({testing::LetterPage(), testing::A4Page()});
  fixture.WriteTo((scratch.path() / "sub" / "doc.xps").string());
  // Both names are string literals of different lengths; std::pair decays them to const char*,
  // which gives the two pairs the one type that the braced list needs.
  for (const auto& [dir, name] : {std::pair{scratch.path(), "sub/doc.xps"}, std::pair{scratch.path() / "sub", "doc.xps"}}) {
    // The name is resolved after the shell has changed to dir. So is the path of the binary, which
    // means a relative PEXOLT_BUILD_DIR would not be found here.
    const auto result = RunPexolt({"info", name, "--page", "2", "--dpi", "300", "--json"}, dir.string());
    EXPECT_EQ(result.status, 0) << result.err;
    // Page 2 is the A4 page: 793/96 is 8.2604 in, times 300 gives 2478.1, hence 2478; 1122/96 is
    // 11.6875 in, times 300 gives 3506.25, hence 3506.
    EXPECT_EQ(result.out,
              "{\"pages\": 2, \"page\": 2, \"width\": 2478, \"height\": 3506, \"x_resolution\": 300, "
              "\"y_resolution\": 300, \"page_width_in\": 8.260416666666666, \"page_height_in\": 11.6875}\n")
        << name;
  }
  const auto text = RunPexolt({"info", "doc.xps", "--dpi", "150,75"}, (scratch.path() / "sub").string());
  EXPECT_EQ(text.status, 0);
  EXPECT_NE(text.out.find("pages:      2"), std::string::npos) << text.out;
  EXPECT_NE(text.out.find("8.5 x 11 in (816 x 1056 in 1/96 inch)"), std::string::npos) << text.out;
  // A pair of resolutions is taken as x, then y: 8.5 in at 150 is 1275 and 11 in at 75 is 825.
  EXPECT_NE(text.out.find("1275 x 825 at 150 x 75 dpi"), std::string::npos) << text.out;
}

// Page counts and sizes (1/96 inch, truncated) as MuPDF reads these files:
// `mutool run tests/reference/page-sizes.js FILE`.
TEST(Cli, InfoMatchesTheReferenceOnTheCorpus) {
  // The length of a list is also the expected page count, so a page left out here fails the test.
  // Pages are numbered on through the documents of a file, as in the one with four.
  const std::map<std::string, std::vector<std::pair<int, int>>> expected = {
      {"canvas-paths.xps", {{793, 1122}}},
      {"four-documents-13pages.xps",
       {{396, 1122}, {793, 1122}, {793, 1122}, {396, 1122}, {793, 1122}, {793, 1122}, {793, 1122},
        {793, 1122}, {793, 1122}, {793, 1122}, {793, 1122}, {793, 1122}, {793, 1122}}},
      {"glyphs-obfuscated-fonts.xps", {{1122, 793}}},
      {"health-form-3pages.xps", {{784, 1024}, {784, 1024}, {784, 1024}}},
      {"office-utf16-3pages.xps", {{960, 720}, {960, 720}, {960, 720}}},
      {"one-line-glyphs.xps", {{793, 1122}}},
      {"resources-color-opacity-test.xps", {{816, 1056}}},
  };
  const std::regex pattern(
      "\\{\"pages\": ([0-9]+), \"page\": ([0-9]+), \"width\": ([0-9]+), \"height\": ([0-9]+),");
  for (const auto& [file, pages] : expected) {
    const std::filesystem::path path = testing::CorpusDir() / file;
    ASSERT_TRUE(std::filesystem::exists(path)) << path << " is missing: the corpus lives in ../shared/corpus";
    for (size_t page = 1; page <= pages.size(); ++page) {
      // No --dpi is given, so the pixel sizes equal the sizes in 1/96 inch just when the default
      // resolution is 96.
      const auto result = RunPexolt({"info", path.string(), "--page", std::to_string(page), "--json"});
      ASSERT_EQ(result.status, 0) << file << " page " << page << ": " << result.err;
      std::smatch match;
      // The match points into result.out, which therefore has to outlive the reads below.
      ASSERT_TRUE(std::regex_search(result.out, match, pattern)) << result.out;
      EXPECT_EQ(std::stoul(match[1]), pages.size()) << file;
      EXPECT_EQ(std::stoul(match[2]), page) << file;
      // Pages count from 1 on the command line and from 0 in the list.
      EXPECT_EQ(std::stoi(match[3]), pages[page - 1].first) << file << " page " << page;
      EXPECT_EQ(std::stoi(match[4]), pages[page - 1].second) << file << " page " << page;
    }
  }
}

}  // namespace
}  // namespace pexolt
