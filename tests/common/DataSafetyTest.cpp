// SPDX-License-Identifier: Apache-2.0
// What the edits (fltSave in its four modes, fltDeletePage) do to the file
// they change when things go wrong or the target is odd: a failed request
// leaves the file byte for byte as it was; links are followed and stay links;
// FIFOs, sockets, folders and devices are refused without blocking; the mode
// of the file is kept; a document whose pages were all deleted stays usable.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "engine/XpsInterop.h"
#include "host/Exports.h"
#include "host/ResultCodes.h"
#include "host/pexolt/hostkit.h"
#include "hostkit/RecordsBuilder.h"
#include "hostkit/ScopedBitmap.h"
#include "host/Orvane.h"
#include "host/pexolt/orvane_admin.h"
#include "tests/common/PageWidths.h"
#include "tests/support/ScratchFolder.h"
#include "tests/support/UnixSocket.h"
#include "tests/support/WideText.h"
#include "tests/support/XpsFixture.h"

namespace pexolt {
namespace {

namespace fs = std::filesystem;
using testing::FixturePage;
using testing::MakeSocket;
using testing::U16;
using testing::PageWidths;
using testing::XpsFixture;

FixturePage Page(int width, int height) {
  FixturePage page;
  page.width = std::to_string(width);
  page.height = std::to_string(height);
  return page;
}

unsigned ModeOf(const std::string& path) {
  struct stat status {};
  return stat(path.c_str(), &status) == 0 ? status.st_mode & 07777 : ~0u;
}

class ScopedUmask {
 public:
  explicit ScopedUmask(mode_t mask) : old_(umask(mask)) {}
  ~ScopedUmask() { umask(old_); }

 private:
  mode_t old_;
};

enum class Edit { NewFile, Append, Insert, Replace, Delete };

const char* NameOf(Edit edit) {
  switch (edit) {
    case Edit::NewFile: return "new file";
    case Edit::Append: return "append";
    case Edit::Insert: return "insert";
    case Edit::Replace: return "replace";
    case Edit::Delete: return "delete";
  }
  return "?";
}

class DataSafetyTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directory(scratch_.path() / "tmp");
    setenv("TMPDIR", (scratch_.path() / "tmp").c_str(), 1);
    ASSERT_EQ(bitmap_.Create(50, 40, 96, 96), 1);
  }
  void TearDown() override {
    bitmap_.Reset();
    EXPECT_TRUE(fs::is_empty(scratch_.path() / "tmp")) << "a temporary file was left";
    EXPECT_EQ(Orvane_LiveBlockCount(nullptr), 0u);
  }

  std::string Path(const std::string& leaf) const { return (scratch_.path() / leaf).string(); }

  // Runs one edit on path; a new page is 50 units wide.
  int32_t Run(Edit edit, const std::string& path, int32_t page = 2) {
    if (edit == Edit::Delete) {
      hostkit::DeleteRequest request(U16(path), page);
      return fltDeletePage(request.record());
    }
    hostkit::SaveRequest request(U16(path), bitmap_.get(), host::kFormatXps);
    switch (edit) {
      case Edit::NewFile: request.SetPageNumber(1); break;
      case Edit::Append: request.SetOptionFlags(host::kSaveFlagAppend); break;
      case Edit::Insert: request.SetOptionFlags(host::kSaveFlagInsert); break;
      case Edit::Replace: request.SetOptionFlags(host::kSaveFlagReplace); break;
      case Edit::Delete: break;
    }
    if (edit != Edit::NewFile) request.SetPageNumber(page);
    return fltSave(request.record());
  }

  // The names in the folder other than the temporary folder.
  std::vector<std::string> FolderEntries() const {
    std::vector<std::string> names = scratch_.Files();
    names.erase(std::remove(names.begin(), names.end(), "tmp"), names.end());
    std::sort(names.begin(), names.end());
    return names;
  }

  testing::ScratchFolder scratch_;
  hostkit::ScopedBitmap bitmap_;
};

constexpr Edit kEveryEdit[] = {Edit::NewFile, Edit::Append, Edit::Insert, Edit::Replace, Edit::Delete};


// A fixed document whose second entry names no page part of its own ("#x"
// resolves to the fixed document part itself).
std::string SelfReferringDocument() {
  return XpsFixture()
      .Document({Page(101, 201), Page(102, 202)})
      .WithoutDocumentPart(1)
      .Extra("Documents/1/FixedDocument.fdoc",
             "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
             "<FixedDocument xmlns=\"http://schemas.microsoft.com/xps/2005/06\">"
             "<PageContent Source=\"Pages/1.fpage\"/><PageContent Source=\"#x\"/></FixedDocument>")
      .Bytes();
}

TEST_F(DataSafetyTest, AFailedEditLeavesTheFileByteForByte) {
  const std::string noPackage = "PK\x03\x04 but no package at all";
  const std::string noSequence = XpsFixture().Document({Page(101, 201)}).WithoutSequence().Bytes();
  const struct {
    const char* name;
    std::string bytes;
    Edit edit;
    int32_t page;
  } cases[] = {
      {"delete the self-referring entry", SelfReferringDocument(), Edit::Delete, 2},
      {"delete from no package", noPackage, Edit::Delete, 1},
      {"delete from a package without a sequence", noSequence, Edit::Delete, 1},
      {"append to no package", noPackage, Edit::Append, 1},
      {"insert into no package", noPackage, Edit::Insert, 1},
      {"replace in no package", noPackage, Edit::Replace, 1},
      {"insert into a package without a sequence", noSequence, Edit::Insert, 1},
      {"replace in a package without a sequence", noSequence, Edit::Replace, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    testing::WriteFileBytes(Path("doc.xps"), c.bytes);
    EXPECT_NE(Run(c.edit, Path("doc.xps"), c.page), 1);
    EXPECT_EQ(testing::ReadFileBytes(Path("doc.xps")), c.bytes);
    EXPECT_EQ(FolderEntries(), std::vector<std::string>{"doc.xps"});
  }
}

TEST_F(DataSafetyTest, AFailedImageWriterLeavesEveryTargetAlone) {
  XpsFixture().Document({Page(101, 201), Page(102, 202)}).WriteTo(Path("doc.xps"));
  const std::string before = testing::ReadFileBytes(Path("doc.xps"));
  bitmap_.Reset();  // a bitmap without rows: the host's image writer fails
  for (Edit edit : {Edit::NewFile, Edit::Append, Edit::Insert, Edit::Replace}) {
    SCOPED_TRACE(NameOf(edit));
    EXPECT_LT(Run(edit, Path("doc.xps")), 1);
    EXPECT_EQ(testing::ReadFileBytes(Path("doc.xps")), before);
  }
}

// Nothing blocks on a FIFO, and nothing turns a FIFO, socket, folder, device
// or dangling link into an ordinary file.
TEST_F(DataSafetyTest, WhatIsNoRegularFileIsRefusedAndStaysWhatItIs) {
  ASSERT_EQ(mkfifo(Path("fifo.xps").c_str(), 0600), 0);
  MakeSocket(Path("s.xps"));
  fs::create_directory(Path("folder.xps"));
  fs::create_symlink("/dev/null", Path("null.xps"));
  fs::create_symlink(Path("absent.xps"), Path("dangling.xps"));
  const std::vector<std::string> before = FolderEntries();
  for (const char* leaf : {"fifo.xps", "s.xps", "folder.xps", "null.xps", "dangling.xps"}) {
    for (Edit edit : kEveryEdit) {
      SCOPED_TRACE(std::string(leaf) + ": " + NameOf(edit));
      EXPECT_NE(Run(edit, Path(leaf)), 1);
    }
    SCOPED_TRACE(leaf);
    hostkit::InfoRequest info(U16(Path(leaf)), 1);
    EXPECT_EQ(fltInfo(info.record()), host::kResultEngineFailed);
    hostkit::LoadRequest load(U16(Path(leaf)), bitmap_.get());
    load.SetRowCallback(PexoltHost_StoreRow, nullptr);  // a complete record: the file is what fails
    EXPECT_EQ(fltLoad(load.record()), host::kResultEngineFailed);
  }
  EXPECT_EQ(FolderEntries(), before);
  EXPECT_EQ(fs::symlink_status(Path("fifo.xps")).type(), fs::file_type::fifo);
  EXPECT_EQ(fs::symlink_status(Path("s.xps")).type(), fs::file_type::socket);
  EXPECT_EQ(fs::symlink_status(Path("folder.xps")).type(), fs::file_type::directory);
  EXPECT_EQ(fs::status(Path("null.xps")).type(), fs::file_type::character);
  EXPECT_TRUE(fs::is_symlink(Path("dangling.xps")));
  EXPECT_FALSE(fs::exists(Path("absent.xps")));
}

// The file a link leads to is edited; the link stays a link to it.
TEST_F(DataSafetyTest, ALinkedFileIsEditedInPlaceOfTheLink) {
  fs::create_directory(Path("real"));
  fs::create_symlink("real/doc.xps", Path("link.xps"));
  const struct {
    Edit edit;
    int32_t page;
    std::vector<int> widths;
  } cases[] = {
      {Edit::Append, 1, {101, 102, 103, 50}},
      {Edit::Insert, 2, {101, 50, 102, 103}},
      {Edit::Replace, 2, {101, 50, 103}},
      {Edit::Delete, 2, {101, 103}},
      {Edit::NewFile, 1, {50}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(NameOf(c.edit));
    XpsFixture().Document({Page(101, 201), Page(102, 202), Page(103, 203)}).WriteTo(Path("real/doc.xps"));
    ASSERT_EQ(Run(c.edit, Path("link.xps"), c.page), 1);
    EXPECT_TRUE(fs::is_symlink(Path("link.xps")));
    EXPECT_EQ(fs::read_symlink(Path("link.xps")), "real/doc.xps");
    EXPECT_EQ(PageWidths(Path("real/doc.xps")), c.widths);
    EXPECT_EQ(fs::directory_iterator(Path("real"))->path().filename(), "doc.xps");
    EXPECT_EQ(std::distance(fs::directory_iterator(Path("real")), fs::directory_iterator()), 1);
  }
}

TEST_F(DataSafetyTest, EveryEditKeepsTheModeOfTheFile) {
  // A mask that would show if a replacement were made with a new file's mode.
  const ScopedUmask mask(002);
  for (unsigned mode : {0600u, 0640u, 0644u, 0664u}) {
    for (Edit edit : kEveryEdit) {
      SCOPED_TRACE(std::to_string(mode) + " " + NameOf(edit));
      XpsFixture().Document({Page(101, 201), Page(102, 202), Page(103, 203)}).WriteTo(Path("doc.xps"));
      ASSERT_EQ(chmod(Path("doc.xps").c_str(), mode), 0);
      ASSERT_EQ(Run(edit, Path("doc.xps")), 1);
      EXPECT_EQ(ModeOf(Path("doc.xps")), mode);
    }
  }
  // A new file gets the usual mode of a new file.
  ASSERT_EQ(Run(Edit::Append, Path("new.xps")), 1);
  EXPECT_EQ(ModeOf(Path("new.xps")), 0664u);
}

// Hard links: the edited name gets a new file; the other name keeps the old.
TEST_F(DataSafetyTest, AnEditedHardLinkBecomesAFileOfItsOwn) {
  XpsFixture().Document({Page(101, 201), Page(102, 202)}).WriteTo(Path("doc.xps"));
  fs::create_hard_link(Path("doc.xps"), Path("other-name.xps"));
  ASSERT_EQ(Run(Edit::Append, Path("doc.xps")), 1);
  EXPECT_EQ(PageWidths(Path("doc.xps")), (std::vector<int>{101, 102, 50}));
  EXPECT_EQ(PageWidths(Path("other-name.xps")), (std::vector<int>{101, 102}));
}

// Deleting every page leaves a document without pages, which info counts and
// every edit takes up again.
TEST_F(DataSafetyTest, ADocumentWhosePagesWereAllDeletedStaysUsable) {
  for (Edit refill : {Edit::Append, Edit::Insert, Edit::NewFile}) {
    SCOPED_TRACE(NameOf(refill));
    XpsFixture().Document({Page(101, 201), Page(102, 202)}).WriteTo(Path("doc.xps"));
    ASSERT_EQ(Run(Edit::Delete, Path("doc.xps"), 2), 1);
    ASSERT_EQ(Run(Edit::Delete, Path("doc.xps"), 1), 1);
    EXPECT_EQ(PageWidths(Path("doc.xps")), std::vector<int>{});

    hostkit::InfoRequest info(U16(Path("doc.xps")), 1);
    EXPECT_EQ(fltInfo(info.record()), 1);
    EXPECT_EQ(info.fileInfo().TotalPages, 0);
    EXPECT_EQ(Run(Edit::Delete, Path("doc.xps"), 1), 1);

    ASSERT_EQ(Run(refill, Path("doc.xps"), 1), 1);
    EXPECT_EQ(PageWidths(Path("doc.xps")), std::vector<int>{50});
    hostkit::InfoRequest again(U16(Path("doc.xps")), 1);
    EXPECT_EQ(fltInfo(again.record()), 1);
    EXPECT_EQ(again.fileInfo().TotalPages, 1);
  }
}

}  // namespace
}  // namespace pexolt
