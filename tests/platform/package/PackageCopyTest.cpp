// SPDX-License-Identifier: Apache-2.0
// Saving a changed copy of a package (OpenForCopy, SaveCopyAs): the entries
// the session left alone come across as stored, byte for byte, whatever the
// archive's layout; changed, new and deleted parts show; the source file is
// never written; layouts that cannot be copied unread are refused.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>

#include "engine/platform/package/Package.h"
#include "tests/support/ScratchFolder.h"
#include "tests/platform/package/PackageTestSupport.h"
#include "tests/support/ZipFixture.h"

namespace pexolt::package {
namespace {

using test::CommonTypes;
using test::KindOf;
using test::RelsXml;
using testing::ZipFixture;
using testing::ZipMethod;

namespace fs = std::filesystem;

const std::string kStartRels = RelsXml("<Relationship Id=\"R1\" Type=\"" + test::kStartType +
                                       "\" Target=\"/FixedDocumentSequence.fdseq\"/>");
const std::string kTypes = CommonTypes(
    "<Override PartName=\"/FixedDocumentSequence.fdseq\" "
    "ContentType=\"application/vnd.ms-package.xps-fixeddocumentsequence+xml\"/>");

// The entries of the source archive, by name, as content.
std::map<std::string, std::string> SourceEntries() {
  // A map sorts by name and cannot say how entries lie in the archive; Layout::order does that.
  // Names in an order must be keys here, since WriteSource looks them up with at(), which throws
  // on a missing one.
  return {
      {"[Content_Types].xml", kTypes},
      {"_rels/.rels", kStartRels},
      {"FixedDocumentSequence.fdseq", "<FixedDocumentSequence/>"},
      {"Pages/1.fpage", test::SampleText(30000, 1)},
      {"Pages/2.fpage", test::SampleText(5000, 2)},
      {"Pages/gone.fpage", test::SampleText(700, 3)},
      {"Images/1.png", std::string("\x89PNG ") + test::SampleText(9000, 4)},
  };
}

// How the source archive is laid out.
struct Layout {
  const char* name;
  std::function<void(ZipFixture&)> configure;
  // Entries in the archive order the layout writes.
  std::vector<std::string> order;
};

// The rewritten sequence comes ahead of all the pages, and the deleted page sits between two kept
// ones, so kept entries follow both a change and a gap.
const std::vector<std::string> kTypesFirst = {"[Content_Types].xml", "_rels/.rels", "FixedDocumentSequence.fdseq",
                                              "Pages/1.fpage", "Pages/gone.fpage", "Pages/2.fpage", "Images/1.png"};
// The first two entries are left alone by the sessions, so an unchanged stretch opens the file;
// the in-place test compares the first 100 bytes on the strength of that.
const std::vector<std::string> kKeptFirst = {"Pages/1.fpage", "Images/1.png", "_rels/.rels", "Pages/gone.fpage",
                                             "FixedDocumentSequence.fdseq", "Pages/2.fpage", "[Content_Types].xml"};

// The division rounds down, and the last piece takes what is left: 10 characters in 3 pieces give
// a step of 3 and pieces of 3, 3 and 4. number must be below count.
std::string PieceOf(const std::string& content, int number, int count) {
  const size_t step = content.size() / count;
  return content.substr(step * number, number + 1 == count ? std::string::npos : step);
}

class PackageCopy : public ::testing::Test {
 protected:
  std::string PathOf(const std::string& name) const { return (folder_.path() / name).string(); }

  // Writes source.xps anew on each call, replacing the file of an earlier layout, so a test that
  // loops must be done with the former package first. The image is stored and the rest deflated,
  // so both methods pass through the copy.
  std::string WriteSource(const Layout& layout) {
    ZipFixture zip;
    const auto entries = SourceEntries();
    for (const std::string& name : layout.order) {
      zip.Add(name, entries.at(name), name == "Images/1.png" ? ZipMethod::Stored : ZipMethod::Deflated);
    }
    layout.configure(zip);
    const std::string path = PathOf("source.xps");
    zip.WriteTo(path);
    return path;
  }

  testing::ScratchFolder folder_;
};

TEST_F(PackageCopy, KeepsUntouchedEntriesAsStoredAndShowsTheChanges) {
  // Zip64 fields and data descriptors change the headers around an entry's data; the entry order
  // changes what lies before it. The last layout puts 777 bytes ahead of the first local header,
  // so the file does not begin with an entry.
  const Layout layouts[] = {
      {"libzip, content types first", [](ZipFixture&) {}, kTypesFirst},
      {"libzip, changed parts among kept ones", [](ZipFixture&) {}, kKeptFirst},
      {"by hand", [](ZipFixture& zip) { zip.ByHand(); }, kTypesFirst},
      {"Zip64 records and fields", [](ZipFixture& zip) { zip.Zip64(); }, kTypesFirst},
      {"Zip64, changed parts among kept ones", [](ZipFixture& zip) { zip.Zip64(); }, kKeptFirst},
      {"data descriptors", [](ZipFixture& zip) { zip.DataDescriptors(); }, kTypesFirst},
      {"data descriptors and Zip64", [](ZipFixture& zip) { zip.DataDescriptors().Zip64(); }, kKeptFirst},
      {"a stub before the entries", [](ZipFixture& zip) { zip.Prefix(std::string(777, 'S')); }, kTypesFirst},
  };
  const std::string new_sequence = "<FixedDocumentSequence><DocumentReference Source=\"/d.fdoc\"/></FixedDocumentSequence>";
  const std::string new_page = test::SampleText(3000, 9);
  for (const Layout& layout : layouts) {
    SCOPED_TRACE(layout.name);
    const std::string source = WriteSource(layout);
    const std::string source_bytes = testing::ReadFileBytes(source);
    // From the second layout on, target.xps is still there from the round before, so the save also
    // replaces a file.
    const std::string target = PathOf("target.xps");
    {
      // The scope destroys the package before the source is compared, so a write made while
      // closing would show too. Adding a relationship to page 2 makes a new entry,
      // Pages/_rels/2.fpage.rels, and must leave the page's own entry as it was.
      auto package = Package::OpenForCopy(source);
      package->GetPart(PartUri::Parse("/FixedDocumentSequence.fdseq")).Write(new_sequence);
      package->CreatePart(PartUri::Parse("/Pages/3.fpage"), test::kPageType).Write(new_page);
      package->GetPart(PartUri::Parse("/Pages/2.fpage"))
          .AddRelationship(test::kResourceType, "/Images/1.png");
      package->DeletePart(PartUri::Parse("/Pages/gone.fpage"));
      package->SaveCopyAs(target);
    }
    EXPECT_EQ(testing::ReadFileBytes(source), source_bytes) << "the source was written";

    // The strict reader (libzip with its consistency check) takes the copy.
    std::vector<std::string> names = test::ZipEntryNames(target);
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"FixedDocumentSequence.fdseq", "Images/1.png", "Pages/1.fpage",
                                               "Pages/2.fpage", "Pages/3.fpage", "Pages/_rels/2.fpage.rels",
                                               "[Content_Types].xml", "_rels/.rels"}));
    // Equal stored bytes show that the data came across; reading the entry through the copy's own
    // headers shows that they still lead to it. The content types are not compared, as this
    // session creates a part.
    for (const char* kept : {"Pages/1.fpage", "Pages/2.fpage", "Images/1.png", "_rels/.rels"}) {
      EXPECT_EQ(testing::ReadStoredZipEntry(target, kept), testing::ReadStoredZipEntry(source, kept)) << kept;
      EXPECT_EQ(testing::ReadZipEntry(target, kept), SourceEntries().at(kept)) << kept;
    }
    EXPECT_EQ(testing::ReadZipEntry(target, "FixedDocumentSequence.fdseq"), new_sequence);
    EXPECT_EQ(testing::ReadZipEntry(target, "Pages/3.fpage"), new_page);

    // And so does the package reader, content types and relationships included.
    auto copy = Package::Open(target, FileMode::Open, FileAccess::Read, FileShare::Read);
    EXPECT_FALSE(copy->PartExists(PartUri::Parse("/Pages/gone.fpage")));
    EXPECT_EQ(copy->GetPart(PartUri::Parse("/Pages/3.fpage")).ContentType(), test::kPageType);
    EXPECT_EQ(copy->GetPart(PartUri::Parse("/Pages/1.fpage")).Read(), SourceEntries().at("Pages/1.fpage"));
    const auto relationships = copy->GetPart(PartUri::Parse("/Pages/2.fpage")).GetRelationships().All();
    ASSERT_EQ(relationships.size(), 1u);
    EXPECT_EQ(relationships[0].target, "/Images/1.png");
    EXPECT_EQ(copy->GetRelationships().All().size(), 1u);
  }
}

// A part in pieces is several entries. Rewriting it has to remove all three, wherever they lie,
// and put one plain entry in their place; a piece left beside that entry would make the reader
// refuse the package as corrupt.
TEST_F(PackageCopy, AnInterleavedPartThatChangesLosesAllItsPieces) {
  const std::string content = test::SampleText(6000, 5);
  ZipFixture zip;
  zip.Add("[Content_Types].xml", CommonTypes())
      .Add("Pages/1.fpage/[1].piece", PieceOf(content, 1, 3))
      .Add("Pages/kept.fpage/[0].piece", PieceOf(content, 0, 2))
      .Add("Pages/1.fpage/[0].piece", PieceOf(content, 0, 3))
      .Add("Pages/kept.fpage/[1].last.piece", PieceOf(content, 1, 2))
      .Add("Pages/1.fpage/[2].last.piece", PieceOf(content, 2, 3));
  const std::string source = PathOf("pieces.xps");
  zip.WriteTo(source);
  const std::string target = PathOf("target.xps");
  {
    auto package = Package::OpenForCopy(source);
    EXPECT_EQ(package->GetPart(PartUri::Parse("/Pages/1.fpage")).Read(), content);
    package->GetPart(PartUri::Parse("/Pages/1.fpage")).Write("<FixedPage/>");
    package->SaveCopyAs(target);
  }
  std::vector<std::string> names = test::ZipEntryNames(target);
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"Pages/1.fpage", "Pages/kept.fpage/[0].piece",
                                             "Pages/kept.fpage/[1].last.piece", "[Content_Types].xml"}));
  auto copy = Package::Open(target, FileMode::Open, FileAccess::Read, FileShare::Read);
  EXPECT_EQ(copy->GetPart(PartUri::Parse("/Pages/1.fpage")).Read(), "<FixedPage/>");
  EXPECT_EQ(copy->GetPart(PartUri::Parse("/Pages/kept.fpage")).Read(), content);
}

TEST_F(PackageCopy, ReplacesTheTargetAndLeavesNothingElse) {
  const std::string source = WriteSource({"libzip", [](ZipFixture&) {}, kTypesFirst});
  const std::string target = PathOf("target.xps");
  testing::WriteFileBytes(target, "an old file");
  // Mode 0640. A new file under the common umask 022 would get 0644, so the check below can tell
  // the old target's mode from a default one.
  fs::permissions(target, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  {
    auto package = Package::OpenForCopy(source);
    package->GetPart(PartUri::Parse("/Pages/2.fpage")).Write("<FixedPage/>");
    package->SaveCopyAs(target);
    // The package stays usable, and its file as it was.
    EXPECT_EQ(package->GetPart(PartUri::Parse("/Pages/2.fpage")).Read(), "<FixedPage/>");
  }
  EXPECT_EQ(testing::ReadZipEntry(target, "Pages/2.fpage"), "<FixedPage/>");
  EXPECT_EQ(fs::status(target).permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  std::vector<std::string> files;
  // directory_iterator gives files in no set order, hence the sort. The listing is made after the
  // package is gone, so a temporary file left by the save would appear as a third name.
  for (const auto& file : fs::directory_iterator(folder_.path())) files.push_back(file.path().filename().string());
  std::sort(files.begin(), files.end());
  EXPECT_EQ(files, (std::vector<std::string>{"source.xps", "target.xps"}));
}

// A source archive with its central directory tampered with after writing.
struct Tampering {
  const char* name;
  // Changes the record of the entry (in directory order) at record_offset.
  std::function<void(std::string& archive, size_t second_record, size_t first_record)> apply;
};

// The local header offset a central directory record at `record` names.
size_t ZipLocalHeaderAt(const std::string& archive, size_t record) {
  // char may be signed, and a byte of 0x80 or more would then widen to a huge number, so it goes
  // through unsigned char. The offset field starts at byte 42 of the record and is little-endian:
  // 10 02 00 00 gives 0x210, or 528. The record must lie whole within the archive.
  const auto byte = [&](size_t i) { return static_cast<size_t>(static_cast<unsigned char>(archive[record + 42 + i])); };
  return byte(0) | byte(1) << 8 | byte(2) << 16 | byte(3) << 24;
}

// An archive written by hand of content types and two pages, and where the
// pages' directory records start. The names have the same length, so that a
// record pointed at the other page's local header still matches its name.
struct TwoPageArchive {
  std::string bytes;
  size_t page_a_record = 0;
  size_t page_b_record = 0;
};

TwoPageArchive ByHandTwoPageArchive() {
  ZipFixture zip;
  zip.Add("[Content_Types].xml", CommonTypes()).Add("Pages/a.fpage", "<FixedPage/>").Add("Pages/b.fpage", "<x/>");
  TwoPageArchive archive{zip.ByHand().Bytes()};
  // Directory records begin with this signature and follow the order of adding: content types,
  // page a, page b. Each search starts 4 bytes past the former hit. It relies on those four bytes
  // not turning up in the entries' own data.
  const size_t first = archive.bytes.find("PK\x01\x02", 0, 4);
  archive.page_a_record = archive.bytes.find("PK\x01\x02", first + 4, 4);
  archive.page_b_record = archive.bytes.find("PK\x01\x02", archive.page_a_record + 4, 4);
  return archive;
}

// The session changes page a and keeps page b, whose record or local header is the one tampered
// with, so it is the unread copying of b that has to be refused.
TEST_F(PackageCopy, RefusesLayoutsItCannotCopyUnreadAndWritesNothing) {
  // The first two cases edit the offset field at byte 42 of page b's record: one copies page a's
  // four bytes over it, the other adds 1, so that it points at the K of the signature.
  const Tampering cases[] = {
      {"two records share one local header",
       [](std::string& archive, size_t second, size_t first) { archive.replace(second + 42, 4, archive, first + 42, 4); }},
      {"a record points past its local header",
       [](std::string& archive, size_t second, size_t) { archive[second + 42] = static_cast<char>(archive[second + 42] + 1); }},
      {"a local header's time differs from its record's",
       [](std::string& archive, size_t second, size_t) {
         const size_t local = ZipLocalHeaderAt(archive, second);
         // Byte 10 of a local header begins its modification time, whose low five bits count
         // seconds in twos. Flipping the lowest bit always makes a difference, here of two
         // seconds, while the data and its CRC-32 stay right.
         archive[local + 10] = static_cast<char>(archive[local + 10] ^ 1);
       }},
  };
  for (const Tampering& tampering : cases) {
    SCOPED_TRACE(tampering.name);
    const TwoPageArchive source_archive = ByHandTwoPageArchive();
    std::string archive = source_archive.bytes;
    // Page b's record goes in first, as second_record; swapping the arguments would tamper with
    // the page that is rewritten.
    tampering.apply(archive, source_archive.page_b_record, source_archive.page_a_record);
    const std::string source = PathOf("tampered.xps");
    testing::WriteFileBytes(source, archive);
    const std::string target = PathOf("target.xps");
    // Opened outside KindOf: opening must succeed with these archives, and the refusal comes only
    // from SaveCopyAs.
    auto package = Package::OpenForCopy(source);
    package->GetPart(PartUri::Parse("/Pages/a.fpage")).Write("<FixedPage Width=\"1\"/>");
    EXPECT_EQ(KindOf([&] { package->SaveCopyAs(target); }), PackageErrorKind::Corrupt);
    EXPECT_FALSE(fs::exists(target));
    EXPECT_EQ(testing::ReadFileBytes(source), archive);
  }
}

// The same flipped time bit as in the last case above, but the package is edited in place and
// saved by Close(), which must not throw. Contents are compared, not stored bytes, since another
// way of saving need not keep them.
TEST_F(PackageCopy, AnEditedPackageWhoseLayoutTheCopyRefusesIsSavedAllTheSame) {
  // A kept entry whose local header disagrees with its record: the edit is
  // saved the other way, and what comes out passes the strict check.
  const TwoPageArchive source_archive = ByHandTwoPageArchive();
  std::string archive = source_archive.bytes;
  const size_t local = ZipLocalHeaderAt(archive, source_archive.page_b_record);
  archive[local + 10] = static_cast<char>(archive[local + 10] ^ 1);
  const std::string path = PathOf("edited.xps");
  testing::WriteFileBytes(path, archive);
  {
    auto package = Package::Open(path, FileMode::Open, FileAccess::ReadWrite, FileShare::None);
    package->GetPart(PartUri::Parse("/Pages/a.fpage")).Write("<FixedPage Width=\"1\"/>");
    package->Close();
  }
  EXPECT_EQ(testing::ReadZipEntry(path, "Pages/a.fpage"), "<FixedPage Width=\"1\"/>");
  EXPECT_EQ(testing::ReadZipEntry(path, "Pages/b.fpage"), "<x/>");
}

TEST_F(PackageCopy, AnEditedPackageKeepsItsUntouchedEntriesAsStored) {
  const std::string path = WriteSource({"libzip, changed parts among kept ones", [](ZipFixture&) {}, kKeptFirst});
  // Close() rewrites the file at path, so its earlier entries can be read afterwards only from a
  // second copy.
  const std::string before = testing::ReadFileBytes(path);
  const std::string original = PathOf("original.xps");
  testing::WriteFileBytes(original, before);
  {
    auto package = Package::Open(path, FileMode::Open, FileAccess::ReadWrite, FileShare::None);
    package->GetPart(PartUri::Parse("/FixedDocumentSequence.fdseq")).Write("<FixedDocumentSequence/><!-- -->");
    package->DeletePart(PartUri::Parse("/Pages/gone.fpage"));
    package->Close();
  }
  for (const char* kept : {"Pages/1.fpage", "Pages/2.fpage", "Images/1.png", "_rels/.rels", "[Content_Types].xml"}) {
    EXPECT_EQ(testing::ReadStoredZipEntry(path, kept), testing::ReadStoredZipEntry(original, kept)) << kept;
  }
  EXPECT_EQ(testing::ReadZipEntry(path, "FixedDocumentSequence.fdseq"), "<FixedDocumentSequence/><!-- -->");
  EXPECT_EQ(testing::ListZipEntries(path).size(), 6u);
  // The kept entries lie in the file as they did, in the same order: the
  // archive's bytes up to the first change are the original's.
  EXPECT_EQ(testing::ReadFileBytes(path).substr(0, 100), before.substr(0, 100));
}

TEST_F(PackageCopy, MoreEntriesThanTheOrdinaryEndRecordCountsGetZip64EndRecords) {
  ZipFixture zip;
  zip.Add("[Content_Types].xml", CommonTypes()).Zip64();
  // The ordinary end record counts entries in 16 bits. 65,545 files and the content types make
  // 65,546, which cut to 16 bits would read as 10.
  constexpr int kEntries = 0xFFFF + 10;
  for (int i = 0; i < kEntries; ++i) zip.Add("f/" + std::to_string(i) + ".xml", "x", ZipMethod::Stored);
  const std::string source = PathOf("many.xps");
  zip.WriteTo(source);
  const std::string target = PathOf("target.xps");
  {
    auto package = Package::OpenForCopy(source);
    package->GetPart(PartUri::Parse("/f/7.xml")).Write("seven");
    package->SaveCopyAs(target);
  }
  EXPECT_EQ(testing::ListZipEntries(target).size(), size_t{kEntries} + 1);
  const std::string bytes = testing::ReadFileBytes(target);
  EXPECT_NE(bytes.find(std::string("PK\x06\x06", 4)), std::string::npos) << "no Zip64 end record";
  auto copy = Package::Open(target, FileMode::Open, FileAccess::Read, FileShare::Read);
  EXPECT_EQ(copy->GetPart(PartUri::Parse("/f/7.xml")).Read(), "seven");
  // Number 65540 lies past what 16 bits can count, so it is found only if the whole directory was
  // read.
  EXPECT_EQ(copy->GetPart(PartUri::Parse("/f/65540.xml")).Read(), "x");
}

// An ordinary reader refuses SaveCopyAs, and a copying package closed without SaveCopyAs drops its
// edits: neither the source nor a target is written.
TEST_F(PackageCopy, OnlyACopyingPackageSavesACopyAndItNeverSavesItself) {
  const std::string source = WriteSource({"libzip", [](ZipFixture&) {}, kTypesFirst});
  const std::string source_bytes = testing::ReadFileBytes(source);
  {
    auto reader = Package::Open(source, FileMode::Open, FileAccess::Read, FileShare::Read);
    EXPECT_EQ(KindOf([&] { reader->SaveCopyAs(PathOf("target.xps")); }), PackageErrorKind::InvalidOperation);
  }
  {
    auto package = Package::OpenForCopy(source);
    package->GetPart(PartUri::Parse("/Pages/2.fpage")).Write("<FixedPage/>");
    package->Close();
  }
  EXPECT_EQ(testing::ReadFileBytes(source), source_bytes);
  EXPECT_FALSE(fs::exists(PathOf("target.xps")));
}

}  // namespace
}  // namespace pexolt::package
