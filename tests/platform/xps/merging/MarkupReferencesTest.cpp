// SPDX-License-Identifier: Apache-2.0
// Finding references to other parts in raw XPS markup and rewriting them in
// place, every other byte kept.
#include "engine/platform/xps/MarkupReferences.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/platform/os/Utf.h"
#include "engine/platform/xml/XmlError.h"

namespace pexolt::xps {
namespace {

// Binds the default namespace and the x prefix, so the snippets can use unprefixed XPS elements
// and an x: attribute without declaring anything. An unbound prefix would make the markup
// ill-formed.
const std::string kOpen =
    "<FixedPage xmlns=\"http://schemas.microsoft.com/xps/2005/06\" "
    "xmlns:x=\"http://schemas.microsoft.com/xps/2005/06/resourcedictionary-key\" Width=\"10\" Height=\"10\">";
const std::string kClose = "</FixedPage>";

std::string Page(const std::string& content) { return kOpen + content + kClose; }

// Flattens the references into one string such as "image /i.png;profile ../p.icc;", so a single
// comparison checks kind, address, count and order. The names are indexed by the numeric value of
// the kind: they must follow the order of the enumerators, and a new kind needs an entry here to
// avoid reading past the array.
std::string Describe(const std::vector<MarkupReference>& references) {
  static const char* const kKinds[] = {"image", "profile", "font", "dictionary"};
  std::string text;
  for (const MarkupReference& reference : references) {
    text += std::string(kKinds[static_cast<int>(reference.kind)]) + " " + reference.uri + ";";
  }
  return text;
}

// A reference is recognised by element and attribute together: Source counts on ResourceDictionary
// but not on Canvas, and x:Fill is ignored although Fill is not. The expected addresses are
// decoded and trimmed, so "&#x2F;c.png" is reported as /c.png, while a fragment such as #2 is
// kept. One attribute can yield two references, as ColorConvertedBitmap does with its image and
// profile. Comments, processing instructions and CDATA sections contribute nothing even when they
// contain matching text.
TEST(MarkupReferences, FindsEveryKindOfReferenceAndNothingElse) {
  const struct {
    const char* content;
    const char* expected;
  } cases[] = {
      {"<Path><Path.Fill><ImageBrush ImageSource=\"/a.png\"/></Path.Fill></Path>", "image /a.png;"},
      {"<Path><Path.Fill><ImageBrush ImageSource=\"  rel/b.png \"/></Path.Fill></Path>", "image rel/b.png;"},
      {"<Path><Path.Fill><ImageBrush ImageSource=\"{ColorConvertedBitmap /i.png ../p.icc}\"/></Path.Fill></Path>",
       "image /i.png;profile ../p.icc;"},
      {"<Path><Path.Fill><ImageBrush ImageSource=\"{StaticResource img}\"/></Path.Fill></Path>", ""},
      {"<Glyphs FontUri=\"/f.odttf#2\" UnicodeString=\"x\"/>", "font /f.odttf#2;"},
      {"<FixedPage.Resources><ResourceDictionary Source=\"/r.dict\"/></FixedPage.Resources>", "dictionary /r.dict;"},
      {"<Canvas Source=\"/not-a-dictionary.png\"/>", ""},
      {"<Path Fill=\"ContextColor /c.icc 1,0,0,0\"/>", "profile /c.icc;"},
      {"<Path><Path.Fill><LinearGradientBrush><LinearGradientBrush.GradientStops>"
       "<GradientStop Color=\"ContextColor  /g.icc 0.5,1,0,0\" Offset=\"0\"/>"
       "</LinearGradientBrush.GradientStops></LinearGradientBrush></Path.Fill></Path>",
       "profile /g.icc;"},
      {"<Path Fill=\"#FF000000\" Stroke=\"sc#1,0,0,0\"/>", ""},
      {"<Path x:Fill=\"ContextColor /prefixed.icc 1,0\"/>", ""},
      {"<!-- <ImageBrush ImageSource=\"/ghost.png\"/> --><Canvas/>", ""},
      {"<?note ImageSource=\"/pi.png\"?><Canvas/>", ""},
      {"<Canvas><![CDATA[<ImageBrush ImageSource=\"/cdata.png\"/>]]></Canvas>", ""},
      {"<Path><Path.Fill><ImageBrush ImageSource=\"/a&amp;b.png\"/></Path.Fill></Path>", "image /a&b.png;"},
      {"<Path><Path.Fill><ImageBrush ImageSource=\"&#x2F;c.png\"/></Path.Fill></Path>", "image /c.png;"},
      {"<Path><Path.Fill><ImageBrush ImageSource='/q.png'/></Path.Fill></Path>", "image /q.png;"},
      {"<Path><Path.OpacityMask><ImageBrush ImageSource=\"/m.png\"/></Path.OpacityMask></Path>", "image /m.png;"},
      {"<Path Name=\"a\" Tag=\"x>y\" Fill=\"ContextColor /t.icc 1,0\"/>", "profile /t.icc;"},
      {"<Glyphs FontUri=\"/one.ttf\"/><Glyphs FontUri=\"/two.ttf\"/>", "font /one.ttf;font /two.ttf;"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Describe(MarkupReferences::Scan(Page(c.content)).References()), c.expected) << c.content;
  }
}

// Prefixes absolute references with "/New".
std::optional<std::string> PrefixAbsolute(const MarkupReference& reference) {
  // The empty test has to come first, since front() on an empty string is undefined. Returning
  // nullopt tells Rewritten to leave that reference as it stands.
  if (reference.uri.empty() || reference.uri.front() != '/') return std::nullopt;
  return "/New" + reference.uri;
}

// The odd spacing in the inputs is deliberate: writing the markup out again from a parsed tree
// would lose the double blanks, the blanks around "=" and the tab, so only an edit in place can
// match.
TEST(MarkupReferences, RewritingChangesOnlyTheReferences) {
  const struct {
    const char* content;
    const char* expected;
  } cases[] = {
      // Relative references and other attributes stay; comments are no markup.
      {"<!-- ImageSource=\"/c.png\" -->\n  <Glyphs  FontUri = \"/f.odttf\"  Indices=\",1;\"/>"
       "<Path><Path.Fill><ImageBrush ImageSource=\"rel.png\"/></Path.Fill></Path>",
       "<!-- ImageSource=\"/c.png\" -->\n  <Glyphs  FontUri = \"/New/f.odttf\"  Indices=\",1;\"/>"
       "<Path><Path.Fill><ImageBrush ImageSource=\"rel.png\"/></Path.Fill></Path>"},
      // Both references of a colour-converted bitmap, white space kept.
      {"<ImageBrush ImageSource=\"{ColorConvertedBitmap  /i.png\t/p.icc }\"/>",
       "<ImageBrush ImageSource=\"{ColorConvertedBitmap  /New/i.png\t/New/p.icc }\"/>"},
      // A character reference inside the old text stays as written.
      {"<ImageBrush ImageSource=\"/a&amp;b.png\"/>", "<ImageBrush ImageSource=\"/New/a&amp;b.png\"/>"},
      // Line breaks before the reference are not part of it.
      {"<ImageBrush ImageSource=\"\r\n/a.png\"/>", "<ImageBrush ImageSource=\"\r\n/New/a.png\"/>"},
      {"<Path Fill=\"ContextColor /c.icc 1,0,0,0\" Data=\"M 0,0\"/>",
       "<Path Fill=\"ContextColor /New/c.icc 1,0,0,0\" Data=\"M 0,0\"/>"},
  };
  for (const auto& c : cases) {
    // Both sides are wrapped in the same Page, so a changed byte in the surrounding root tags
    // would fail as well.
    EXPECT_EQ(MarkupReferences::Scan(Page(c.content)).Rewritten(PrefixAbsolute), Page(c.expected)) << c.content;
  }
}

// The new address is inserted into an attribute delimited by single quotes, so its own single
// quote has to become &apos; or it would end the value early. The second reference is declined and
// must keep its double quotes.
TEST(MarkupReferences, ReplacementTextIsEscapedForItsQuotes) {
  const MarkupReferences markup = MarkupReferences::Scan(
      Page("<ImageBrush ImageSource='&#x2F;old.png'/><ImageBrush ImageSource=\"/keep.png\"/>"));
  const std::string rewritten = markup.Rewritten([](const MarkupReference& reference) -> std::optional<std::string> {
    // Matches although the markup spells the slash as &#x2F;, because the callback receives the
    // decoded address.
    if (reference.uri == "/old.png") return std::string("/it's&<new>.png");
    return std::nullopt;
  });
  EXPECT_EQ(rewritten, Page("<ImageBrush ImageSource='/it&apos;s&amp;&lt;new&gt;.png'/>"
                            "<ImageBrush ImageSource=\"/keep.png\"/>"));
  // Scanning the result again proves that the escapes decode to exactly the address the callback
  // supplied.
  EXPECT_EQ(MarkupReferences::Scan(rewritten).References()[0].uri, "/it's&<new>.png");
}

// The only reference is relative, so PrefixAbsolute declines it. The byte order mark, the
// declaration and the CRLF after it must all survive, although none of them belongs to an element.
TEST(MarkupReferences, MarkupWithoutChangesIsReturnedAsItWas) {
  const std::string markup = "\xEF\xBB\xBF<?xml version=\"1.0\"?>\r\n" + Page("<Glyphs FontUri=\"f.ttf\"/>");
  EXPECT_EQ(MarkupReferences::Scan(markup).Rewritten(PrefixAbsolute), markup);
}

// Encodes the text as UTF-16 with a leading byte order mark, one code unit at a time. "A" is
// 0x0041, which becomes the bytes 41 00 in little-endian and 00 41 in big-endian order; the mark
// itself becomes FF FE or FE FF, which tells a reader the order.
std::string Utf16Bytes(const std::string& utf8, bool little_endian) {
  std::string bytes;
  for (char16_t unit : u"\uFEFF" + os::ToUtf16(utf8)) {
    const char high = static_cast<char>(unit >> 8);
    const char low = static_cast<char>(unit & 0xFF);
    bytes += little_endian ? std::string{low, high} : std::string{high, low};
  }
  return bytes;
}

TEST(MarkupReferences, Utf16MarkupStaysUtf16) {
  // Characters outside ASCII (one of them a surrogate pair) before the
  // references move their positions in code units.
  const std::string before = Page(
      "<Glyphs UnicodeString=\"caf\xC3\xA9 \xF0\x9D\x84\x9E\" FontUri=\"/f.odttf\"/>"
      "<Path Fill=\"ContextColor /c.icc 1,0\"/>");
  const std::string after = Page(
      "<Glyphs UnicodeString=\"caf\xC3\xA9 \xF0\x9D\x84\x9E\" FontUri=\"/New/f.odttf\"/>"
      "<Path Fill=\"ContextColor /New/c.icc 1,0\"/>");
  for (bool little_endian : {true, false}) {
    const MarkupReferences markup = MarkupReferences::Scan(Utf16Bytes(before, little_endian));
    // The addresses come back as UTF-8 whatever the encoding of the markup, so the same callback
    // serves both.
    EXPECT_EQ(Describe(markup.References()), "font /f.odttf;profile /c.icc;");
    EXPECT_EQ(markup.Rewritten(PrefixAbsolute), Utf16Bytes(after, little_endian)) << little_endian;
  }
}

// The three inputs fail in different ways: an element that is never closed, markup that ends
// inside a start tag, and an undefined entity in an attribute that would hold a reference. The
// error has to come from Scan itself, before anything can be rewritten.
TEST(MarkupReferences, MalformedMarkupIsRefused) {
  // The middle entry is spelled as std::string because the braced list can only be deduced when
  // all its elements have the same type.
  for (const std::string& markup : {Page("<Glyphs FontUri=\"/f.odttf\">"), std::string("<FixedPage"),
                                   Page("<Path Fill=\"&bogus; /c.icc\"/>")}) {
    EXPECT_THROW(MarkupReferences::Scan(markup), xml::XmlError) << markup;
  }
}

}  // namespace
}  // namespace pexolt::xps
