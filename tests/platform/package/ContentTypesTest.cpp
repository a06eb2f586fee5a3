// SPDX-License-Identifier: Apache-2.0
#include "engine/platform/package/ContentTypes.h"

#include <gtest/gtest.h>

#include "engine/platform/package/PackageError.h"

namespace pexolt::package {
namespace {

// The spelling is uneven on purpose for the lookups below: one extension is in upper case, one
// part name contains the escape %41 for the letter A, and Special.xml is covered by both an
// Override and the Default for its extension.
constexpr const char* kTypes =
    "<?xml version=\"1.0\" encoding=\"utf-8\"?>"
    "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
    "<Default Extension=\"rels\" ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>"
    "<Default Extension=\"XML\" ContentType=\"application/xml\"/>"
    "<Default Extension=\"fpage\" ContentType=\"application/vnd.ms-package.xps-fixedpage+xml\"/>"
    "<Override PartName=\"/Documents/1/Pages/Special.xml\" ContentType=\"text/special\"/>"
    "<Override PartName=\"/Metadata/%41.bin\" ContentType=\"application/octet-stream\"/>"
    "</Types>";

// Puts the children into a root element with the right namespace, so that a refused case fails
// because of its children and not its frame.
std::string Wrap(const std::string& children) {
  return "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">" + children + "</Types>";
}

TEST(ContentTypesLookup, OverrideWinsThenDefaultByExtensionIgnoringCase) {
  const ContentTypes types = ContentTypes::Parse(kTypes);
  struct Case { const char* part; const char* type; };
  // /Metadata/a.bin matches the Override written with %41: the escape decodes to A, and case is
  // then ignored. Special.xml would be application/xml by its extension, so text/special proves
  // that the Override comes first.
  const Case cases[] = {
      {"/Documents/1/Pages/1.fpage", "application/vnd.ms-package.xps-fixedpage+xml"},
      {"/Documents/1/Pages/2.FPAGE", "application/vnd.ms-package.xps-fixedpage+xml"},
      {"/a.xml", "application/xml"},
      {"/b.Xml", "application/xml"},
      {"/Documents/1/Pages/Special.xml", "text/special"},
      {"/documents/1/pages/SPECIAL.XML", "text/special"},
      {"/Metadata/a.bin", "application/octet-stream"},
      {"/_rels/.rels", "application/vnd.openxmlformats-package.relationships+xml"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.part);
    const std::optional<std::string> type = types.Lookup(PartUri::Parse(c.part));
    ASSERT_TRUE(type.has_value());
    EXPECT_EQ(*type, c.type);
  }
  // No Default exists for "bin", and the single Override names another part, so there is no type.
  // A name without an extension can be matched only by an Override.
  EXPECT_FALSE(types.Lookup(PartUri::Parse("/Metadata/b.bin")).has_value());
  EXPECT_FALSE(types.Lookup(PartUri::Parse("/noextension")).has_value());
}

TEST(ContentTypesParse, AcceptsUtf16WithByteOrderMark) {
  const std::string utf8 = Wrap("<Default Extension=\"png\" ContentType=\"image/png\"/>");
  // FF FE is the little-endian byte order mark, so in each unit the low byte comes first.
  std::string utf16 = "\xFF\xFE";
  // Every character of the text is ASCII, so a zero byte after it completes the unit: '<' becomes
  // 3C 00.
  for (char c : utf8) utf16 += std::string{c, '\0'};
  EXPECT_EQ(ContentTypes::Parse(utf16).Lookup(PartUri::Parse("/a.png")).value_or(""), "image/png");
}

TEST(ContentTypesParse, RefusesMalformedStreams) {
  const std::string ns = "http://schemas.openxmlformats.org/package/2006/content-types";
  // Among these are duplicates that differ only in case, part names that are not valid, a nested
  // element, document type declarations and an encoding other than UTF-8 or UTF-16. An entity must
  // be refused even when it would expand to a proper type.
  const std::string cases[] = {
      "",
      "<Types",
      "<Types xmlns=\"urn:other\"/>",
      "<Typ xmlns=\"" + ns + "\"/>",
      Wrap("<Default ContentType=\"a/b\"/>"),
      Wrap("<Default Extension=\"png\"/>"),
      Wrap("<Override ContentType=\"a/b\"/>"),
      Wrap("<Override PartName=\"no-slash\" ContentType=\"a/b\"/>"),
      Wrap("<Override PartName=\"/a/../b\" ContentType=\"a/b\"/>"),
      Wrap("<Default Extension=\"png\" ContentType=\"a/b\"/><Default Extension=\"PNG\" ContentType=\"a/c\"/>"),
      Wrap("<Override PartName=\"/A\" ContentType=\"a/b\"/><Override PartName=\"/a\" ContentType=\"a/c\"/>"),
      Wrap("<Unknown/>"),
      Wrap("<Default Extension=\"png\" ContentType=\"a/b\"><Default Extension=\"x\" ContentType=\"a/b\"/></Default>"),
      "<!DOCTYPE Types [<!ENTITY e \"image/png\">]>" + Wrap("<Default Extension=\"png\" ContentType=\"&e;\"/>"),
      "<!DOCTYPE Types SYSTEM \"file:///etc/passwd\">" + Wrap(""),
      "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>" + Wrap(""),
  };
  for (const std::string& xml : cases) {
    SCOPED_TRACE(xml);
    try {
      ContentTypes::Parse(xml);
      // Reached only when Parse did not throw. The loop goes on, so one run reports every case
      // that was wrongly accepted.
      ADD_FAILURE() << "accepted";
    } catch (const PackageError& error) {
      EXPECT_EQ(error.kind(), PackageErrorKind::Corrupt);
      // The message has to name the stream, so that a reader of the error knows which piece of the
      // package is damaged.
      EXPECT_NE(std::string(error.what()).find("[Content_Types].xml"), std::string::npos) << error.what();
    }
  }
}

TEST(ContentTypesSerialize, ReadsBackTheSameMapping) {
  ContentTypes types = ContentTypes::Parse(kTypes);
  // The name and the type contain characters with a meaning in XML, such as & and <. Serialize
  // must escape them, or the second Parse would fail or read something else.
  types.SetOverride(PartUri::Parse("/x&y/\"q\".bin"), "a/<b>");
  const ContentTypes again = ContentTypes::Parse(types.Serialize());
  EXPECT_EQ(again.Defaults(), types.Defaults());
  ASSERT_EQ(again.Overrides().size(), types.Overrides().size());
  // Compared by index, so the order of the Overrides must survive as well as their content. The
  // size check above keeps the index within both lists.
  for (size_t i = 0; i < types.Overrides().size(); ++i) {
    EXPECT_EQ(again.Overrides()[i].first.str(), types.Overrides()[i].first.str());
    EXPECT_EQ(again.Overrides()[i].second, types.Overrides()[i].second);
  }
  EXPECT_EQ(again.Lookup(PartUri::Parse("/x&y/\"q\".bin")).value_or(""), "a/<b>");
}

TEST(ContentTypesDeclare, UsesADefaultWhereItCanAndAnOverrideWhereItMust) {
  ContentTypes types;
  const PartUri page1 = PartUri::Parse("/p/1.fpage");
  const PartUri page2 = PartUri::Parse("/p/2.FPAGE");
  const PartUri odd = PartUri::Parse("/p/3.fpage");
  const PartUri bare = PartUri::Parse("/p/noext");
  // The first part with a new extension creates the Default. The second one fits it despite its
  // upper-case extension and adds nothing. The third has the same extension but another type, and
  // the fourth has no extension, so both need an Override.
  types.Declare(page1, "application/page");
  types.Declare(page2, "application/page");
  types.Declare(odd, "text/odd");
  types.Declare(bare, "text/bare");
  ASSERT_EQ(types.Defaults().size(), 1u);
  EXPECT_EQ(types.Defaults()[0].first, "fpage");
  ASSERT_EQ(types.Overrides().size(), 2u);
  EXPECT_EQ(types.Overrides()[0].first, odd);
  EXPECT_EQ(types.Overrides()[1].first, bare);
  EXPECT_EQ(types.Lookup(page2).value_or(""), "application/page");
  EXPECT_EQ(types.Lookup(odd).value_or(""), "text/odd");

  // Declaring the Default's type again drops the now needless Override.
  types.Declare(odd, "application/page");
  // Only the Override for the part without an extension is left.
  EXPECT_EQ(types.Overrides().size(), 1u);
  EXPECT_TRUE(types.RemoveOverride(bare));
  // The result tells whether there was something to remove, so a second call gives false and does
  // not throw.
  EXPECT_FALSE(types.RemoveOverride(bare));
  EXPECT_FALSE(types.Lookup(bare).has_value());
}

}  // namespace
}  // namespace pexolt::package
