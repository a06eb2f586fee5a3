// SPDX-License-Identifier: Apache-2.0
// The reader: namespace resolution, tree shape, text, encodings, refusal of
// DTDs, limits and error positions.
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "engine/platform/xml/Reader.h"

namespace {

using pexolt::xml::Document;
using pexolt::xml::Element;
using pexolt::xml::kXmlNamespace;
using pexolt::xml::ParseDocument;
using pexolt::xml::ReaderSettings;
using pexolt::xml::XmlError;

// The fixtures spell this address out in their markup, so both have to change together.
constexpr std::string_view kXpsNs = "http://schemas.microsoft.com/xps/2005/06";

// A readable, complete rendering of a subtree, to compare trees.
std::string Dump(const Element& element) {
  std::string out = "{" + std::string(element.NamespaceUri()) + "}" + std::string(element.LocalName()) + "[";
  for (const auto& attribute : element.Attributes()) {
    out += "{" + std::string(attribute.NamespaceUri()) + "}" + std::string(attribute.LocalName()) + "=" +
           std::string(attribute.Value()) + ";";
  }
  out += "](" + std::string(element.Text()) + ")<";
  for (const Element& child : element.Children()) out += Dump(child);
  return out + ">";
}

// Expects ParseDocument to fail, and returns the error.
XmlError ParseFailure(std::string_view bytes, const ReaderSettings& settings = {}) {
  try {
    ParseDocument(bytes, settings);
  } catch (const XmlError& error) {
    return error;
  }
  // ADD_FAILURE is used because FAIL returns from the function without a value and so cannot stand
  // in one that returns an XmlError. The excerpt is cut at 200 bytes, as some callers pass very
  // large markup.
  ADD_FAILURE() << "parsed without error: " << bytes.substr(0, 200);
  // The placeholder has line and column 0, so a caller's own checks on the error can still run
  // after an unexpected success.
  return XmlError("no error", 0, 0);
}

std::string Utf16Bytes(std::u16string_view text, bool little_endian) {
  std::string bytes;
  // Writes one 16-bit unit as two bytes. For '<', 0x003C, little endian gives 3C 00 and big endian
  // 00 3C. A character beyond the basic plane is two units, which simply go through here one after
  // the other.
  auto put = [&](char16_t unit) {
    const char low = static_cast<char>(unit & 0xFF);
    const char high = static_cast<char>(unit >> 8);
    bytes += little_endian ? low : high;
    bytes += little_endian ? high : low;
  };
  // The byte-order mark goes through the same lambda as the text, so it comes out as FF FE or FE
  // FF and agrees with the order of the units after it.
  put(0xFEFF);
  for (char16_t unit : text) put(unit);
  return bytes;
}

TEST(XmlReaderNamespaces, ElementAndAttributeNamesResolve) {
  const Document document = ParseDocument(
      "<?xml version=\"1.0\"?>\n"
      "<FixedPage xmlns=\"http://schemas.microsoft.com/xps/2005/06\" xmlns:x=\"urn:x\"\n"
      "    xml:lang=\"en-US\" Width=\"816\">\n"
      "  <Path Data=\"M 0,0\" x:Data=\"prefixed\"/>\n"
      "  <x:Extra Name=\"e\"><Inner xmlns=\"\">plain</Inner></x:Extra>\n"
      "  <Path/>\n"
      "</FixedPage>\n");
  const Element& root = document.Root();
  EXPECT_TRUE(root.Is(kXpsNs, "FixedPage"));

  // xmlns attributes are declarations, not attributes.
  ASSERT_EQ(root.Attributes().size(), 2u);
  ASSERT_NE(root.FindAttribute(kXmlNamespace, "lang"), nullptr);
  EXPECT_EQ(root.FindAttribute(kXmlNamespace, "lang")->Value(), "en-US");
  // The form with one argument looks for a name in no namespace, so it must not find xml:lang by
  // its local name.
  EXPECT_EQ(root.FindAttribute("lang"), nullptr);
  ASSERT_NE(root.FindAttribute("Width"), nullptr);
  EXPECT_EQ(root.FindAttribute("Width")->NamespaceUri(), "");
  EXPECT_EQ(root.FindAttribute(kXpsNs, "Width"), nullptr) << "an unprefixed attribute is in no namespace";
  // The declarations keep the order in which the tag wrote them: the default namespace first,
  // under an empty prefix, then x.
  ASSERT_EQ(root.NamespaceDeclarations().size(), 2u);
  EXPECT_EQ(root.NamespaceDeclarations()[0].prefix, "");
  EXPECT_EQ(root.NamespaceDeclarations()[0].uri, kXpsNs);
  EXPECT_EQ(root.NamespaceDeclarations()[1].prefix, "x");
  EXPECT_EQ(root.NamespaceDeclarations()[1].uri, "urn:x");

  ASSERT_EQ(root.ChildCount(), 3u);
  // The first child is the Path element although white space comes before it, since text is not a
  // node in this tree. Path carries both Data and x:Data, which are different names because only
  // the second has a namespace.
  const Element* path = root.FirstChild();
  EXPECT_TRUE(path->Is(kXpsNs, "Path"));
  ASSERT_NE(path->FindAttribute("Data"), nullptr);
  EXPECT_EQ(path->FindAttribute("Data")->Value(), "M 0,0");
  ASSERT_NE(path->FindAttribute("urn:x", "Data"), nullptr);
  EXPECT_EQ(path->FindAttribute("urn:x", "Data")->Value(), "prefixed");

  const Element* extra = path->NextSibling();
  EXPECT_TRUE(extra->Is("urn:x", "Extra"));
  const Element* inner = extra->FirstChild();
  EXPECT_TRUE(inner->Is("", "Inner")) << "xmlns=\"\" takes the default namespace away";
  EXPECT_EQ(inner->Text(), "plain");

  const Element* second_path = extra->NextSibling();
  // The addresses are compared, not the contents: two equal but separate name objects would fail
  // here.
  EXPECT_EQ(&second_path->Name(), &path->Name()) << "equal names share one interned object";
  EXPECT_EQ(second_path->NextSibling(), nullptr);
}

// Names alike in length and ending but not equal (namespaces of one length,
// local names that end alike), interleaved: each keeps its own namespace
// and local name, and equal names still share one interned object.
TEST(XmlReaderNamespaces, NamesThatLookAlikeStayApart) {
  std::string markup = "<r xmlns:a=\"urn:aa\" xmlns:b=\"urn:bb\">";
  const char* const names[] = {"a:Path", "b:Path", "Path", "a:Bath", "b:Path", "a:Path", "Bath", "a:Bath"};
  for (const char* name : names) {
    // Path and Bath, Data and Beta, and the two namespaces are alike in length, and the local
    // names share their last letters. A name table that compared only lengths or endings would
    // merge them.
    markup += std::string("<") + name + " a:Data=\"1\" b:Data=\"2\" Data=\"3\" Beta=\"4\"/>";
  }
  markup += "</r>";
  const Document document = ParseDocument(markup);
  const std::string_view expected[][2] = {{"urn:aa", "Path"}, {"urn:bb", "Path"}, {"", "Path"},
                                          {"urn:aa", "Bath"}, {"urn:bb", "Path"}, {"urn:aa", "Path"},
                                          {"", "Bath"},       {"urn:aa", "Bath"}};
  std::vector<const Element*> children;
  for (const Element& child : document.Root().Children()) children.push_back(&child);
  // Must hold before the loop, which uses one index for the children, the expected names and the
  // markup names.
  ASSERT_EQ(children.size(), std::size(expected));
  for (size_t i = 0; i < children.size(); ++i) {
    SCOPED_TRACE(names[i]);
    EXPECT_EQ(children[i]->NamespaceUri(), expected[i][0]);
    EXPECT_EQ(children[i]->LocalName(), expected[i][1]);
    ASSERT_EQ(children[i]->Attributes().size(), 4u);
    EXPECT_EQ(children[i]->FindAttribute("urn:aa", "Data")->Value(), "1");
    EXPECT_EQ(children[i]->FindAttribute("urn:bb", "Data")->Value(), "2");
    EXPECT_EQ(children[i]->FindAttribute("Data")->Value(), "3");
    EXPECT_EQ(children[i]->FindAttribute("Beta")->Value(), "4");
  }
  // Positions 1 and 4 are both b:Path, 0 and 5 both a:Path, 3 and 7 both a:Bath. Positions 0 and 1
  // share a local name but not a namespace, so they must have separate name objects.
  EXPECT_EQ(&children[1]->Name(), &children[4]->Name());
  EXPECT_EQ(&children[0]->Name(), &children[5]->Name());
  EXPECT_EQ(&children[3]->Name(), &children[7]->Name());
  EXPECT_NE(&children[0]->Name(), &children[1]->Name());
}

TEST(XmlReaderNamespaces, PrefixLookupFollowsScope) {
  const Document document = ParseDocument(
      "<r xmlns=\"urn:default\" xmlns:mc=\"urn:mc\" xmlns:v=\"urn:v1\">"
      "<a xmlns:v=\"urn:v2\" mc:Ignorable=\"v\"><b xmlns=\"\"/></a></r>");
  // These references point into the document, which is therefore kept in a local for the whole
  // test instead of being a temporary.
  const Element& a = *document.Root().FirstChild();
  const Element& b = *a.FirstChild();
  const Document plain = ParseDocument("<r xmlns:p=\"urn:p\"><s/></r>");
  // An empty optional means the prefix is not bound at all, while an empty string means it stands
  // for no namespace. The default prefix gives the second result even when nothing declares it.
  struct Case {
    const Element* scope;
    std::string_view prefix;
    std::optional<std::string_view> expected;
  };
  const Case cases[] = {
      {&document.Root(), "v", std::string_view("urn:v1")},
      {&a, "v", std::string_view("urn:v2")},      // redeclared nearer
      {&b, "v", std::string_view("urn:v2")},      // inherited
      {&b, "mc", std::string_view("urn:mc")},
      {&a, "", std::string_view("urn:default")},
      {&b, "", std::string_view("")},             // undeclared by xmlns=""
      {&b, "xml", kXmlNamespace},
      {&a, "nope", std::nullopt},
      {plain.Root().FirstChild(), "", std::string_view("")},  // never declared: no namespace
      {plain.Root().FirstChild(), "p", std::string_view("urn:p")},
  };
  // The nearest declaration wins: v is urn:v1 at the root but urn:v2 at a, and b, which does not
  // declare v itself, inherits the value from a.
  for (const Case& c : cases) {
    EXPECT_EQ(c.scope->LookupNamespace(c.prefix), c.expected)
        << c.scope->LocalName() << " prefix '" << c.prefix << "'";
  }
}

TEST(XmlReaderAttributes, DocumentOrderIsKept) {
  const Document document =
      ParseDocument("<a z=\"1\" b=\"2\" p:m=\"3\" xmlns:p=\"urn:p\" a=\"4\" y=\"5\" p:c=\"6\"/>");
  // The attribute p:m comes before the declaration of p in the same tag, so its namespace can only
  // be settled once the whole tag is known. The declaration itself takes no place in the list,
  // which is why p:m is at index 2 and a follows it directly.
  std::vector<std::string> seen;
  for (const auto& attribute : document.Root().Attributes()) {
    seen.push_back(std::string(attribute.LocalName()) + "=" + std::string(attribute.Value()));
  }
  EXPECT_EQ(seen, (std::vector<std::string>{"z=1", "b=2", "m=3", "a=4", "y=5", "c=6"}));
  EXPECT_EQ(document.Root().Attributes()[2].NamespaceUri(), "urn:p");
}

TEST(XmlReaderAttributes, ValuesAreNormalisedAndDecoded) {
  // Literal white space in a value becomes a space, with CR LF counting as one line end, so the
  // lines attribute gives two spaces in all. Characters written as references are kept as they
  // are: the tab, LF and CR in refs survive.
  const Document document = ParseDocument(
      "<a tabs=\"x\ty\" lines=\"x\ny\r\nz\" refs=\"&amp;&lt;&gt;&quot;&apos;&#x9;&#xA;&#xD;&#x1F600;\"/>");
  const Element& root = document.Root();
  EXPECT_EQ(root.FindAttribute("tabs")->Value(), "x y");
  EXPECT_EQ(root.FindAttribute("lines")->Value(), "x y z");
  EXPECT_EQ(root.FindAttribute("refs")->Value(), "&<>\"'\t\n\r\xF0\x9F\x98\x80");
}

TEST(XmlReaderTree, ShapeLinesAndDocumentOrder) {
  // Not const, so that it can really be moved from below; a const object would be copied or
  // refused.
  Document parsed = ParseDocument(
      "<root>\n"
      "  <a/>\n"
      "  <b>\n"
      "    <c/>\n"
      "  </b>\n"
      "\n"
      "  <a n=\"2\">tail</a>\n"
      "</root>");
  // Moving the document must not invalidate anything inside it.
  const Document document = std::move(parsed);
  // The elements are reached only after the move, so the parent, child and sibling links checked
  // from here on are those of the moved document.
  const Element& root = document.Root();
  EXPECT_EQ(root.Parent(), nullptr);
  ASSERT_EQ(root.ChildCount(), 3u);

  std::vector<std::string> order;
  for (const Element& element : document.ElementsInDocumentOrder()) {
    order.push_back(std::string(element.LocalName()) + "@" + std::to_string(element.Line()));
  }
  EXPECT_EQ(order, (std::vector<std::string>{"root@1", "a@2", "b@3", "c@4", "a@7"}));

  std::vector<std::string_view> children;
  for (const Element& child : root.Children()) {
    children.push_back(child.LocalName());
    EXPECT_EQ(child.Parent(), &root);
  }
  EXPECT_EQ(children, (std::vector<std::string_view>{"a", "b", "a"}));

  // An empty namespace argument means an element in no namespace, not one in whichever namespace
  // happens to match.
  const Element* b = root.FindChild("", "b");
  ASSERT_NE(b, nullptr);
  ASSERT_EQ(b->ChildCount(), 1u);
  EXPECT_EQ(b->FirstChild()->Parent(), b);
  EXPECT_EQ(b->FirstChild()->FirstChild(), nullptr);
  EXPECT_EQ(b->NextSibling()->FindAttribute("n")->Value(), "2");
  EXPECT_EQ(b->NextSibling()->Text(), "tail");
  EXPECT_EQ(root.FindChild("", "c"), nullptr) << "FindChild looks at children only";
  EXPECT_EQ(root.FindChild("urn:other", "a"), nullptr);
}

TEST(XmlReaderTree, TextContent) {
  struct Case {
    const char* markup;
    std::string_view root_text;
  };
  // White space is dropped only where an element has children and no other text. The leaf with two
  // spaces keeps them, and in mixed content the element's own pieces are joined without the text
  // of the child. Comments and processing instructions leave no gap, so x and y meet.
  const Case cases[] = {
      {"<t>plain</t>", "plain"},
      {"<t>a &amp; b &lt; c &gt; &#233;&#x10000;</t>", "a & b < c > \xC3\xA9\xF0\x90\x80\x80"},
      {"<t><![CDATA[<not a tag> & ]]></t>", "<not a tag> & "},
      {"<t>\n  <c/>\n  <c/>\n</t>", ""},                       // layout between children is dropped
      {"<t>  </t>", "  "},                                     // a leaf keeps its whitespace
      {"<t>one<c>inner</c> two</t>", "one two"},               // mixed content: own text concatenated
      {"<t>a\r\nb\rc</t>", "a\nb\nc"},                         // line ends normalised
      {"<t><!-- note -->x<?pi data?>y</t>", "xy"},
      {"<t/>", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ParseDocument(c.markup).Root().Text(), c.root_text) << c.markup;
  }
  // The other half of the mixed-content rule: the text inside the child belongs to the child.
  EXPECT_EQ(ParseDocument("<t>one<c>inner</c>two</t>").Root().FirstChild()->Text(), "inner");
}

// The same document in each accepted encoding gives the same tree.
#define SAMPLE_BODY                                                             \
  "<r xmlns=\"urn:r\" xmlns:p=\"urn:p\" a=\"caf\u00e9\" p:b=\"\U0001D11E\">"    \
  "\u4e2d\u6587 \U0001F600 &amp; \u00fc<c x=\"\u20ac\"/></r>"

TEST(XmlReaderEncodings, Utf8AndUtf16GiveIdenticalTrees) {
  // An unprefixed literal, where the compiler turns the escapes of the macro into the narrow
  // execution character set, which has to be UTF-8 for the checks below.
  const std::string utf8 = SAMPLE_BODY;
  // Putting an empty u literal in front makes the whole concatenation UTF-16, so one macro serves
  // both forms. The literals in the macro must stay unprefixed for this to work.
  const std::u16string utf16 = u"" SAMPLE_BODY;
  const std::u16string utf16_declared = u"<?xml version=\"1.0\" encoding=\"UTF-16\"?>" SAMPLE_BODY;
  const std::string bom = "\xEF\xBB\xBF";

  const Document reference = ParseDocument(utf8);
  const Element& root = reference.Root();
  ASSERT_TRUE(root.Is("urn:r", "r"));
  // The reference tree is checked against bytes written out by hand first. Otherwise a decoding
  // mistake common to all encodings would make the trees equal and go unnoticed.
  EXPECT_EQ(root.FindAttribute("a")->Value(), "caf\xC3\xA9");
  EXPECT_EQ(root.FindAttribute("urn:p", "b")->Value(), "\xF0\x9D\x84\x9E");
  EXPECT_EQ(root.Text(), "\xE4\xB8\xAD\xE6\x96\x87 \xF0\x9F\x98\x80 & \xC3\xBC");
  EXPECT_EQ(root.FirstChild()->FindAttribute("x")->Value(), "\xE2\x82\xAC");
  const std::string expected = Dump(root);

  struct Case {
    const char* name;
    std::string bytes;
  };
  // The order matters: the checks after the table take entries 3 and 4 to be the little-endian and
  // big-endian samples without a declaration.
  const Case cases[] = {
      {"UTF-8 with BOM", bom + utf8},
      {"UTF-8 declared", "<?xml version=\"1.0\" encoding=\"utf-8\"?>" + utf8},
      {"UTF-8 with BOM, declared", bom + "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n" + utf8},
      {"UTF-16LE with BOM", Utf16Bytes(utf16, true)},
      {"UTF-16BE with BOM", Utf16Bytes(utf16, false)},
      {"UTF-16LE with BOM, declared", Utf16Bytes(utf16_declared, true)},
      {"UTF-16BE with BOM, declared", Utf16Bytes(utf16_declared, false)},
  };
  // The fixture really is UTF-16: BOM first, then '<' as a 16-bit unit.
  ASSERT_EQ(cases[3].bytes.substr(0, 4), std::string("\xFF\xFE<\0", 4));
  // The explicit length of 4 is needed because the expected bytes contain a NUL, at which a plain
  // string literal would be cut.
  ASSERT_EQ(cases[4].bytes.substr(0, 4), std::string("\xFE\xFF\0<", 4));
  for (const Case& c : cases) {
    // Catching the error here lets the remaining encodings run and puts the name of the failing
    // one in the message.
    try {
      EXPECT_EQ(Dump(ParseDocument(c.bytes).Root()), expected) << c.name;
    } catch (const XmlError& error) {
      ADD_FAILURE() << c.name << ": " << error.what();
    }
  }
}

TEST(XmlReaderEncodings, OtherOrContradictoryEncodingsFail) {
  const std::string latin1 = "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><r>caf\xE9</r>";
  EXPECT_NE(ParseFailure(latin1).Reason().find("ISO-8859-1"), std::string::npos);
  // This document is pure ASCII and so also valid UTF-8; it is refused for the encoding it
  // declares, not for its bytes.
  const std::string ascii = "<?xml version=\"1.0\" encoding=\"US-ASCII\"?><r/>";
  EXPECT_NE(ParseFailure(ascii).Reason().find("encoding"), std::string::npos);
  // A UTF-16 byte-order mark with a declaration claiming UTF-8.
  ParseFailure(Utf16Bytes(u"<?xml version=\"1.0\" encoding=\"UTF-8\"?><r/>", true));
  // Bytes that are not UTF-8 in a UTF-8 document.
  ParseFailure("<r>caf\xE9</r>");
}

TEST(XmlReaderSafety, DoctypesAreRefusedBeforeTheirContent) {
  // None of these may expand or fetch anything: the DOCTYPE alone ends the parse.
  struct Case {
    const char* name;
    std::string markup;
  };
  // In the entity bomb each of the seven levels from b to h repeats the one before it sixteen
  // times, so a single h would stand for 16^7, or 268435456, copies of a. Expanding it would
  // exhaust memory long before the test ended.
  const Case cases[] = {
      {"plain DOCTYPE", "<!DOCTYPE r>\n<r/>"},
      {"external DTD", "<!DOCTYPE r SYSTEM \"http://127.0.0.1:9/x.dtd\">\n<r/>"},
      {"entity bomb",
       "<!DOCTYPE r [\n"
       " <!ENTITY a \"aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa\">\n"
       " <!ENTITY b \"&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;\">\n"
       " <!ENTITY c \"&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;\">\n"
       " <!ENTITY d \"&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;\">\n"
       " <!ENTITY e \"&d;&d;&d;&d;&d;&d;&d;&d;&d;&d;&d;&d;&d;&d;&d;&d;\">\n"
       " <!ENTITY f \"&e;&e;&e;&e;&e;&e;&e;&e;&e;&e;&e;&e;&e;&e;&e;&e;\">\n"
       " <!ENTITY g \"&f;&f;&f;&f;&f;&f;&f;&f;&f;&f;&f;&f;&f;&f;&f;&f;\">\n"
       " <!ENTITY h \"&g;&g;&g;&g;&g;&g;&g;&g;&g;&g;&g;&g;&g;&g;&g;&g;\">\n"
       "]>\n<r>&h;&h;&h;&h;&h;&h;&h;&h;</r>"},
      {"external entity",
       "<!DOCTYPE r [<!ENTITY secret SYSTEM \"file:///etc/passwd\">]>\n<r>&secret;</r>"},
      {"parameter entity",
       "<!DOCTYPE r [<!ENTITY % remote SYSTEM \"http://127.0.0.1:9/x.dtd\"> %remote;]>\n<r/>"},
  };
  for (const Case& c : cases) {
    const std::string markup = "<?xml version=\"1.0\"?>\n" + c.markup;
    const XmlError error = ParseFailure(markup);
    EXPECT_NE(error.Reason().find("DOCTYPE"), std::string::npos) << c.name << ": " << error.what();
    EXPECT_EQ(error.Line(), 2u) << c.name;
  }
}

TEST(XmlReaderSafety, UndeclaredEntityReferenceFails) {
  // Without a DOCTYPE nothing can declare the entity, so the reference itself is the error,
  // reported on the second line where it stands.
  const XmlError error = ParseFailure("<r>\n&secret;</r>");
  EXPECT_NE(error.Reason().find("undefined entity"), std::string::npos) << error.what();
  EXPECT_EQ(error.Line(), 2u);
}

std::string Nested(size_t depth) {
  std::string markup;
  for (size_t i = 0; i < depth; ++i) markup += "<e>\n";
  for (size_t i = 0; i < depth; ++i) markup += "</e>";
  return markup;
}

TEST(XmlReaderLimits, NestingDepth) {
  for (uint32_t limit : {1u, 3u, 256u}) {
    ReaderSettings settings;
    settings.max_depth = limit;
    EXPECT_EQ(ParseDocument(Nested(limit), settings).ElementCount(), limit);
    const XmlError error = ParseFailure(Nested(limit + 1), settings);
    EXPECT_NE(error.Reason().find("nested deeper"), std::string::npos) << error.what();
    EXPECT_EQ(error.Line(), limit + 1) << "the element one level too deep";
  }
  // Fixes the default, which the last limit in the loop also uses; a change of the default has to
  // be made here as well.
  EXPECT_EQ(ReaderSettings().max_depth, 256u);
  // Far past the default: an error, not a stack overflow.
  ParseFailure(Nested(200000));
}

TEST(XmlReaderLimits, ElementCountAndInputSize) {
  ReaderSettings settings;
  // The root counts as an element, so r with four children just fits and a fifth child is one too
  // many.
  settings.max_elements = 5;
  EXPECT_EQ(ParseDocument("<r><a/><a/><a/><a/></r>", settings).ElementCount(), 5u);
  const XmlError count_error = ParseFailure("<r><a/><a/><a/><a/><a/></r>", settings);
  EXPECT_NE(count_error.Reason().find("more elements"), std::string::npos) << count_error.what();

  // Starts again from the defaults, so that the element limit set above plays no part in the size
  // check.
  settings = ReaderSettings();
  settings.max_input_bytes = 10;
  // The markup is exactly 10 bytes: 3 for the start tag, 3 digits and 4 for the end tag. One more
  // digit makes 11 and goes over the limit.
  EXPECT_EQ(ParseDocument("<r>123</r>", settings).Root().Text(), "123");
  const XmlError size_error = ParseFailure("<r>1234</r>", settings);
  EXPECT_NE(size_error.Reason().find("limit"), std::string::npos) << size_error.what();
}

TEST(XmlReaderErrors, NotWellFormedReportsExpatReasonAndLine) {
  struct Case {
    std::string markup;
    uint32_t line;
    const char* reason;
  };
  // The reasons are fragments of expat's messages. In the second duplicate case the attributes p:x
  // and q:x look different, but both prefixes stand for urn:a, so the resolved names are equal.
  // Input that ends too soon is reported on the line where it ends.
  const Case cases[] = {
      {"<r>\n<a>\n</b>\n</r>", 3, "mismatched tag"},
      {"<r>\n<p:a/>\n</r>", 2, "unbound prefix"},
      {"<r>\n\n<a x='1' x='2'/></r>", 3, "duplicate attribute"},
      {"<r>\n<a xmlns:p='urn:a' xmlns:q='urn:a' p:x='1' q:x='2'/></r>", 2, "duplicate attribute"},
      {"<r>\n\x01</r>", 2, "not well-formed"},
      {"<r/>\n<s/>", 2, "junk after document element"},
      {"<r>\n<a>", 2, "no element found"},
      {"<r a=1/>", 1, "not well-formed"},
      {"  \n ", 2, "no element found"},
  };
  for (const Case& c : cases) {
    const XmlError error = ParseFailure(c.markup);
    EXPECT_NE(error.Reason().find(c.reason), std::string::npos) << c.markup << " -> " << error.what();
    EXPECT_EQ(error.Line(), c.line) << c.markup << " -> " << error.what();
    // Columns count from 1; the exact column is left open.
    EXPECT_GE(error.Column(), 1u);
    EXPECT_NE(std::string(error.what()).find("line " + std::to_string(c.line)), std::string::npos)
        << error.what();
  }
}

TEST(XmlReaderErrors, EmptyDocumentFails) {
  const XmlError error = ParseFailure("");
  EXPECT_NE(error.Reason().find("empty"), std::string::npos) << error.what();
  // A byte-order mark with nothing after it is no document either. Only the failure is required
  // here, not its wording.
  ParseFailure("\xEF\xBB\xBF");
}

TEST(XmlReaderScale, HundredThousandElementPage) {
  std::string page = "<FixedPage xmlns=\"http://schemas.microsoft.com/xps/2005/06\" Width=\"816\" Height=\"1056\">\n";
  constexpr int kPaths = 100000;
  for (int i = 0; i < kPaths; ++i) {
    page += "  <Path Data=\"M " + std::to_string(i) + ",0 L 10,10\" Fill=\"#FF000000\"/>\n";
  }
  page += "</FixedPage>\n";
  const Document document = ParseDocument(page);
  ASSERT_EQ(document.ElementCount(), static_cast<size_t>(kPaths) + 1);
  const Element& last = document.ElementsInDocumentOrder()[kPaths];
  EXPECT_EQ(last.FindAttribute("Data")->Value(), "M 99999,0 L 10,10");
  EXPECT_EQ(last.Line(), static_cast<uint32_t>(kPaths) + 1);
  EXPECT_EQ(last.Parent(), &document.Root());
  EXPECT_EQ(document.Root().ChildCount(), static_cast<size_t>(kPaths));
  // The first and last of a hundred thousand equal names must still be one object, so sharing may
  // not stop after some number of elements.
  EXPECT_EQ(&last.Name(), &document.Root().FirstChild()->Name());
}

}  // namespace

namespace {

// Records every event a streaming read reports, as one line each.
class EventLog final : public pexolt::xml::ContentHandler {
 public:
  // throwAtElement counts start tags from 0, so 1 means the second element. The default of -1
  // matches none, as the counter starts at 0 and goes up.
  explicit EventLog(bool wantsText, int throwAtElement = -1) : wantsText_(wantsText), throwAt_(throwAtElement) {}
  void DeclareNamespace(std::string_view prefix, std::string_view uri) override {
    lines.push_back("ns " + std::string(prefix) + "=" + std::string(uri));
  }
  void StartElement(const pexolt::xml::StartTag& tag) override {
    // Throws before the line is recorded, so the refused element leaves no entry in the log. The
    // count goes up on each start tag, whether or not it throws.
    if (elements_++ == throwAt_) throw std::out_of_range("handler refused");
    std::string line = "start {" + std::string(tag.Name().NamespaceUri()) + "}" + std::string(tag.Name().LocalName()) +
                       " depth " + std::to_string(tag.Depth()) + " line " + std::to_string(tag.Line());
    // The list of attributes has no length to ask for; a null name marks its end.
    for (size_t i = 0; tag.AttributeName(i) != nullptr; ++i) {
      const pexolt::xml::RawName name(tag.AttributeName(i));
      line += " {" + std::string(name.NamespaceUri()) + "}" + std::string(name.LocalName()) + "=" +
              std::string(tag.AttributeValue(i));
    }
    // Finds the attribute in no namespace only. With a="1" and p:a="2" on one tag it must give 1,
    // and it gives null when the tag has no such attribute.
    const char* plain = tag.FindAttribute("a");
    if (plain != nullptr) line += " a:" + std::string(plain);
    lines.push_back(line);
  }
  void EndElement() override { lines.push_back("end"); }
  void Text(std::string_view text) override { lines.push_back("text " + std::string(text)); }
  // The reader asks this to decide whether to report text; a handler that answers false must
  // receive no Text calls.
  bool WantsText() const override { return wantsText_; }

  std::vector<std::string> lines;

 private:
  bool wantsText_;
  int throwAt_;
  int elements_ = 0;
};

TEST(XmlReaderEvents, EventsInDocumentOrderWithDepthLineAndRawNames) {
  const std::string markup = "<r xmlns=\"urn:r\" xmlns:p=\"urn:p\" a=\"1\" p:a=\"2\">x\n<p:c a=\"3\"/></r>";
  // Declarations arrive before the start tag they are written on, and the resolved names already
  // make use of them. The text x and its line end come as two calls, so a handler that wants an
  // element's full text has to join the pieces.
  const std::vector<std::string> withText = {
      "ns =urn:r", "ns p=urn:p", "start {urn:r}r depth 1 line 1 {}a=1 {urn:p}a=2 a:1", "text x", "text \n",
      "start {urn:p}c depth 2 line 2 {}a=3 a:3", "end", "end"};
  EventLog log(true);
  pexolt::xml::ReadDocument(markup, log);
  EXPECT_EQ(log.lines, withText);

  EventLog quiet(false);
  pexolt::xml::ReadDocument(markup, quiet);
  std::vector<std::string> withoutText;
  for (const std::string& line : withText) {
    // rfind with position 0 tests only the beginning of the entry. Leaving out those that start
    // with text gives what the second handler must see: the same events in the same order.
    if (line.rfind("text", 0) != 0) withoutText.push_back(line);
  }
  EXPECT_EQ(quiet.lines, withoutText);
}

TEST(XmlReaderEvents, AHandlersExceptionPassesThroughUnchanged) {
  // The handler throws at c, the second element, so the log holds only the entry for r. The
  // exception must arrive with its own type, not turned into an XmlError.
  EventLog log(false, 1);
  EXPECT_THROW(pexolt::xml::ReadDocument("<r><c/><d/></r>", log), std::out_of_range);
  EXPECT_EQ(log.lines.size(), 1u) << "the read stops at the handler's failure";
}

TEST(XmlReaderEvents, TheReadersOwnRefusalsAndLimitsHoldForEveryHandler) {
  ReaderSettings shallow;
  shallow.max_depth = 2;
  // One input the reader refuses by its own rule, one that is not well-formed, and one that is
  // empty. The handler does nothing special for any of them, so the errors have to come from the
  // reader.
  for (const std::string_view bad : {std::string_view("<!DOCTYPE r []><r/>"), std::string_view("<r><c></r>"),
                                     std::string_view("")}) {
    EventLog log(false);
    EXPECT_THROW(pexolt::xml::ReadDocument(bad, log), XmlError) << bad;
  }
  EventLog log(false);
  // The element d is at depth 3 against a limit of 2.
  EXPECT_THROW(pexolt::xml::ReadDocument("<r><c><d/></c></r>", log, shallow), XmlError);
}

}  // namespace

namespace {

// Start-tag lines as expat counts them: LF, CR LF and a lone CR each end a
// line, in UTF-8 (counted by the reader) and in UTF-16 (left to expat).
TEST(XmlReaderLines, LineBreaksOfEveryKindCountOnce) {
  const std::string markup = "<r>\n<a/>\r\n<b/>\r<c/>\r\r\n\n<d/><e\n/>\r</r>";
  const std::vector<uint32_t> expected = {1, 2, 3, 4, 7, 7};
  std::u16string wide;
  // Widening each char by itself is enough because the markup is plain ASCII; the bytes of a
  // longer UTF-8 sequence would come out as separate, wrong units.
  for (char c : markup) wide += static_cast<char16_t>(c);
  // The three forms share one list of expected lines, so the reader's own count for UTF-8 and
  // expat's count for UTF-16 must agree.
  for (const std::string& bytes : {markup, Utf16Bytes(wide, true), Utf16Bytes(wide, false)}) {
    const Document document = ParseDocument(bytes);
    std::vector<uint32_t> lines;
    for (const Element& element : document.ElementsInDocumentOrder()) lines.push_back(element.Line());
    EXPECT_EQ(lines, expected) << bytes.size() << " bytes";
  }
}

}  // namespace
