// SPDX-License-Identifier: Apache-2.0
#include "engine/platform/package/PartUri.h"

#include <gtest/gtest.h>

#include <unordered_set>

#include "engine/platform/package/PackageError.h"

namespace pexolt::package {
namespace {

// Runs the action and hands back the kind of the PackageError it throws, so that a test can
// compare kinds in one line. When nothing is thrown, the failure is recorded and Io is returned
// only to have a value; no test here expects Io, so the caller's comparison fails as well. An
// exception of another type passes through to gtest.
PackageErrorKind KindOf(const std::function<void()>& action) {
  try {
    action();
  } catch (const PackageError& error) {
    return error.kind();
  }
  ADD_FAILURE() << "no PackageError was thrown";
  return PackageErrorKind::Io;
}

// str() must give back the spelling as it was parsed: "/%41.xml" is not turned into "/A.xml", and
// the raw UTF-8 bytes of the last name are not escaped.
TEST(PartUriParse, AcceptsPartNames) {
  for (const char* text : {"/a", "/Documents/1/Pages/1.fpage", "/_rels/.rels", "/Resources/%E2%82%AC.png",
                           "/a/b%20c.xml", "/%41.xml", "/[Content_Types].xml", "/\xC3\xA4.xml"}) {
    SCOPED_TRACE(text);
    EXPECT_EQ(PartUri::Parse(text).str(), text);
  }
}

TEST(PartUriParse, RefusesWhatIsNoPartName) {
  // Escapes are judged by what they decode to. "%2E%2E" is a ".." segment, "%2F" and "%5c" are
  // separators within a segment, and "%C3", "%FF" and "%C0%AF" decode to bytes that are no valid
  // UTF-8. A raw "\xC3" is refused for the same reason as its escaped form.
  for (const char* text : {"", "a.xml", "/", "/a/", "/a//b", "/./a", "/a/../b", "/a/.", "/%2E%2E/x",
                           "/a%2Fb", "/a%5cb", "/a\\b", "/a?x", "/a#x", "/%", "/%4", "/%zz", "/%C3",
                           "/%FF.xml", "/%C0%AF", "/%00", "/a\x01", "/\xC3"}) {
    SCOPED_TRACE(text);
    EXPECT_EQ(KindOf([&] { PartUri::Parse(text); }), PackageErrorKind::BadPartName);
    // Both entry points must agree: a name for which Parse throws BadPartName gives an empty
    // optional here, without an exception.
    EXPECT_FALSE(PartUri::TryParse(text).has_value());
  }
}

// Equality works on the decoded name with ASCII letters folded, so "/%41.xml" decodes to "/A.xml"
// and then also equals "/a.xml". The spelling kept by str() plays no part in it.
TEST(PartUriCompare, IgnoresAsciiCaseAndEscapes) {
  struct Case { const char* a; const char* b; bool equal; };
  const Case cases[] = {
      {"/Pages/A.xml", "/pages/a.XML", true},
      {"/%41.xml", "/A.xml", true},
      {"/%41.xml", "/a.xml", true},
      {"/%e2%82%ac.png", "/%E2%82%AC.png", true},
      {"/%E2%82%AC.png", "/\xE2\x82\xAC.png", true},
      {"/b%20c", "/b c", true},
      {"/a.xml", "/a.xm", false},
      {"/a/b.xml", "/ab.xml", false},
      // Case folding is ASCII only: U+00C4 and U+00E4 stay different.
      {"/\xC3\x84.xml", "/\xC3\xA4.xml", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.a) + " vs " + c.b);
    const PartUri a = PartUri::Parse(c.a);
    const PartUri b = PartUri::Parse(c.b);
    EXPECT_EQ(a == b, c.equal);
    // Equal names must hash alike, or a hash container would look for them in different buckets.
    // Unequal names may share a hash, so nothing is asked of them.
    if (c.equal) {
      EXPECT_EQ(PartUriHash()(a), PartUriHash()(b));
    }
  }
}

// The set is declared without a hasher, so this also needs std::hash to work for PartUri. "%61" is
// "a", which makes the second name equal to the first; insert then reports false and leaves the
// stored element, with its capitals, as it was.
TEST(PartUriCompare, WorksAsAHashKeyWhileKeepingTheFirstSpelling) {
  std::unordered_set<PartUri> names;
  names.insert(PartUri::Parse("/Fonts/Arial.ODTTF"));
  EXPECT_FALSE(names.insert(PartUri::Parse("/fonts/%61rial.odttf")).second);
  EXPECT_EQ(names.begin()->str(), "/Fonts/Arial.ODTTF");
  EXPECT_EQ(PartUri::Parse("/Fonts/Arial.ODTTF").ZipItemName(), "Fonts/Arial.ODTTF");
}

TEST(PartUriExtension, IsTheLowercasedTextAfterTheLastDotOfTheLastSegment) {
  struct Case { const char* name; const char* extension; };
  // The dot in "/a.b/c" belongs to an earlier segment and does not count, while the leading dot of
  // ".rels" does. A name that ends in a dot has an empty extension, just like one without a dot.
  const Case cases[] = {{"/a/b.XML", "xml"}, {"/a.b/c", ""}, {"/a/b.tar.GZ", "gz"},
                        {"/_rels/.rels", "rels"}, {"/x", ""}, {"/a/b.", ""}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(PartUri::Parse(c.name).Extension(), c.extension);
  }
}

// The relationships part lies in a "_rels" folder beside its source and keeps the source's full
// file name, extension included, with ".rels" appended. The package itself has no file name, which
// leaves "/_rels/.rels".
TEST(RelationshipsPartNames, SitInTheSourcesRelsFolder) {
  EXPECT_EQ(RelationshipsPartFor(PartUri::Parse("/a/b.xml")).str(), "/a/_rels/b.xml.rels");
  EXPECT_EQ(RelationshipsPartFor(PartUri::Parse("/FixedDocumentSequence.fdseq")).str(),
            "/_rels/FixedDocumentSequence.fdseq.rels");
  EXPECT_EQ(PackageRelationshipsPart().str(), "/_rels/.rels");
  // Both conditions must hold, in any ASCII case: the part's own folder is "_rels" and its
  // extension is "rels". "/rels/a.rels" fails the first and "/_rels/a.xml" the second.
  EXPECT_TRUE(IsRelationshipsPart(PartUri::Parse("/_rels/.rels")));
  EXPECT_TRUE(IsRelationshipsPart(PartUri::Parse("/Documents/1/_RELS/FixedDocument.fdoc.RELS")));
  EXPECT_FALSE(IsRelationshipsPart(PartUri::Parse("/Documents/1/FixedDocument.fdoc")));
  EXPECT_FALSE(IsRelationshipsPart(PartUri::Parse("/rels/a.rels")));
  EXPECT_FALSE(IsRelationshipsPart(PartUri::Parse("/_rels/a.xml")));
}

// A reference starts from the folder of the base part. From "/Documents/1/Pages/1.fpage" three
// ".." steps go up from Pages, 1 and Documents, so "../../../Resources/a.png" ends exactly at the
// root. A query is dropped, a fragment is returned without its "#", and an empty reference means
// the base part itself. Escapes in the reference stay as written.
TEST(ResolvePartReference, FollowsRfc3986AgainstThePartsFolder) {
  // A null fragment means that the result must hold no fragment at all.
  struct Case { const char* base; const char* reference; const char* part; const char* fragment; };
  const Case cases[] = {
      {"/Documents/1/FixedDocument.fdoc", "Pages/1.fpage", "/Documents/1/Pages/1.fpage", nullptr},
      {"/Documents/1/Pages/1.fpage", "../Resources/Fonts/x.odttf", "/Documents/1/Resources/Fonts/x.odttf", nullptr},
      {"/Documents/1/Pages/1.fpage", "../../../Resources/a.png", "/Resources/a.png", nullptr},
      {"/Documents/1/Pages/1.fpage", "/Resources/a.png", "/Resources/a.png", nullptr},
      {"/Documents/1/Pages/1.fpage", "./2.fpage", "/Documents/1/Pages/2.fpage", nullptr},
      {"/Documents/1/Pages/1.fpage", "a/./b/../c.png", "/Documents/1/Pages/a/c.png", nullptr},
      {"/Documents/1/Pages/1.fpage", "../Fonts/x.odttf#2", "/Documents/1/Fonts/x.odttf", "2"},
      {"/Documents/1/Pages/1.fpage", "x.odttf?v=1#3", "/Documents/1/Pages/x.odttf", "3"},
      {"/Documents/1/Pages/1.fpage", "x.png?v=1", "/Documents/1/Pages/x.png", nullptr},
      {"/Documents/1/Pages/1.fpage", "#frag", "/Documents/1/Pages/1.fpage", "frag"},
      {"/Documents/1/Pages/1.fpage", "", "/Documents/1/Pages/1.fpage", nullptr},
      {"/a.xml", "b.xml", "/b.xml", nullptr},
      {"/a.xml", "%41.xml", "/%41.xml", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.base) + " + " + c.reference);
    const ResolvedReference resolved = ResolvePartReference(PartUri::Parse(c.base), c.reference);
    EXPECT_EQ(resolved.part.str(), c.part);
    // This has to stop the test on a mismatch, because the optional is dereferenced below.
    ASSERT_EQ(resolved.fragment.has_value(), c.fragment != nullptr);
    if (c.fragment) {
      EXPECT_EQ(*resolved.fragment, c.fragment);
    }
    // The shorter call must reach the same part; it only leaves out the fragment.
    EXPECT_EQ(ResolvePartUri(PartUri::Parse(c.base), c.reference).str(), c.part);
  }
}

// Too many ".." steps are refused instead of being dropped at the root: "/a/b.xml" has one folder
// to leave, so the second ".." of "../../x.xml" is one too many. "C:\\x.png" counts as having the
// scheme "C" and so lies outside, whereas "x\\y.png" has no scheme and fails as a bad name. "c/",
// "." and ".." stay inside the package but name folders, which are no parts.
TEST(ResolvePartReference, RefusesWhatLiesOutsideThePackage) {
  struct Case { const char* base; const char* reference; PackageErrorKind kind; };
  const Case cases[] = {
      {"/a/b.xml", "../../x.xml", PackageErrorKind::PartOutsidePackage},
      {"/b.xml", "/../x.xml", PackageErrorKind::PartOutsidePackage},
      {"/b.xml", "../x.xml", PackageErrorKind::PartOutsidePackage},
      {"/a/b.xml", "http://example.com/x.png", PackageErrorKind::PartOutsidePackage},
      {"/a/b.xml", "file:///etc/passwd", PackageErrorKind::PartOutsidePackage},
      {"/a/b.xml", "C:\\x.png", PackageErrorKind::PartOutsidePackage},
      {"/a/b.xml", "//host/share/x.png", PackageErrorKind::PartOutsidePackage},
      {"/a/b.xml", "c/", PackageErrorKind::BadPartName},
      {"/a/b.xml", ".", PackageErrorKind::BadPartName},
      {"/a/b.xml", "..", PackageErrorKind::BadPartName},
      {"/a/b.xml", "x%zz.png", PackageErrorKind::BadPartName},
      {"/a/b.xml", "x\\y.png", PackageErrorKind::BadPartName},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.base) + " + " + c.reference);
    EXPECT_EQ(KindOf([&] { ResolvePartUri(PartUri::Parse(c.base), c.reference); }), c.kind);
  }
}

// Package relationships have no source part, so the root serves as their folder. "a/../b.xml" is
// fine because it never climbs above the root, while the first step of "../b.xml" already does.
TEST(ResolvePartReference, FromTheRootForPackageRelationships) {
  EXPECT_EQ(ResolvePartUriFromRoot("FixedDocumentSequence.fdseq").str(), "/FixedDocumentSequence.fdseq");
  EXPECT_EQ(ResolvePartUriFromRoot("/Documents/1/x.fdoc").str(), "/Documents/1/x.fdoc");
  EXPECT_EQ(ResolvePartUriFromRoot("a/../b.xml").str(), "/b.xml");
  EXPECT_EQ(KindOf([] { ResolvePartUriFromRoot("../b.xml"); }), PackageErrorKind::PartOutsidePackage);
}

// The text before the first colon must start with a letter and go on with letters, digits, "+",
// "-" or ".". "1x:y" starts with a digit, ":x" has nothing before the colon, and in
// "Pages/a:b.xml" the slash comes first, so these are relative paths.
TEST(HasUriScheme, SeesASchemeOnlyBeforeAnyPathCharacter) {
  EXPECT_TRUE(HasUriScheme("http://x"));
  EXPECT_TRUE(HasUriScheme("mailto:a@b"));
  EXPECT_TRUE(HasUriScheme("x-y+z.1:rest"));
  EXPECT_FALSE(HasUriScheme("Pages/a:b.xml"));
  EXPECT_FALSE(HasUriScheme("1x:y"));
  EXPECT_FALSE(HasUriScheme("a.xml"));
  EXPECT_FALSE(HasUriScheme(":x"));
}

}  // namespace
}  // namespace pexolt::package
