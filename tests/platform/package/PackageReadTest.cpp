// SPDX-License-Identifier: Apache-2.0
#include <gtest/gtest.h>

#include <algorithm>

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

class PackageRead : public ::testing::Test {
 protected:
  // Returns the path to open. Under the default name a second call replaces the first file, so in
  // a loop the package opened before must be gone by then.
  std::string Write(const ZipFixture& fixture, const std::string& name = "doc.xps") {
    const std::string path = (folder_.path() / name).string();
    fixture.WriteTo(path);
    return path;
  }
  // Lets the errors of Package::Open through, so tests of refusals wrap this call in KindOf.
  static std::unique_ptr<Package> OpenRead(const std::string& path, const PackageOptions& options = {}) {
    return Package::Open(path, FileMode::Open, FileAccess::Read, FileShare::Read, options);
  }
  // Keeps the order PartNames gives; the tests compare it unsorted, so they check the order as
  // well.
  static std::vector<std::string> Names(const Package& package) {
    std::vector<std::string> names;
    for (const PartUri& uri : package.PartNames()) names.push_back(uri.str());
    return names;
  }

  testing::ScratchFolder folder_;
};

// Gathers the cases the reading tests look at: a relative start target, a folder entry, an
// extension in capitals, an Override against the xml Default, a page with an internal and an
// external relationship, and an escaped space in a name. The last three entries have names that
// cannot be part names: a segment that climbs out, an empty segment and a broken escape. Twelve
// entries go in, and seven of them are expected as parts.
ZipFixture SmallDocument() {
  ZipFixture fixture;
  fixture.Add("[Content_Types].xml",
              CommonTypes("<Override PartName=\"/FixedDocumentSequence.fdseq\" "
                          "ContentType=\"application/vnd.ms-package.xps-fixeddocumentsequence+xml\"/>"
                          "<Override PartName=\"/Documents/1/Pages/Odd.xml\" ContentType=\"text/odd\"/>"))
      .Add("_rels/.rels", RelsXml("<Relationship Id=\"R0\" Type=\"" + test::kStartType +
                                  "\" Target=\"FixedDocumentSequence.fdseq\"/>"))
      .Add("FixedDocumentSequence.fdseq", "<FixedDocumentSequence/>")
      .Add("Documents/", "", ZipMethod::Stored)
      .Add("Documents/1/Pages/1.fpage", "<FixedPage/>")
      .Add("Documents/1/Pages/2.FPAGE", "<FixedPage n=\"2\"/>", ZipMethod::Stored)
      .Add("Documents/1/Pages/Odd.xml", "odd")
      .Add("Documents/1/Pages/_rels/1.fpage.rels",
           RelsXml("<Relationship Id=\"img\" Type=\"" + test::kResourceType + "\" Target=\"../Resources/Photo%201.PNG\"/>"
                   "<Relationship Id=\"web\" Type=\"urn:link\" Target=\"http://example.com/\" TargetMode=\"External\"/>"))
      .Add("Documents/1/Resources/Photo%201.PNG", "\x89PNG-bytes", ZipMethod::Stored)
      .Add("../evil.xml", "outside")
      .Add("a//b.xml", "empty segment")
      .Add("bad%zz.xml", "bad escape");
  return fixture;
}

// Names that are no part names are passed over without an error, while relationship parts are
// listed like others. The list keeps the archive's order, and putting the content types at the end
// must not change it.
TEST_F(PackageRead, ListsPartsButNotContentTypesFoldersOrBadNames) {
  for (const bool content_types_last : {false, true}) {
    SCOPED_TRACE(content_types_last ? "[Content_Types].xml last" : "[Content_Types].xml first");
    auto package = OpenRead(Write(SmallDocument().ContentTypesLast(content_types_last)));
    EXPECT_EQ(Names(*package), (std::vector<std::string>{
                                   "/_rels/.rels",
                                   "/FixedDocumentSequence.fdseq",
                                   "/Documents/1/Pages/1.fpage",
                                   "/Documents/1/Pages/2.FPAGE",
                                   "/Documents/1/Pages/Odd.xml",
                                   "/Documents/1/Pages/_rels/1.fpage.rels",
                                   "/Documents/1/Resources/Photo%201.PNG",
                               }));
  }
}

// An Override names one part, a Default an extension, and the Override wins. The root
// relationships have nothing before the dot in .rels, and rels still counts as their extension.
TEST_F(PackageRead, GivesEachPartItsContentType) {
  auto package = OpenRead(Write(SmallDocument()));
  struct Case { const char* part; std::string type; };
  const Case cases[] = {
      {"/FixedDocumentSequence.fdseq", "application/vnd.ms-package.xps-fixeddocumentsequence+xml"},
      {"/Documents/1/Pages/1.fpage", test::kPageType},
      {"/Documents/1/Pages/2.FPAGE", test::kPageType},  // Default, extension in another case
      {"/Documents/1/Pages/Odd.xml", "text/odd"},        // Override beats the xml Default
      {"/_rels/.rels", test::kRelsType},
      {"/Documents/1/Resources/Photo%201.PNG", "image/png"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.part);
    EXPECT_EQ(package->GetPart(PartUri::Parse(c.part)).ContentType(), c.type);
  }
}

TEST_F(PackageRead, FindsPartsIgnoringCaseAndEscapes) {
  auto package = OpenRead(Write(SmallDocument()));
  // %50 is P and %70 is p, so the third spelling decodes to Photo 1.png; the second has a plain
  // space where the entry has %20. All three have to find the one entry.
  for (const char* spelling : {"/Documents/1/Resources/Photo%201.PNG", "/documents/1/resources/photo 1.png",
                               "/DOCUMENTS/1/Resources/%50hoto%201.%70ng"}) {
    SCOPED_TRACE(spelling);
    const PartUri uri = PartUri::Parse(spelling);
    ASSERT_TRUE(package->PartExists(uri));
    const Part& part = package->GetPart(uri);
    // The part reports the spelling it has in the archive, not the one it was asked for by.
    EXPECT_EQ(part.Uri().str(), "/Documents/1/Resources/Photo%201.PNG");
    EXPECT_EQ(part.Read(), "\x89PNG-bytes");
  }
  EXPECT_FALSE(package->PartExists(PartUri::Parse("/Documents/1/Pages/3.fpage")));
  EXPECT_EQ(KindOf([&] { package->GetPart(PartUri::Parse("/Documents/1/Pages/3.fpage")); }),
            PackageErrorKind::NotFound);
  EXPECT_EQ(package->GetPart(PartUri::Parse("/Documents/1/Pages/2.fpage")).Read(), "<FixedPage n=\"2\"/>");
}

TEST_F(PackageRead, ReadsRelationshipsAtBothLevels) {
  auto package = OpenRead(Write(SmallDocument()));
  const Relationships& root = package->GetRelationships();
  ASSERT_EQ(root.ByType(test::kStartType).size(), 1u);
  // Targets are resolved against their source: here the package root, so
  // FixedDocumentSequence.fdseq gains a leading slash. For the page below,
  // ../Resources/Photo%201.PNG goes up from /Documents/1/Pages/ to
  // /Documents/1/Resources/Photo%201.PNG.
  const PartUri start = root.ResolveTarget(*root.ByType(test::kStartType)[0]);
  EXPECT_EQ(start.str(), "/FixedDocumentSequence.fdseq");
  EXPECT_EQ(package->GetPart(start).Read(), "<FixedDocumentSequence/>");

  const Relationships& page = package->GetPart(PartUri::Parse("/Documents/1/Pages/1.fpage")).GetRelationships();
  ASSERT_EQ(page.All().size(), 2u);
  const PartUri image = page.ResolveTarget(*page.ById("img"));
  EXPECT_EQ(package->GetPart(image).Read(), "\x89PNG-bytes");
  EXPECT_EQ(page.ById("web")->target_mode, TargetMode::External);

  // A part without a relationships entry has an empty set, which is no error.
  EXPECT_TRUE(package->GetPart(PartUri::Parse("/Documents/1/Pages/2.FPAGE")).GetRelationships().Empty());
}

// The wrong namespace makes the relationships unreadable, but opening the package and reading the
// part still work: the fault comes up only when that part's relationships are asked for.
TEST_F(PackageRead, ReportsCorruptRelationshipsWhenAskedForThem) {
  ZipFixture fixture;
  fixture.Add("[Content_Types].xml", CommonTypes())
      .Add("a.xml", "a")
      .Add("_rels/a.xml.rels", "<Relationships xmlns=\"urn:wrong\"/>");
  auto package = OpenRead(Write(fixture));
  EXPECT_EQ(package->GetPart(PartUri::Parse("/a.xml")).Read(), "a");
  EXPECT_EQ(KindOf([&] { package->GetPart(PartUri::Parse("/a.xml")).GetRelationships(); }),
            PackageErrorKind::Corrupt);
}

// A piece is named after its part, with [n].piece, or [n].last.piece for the final one. The part
// must appear under the plain name, with the pieces joined by number, wherever they lie in the
// archive and in whatever case they are written.
TEST_F(PackageRead, JoinsInterleavedPiecesInNumericOrder) {
  struct Case {
    const char* title;
    std::vector<std::pair<std::string, std::string>> entries;  // after [Content_Types].xml
    std::string joined;  // content of /Doc/Page.fpage
  };
  std::vector<std::pair<std::string, std::string>> eleven;
  // Adds the pieces from 10 down to 0, so the archive order is the reverse of the right one. As
  // text, [10] would sort before [2]; by number it comes last.
  for (int i = 10; i >= 0; --i) {
    eleven.emplace_back("Doc/Page.fpage/[" + std::to_string(i) + (i == 10 ? "].last.piece" : "].piece"),
                        std::to_string(i) + ",");
  }
  const Case cases[] = {
      {"in order",
       {{"Doc/Page.fpage/[0].piece", "<Fixed"}, {"Doc/Page.fpage/[1].piece", "Page"}, {"Doc/Page.fpage/[2].last.piece", "/>"}},
       "<FixedPage/>"},
      {"out of order among other entries",
       {{"Doc/Page.fpage/[2].last.piece", "/>"}, {"other.xml", "x"}, {"Doc/Page.fpage/[0].piece", "<Fixed"},
        {"more.xml", "y"}, {"Doc/Page.fpage/[1].piece", "Page"}},
       "<FixedPage/>"},
      {"ten sorts after nine, not after one", eleven, "0,1,2,3,4,5,6,7,8,9,10,"},
      {"piece names in any case", {{"doc/PAGE.fpage/[1].Last.Piece", "b"}, {"Doc/Page.fpage/[0].PIECE", "a"}}, "ab"},
      {"a single last piece", {{"Doc/Page.fpage/[0].last.piece", "only"}}, "only"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.title);
    ZipFixture fixture;
    fixture.Add("[Content_Types].xml", CommonTypes());
    for (const auto& [name, bytes] : c.entries) fixture.Add(name, bytes);
    auto package = OpenRead(Write(fixture));
    const PartUri page = PartUri::Parse("/Doc/Page.fpage");
    ASSERT_TRUE(package->PartExists(page));
    EXPECT_EQ(package->GetPart(page).Read(), c.joined);
    // The type follows from the joined name's extension, not from that of the pieces.
    EXPECT_EQ(package->GetPart(page).ContentType(), test::kPageType);
    for (const PartUri& name : package->PartNames()) {
      EXPECT_EQ(name.str().find("piece"), std::string::npos) << name.str() << " listed as a part";
    }
  }
}

// Pieces must run from 0 without a gap or a repeat, and only the highest may be the last piece. A
// part may not be both whole and in pieces, and names that differ only in case count as one.
// Opening already fails, before any part is read.
TEST_F(PackageRead, RefusesIncompletePieces) {
  const std::vector<std::vector<std::string>> cases = {
      {"p.xml/[0].piece", "p.xml/[1].piece"},                              // no last piece
      {"p.xml/[0].piece", "p.xml/[2].last.piece"},                         // [1] missing
      {"p.xml/[1].piece", "p.xml/[2].last.piece"},                         // [0] missing
      {"p.xml/[0].piece", "p.xml/[0].piece", "p.xml/[1].last.piece"},      // numbered twice
      {"p.xml/[0].last.piece", "p.xml/[1].piece"},                         // a piece after the last
      {"p.xml/[0].last.piece", "p.xml/[1].last.piece"},                    // two last pieces
      {"p.xml", "p.xml/[0].last.piece"},                                   // also a plain entry
      {"P.xml", "p.XML"},                                                  // one name twice
  };
  for (const auto& names : cases) {
    SCOPED_TRACE(::testing::PrintToString(names));
    ZipFixture fixture;
    // Written by hand because one case holds p.xml/[0].piece twice, and libzip does not add a
    // second entry under a name it already has.
    fixture.ByHand().Add("[Content_Types].xml", CommonTypes());
    for (const std::string& name : names) fixture.Add(name, "x");
    const std::string path = Write(fixture);
    EXPECT_EQ(KindOf([&] { OpenRead(path); }), PackageErrorKind::Corrupt);
  }
}

TEST_F(PackageRead, RefusesNamesThatDecodeToTheSamePart) {
  ZipFixture fixture;
  // %41 is A, so the first name decodes to A.xml, which is a.xml once case is ignored.
  fixture.Add("[Content_Types].xml", CommonTypes()).Add("%41.xml", "escaped").Add("a.xml", "plain");
  const std::string path = Write(fixture);
  EXPECT_EQ(KindOf([&] { OpenRead(path); }), PackageErrorKind::Corrupt);
}

TEST_F(PackageRead, ReadsInterleavedContentTypes) {
  // Cut at character 40, so neither half is complete XML and the two must be joined before
  // parsing. The second half comes first in the archive, with a part between them.
  const std::string types = CommonTypes("<Override PartName=\"/a.bin\" ContentType=\"text/a\"/>");
  ZipFixture fixture;
  fixture.Add("[Content_Types].xml/[1].last.piece", types.substr(40))
      .Add("a.bin", "a")
      .Add("[Content_Types].xml/[0].piece", types.substr(0, 40));
  auto package = OpenRead(Write(fixture));
  EXPECT_EQ(Names(*package), std::vector<std::string>{"/a.bin"});
  EXPECT_EQ(package->GetPart(PartUri::Parse("/a.bin")).ContentType(), "text/a");
}

TEST_F(PackageRead, ReportsFilesThatAreNoPackages) {
  const std::string zip_without_types = (folder_.path() / "plain.zip").string();
  // content_types.xml lacks the brackets and so does not count as the content types entry.
  ZipFixture().Add("a.xml", "a").Add("content_types.xml", "b").WriteTo(zip_without_types);
  const std::string full = SmallDocument().Bytes();

  struct Case { const char* title; std::string path; PackageErrorKind kind; };
  std::vector<Case> cases = {
      {"missing file", (folder_.path() / "missing.xps").string(), PackageErrorKind::NotFound},
      {"ZIP without content types", zip_without_types, PackageErrorKind::NoContentTypes},
  };
  auto file_with = [&](const char* name, const std::string& bytes) {
    const std::string path = (folder_.path() / name).string();
    testing::WriteFileBytes(path, bytes);
    return path;
  };
  cases.push_back({"empty file", file_with("empty.xps", ""), PackageErrorKind::NotZip});
  cases.push_back({"text file", file_with("text.xps", "<FixedDocumentSequence/>\n"), PackageErrorKind::NotZip});
  // A ZIP's central directory and end record stand at its end, so the first half has local entries
  // but nothing that lists them.
  cases.push_back({"first half of a ZIP", file_with("half.xps", full.substr(0, full.size() / 2)),
                   PackageErrorKind::NotZip});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.title);
    // With FileMode::Open neither access may create the missing file; the check after the loop
    // would find one left by a read-write open.
    for (const FileAccess access : {FileAccess::Read, FileAccess::ReadWrite}) {
      // Caught here rather than through KindOf, since the message has to name the path as well.
      // ADD_FAILURE covers an open that does not throw.
      try {
        Package::Open(c.path, FileMode::Open, access, FileShare::Read);
        ADD_FAILURE() << "opened";
      } catch (const PackageError& error) {
        EXPECT_EQ(error.kind(), c.kind) << error.what();
        EXPECT_NE(std::string(error.what()).find(c.path), std::string::npos) << error.what();
      }
    }
  }
  // Nothing was created or changed by the failed opens.
  EXPECT_FALSE(std::filesystem::exists(folder_.path() / "missing.xps"));
  EXPECT_EQ(std::filesystem::file_size(folder_.path() / "empty.xps"), 0u);
}

// A bomb: a few KiB of deflated zeros that inflate past the part limit.
TEST_F(PackageRead, RefusesPartsOverTheLimit) {
  // The limit is 1 MiB. exact.bin is as long as the limit and must be read, so the limit itself is
  // allowed; honest.bin states its 16 MiB; liar.bin states 1000 bytes, so a check of the declared
  // size alone would let it through.
  constexpr uint64_t kLimit = 1 << 20;
  const std::string zeros(16 << 20, '\0');
  ZipFixture fixture;
  fixture.Add("[Content_Types].xml", CommonTypes())
      .Add("exact.bin", std::string(kLimit, 'z'))
      .Add("honest.bin", zeros)
      .AddWithDeclaredSize("liar.bin", zeros, 1000);
  const std::string path = Write(fixture);
  // Guards the premise: the archive must be far smaller than the 32 MiB of zeros it inflates to,
  // which holds only if they were deflated.
  ASSERT_LT(std::filesystem::file_size(path), 200u * 1024) << "the fixture should be small";

  PackageOptions options;
  options.max_part_size = kLimit;
  auto package = OpenRead(path, options);
  EXPECT_EQ(package->GetPart(PartUri::Parse("/exact.bin")).Read().size(), kLimit);
  for (const char* name : {"/honest.bin", "/liar.bin"}) {
    SCOPED_TRACE(name);
    try {
      package->GetPart(PartUri::Parse(name)).Read();
      ADD_FAILURE() << "read past the limit";
    } catch (const PackageError& error) {
      EXPECT_EQ(error.kind(), PackageErrorKind::TooLarge) << error.what();
      EXPECT_NE(std::string(error.what()).find(name), std::string::npos) << error.what();
    }
  }
  package->SetMaxPartSize(kLimit - 1);
  // With the limit one byte lower the same part is refused, on the package already open: the limit
  // is applied when a part is read, not fixed at opening.
  EXPECT_EQ(KindOf([&] { package->GetPart(PartUri::Parse("/exact.bin")).Read(); }), PackageErrorKind::TooLarge);
}

// Deflated data that lies about itself or is damaged: every kind of lie is
// refused, and an honest entry beside them reads back whole.
TEST_F(PackageRead, RefusesDeflatedPartsThatFailTheirChecks) {
  const std::string text = test::SampleText(20000);
  const testing::RepeatedDeflate honest = testing::DeflateRepeated("", text, 1, "");
  ASSERT_EQ(honest.inflated_size, text.size());
  std::string flipped = honest.deflated;
  flipped[flipped.size() / 2] = static_cast<char>(flipped[flipped.size() / 2] ^ 0x5A);

  struct Case {
    const char* part;
    std::string deflated;
    uint64_t declared_size;
    uint32_t crc;
    PackageErrorKind kind;  // Corrupt, TooLarge, or NotFound for "reads back"
    const char* message;    // part of the error's text
  };
  // The cases after the first spoil one thing each. A declared size one too large ends in Corrupt,
  // one too small in TooLarge, because the output runs past it. As for the 400 MiB claim, deflate
  // yields at most about 1032 bytes for one, so even 20,000 deflated bytes could give only about
  // 21 million.
  const std::vector<Case> cases = {
      {"/honest.xml", honest.deflated, honest.inflated_size, honest.crc, PackageErrorKind::NotFound, ""},
      {"/bad-crc.xml", honest.deflated, honest.inflated_size, honest.crc ^ 0x100u, PackageErrorKind::Corrupt,
       "damaged"},
      {"/truncated.xml", honest.deflated.substr(0, honest.deflated.size() / 2), honest.inflated_size, honest.crc,
       PackageErrorKind::Corrupt, "damaged"},
      {"/garbage.xml", std::string(600, '\xFF'), honest.inflated_size, honest.crc, PackageErrorKind::Corrupt,
       "damaged"},
      {"/flipped.xml", flipped, honest.inflated_size, honest.crc, PackageErrorKind::Corrupt, "damaged"},
      {"/claims-more.xml", honest.deflated, honest.inflated_size + 1, honest.crc, PackageErrorKind::Corrupt,
       "damaged"},
      {"/claims-less.xml", honest.deflated, honest.inflated_size - 1, honest.crc, PackageErrorKind::TooLarge,
       "inflates past its declared size"},
      // More than deflate can make of so few bytes: never given a buffer of that size.
      {"/claims-far-more.xml", honest.deflated, uint64_t{400} << 20, honest.crc, PackageErrorKind::Corrupt,
       "damaged"},
  };
  ZipFixture fixture;
  fixture.Add("[Content_Types].xml", CommonTypes());
  for (const Case& c : cases) {
    fixture.AddDeflatedData(std::string(c.part).substr(1), c.deflated, c.declared_size, c.crc);
  }
  const std::string path = Write(fixture);
  // A reader finds the entries itself, an editor through libzip.
  for (const FileAccess access : {FileAccess::Read, FileAccess::ReadWrite}) {
    SCOPED_TRACE(access == FileAccess::Read ? "read" : "read-write");
    auto package = Package::Open(path, FileMode::Open, access, FileShare::Read);
    for (const Case& c : cases) {
      SCOPED_TRACE(c.part);
      // Twice each way: what one part leaves behind in the reader or the
      // inflater must not change the next read. Read, then read as stored
      // and inflated later, which must fail the same way.
      WholeInflater inflater;
      // Rounds 0 and 2 call Read; rounds 1 and 3 take the stored bytes and inflate them with the
      // one inflater of this case. After a failed round the next must give the same outcome, so no
      // half-done state may carry over.
      for (int round = 0; round < 4; ++round) {
        try {
          const Part& part = package->GetPart(PartUri::Parse(c.part));
          std::string content;
          if (round % 2 == 0) {
            content = part.Read();
          } else {
            std::string buffer;
            // The result is copied, as buffer ends with this block while content is used after it.
            content = std::string(part.ReadStored().Inflate(inflater, buffer));
          }
          // Reached only when nothing was thrown, so a case that should fail is reported here.
          EXPECT_EQ(c.kind, PackageErrorKind::NotFound) << "read " << content.size() << " bytes";
          if (c.kind == PackageErrorKind::NotFound) {
            // EXPECT_TRUE keeps a mismatch from printing both 20,000-character strings.
            EXPECT_TRUE(content == text);
          }
        } catch (const PackageError& error) {
          EXPECT_EQ(error.kind(), c.kind) << error.what();
          EXPECT_NE(std::string(error.what()).find(c.part), std::string::npos) << error.what();
          EXPECT_NE(std::string(error.what()).find(c.message), std::string::npos) << error.what();
        }
      }
    }
  }
}

// Stored parts are read straight from the file by a reader and through
// libzip by an editor: both give the same bytes, of a plain part and of one
// in stored pieces, and both refuse a part whose bytes no longer match the
// CRC-32 its headers state (one byte changed in the file).
TEST_F(PackageRead, ChecksStoredPartsAgainstTheirCrc) {
  // The 70,000 characters are stored whole once, and once split into 40,000 and 30,000 with
  // another entry between the pieces; both must read back alike.
  const std::string text = test::SampleText(70000);
  const std::string damaged_text = "DAMAGED:" + test::SampleText(3000);
  ZipFixture fixture;
  fixture.Add("[Content_Types].xml", CommonTypes())
      .Add("plain.xml", text, ZipMethod::Stored)
      .Add("empty.xml", "", ZipMethod::Stored)
      .Add("pieces.xml/[0].piece", text.substr(0, 40000), ZipMethod::Stored)
      .Add("between.xml", "x", ZipMethod::Stored)
      .Add("pieces.xml/[1].last.piece", text.substr(40000), ZipMethod::Stored)
      .Add("damaged.xml", damaged_text, ZipMethod::Stored);
  std::string bytes = fixture.Bytes();
  // Stored entries hold their text as it is, so the marker can be searched for in the finished
  // archive.
  const size_t at = bytes.find("DAMAGED:");
  ASSERT_NE(at, std::string::npos);
  // DAMAGED: becomes DAMXGED:. The length stays, so sizes and offsets still agree and only the
  // CRC-32 can tell.
  bytes[at + 3] = 'X';
  const std::string path = (folder_.path() / "stored.xps").string();
  testing::WriteFileBytes(path, bytes);

  struct Case {
    const char* part;
    const std::string* expected;  // null: refused as damaged
  };
  // An object to point at, since a null expected means a refusal and the empty part must be read
  // without one.
  const std::string nothing;
  const std::vector<Case> cases = {
      {"/plain.xml", &text}, {"/empty.xml", &nothing}, {"/pieces.xml", &text}, {"/damaged.xml", nullptr},
      {"/plain.xml", &text},  // after a refusal, as before it
  };
  for (const FileAccess access : {FileAccess::Read, FileAccess::ReadWrite}) {
    SCOPED_TRACE(access == FileAccess::Read ? "read" : "read-write");
    auto package = Package::Open(path, FileMode::Open, access, FileShare::Read);
    for (const Case& c : cases) {
      SCOPED_TRACE(c.part);
      const Part& part = package->GetPart(PartUri::Parse(c.part));
      if (c.expected != nullptr) {
        EXPECT_TRUE(part.Read() == *c.expected);
        WholeInflater inflater;
        // Made whole into a buffer that held a longer part before, as a
        // parsing thread's buffer does, and into a fresh one.
        for (std::string buffer : {std::string(100000, 'x'), std::string()}) {
          // 100,000 bytes is longer than any part here, the longest being 70,000, so remains of
          // the old buffer would make the result too long or wrong.
          EXPECT_TRUE(part.ReadStored().Inflate(inflater, buffer) == *c.expected);
        }
      } else {
        EXPECT_EQ(KindOf([&] { part.Read(); }), PackageErrorKind::Corrupt);
        WholeInflater inflater;
        std::string buffer(100000, 'x');  // longer than the part: what it held must not show
        EXPECT_EQ(KindOf([&] { part.ReadStored().Inflate(inflater, buffer); }), PackageErrorKind::Corrupt);
      }
    }
  }
}

TEST_F(PackageRead, OpensZip64Archives) {
  ZipFixture fixture;
  fixture.Add("[Content_Types].xml", CommonTypes())
      .Add("_rels/.rels", RelsXml("<Relationship Id=\"R0\" Type=\"" + test::kStartType + "\" Target=\"/a.fpage\"/>"))
      .Add("a.fpage", test::SampleText(5000))
      .Add("b.png", "stored bytes", ZipMethod::Stored)
      .Zip64();
  const std::string bytes = fixture.Bytes();
  // Without this the test could pass on an ordinary archive and show nothing about Zip64.
  ASSERT_NE(bytes.find(std::string("PK\x06\x06", 4)), std::string::npos) << "no Zip64 end record";
  testing::WriteFileBytes((folder_.path() / "z64.xps").string(), bytes);

  auto package = OpenRead((folder_.path() / "z64.xps").string());
  EXPECT_EQ(Names(*package), (std::vector<std::string>{"/_rels/.rels", "/a.fpage", "/b.png"}));
  EXPECT_EQ(package->GetPart(PartUri::Parse("/a.fpage")).Read(), test::SampleText(5000));
  EXPECT_EQ(package->GetPart(PartUri::Parse("/b.png")).Read(), "stored bytes");
  EXPECT_EQ(package->GetRelationships().All().at(0).target, "/a.fpage");
}

TEST_F(PackageRead, NeverChangesAPackageOpenForReading) {
  const std::string path = Write(SmallDocument());
  const std::string before = testing::ReadFileBytes(path);
  {
    auto package = OpenRead(path);
    const PartUri page = PartUri::Parse("/Documents/1/Pages/1.fpage");
    struct Attempt { const char* what; std::function<void()> action; };
    const Attempt attempts[] = {
        {"CreatePart", [&] { package->CreatePart(PartUri::Parse("/new.xml"), "text/xml"); }},
        {"Write", [&] { package->GetPart(page).Write("changed"); }},
        {"DeletePart", [&] { package->DeletePart(page); }},
        {"AddRelationship", [&] { package->AddRelationship("urn:x", "/a.xml"); }},
        {"Part::AddRelationship", [&] { package->GetPart(page).AddRelationship("urn:x", "a.xml"); }},
        {"RemoveRelationship", [&] { package->RemoveRelationship("R0"); }},
    };
    for (const Attempt& attempt : attempts) {
      SCOPED_TRACE(attempt.what);
      EXPECT_EQ(KindOf(attempt.action), PackageErrorKind::InvalidOperation);
    }
    package->Close();
    // After Close() even listing the parts is refused, with the same kind.
    EXPECT_EQ(KindOf([&] { package->PartNames(); }), PackageErrorKind::InvalidOperation);
  }
  // Compared after the package is destroyed, so a write at closing would show; the folder list
  // shows that no temporary file was left.
  EXPECT_EQ(testing::ReadFileBytes(path), before);
  EXPECT_EQ(folder_.Files(), std::vector<std::string>{"doc.xps"});
}

}  // namespace
}  // namespace pexolt::package
