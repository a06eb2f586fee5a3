// SPDX-License-Identifier: Apache-2.0
#include <gtest/gtest.h>

#include <zlib.h>

#include <algorithm>

#include "engine/platform/package/Package.h"
#include "engine/platform/package/RawEntry.h"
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

// Exercises writing packages from edit to saved file. The tests start from a ZipFixture archive or
// from nothing, change it through Package, let Close or the destructor save it, and then look at
// the result as ZIP entries, as a reopened Package, or both. The editing package shares its file
// with nobody, so it has to be closed or go out of scope before OpenRead can take the same path.
// Further tests cover raw copies between packages, the CRC, refused requests, and saves that fail
// because the folder has gone.
class PackageWrite : public ::testing::Test {
 protected:
  std::string PathOf(const std::string& name) const { return (folder_.path() / name).string(); }
  static std::unique_ptr<Package> OpenRead(const std::string& path) {
    return Package::Open(path, FileMode::Open, FileAccess::Read, FileShare::Read);
  }
  static std::unique_ptr<Package> OpenEdit(const std::string& path, FileMode mode = FileMode::Open) {
    return Package::Open(path, mode, FileAccess::ReadWrite, FileShare::None);
  }
  // The result refers into the caller's vector, so that listing must be kept in a variable for as
  // long as the entry is used. A missing name throws, which fails the test instead of
  // dereferencing end().
  static const testing::ZipEntryInfo& Entry(const std::vector<testing::ZipEntryInfo>& entries, const std::string& name) {
    const auto found = std::find_if(entries.begin(), entries.end(), [&](const auto& e) { return e.name == name; });
    if (found == entries.end()) throw std::runtime_error("no entry " + name);
    return *found;
  }

  testing::ScratchFolder folder_;
};

const PartUri kSeq = PartUri::Parse("/FixedDocumentSequence.fdseq");
const PartUri kDoc = PartUri::Parse("/Documents/1/FixedDocument.fdoc");
const PartUri kPage = PartUri::Parse("/Documents/1/Pages/1.fpage");
const PartUri kImage = PartUri::Parse("/Documents/1/Resources/Images/1.png");

TEST_F(PackageWrite, SavesANewPackageThatReadsBack) {
  const std::string path = PathOf("new.xps");
  // Long and repetitive enough that deflating must bring it under half its size, 10000 bytes, in
  // the check on the saved entry.
  const std::string page_markup = test::SampleText(20000);
  {
    auto package = OpenEdit(path, FileMode::CreateNew);
    package->CreatePart(kSeq, "application/vnd.ms-package.xps-fixeddocumentsequence+xml").Write("<FixedDocumentSequence/>");
    package->CreatePart(kDoc, "application/vnd.ms-package.xps-fixeddocument+xml").Write("<FixedDocument/>");
    package->CreatePart(kPage, test::kPageType).Write(page_markup);
    package->CreatePart(kImage, "image/png", /*compress=*/false).Write("\x89PNG image");
    const Relationship start = package->AddRelationship(test::kStartType, "/FixedDocumentSequence.fdseq");
    // The id is written as an XML ID, which cannot begin with a digit, so a generated one needs a
    // letter in front.
    EXPECT_EQ(start.id[0], 'R');
    package->GetPart(kPage).AddRelationship(test::kResourceType, "../Resources/Images/1.png");
    package->GetPart(kPage).AddRelationship("urn:link", "https://example.com/", TargetMode::External);
    // Readable before saving, too.
    EXPECT_EQ(package->GetPart(kPage).Read(), page_markup);
    // The two relationships added to the page belong to the page, so the package itself still has
    // just the start relationship.
    EXPECT_EQ(package->GetRelationships().All().size(), 1u);
    package->Close();
  }
  ASSERT_TRUE(fs::exists(path));
  EXPECT_EQ(folder_.Files(), std::vector<std::string>{"new.xps"}) << "a temporary file was left";

  // What an independent reader sees in the archive.
  const auto entries = testing::ListZipEntries(path);
  std::vector<std::string> names;
  for (const auto& entry : entries) names.push_back(entry.name);
  for (const char* expected : {"[Content_Types].xml", "_rels/.rels", "FixedDocumentSequence.fdseq",
                               "Documents/1/FixedDocument.fdoc", "Documents/1/Pages/1.fpage",
                               "Documents/1/Pages/_rels/1.fpage.rels", "Documents/1/Resources/Images/1.png"}) {
    EXPECT_NE(std::find(names.begin(), names.end(), expected), names.end()) << expected;
  }
  // Four parts, the content types stream and two relationships parts make seven. The exact count
  // catches duplicate or stray entries that the search by name would miss.
  EXPECT_EQ(names.size(), 7u);
  EXPECT_TRUE(Entry(entries, "Documents/1/Pages/1.fpage").deflated);
  EXPECT_LT(Entry(entries, "Documents/1/Pages/1.fpage").compressed_size, page_markup.size() / 2);
  // This part was created with compress set to false, so it must be stored as it is while the page
  // is deflated.
  EXPECT_FALSE(Entry(entries, "Documents/1/Resources/Images/1.png").deflated);
  EXPECT_EQ(testing::ReadZipEntry(path, "Documents/1/Resources/Images/1.png"), "\x89PNG image");

  // And what the package reads back.
  auto package = OpenRead(path);
  EXPECT_EQ(package->GetPart(kPage).Read(), page_markup);
  EXPECT_EQ(package->GetPart(kPage).ContentType(), test::kPageType);
  EXPECT_EQ(package->GetPart(kImage).ContentType(), "image/png");
  EXPECT_EQ(package->GetPart(kDoc).ContentType(), "application/vnd.ms-package.xps-fixeddocument+xml");
  // The relationships part was never created explicitly, yet it can be fetched like any other part
  // and has its own content type.
  EXPECT_EQ(package->GetPart(RelationshipsPartFor(kPage)).ContentType(), test::kRelsType);
  const Relationships& root = package->GetRelationships();
  ASSERT_EQ(root.ByType(test::kStartType).size(), 1u);
  EXPECT_EQ(root.ResolveTarget(*root.ByType(test::kStartType)[0]), kSeq);
  const Relationships& page = package->GetPart(kPage).GetRelationships();
  ASSERT_EQ(page.All().size(), 2u);
  // The target is relative to the folder of the page: from /Documents/1/Pages/, the ".." leads to
  // /Documents/1/, which gives /Documents/1/Resources/Images/1.png.
  EXPECT_EQ(page.ResolveTarget(*page.ByType(test::kResourceType).at(0)), kImage);
  EXPECT_EQ(page.ByType("urn:link").at(0)->target_mode, TargetMode::External);
  // Both ids were generated for the same source, where they have to differ for lookup by id to
  // work.
  EXPECT_NE(page.All()[0].id, page.All()[1].id);
}

// Builds the document that the editing tests start from. Special.fpage has an Override that
// differs from the fpage Default, so losing the Override shows up as a changed type. Long.xml is
// split into two pieces added in reverse, so a reader that joins them in archive order gets the
// wrong text.
ZipFixture ExistingDocument() {
  ZipFixture fixture;
  fixture.Add("[Content_Types].xml",
              CommonTypes("<Override PartName=\"/Documents/1/Pages/Special.fpage\" ContentType=\"text/special\"/>"))
      .Add("_rels/.rels", RelsXml("<Relationship Id=\"R0\" Type=\"" + test::kStartType + "\" Target=\"/keep.xml\"/>"))
      .Add("keep.xml", "keep me")
      .Add("Documents/1/Pages/Special.fpage", "special page")
      .Add("Documents/1/Pages/_rels/Special.fpage.rels",
           RelsXml("<Relationship Id=\"R1\" Type=\"" + test::kResourceType + "\" Target=\"../x.png\"/>"))
      .Add("Documents/1/x.png", "png", ZipMethod::Stored)
      .Add("Long.xml/[1].last.piece", "second half")
      .Add("Long.xml/[0].piece", "first half, ");
  return fixture;
}

TEST_F(PackageWrite, ReplacesContentAndLeavesTheRestAsItWas) {
  const std::string path = PathOf("doc.xps");
  ExistingDocument().WriteTo(path);
  {
    auto package = OpenEdit(path);
    // Reading first proves that the pieces were joined by number, so the write below replaces a
    // part that was really interleaved.
    EXPECT_EQ(package->GetPart(PartUri::Parse("/Long.xml")).Read(), "first half, second half");
    package->GetPart(PartUri::Parse("/Documents/1/Pages/Special.fpage")).Write("a new page");
    package->GetPart(PartUri::Parse("/long.xml")).Write("one piece now");
    package->GetPart(PartUri::Parse("/keep.xml")).Write("");
    package->GetPart(PartUri::Parse("/keep.xml")).Write("kept, changed");
    // The part was written twice, first with empty content; the last write has to win, before the
    // save as well as after it.
    EXPECT_EQ(package->GetPart(PartUri::Parse("/keep.xml")).Read(), "kept, changed");
    package->Close();
  }
  const std::vector<std::string> names = test::ZipEntryNames(path);
  // A rewritten interleaved part becomes one plain entry. Pieces left beside it would give the
  // same part two sources of content.
  EXPECT_EQ(std::count_if(names.begin(), names.end(), [](const std::string& n) { return n.find("piece") != std::string::npos; }), 0)
      << "the old pieces are still there";
  auto package = OpenRead(path);
  EXPECT_EQ(package->GetPart(PartUri::Parse("/Documents/1/Pages/Special.fpage")).Read(), "a new page");
  // Write replaces the bytes only. The type still comes from the Override, not from the fpage
  // Default.
  EXPECT_EQ(package->GetPart(PartUri::Parse("/Documents/1/Pages/Special.fpage")).ContentType(), "text/special");
  EXPECT_EQ(package->GetPart(PartUri::Parse("/Long.xml")).Read(), "one piece now");
  EXPECT_EQ(package->GetPart(PartUri::Parse("/keep.xml")).Read(), "kept, changed");
  EXPECT_EQ(package->GetPart(PartUri::Parse("/Documents/1/x.png")).Read(), "png");
  EXPECT_EQ(package->GetRelationships().All().size(), 1u);
  // Long.xml counts once, and the two relationships parts count as parts, next to keep.xml,
  // Special.fpage and x.png. The content types stream is not listed.
  EXPECT_EQ(package->PartNames().size(), 6u);
}

TEST_F(PackageWrite, DeletingAPartTakesItsRelationshipsAndOverride) {
  const std::string path = PathOf("doc.xps");
  ExistingDocument().WriteTo(path);
  const PartUri special = PartUri::Parse("/Documents/1/Pages/Special.fpage");
  {
    auto package = OpenEdit(path);
    package->DeletePart(PartUri::Parse("/documents/1/pages/SPECIAL.fpage"));
    // The part was deleted under a name in different case, so this also checks that names match
    // regardless of case.
    EXPECT_FALSE(package->PartExists(special));
    EXPECT_FALSE(package->PartExists(RelationshipsPartFor(special)));
    // Without its Override the name falls back to the fpage Default.
    EXPECT_EQ(package->GetContentTypes().Lookup(special).value_or(""), test::kPageType);
    // Deleting a part that is already gone is an error, unlike removing a missing relationship,
    // which returns false.
    EXPECT_EQ(KindOf([&] { package->DeletePart(special); }), PackageErrorKind::NotFound);
    package->Close();
  }
  const std::vector<std::string> names = test::ZipEntryNames(path);
  EXPECT_EQ(std::find(names.begin(), names.end(), "Documents/1/Pages/Special.fpage"), names.end());
  EXPECT_EQ(std::find(names.begin(), names.end(), "Documents/1/Pages/_rels/Special.fpage.rels"), names.end());
  const std::string types = testing::ReadZipEntry(path, "[Content_Types].xml");
  // The Override was the one place in this stream that named the part, so finding no mention of it
  // shows that the Override went with the part.
  EXPECT_EQ(types.find("Special.fpage"), std::string::npos) << types;
  EXPECT_NE(types.find("Extension=\"png\""), std::string::npos) << "Defaults were lost: " << types;

  auto package = OpenRead(path);
  EXPECT_FALSE(package->PartExists(special));
  EXPECT_EQ(package->GetPart(PartUri::Parse("/keep.xml")).Read(), "keep me");
}

TEST_F(PackageWrite, RemovingEveryRelationshipRemovesTheRelationshipsPart) {
  const std::string path = PathOf("doc.xps");
  ExistingDocument().WriteTo(path);
  {
    auto package = OpenEdit(path);
    Part& special = package->GetPart(PartUri::Parse("/Documents/1/Pages/Special.fpage"));
    EXPECT_TRUE(special.RemoveRelationship("R1"));
    // A second removal of the same id reports false and does not throw.
    EXPECT_FALSE(special.RemoveRelationship("R1"));
    EXPECT_TRUE(package->RemoveRelationship("R0"));
    // keep.xml had no relationships part, so this makes one. The target is kept exactly as given;
    // after reopening it is resolved against the root folder of keep.xml, giving
    // /Documents/1/x.png.
    const Relationship added = package->GetPart(PartUri::Parse("/keep.xml")).AddRelationship("urn:a", "Documents/1/x.png");
    EXPECT_EQ(package->GetPart(PartUri::Parse("/keep.xml")).GetRelationships().ById(added.id)->target,
              "Documents/1/x.png");
    package->Close();
  }
  const std::vector<std::string> names = test::ZipEntryNames(path);
  // Once the last relationship is gone, the entry itself has to disappear; a relationships part
  // with an empty list is not enough.
  EXPECT_EQ(std::find(names.begin(), names.end(), "_rels/.rels"), names.end());
  EXPECT_EQ(std::find(names.begin(), names.end(), "Documents/1/Pages/_rels/Special.fpage.rels"), names.end());
  auto package = OpenRead(path);
  const Relationships& keep = package->GetPart(PartUri::Parse("/keep.xml")).GetRelationships();
  ASSERT_EQ(keep.All().size(), 1u);
  EXPECT_EQ(keep.ResolveTarget(keep.All()[0]), PartUri::Parse("/Documents/1/x.png"));
}

// Compresses the way ZIP entries are stored. The negative window bits ask zlib for a raw deflate
// stream, without the zlib header and trailing checksum.
std::string DeflateRaw(const std::string& bytes, int level) {
  z_stream stream{};
  deflateInit2(&stream, level, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
  // deflateBound gives the worst-case size for this stream, so the single Z_FINISH call below has
  // room for all the output. The string is cut to the real length afterwards.
  std::string out(deflateBound(&stream, bytes.size()), '\0');
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
  stream.avail_in = static_cast<uInt>(bytes.size());
  stream.next_out = reinterpret_cast<Bytef*>(out.data());
  stream.avail_out = static_cast<uInt>(out.size());
  deflate(&stream, Z_FINISH);
  out.resize(stream.total_out);
  deflateEnd(&stream);
  return out;
}

// The CRC-32 that entries are written and checked with is ZIP's: the check
// value of the standard, and zlib's own result for longer data.
TEST(ZipCrc32, IsTheCrcZipEntriesCarry) {
  std::string long_data(3 << 20, '\0');
  // The multiplication alone repeats every 256 bytes, so the shifted index is mixed in to make
  // later blocks differ. Index 0 gives 0, while index 512 gives 67072 ^ 1, whose low byte is 1.
  for (size_t i = 0; i < long_data.size(); ++i) long_data[i] = static_cast<char>((i * 131) ^ (i >> 9));
  const auto zlib_crc = [](const std::string& data) {
    return static_cast<uint32_t>(crc32(0L, reinterpret_cast<const Bytef*>(data.data()), static_cast<uInt>(data.size())));
  };
  const struct {
    std::string data;
    uint32_t crc;
  } cases[] = {
      {"", 0u},
      {"123456789", 0xCBF43926u},
      {long_data, zlib_crc(long_data)},
  };
  for (const auto& c : cases) EXPECT_EQ(Crc32(c.data), c.crc) << c.data.size() << " bytes";
}

TEST_F(PackageWrite, RawCopyMovesTheStoredBytesUnchanged) {
  const std::string content = test::SampleText(50000, 7);
  // Level 1 deflates this differently from any level libzip would pick, so
  // equal bytes afterwards mean nothing was deflated again.
  ASSERT_NE(DeflateRaw(content, 1), DeflateRaw(content, 6));
  ASSERT_NE(DeflateRaw(content, 1), DeflateRaw(content, 9));
  const std::string source_path = PathOf("source.xps");
  ZipFixture()
      .Add("[Content_Types].xml", CommonTypes("<Override PartName=\"/Fonts/A.odttf\" ContentType=\"application/vnd.ms-package.obfuscated-opentype\"/>"))
      .Add("Pages/1.fpage", content, ZipMethod::Deflated, 1)
      .Add("Images/1.png", "stored png", ZipMethod::Stored)
      .Add("Fonts/A.odttf", "font bytes")
      .Add("Split.xml/[0].piece", "split ")
      .Add("Split.xml/[1].last.piece", "part")
      .WriteTo(source_path);

  const std::string target_path = PathOf("target.xps");
  // Declared outside the block that holds the source, so that the target outlives it and saves
  // after the source has closed.
  auto target = OpenEdit(target_path, FileMode::Create);
  {
    auto source = OpenRead(source_path);
    // The source name differs in case from the entry Pages/1.fpage and must still find it, while
    // the target name is written as given here.
    target->CopyRawEntryFrom(*source, PartUri::Parse("/pages/1.FPAGE"), PartUri::Parse("/Copied/Pages/1.fpage"));
    target->CopyRawEntryFrom(*source, PartUri::Parse("/Images/1.png"), PartUri::Parse("/Copied/Images/1.png"));
    // CommonTypes has no Default for odttf, so this type is known only from the source's Override.
    // The copy has to carry the type over as well as the bytes.
    target->CopyRawEntryFrom(*source, PartUri::Parse("/Fonts/A.odttf"), PartUri::Parse("/Copied/Fonts/A.odttf"));
    // An interleaved part has no single entry to copy, but it must still arrive as one readable
    // part, "split part".
    target->CopyRawEntryFrom(*source, PartUri::Parse("/Split.xml"), PartUri::Parse("/Copied/Split.xml"));
    EXPECT_EQ(KindOf([&] { target->CopyRawEntryFrom(*source, PartUri::Parse("/none.xml"), PartUri::Parse("/x.xml")); }),
              PackageErrorKind::NotFound);
    EXPECT_EQ(KindOf([&] {
                // Apart from case this is the name of the image copied above, so it counts as
                // taken.
                target->CopyRawEntryFrom(*source, PartUri::Parse("/Images/1.png"), PartUri::Parse("/copied/images/1.PNG"));
              }),
              PackageErrorKind::InvalidOperation);
    EXPECT_EQ(target->GetPart(PartUri::Parse("/Copied/Pages/1.fpage")).Read(), content);
  }  // the source is closed before the target saves
  target->Close();

  // Compares the entries in their stored form. Comparing the text alone would also pass if the
  // page had been inflated and deflated again.
  EXPECT_EQ(testing::ReadStoredZipEntry(target_path, "Copied/Pages/1.fpage"),
            testing::ReadStoredZipEntry(source_path, "Pages/1.fpage"));
  const auto entries = testing::ListZipEntries(target_path);
  EXPECT_FALSE(Entry(entries, "Copied/Images/1.png").deflated);
  EXPECT_EQ(testing::ReadStoredZipEntry(target_path, "Copied/Images/1.png"), "stored png");

  auto copied = OpenRead(target_path);
  EXPECT_EQ(copied->GetPart(PartUri::Parse("/Copied/Pages/1.fpage")).Read(), content);
  EXPECT_EQ(copied->GetPart(PartUri::Parse("/Copied/Pages/1.fpage")).ContentType(), test::kPageType);
  EXPECT_EQ(copied->GetPart(PartUri::Parse("/Copied/Fonts/A.odttf")).ContentType(),
            "application/vnd.ms-package.obfuscated-opentype");
  EXPECT_EQ(copied->GetPart(PartUri::Parse("/Copied/Fonts/A.odttf")).Read(), "font bytes");
  EXPECT_EQ(copied->GetPart(PartUri::Parse("/Copied/Split.xml")).Read(), "split part");
}

TEST_F(PackageWrite, RawCopyOfDamagedDataFailsWhenRead) {
  const std::string source_path = PathOf("source.xps");
  // The entry is stored, not deflated, so its letters appear as they are in the archive bytes and
  // can be found and altered there.
  std::string bytes = ZipFixture()
                          .Add("[Content_Types].xml", CommonTypes())
                          .Add("a.xml", "abcdefghijklmnopqrstuvwxyz", ZipMethod::Stored)
                          .Bytes();
  const size_t at = bytes.find("abcdefghij");
  ASSERT_NE(at, std::string::npos);
  bytes[at] = 'X';  // the CRC no longer matches
  testing::WriteFileBytes(source_path, bytes);
  auto source = OpenRead(source_path);
  EXPECT_EQ(KindOf([&] { source->GetPart(PartUri::Parse("/a.xml")).Read(); }), PackageErrorKind::Corrupt);
  auto target = OpenEdit(PathOf("target.xps"), FileMode::Create);
  // The copy itself succeeds and the damage surfaces at the read below. A CRC computed afresh from
  // the altered bytes would match them and hide the damage, so the entry's old CRC has to travel
  // along.
  target->CopyRawEntryFrom(*source, PartUri::Parse("/a.xml"), PartUri::Parse("/b.xml"));
  EXPECT_EQ(KindOf([&] { target->GetPart(PartUri::Parse("/b.xml")).Read(); }), PackageErrorKind::Corrupt);
}

TEST_F(PackageWrite, CreateReplacesTheOldPackageOnlyWhenSaved) {
  const std::string path = PathOf("doc.xps");
  ExistingDocument().WriteTo(path);
  const std::string original = testing::ReadFileBytes(path);
  {
    auto package = OpenEdit(path, FileMode::Create);
    // Create starts from an empty package even though the old document is still on disk.
    EXPECT_TRUE(package->PartNames().empty());
    package->CreatePart(PartUri::Parse("/only.xml"), "application/xml").Write("only");
    EXPECT_EQ(testing::ReadFileBytes(path), original);
    package->Close();
  }
  auto package = OpenRead(path);
  // With no relationships added, no relationships part is written, so the new part is the only
  // name and nothing of the old document remains.
  EXPECT_EQ(package->PartNames(), std::vector<PartUri>{PartUri::Parse("/only.xml")});
}

TEST_F(PackageWrite, OpenOrCreateKeepsAnExistingPackageAndMakesAMissingOne) {
  const std::string existing = PathOf("doc.xps");
  ExistingDocument().WriteTo(existing);
  const std::string missing = PathOf("missing.xps");
  // The first pass edits a file that exists, the second starts one that does not. The same code
  // has to keep keep.xml in the former and yield a package with just the added part in the latter.
  for (const std::string& path : {existing, missing}) {
    auto package = OpenEdit(path, FileMode::OpenOrCreate);
    package->CreatePart(PartUri::Parse("/added.xml"), "application/xml").Write("added");
  }  // saved by the destructor
  auto kept = OpenRead(existing);
  EXPECT_EQ(kept->GetPart(PartUri::Parse("/keep.xml")).Read(), "keep me");
  EXPECT_EQ(kept->GetPart(PartUri::Parse("/added.xml")).Read(), "added");
  auto made = OpenRead(missing);
  EXPECT_EQ(made->PartNames(), std::vector<PartUri>{PartUri::Parse("/added.xml")});
}

TEST_F(PackageWrite, RefusesBadRequests) {
  const std::string path = PathOf("doc.xps");
  ExistingDocument().WriteTo(path);
  EXPECT_EQ(KindOf([&] { OpenEdit(path, FileMode::CreateNew); }), PackageErrorKind::InvalidOperation);
  // Create needs write access. The refusal has to come before the file is made, which the next
  // check confirms.
  EXPECT_EQ(KindOf([&] { Package::Open(PathOf("x.xps"), FileMode::Create, FileAccess::Read, FileShare::Read); }),
            PackageErrorKind::InvalidOperation);
  EXPECT_FALSE(fs::exists(PathOf("x.xps")));
  EXPECT_EQ(KindOf([&] { OpenEdit(PathOf("absent.xps")); }), PackageErrorKind::NotFound);

  auto package = OpenEdit(path);
  struct Case { const char* title; std::function<void()> action; };
  // The cases share one open package, so a refused request must also leave it fit for the next.
  // The last case names a relationships part that the fixture contains, so the refusal comes from
  // adding to it and not from failing to find it.
  const Case cases[] = {
      {"name taken, in another case", [&] { package->CreatePart(PartUri::Parse("/KEEP.xml"), "text/xml"); }},
      {"name of an interleaved part", [&] { package->CreatePart(PartUri::Parse("/long.xml"), "text/xml"); }},
      {"content types name", [&] { package->CreatePart(PartUri::Parse("/[Content_Types].xml"), "text/xml"); }},
      {"piece name", [&] { package->CreatePart(PartUri::Parse("/a.xml/[0].piece"), "text/xml"); }},
      {"no content type", [&] { package->CreatePart(PartUri::Parse("/b.xml"), ""); }},
      {"relationship of a relationships part",
       [&] { package->GetPart(PartUri::Parse("/_rels/.rels")).AddRelationship("urn:a", "x"); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.title);
    EXPECT_EQ(KindOf(c.action), PackageErrorKind::InvalidOperation);
  }
  package->Close();
  // The name is free and valid, so the refusal can only come from the package being closed.
  EXPECT_EQ(KindOf([&] { package->CreatePart(PartUri::Parse("/late.xml"), "text/xml"); }),
            PackageErrorKind::InvalidOperation);
  package->Close();  // a second Close does nothing
}

// libzip saves into a temporary file beside the target; when that cannot be
// made, Close fails and nothing is left behind.
TEST_F(PackageWrite, AFailedCloseLeavesNoPartialFile) {
  const fs::path folder = folder_.path() / "out";
  fs::create_directory(folder);
  const std::string path = (folder / "new.xps").string();
  auto package = OpenEdit(path, FileMode::CreateNew);
  package->CreatePart(kPage, test::kPageType).Write("<FixedPage/>");
  // Removed after the open has succeeded, so the failure falls in the save and not in opening the
  // package.
  fs::remove_all(folder);
  try {
    package->Close();
    ADD_FAILURE() << "saved into a removed folder";
  } catch (const PackageError& error) {
    EXPECT_EQ(error.kind(), PackageErrorKind::Io) << error.what();
    EXPECT_NE(std::string(error.what()).find(path), std::string::npos) << error.what();
  }
  EXPECT_FALSE(fs::exists(path));
  EXPECT_TRUE(folder_.Files().empty());
  // A failed Close still closes the package: later calls are refused as they are after a
  // successful one.
  EXPECT_EQ(KindOf([&] { package->PartNames(); }), PackageErrorKind::InvalidOperation);
}

TEST_F(PackageWrite, AFailedSaveLeavesTheOriginalUntouched) {
  // Both ways of saving meet the same broken folder. Close reports the failure as Io, while the
  // destructor has to swallow it.
  for (const bool by_destructor : {false, true}) {
    SCOPED_TRACE(by_destructor ? "destructor" : "Close");
    const fs::path folder = folder_.path() / "in";
    const fs::path moved = folder_.path() / "moved";
    // The first pass leaves its document in this folder, and renaming onto a folder that is not
    // empty would fail. On the first pass there is nothing to remove, which is no error.
    fs::remove_all(moved);
    fs::create_directory(folder);
    const std::string path = (folder / "doc.xps").string();
    ExistingDocument().WriteTo(path);
    const std::string original = testing::ReadFileBytes(path);

    auto package = OpenEdit(path);
    package->GetPart(PartUri::Parse("/keep.xml")).Write("changed");
    package->DeletePart(PartUri::Parse("/Documents/1/x.png"));
    // The target's folder goes away under the package; the original file
    // lives on under another name.
    fs::rename(folder, moved);
    if (by_destructor) {
      package.reset();  // must not throw
    } else {
      EXPECT_EQ(KindOf([&] { package->Close(); }), PackageErrorKind::Io);
    }
    EXPECT_EQ(testing::ReadFileBytes((moved / "doc.xps").string()), original);
    // Counts the entries of the moved folder; the document itself is the one expected.
    EXPECT_EQ(std::distance(fs::directory_iterator(moved), fs::directory_iterator()), 1) << "a temporary file was left";
    // The failed save must not bring the missing folder back, and the next pass needs the name
    // free to create it again.
    EXPECT_FALSE(fs::exists(folder));
  }
}

TEST_F(PackageWrite, TheDestructorSaves) {
  const std::string path = PathOf("doc.xps");
  {
    auto package = OpenEdit(path, FileMode::CreateNew);
    package->CreatePart(PartUri::Parse("/a.xml"), "application/xml").Write("saved");
  }
  // The editing scope has ended without a call to Close, so the content can be there only if the
  // destructor wrote it.
  EXPECT_EQ(OpenRead(path)->GetPart(PartUri::Parse("/a.xml")).Read(), "saved");
}

TEST_F(PackageWrite, EditsAZip64Archive) {
  const std::string path = PathOf("z64.xps");
  // A tiny archive in Zip64 form exercises that format without gigabytes of data. The edit adds a
  // second part, and the part that was already there must survive the rewrite.
  ZipFixture().Add("[Content_Types].xml", CommonTypes()).Add("a.xml", "a").Zip64().WriteTo(path);
  {
    auto package = OpenEdit(path);
    package->CreatePart(PartUri::Parse("/b.xml"), "application/xml").Write("b");
  }
  auto package = OpenRead(path);
  EXPECT_EQ(package->GetPart(PartUri::Parse("/a.xml")).Read(), "a");
  EXPECT_EQ(package->GetPart(PartUri::Parse("/b.xml")).Read(), "b");
}

}  // namespace
}  // namespace pexolt::package
