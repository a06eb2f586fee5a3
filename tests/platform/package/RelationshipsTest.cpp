// SPDX-License-Identifier: Apache-2.0
#include "engine/platform/package/Relationships.h"

#include <gtest/gtest.h>

#include <set>

#include "engine/platform/package/PackageError.h"

namespace pexolt::package {
namespace {

constexpr const char* kRestype = "http://schemas.microsoft.com/xps/2005/06/required-resource";
constexpr const char* kThumb = "http://schemas.openxmlformats.org/package/2006/relationships/metadata/thumbnail";

// Puts the children into a root with the right namespace. They inherit it as the default
// namespace, so the cases can write plain Relationship elements.
std::string Wrap(const std::string& children) {
  return "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">" + children +
         "</Relationships>";
}

// Covers what the first test asks for: two relationships of one type with another between them, a
// relative and an absolute target, and TargetMode left out, Internal and External.
const std::string kPageRels = Wrap(
    "<Relationship Id=\"R1\" Type=\"" + std::string(kRestype) + "\" Target=\"../Resources/Fonts/a.odttf\"/>"
    "<Relationship Id=\"thumb\" Type=\"" + std::string(kThumb) + "\" Target=\"/Metadata/t.png\" TargetMode=\"Internal\"/>"
    "<Relationship Id=\"R2\" Type=\"" + std::string(kRestype) + "\" Target=\"Images/b.png\"/>"
    "<Relationship Id=\"web\" Type=\"urn:link\" Target=\"http://example.com/\" TargetMode=\"External\"/>");

// ByType must keep the order of the document, R1 before R2, though another type stands between
// them. Targets resolve against the source page's folder: from "/Documents/1/Pages",
// "../Resources/Fonts/a.odttf" goes up to "/Documents/1" first.
TEST(RelationshipsParse, ReadsEveryFieldAndQueriesByType) {
  const PartUri page = PartUri::Parse("/Documents/1/Pages/1.fpage");
  const Relationships rels = Relationships::Parse(kPageRels, page, "/Documents/1/Pages/_rels/1.fpage.rels");
  ASSERT_EQ(rels.All().size(), 4u);
  const auto resources = rels.ByType(kRestype);
  ASSERT_EQ(resources.size(), 2u);
  EXPECT_EQ(resources[0]->id, "R1");
  EXPECT_EQ(resources[1]->id, "R2");
  EXPECT_EQ(rels.ResolveTarget(*resources[0]).str(), "/Documents/1/Resources/Fonts/a.odttf");
  EXPECT_EQ(rels.ResolveTarget(*resources[1]).str(), "/Documents/1/Pages/Images/b.png");
  EXPECT_EQ(rels.ResolveTarget(*rels.ById("thumb")).str(), "/Metadata/t.png");
  const Relationship* web = rels.ById("web");
  // An unknown Id gives a null pointer, so the result is checked before it is dereferenced.
  ASSERT_NE(web, nullptr);
  EXPECT_EQ(web->target_mode, TargetMode::External);
  EXPECT_EQ(web->target, "http://example.com/");
  EXPECT_EQ(rels.ById("missing"), nullptr);
  EXPECT_TRUE(rels.ByType("urn:none").empty());
  // An external target is kept exactly as written, but it names no part, so resolving it has to
  // throw.
  try {
    rels.ResolveTarget(*web);
    ADD_FAILURE() << "resolved an external target";
  } catch (const PackageError& error) {
    EXPECT_EQ(error.kind(), PackageErrorKind::PartOutsidePackage);
  }
}

TEST(RelationshipsParse, ResolvesPackageRelationshipsAgainstTheRoot) {
  // Without a source part the relationships belong to the package, and targets start at the root.
  // "../escape.xml" does not stop the parsing; it is refused only when it is resolved, so the
  // other relationship stays usable.
  const Relationships rels = Relationships::Parse(
      Wrap("<Relationship Id=\"R0\" Type=\"urn:start\" Target=\"FixedDocumentSequence.fdseq\"/>"
           "<Relationship Id=\"R1\" Type=\"urn:up\" Target=\"../escape.xml\"/>"),
      std::nullopt, "/_rels/.rels");
  EXPECT_EQ(rels.ResolveTarget(rels.All()[0]).str(), "/FixedDocumentSequence.fdseq");
  try {
    rels.ResolveTarget(rels.All()[1]);
    ADD_FAILURE() << "resolved a target above the root";
  } catch (const PackageError& error) {
    EXPECT_EQ(error.kind(), PackageErrorKind::PartOutsidePackage);
  }
}

// Each case breaks one rule: the root's namespace, the required Id, Type and Target, the form and
// uniqueness of Ids, the exact spelling of TargetMode, the allowed child element, or the ban on a
// DOCTYPE. "1R" is no XML name because it starts with a digit, and "a:b" is refused for its colon.
TEST(RelationshipsParse, RefusesMalformedParts) {
  const std::string cases[] = {
      "",
      "<Relationships xmlns=\"urn:wrong\"/>",
      Wrap("<Relationship Type=\"urn:a\" Target=\"x\"/>"),
      Wrap("<Relationship Id=\"R1\" Target=\"x\"/>"),
      Wrap("<Relationship Id=\"R1\" Type=\"urn:a\"/>"),
      Wrap("<Relationship Id=\"1R\" Type=\"urn:a\" Target=\"x\"/>"),
      Wrap("<Relationship Id=\"a:b\" Type=\"urn:a\" Target=\"x\"/>"),
      Wrap("<Relationship Id=\"R1\" Type=\"urn:a\" Target=\"x\" TargetMode=\"external\"/>"),
      Wrap("<Relationship Id=\"R1\" Type=\"urn:a\" Target=\"x\"/><Relationship Id=\"R1\" Type=\"urn:b\" Target=\"y\"/>"),
      Wrap("<Other/>"),
      "<!DOCTYPE Relationships>" + Wrap(""),
  };
  for (const std::string& xml : cases) {
    SCOPED_TRACE(xml);
    try {
      Relationships::Parse(xml, std::nullopt, "/_rels/.rels");
      ADD_FAILURE() << "accepted";
    } catch (const PackageError& error) {
      EXPECT_EQ(error.kind(), PackageErrorKind::Corrupt);
      // The message must name the part given as the last argument, so that a reader of the error
      // can tell which part is corrupt.
      EXPECT_NE(std::string(error.what()).find("/_rels/.rels"), std::string::npos) << error.what();
    }
  }
}

// The Ids in use leave a gap, R1 and R3, so numbering by the count of relationships would run into
// R3. Five additions go past the gap and must still give new Ids.
TEST(RelationshipsEdit, FreshIdsNeverCollideWithExistingOnes) {
  Relationships rels = Relationships::Parse(
      Wrap("<Relationship Id=\"R1\" Type=\"urn:a\" Target=\"x\"/><Relationship Id=\"R3\" Type=\"urn:a\" Target=\"y\"/>"),
      std::nullopt, "/_rels/.rels");
  // Parsing alone does not count as a change; only the additions below set the flag.
  EXPECT_FALSE(rels.Modified());
  std::set<std::string> ids = {"R1", "R3"};
  for (int i = 0; i < 5; ++i) {
    const std::string id = rels.Add("urn:b", "z" + std::to_string(i)).id;
    EXPECT_EQ(id[0], 'R');
    // The set holds the parsed Ids as well as the new ones, so a failed insert shows a clash with
    // either.
    EXPECT_TRUE(ids.insert(id).second) << id << " was handed out twice";
  }
  EXPECT_TRUE(rels.Modified());
  EXPECT_EQ(rels.ByType("urn:b").size(), 5u);

  try {
    rels.AddWithId("R1", "urn:c", "w");
    ADD_FAILURE() << "a taken Id was accepted";
  } catch (const PackageError& error) {
    EXPECT_EQ(error.kind(), PackageErrorKind::InvalidOperation);
  }
  // Remove tells whether the Id was there, so the second call gives false. A removed Id is free
  // again, which is why AddWithId then takes the same "R1" that it refused above.
  EXPECT_TRUE(rels.Remove("R1"));
  EXPECT_FALSE(rels.Remove("R1"));
  EXPECT_EQ(rels.ById("R1"), nullptr);
  EXPECT_EQ(rels.AddWithId("R1", "urn:c", "w").type, "urn:c");
}

// The targets hold "&", quotes and angle brackets, which must be escaped inside an attribute and
// come back unchanged. The Ids are generated, so they are compared with the original object and
// not with fixed text.
TEST(RelationshipsSerialize, ReadsBackEveryField) {
  Relationships rels(PartUri::Parse("/a/b.xml"));
  rels.Add("urn:a", "c&d/\"e\".png");
  rels.Add("urn:b", "https://example.com/?q=<1>", TargetMode::External);
  const Relationships again = Relationships::Parse(rels.Serialize(), PartUri::Parse("/a/b.xml"), "x");
  // Guards the indexing in the loop below.
  ASSERT_EQ(again.All().size(), 2u);
  for (size_t i = 0; i < 2; ++i) {
    EXPECT_EQ(again.All()[i].id, rels.All()[i].id);
    EXPECT_EQ(again.All()[i].type, rels.All()[i].type);
    EXPECT_EQ(again.All()[i].target, rels.All()[i].target);
    EXPECT_EQ(again.All()[i].target_mode, rels.All()[i].target_mode);
  }
}

}  // namespace
}  // namespace pexolt::package
