// SPDX-License-Identifier: Apache-2.0
// What pexolt says when something fails, and how it keeps files from being
// changed by accident: words for each failure, refused values, the
// overwrite guard, edits of pages that do not exist, and --dry-run.
#include <gtest/gtest.h>
#include <sys/stat.h>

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

// Runs the pexolt command against files built in a ScratchFolder and judges it by exit status,
// error text and what is left on disk. WriteDocument makes an XPS of so many Letter pages,
// WriteImage renders one of them to a PNG for save to take in, and PageCount asks the command
// itself how many pages a file has. Untouched must be built after the file is written and before
// the command runs, as it compares the two states. In these tests status 1 goes with a file or
// page that fails, status 2 with arguments that are refused.
std::string WriteDocument(const fs::path& path, size_t pages) {
  testing::XpsFixture fixture;
  fixture.Document(std::vector<testing::FixturePage>(pages, testing::LetterPage()));
  fixture.WriteTo(path.string());
  return path.string();
}

// A small PNG from the command line itself.
std::string WriteImage(const fs::path& folder) {
  const std::string xps = WriteDocument(folder / "source.xps", 1);
  const std::string png = (folder / "image.png").string();
  // EXPECT, not ASSERT: the fatal form returns without a value and does not compile in a function
  // that returns a string. After a failure the path is still returned, so the caller goes on with
  // an image that may not exist.
  EXPECT_EQ(RunPexolt({"render", xps, "--width", "40", "-o", png}).status, 0);
  return png;
}

// Reads the number behind the JSON key, whose text with quotes, colon and space is 9 characters
// long; stoi stops at the first character after the digits. Without the key the result is -1,
// which no expected count equals.
int PageCount(const std::string& file) {
  const auto result = RunPexolt({"info", file, "--page", "1", "--json"});
  const auto at = result.out.find("\"pages\": ");
  return at == std::string::npos ? -1 : std::stoi(result.out.substr(at + 9));
}

TEST(CliMessages, EachFailureInWords) {
  testing::ScratchFolder scratch;
  const fs::path folder = scratch.path();
  const std::string good = WriteDocument(folder / "good.xps", 2);
  const std::string bytes = testing::ReadWholeFile(good);
  // The first half keeps the ZIP signature but loses the end record, which stands at the end of an
  // archive, so this file must be told apart from one that is no ZIP at all. The temporary stream
  // closes at the end of the statement, so the bytes are on disk before the command runs.
  std::ofstream(folder / "cut.xps", std::ios::binary) << bytes.substr(0, bytes.size() / 2);
  std::ofstream(folder / "picture.xps", std::ios::binary) << "BM\x36\x00\x00\x00\x00\x00\x00\x00\x36\x00";
  // Opening and closing the stream without writing leaves a file of length 0.
  std::ofstream(folder / "empty.xps", std::ios::binary);
  fs::create_directory(folder / "folder.xps");

  // The message is the start of what follows "pexolt: ", not the whole line, so a case may leave
  // out the reason in brackets.
  struct Case {
    std::vector<std::string> args;
    std::string message;
  };
  // File names are relative, and the messages must repeat them as given. The oversized page is 8.5
  // x 11 inches: 1000000 wide makes 1000000 x 11 / 8.5 = 1294117.6, so 1294118 high.
  const std::vector<Case> cases = {
      {{"info", "missing.xps"}, "missing.xps: no such file"},
      {{"info", "folder.xps"}, "folder.xps: is a directory, not a file"},
      {{"info", "cut.xps"}, "cut.xps: not an XPS package (the ZIP archive is truncated: no end record)"},
      {{"info", "picture.xps"}, "picture.xps: not an XPS package (no ZIP signature)"},
      {{"info", "empty.xps"}, "empty.xps: not an XPS package (the file is empty)"},
      {{"info", "good.xps", "--page", "14"}, "good.xps: page 14 does not exist: the document has 2 pages"},
      {{"render", "missing.xps", "-o", "a.png"}, "missing.xps: no such file"},
      {{"render", "picture.xps", "-o", "a.pdf"}, "picture.xps: not an XPS package (no ZIP signature)"},
      {{"render", "good.xps", "--page", "3", "-o", "a.png"}, "good.xps: page 3 does not exist: the document has 2 pages"},
      {{"render", "good.xps", "-o", "nowhere/a.png"}, "cannot write nowhere/a.png: no such file"},
      {{"render", "good.xps", "--width", "1000000", "-o", "a.png"},
       "good.xps: page 1: the page would be 1000000 x 1294118 pixels, more than the 268435456"},
      {{"text", "cut.xps"}, "cut.xps: not an XPS package"},
      {{"delete", "missing.xps", "--page", "1"}, "missing.xps: no such file"},
      {{"save", "missing.png", "out.xps"}, "missing.png: no such file"},
      {{"save", "picture.xps", "out.xps"}, "picture.xps: not a PNG or JPEG image the host can read [result code -3]"},
  };
  for (const Case& c : cases) {
    const auto result = RunPexolt(c.args, folder.string());
    EXPECT_EQ(result.status, 1) << ::testing::PrintToString(c.args) << ": " << result.err;
    EXPECT_NE(result.err.find("pexolt: " + c.message), std::string::npos)
        << ::testing::PrintToString(c.args) << ": " << result.err;
    // Exactly one line break: the message ends its line and nothing follows it.
    EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), 1) << "one line: " << result.err;
  }
  const auto toFolder = RunPexolt({"render", "good.xps", "-o", "folder.xps"}, folder.string());
  EXPECT_EQ(toFolder.status, 2) << toFolder.err;  // .xps tells no image format
  // Naming the format gets past the check of the arguments, so the same target now fails when it
  // is to be written, with status 1 instead of 2.
  const auto intoFolder = RunPexolt({"render", "good.xps", "--format", "png", "-o", "folder.xps"}, folder.string());
  EXPECT_EQ(intoFolder.status, 1);
  EXPECT_NE(intoFolder.err.find("cannot write folder.xps: is a directory"), std::string::npos) << intoFolder.err;
  // The two save cases above name this output, and a failed save must not leave it behind.
  EXPECT_FALSE(fs::exists(folder / "out.xps"));
}

// The file's bytes and modification time, to show it was not rewritten.
struct Untouched {
  explicit Untouched(const std::string& path) : path_(path), bytes_(testing::ReadWholeFile(path)) {
    stat(path.c_str(), &before_);
  }
  // The inode is compared too, so a new file renamed over the old one is noticed even if it holds
  // the same bytes. Access time is left out, since reading the file may change it.
  bool Holds() const {
    // Zeroed, so that if the file is gone and stat fails, the times and inode do not match those
    // taken before.
    struct stat now {};
    stat(path_.c_str(), &now);
    return testing::ReadWholeFile(path_) == bytes_ && now.st_mtim.tv_sec == before_.st_mtim.tv_sec &&
           now.st_mtim.tv_nsec == before_.st_mtim.tv_nsec && now.st_ino == before_.st_ino;
  }
  std::string path_;
  std::string bytes_;
  struct stat before_ {};
};

TEST(CliMessages, EditsOfPagesThatDoNotExistLeaveTheFileUntouched) {
  struct Case {
    std::vector<std::string> args;  // FILE is appended to delete, IMAGE FILE to save
    int status;
    std::string message;
  };
  // A page past the end gives 1, as the document must be read to know it; values wrong for
  // whatever document give 2. An empty message is found in any text, so the dry runs are judged by
  // their status and output instead.
  const std::vector<Case> cases = {
      {{"delete", "--page", "99"}, 1, "page 99 does not exist: the document has 3 pages"},
      {{"delete", "--page", "4"}, 1, "page 4 does not exist: the document has 3 pages"},
      {{"delete", "--page", "0"}, 2, "--page runs from 1"},
      {{"delete", "--page", "-1"}, 2, "--page runs from 1"},
      {{"delete", "--page", "2", "--dry-run"}, 0, ""},
      {{"save", "--insert", "0"}, 2, "--insert runs from 1"},
      {{"save", "--insert", "4"}, 1, "page 4 does not exist: the document has 3 pages"},
      {{"save", "--replace", "9"}, 1, "page 9 does not exist: the document has 3 pages"},
      {{"save", "--replace", "0"}, 2, "--replace runs from 1"},
      {{"save"}, 1, "exists: give --force"},
      {{"save", "--format", "jpeg", "--quality", "50"}, 2, "--format jpeg always uses the host's fixed quality"},
      {{"save", "--format", "jpeg422", "--quality", "1000"}, 2, "--quality runs from 0 to 253"},
      {{"save", "--format", "png", "--quality", "5"}, 2, "--quality applies to jpeg422 and jpeg411"},
      {{"save", "--append", "--force"}, 2, "exclude each other"},
      {{"save", "--append", "--dry-run"}, 0, ""},
      {{"save", "--insert", "2", "--dry-run"}, 0, ""},
      {{"save", "--force", "--dry-run"}, 0, ""},
  };
  testing::ScratchFolder scratch;
  const std::string image = WriteImage(scratch.path());
  for (const Case& c : cases) {
    const std::string file = WriteDocument(scratch.path() / "doc.xps", 3);
    // Taken after the document is written anew and before the command runs; in the other order the
    // guard would hold the state of the previous case.
    const Untouched guard(file);
    std::vector<std::string> args = c.args;
    // The files go right behind the command word: save --insert 4 becomes save IMAGE FILE --insert
    // 4.
    if (args[0] == "save") args.insert(args.begin() + 1, {image, file});
    else args.insert(args.begin() + 1, file);
    const auto result = RunPexolt(args);
    EXPECT_EQ(result.status, c.status) << ::testing::PrintToString(c.args) << ": " << result.err;
    EXPECT_NE(result.err.find(c.message), std::string::npos) << ::testing::PrintToString(c.args) << ": " << result.err;
    EXPECT_TRUE(guard.Holds()) << ::testing::PrintToString(c.args) << " changed the file";
    // A dry run succeeds and says what it would do. rfind from position 0 can match at the very
    // start only, so this asks whether the output begins with "would ".
    if (c.status == 0) {
      EXPECT_EQ(result.out.rfind("would ", 0), 0u) << result.out;
    }
  }
}

// The counterpart of the test above: the same kinds of edit on pages that exist must go through
// and really change the file.
TEST(CliMessages, EditsThatExistChangeThePageCount) {
  struct Case {
    std::vector<std::string> args;
    int pages;
  };
  // From 3 pages, delete leaves 2, append and insert make 4 and replace keeps 3. --force alone
  // puts a new document of the one image in place of the old, hence 1.
  const std::vector<Case> cases = {
      {{"delete", "--page", "2"}, 2},     {{"save", "--append"}, 4},           {{"save", "--insert", "1"}, 4},
      {{"save", "--insert", "3"}, 4},     {{"save", "--replace", "2"}, 3},     {{"save", "--force"}, 1},
      {{"save", "--format", "jpeg422", "--quality", "20", "--append"}, 4},
  };
  testing::ScratchFolder scratch;
  const std::string image = WriteImage(scratch.path());
  for (const Case& c : cases) {
    // Written anew for each case, since the counts start from 3: after the delete case an append
    // would give 3, not 4.
    const std::string file = WriteDocument(scratch.path() / "doc.xps", 3);
    std::vector<std::string> args = c.args;
    if (args[0] == "save") args.insert(args.begin() + 1, {image, file});
    else args.insert(args.begin() + 1, file);
    const auto result = RunPexolt(args);
    EXPECT_EQ(result.status, 0) << ::testing::PrintToString(c.args) << ": " << result.err;
    EXPECT_EQ(PageCount(file), c.pages) << ::testing::PrintToString(c.args);
  }
}

TEST(CliMessages, SaveNeverWritesOntoItsImage) {
  testing::ScratchFolder scratch;
  const std::string image = WriteImage(scratch.path());
  const Untouched guard(image);
  // Without options the same path must be refused as the input image, not merely as a file that
  // exists, and neither --force nor --append may lift that.
  for (const std::vector<std::string>& extra : {std::vector<std::string>{}, {"--force"}, {"--append"}}) {
    std::vector<std::string> args = {"save", image, image};
    args.insert(args.end(), extra.begin(), extra.end());
    const auto result = RunPexolt(args);
    EXPECT_EQ(result.status, 1) << ::testing::PrintToString(extra);
    EXPECT_NE(result.err.find("is the input image"), std::string::npos) << result.err;
  }
  EXPECT_TRUE(guard.Holds());
  // The same file by another name.
  const auto relative = RunPexolt({"save", "image.png", "./image.png", "--force"}, scratch.path().string());
  // The two names differ as text, so comparing the arguments alone would not notice that they are
  // one file.
  EXPECT_EQ(relative.status, 1);
  EXPECT_TRUE(guard.Holds());
}

TEST(CliMessages, HelpForEveryCommand) {
  // Words the help must hold, not its full text, so the wording can change freely while an option
  // dropped from the help is noticed.
  const std::map<std::string, std::vector<std::string>> options = {
      {"render", {"--pages", "--all", "--page", "--format", "--colour", "--quality", "--dpi", "--width", "--height",
                  "--rotate", "-j", "-q", "%03d", "%f", "examples:", "exit status:"}},
      {"info", {"--page", "--dpi", "--json", "--fonts", "--images", "examples:", "exit status:"}},
      {"text", {"--pages", "-o", "examples:", "exit status:"}},
      {"save", {"--append", "--insert", "--replace", "--force", "--format", "--quality", "--use-image-dpi",
                "--dry-run", "fixed quality", "examples:", "exit status:"}},
      {"delete", {"--page", "--dry-run", "exit status:"}},
  };
  for (const auto& [command, words] : options) {
    // Both ways of asking must print the same text to standard output, so the words need checking
    // in one of them only.
    const auto help = RunPexolt({"help", command});
    const auto flag = RunPexolt({command, "--help"});
    EXPECT_EQ(help.status, 0);
    EXPECT_EQ(flag.out, help.out) << command;
    for (const std::string& word : words) {
      EXPECT_NE(help.out.find(word), std::string::npos) << command << " help lacks " << word;
    }
  }
  const auto unknown = RunPexolt({"help", "frobnicate"});
  EXPECT_EQ(unknown.status, 2);
}

}  // namespace
}  // namespace pexolt
