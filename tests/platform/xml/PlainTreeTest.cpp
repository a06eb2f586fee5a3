// SPDX-License-Identifier: Apache-2.0
// The tree read without expat from plain markup against the tree expat
// builds: wherever the plain reading answers, the two must be the same in
// every respect; where it is not sure, ParseDocument must still give expat's
// tree, or expat's error.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/platform/xml/PlainMarkupScan.h"
#include "engine/platform/xml/PlainTree.h"
#include "engine/platform/xml/Reader.h"

namespace {

using pexolt::xml::Document;
using pexolt::xml::Element;
using pexolt::xml::ParseDocument;
using pexolt::xml::ParseDocumentWithExpat;
using pexolt::xml::ParsePlainDocument;
using pexolt::xml::ReaderSettings;
using pexolt::xml::ScanPlainMarkup;
using pexolt::xml::XmlError;

// The quotes show where a value begins and ends, so leading or trailing white space is visible in
// a failure message. Quotes inside the value are not escaped.
std::string Quoted(std::string_view text) { return "\"" + std::string(text) + "\""; }

// Every observable property of one element and its subtree, written out so
// that a difference shows where it is.
void Describe(const Element& element, std::string& out) {
  // The start-tag line is part of the description, so a line end counted differently by the two
  // readers shows up as a difference, even when the names and text agree.
  out += "<{" + std::string(element.NamespaceUri()) + "}" + std::string(element.LocalName()) + " line " +
         std::to_string(element.Line()) + " children " + std::to_string(element.ChildCount());
  // Declarations and attributes are written in the order the element gives them, so a changed
  // order makes the descriptions differ as well.
  for (const auto& declaration : element.NamespaceDeclarations()) {
    out += " xmlns:" + Quoted(declaration.prefix) + "=" + Quoted(declaration.uri);
  }
  for (const auto& attribute : element.Attributes()) {
    out += " {" + std::string(attribute.NamespaceUri()) + "}" + std::string(attribute.LocalName()) + "=" +
           Quoted(attribute.Value());
    // Equal names are one interned object within a document.
    if (&attribute.Name() != &element.FindAttribute(attribute.NamespaceUri(), attribute.LocalName())->Name()) {
      out += "(name not shared)";
    }
  }
  // The prefixes in scope, as LookupNamespace resolves them.
  std::vector<std::string_view> prefixes = {"", "xml", "p", "q", "unbound"};
  // Adds each prefix declared on this element or an ancestor to the fixed ones. A prefix can be
  // listed twice when scopes redeclare it; this does no harm, as both trees under comparison are
  // described the same way.
  for (const Element* scope = &element; scope != nullptr; scope = scope->Parent()) {
    for (const auto& declaration : scope->NamespaceDeclarations()) prefixes.push_back(declaration.prefix);
  }
  for (std::string_view prefix : prefixes) {
    const std::optional<std::string_view> uri = element.LookupNamespace(prefix);
    // A prefix without a binding prints as the bare word unbound, while one bound to the empty
    // namespace prints as a pair of quotes. The two results mean different things and must not
    // look alike.
    out += " lookup(" + std::string(prefix) + ")=" + (uri ? Quoted(*uri) : "unbound");
  }
  out += " text=" + Quoted(element.Text()) + ">";
  for (const Element& child : element.Children()) {
    // The parent link is compared by address, since a copy of the parent with equal content would
    // be wrong too. The recursion goes as deep as the document nests.
    if (child.Parent() != &element) out += "(wrong parent)";
    Describe(child, out);
  }
  // The closing mark makes the nesting unambiguous: without it a child and a following sibling
  // would be written alike.
  out += "</>";
}

// Turns a whole document into one string, so that two trees can be compared with a single
// EXPECT_EQ and any difference can be read in the failure message.
std::string DescribeDocument(const Document& document) {
  std::string out = std::to_string(document.ElementCount()) + " elements: ";
  Describe(document.Root(), out);
  // Document order is start-tag order, and equal element names share one object.
  const auto elements = document.ElementsInDocumentOrder();
  // Compares each element with all those before it, so the cost grows with the square of the
  // count. The 129 elements of the long page below make 8256 pairs, which is still cheap, but a
  // very large document would not be.
  for (size_t i = 0; i < elements.size(); ++i) {
    for (size_t j = 0; j < i; ++j) {
      const bool same = elements[i].NamespaceUri() == elements[j].NamespaceUri() &&
                        elements[i].LocalName() == elements[j].LocalName();
      if (same && &elements[i].Name() != &elements[j].Name()) out += " (element name not shared)";
    }
  }
  return out;
}

// A count of zero gives an empty string, which the long page below relies on for its first round.
std::string Repeated(std::string_view text, int times) {
  std::string out;
  for (int i = 0; i < times; ++i) out += text;
  return out;
}

// With a count of 2 this gives a root with a0="0" and a1="7". The child then uses a1 and a39 in
// its first two places, where the root had a0 and a1, so names must be found again at another
// position. With 40 attributes a39 is the root's last.
std::string ManyAttributes(int count) {
  std::string markup = "<r";
  for (int i = 0; i < count; ++i) markup += " a" + std::to_string(i) + "=\"" + std::to_string(i * 7) + "\"";
  return markup + "><a a1=\"x\" a39=\"y\"/></r>";
}

struct PlainCase {
  const char* name;
  std::string markup;
  // A case that names no settings runs under the reader's default limits.
  ReaderSettings settings = {};
};

// Documents the plain reading must answer. The test asserts that it does, so a construct it leaves
// to expat, such as a CDATA section, belongs in the list of NotSureFallsBackToExpat instead.
std::vector<PlainCase> PlainCases() {
  ReaderSettings shallow;
  // These limits are met exactly: a, b and c nest three deep, and a root with three children makes
  // four elements. The fallback test reads the same two documents with each limit lowered by one.
  shallow.max_depth = 3;
  ReaderSettings few;
  few.max_elements = 4;
  return {
      {"empty root", "<r/>"},
      {"declaration and byte-order mark", "\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"utf-8\" standalone='yes'?>\n<r/>"},
      {"LF lines", "<r>\n<a/>\n\n<b\n c='1'/>\n</r>"},
      {"CR LF lines", "<r>\r\n<a/>\r\n\r\n<b/>x\r\ny</r>"},
      {"lone CR lines", "<r>\r<a/>\r\r<b>x\ry</b>\r</r>\r"},
      {"mixed line ends", "<!-- a\r\nb\rc\n -->\r\n<r\r\nx='1'\r>\r\r\n<a/>\n\r<b/></r>"},
      {"line ends inside values", "<r a='1\r\n2' b=\"3\r4\n5\">\r\n<a/></r>"},
      {"references in values",
       "<r><e a=\"&lt;&amp;&gt;&quot;&apos;\" b='&#65;&#x42;&#xe9;&#x1F600;' c=\"x&amp;y\"/></r>"},
      {"references in text", "<r>a&lt;b&amp;c&#x20AC;&#65;&#x1F600;&gt;</r>"},
      {"character references to white space",
       "<r><e a='&#9;&#10;&#13;&#32;' b=' &#13;&#10; '>&#13;&#10;&#9;<c/></e></r>"},
      {"attribute values normalized", "<r a='x\ty\nz\r\nw\rv' b='\t\t' c=''/>"},
      {"quotes inside values", "<r a='x\"y' b=\"x'y\"/>"},
      {"default namespace", "<r xmlns=\"urn:d\"><a b=\"1\"/><c/></r>"},
      {"default namespace undeclared", "<r xmlns=\"urn:d\"><a xmlns=\"\"><b/></a><c/></r>"},
      {"default namespace redeclared", "<r xmlns=\"urn:1\"><a/><s xmlns=\"urn:2\"><a/></s><a/></r>"},
      {"no namespace then a default", "<r><a/><s xmlns=\"urn:x\"><a/></s><a/><s/></r>"},
      {"prefixes redeclared in nested scopes",
       "<p:r xmlns:p=\"urn:1\" p:x=\"0\"><p:a xmlns:p=\"urn:2\" p:x=\"1\"><p:b p:x=\"2\"/></p:a>"
       "<p:c p:x=\"3\"/><p:a p:x=\"4\"/></p:r>"},
      {"prefix and default together",
       "<r xmlns=\"urn:d\" xmlns:p=\"urn:p\" xmlns:q=\"urn:q\" p:a=\"1\" q:b=\"2\" c=\"3\"><p:e q:b=\"4\"/></r>"},
      {"declarations among attributes", "<a z=\"1\" xmlns:p=\"urn:p\" b=\"2\" p:m=\"3\" xmlns=\"urn:d\" y=\"5\"/>"},
      {"empty element declares", "<r><p:a xmlns:p=\"urn:1\" p:v='1'/><q:a xmlns:q=\"urn:1\"/><a/></r>"},
      {"xml prefix", "<r xml:lang=\"en-US\" xml:space='preserve'><a xml:lang=\"de\"/></r>"},
      {"namespace with white space", "<r xmlns=\"urn:a\tb\" xmlns:p='urn:c\r\nd'><p:a/></r>"},
      {"comments", "<!--c--><r><!-- x -->a<!--y-->b<c/><!-- - --></r><!--z-->\n"},
      {"whitespace-only text with children", "<r>  \n\t<a> </a>\r\n<b/>\n</r>"},
      {"whitespace-only text in a leaf", "<r><a> \n </a><b>\t</b></r>"},
      {"mixed text", "<r> x <a>y</a> z <b/>w</r>"},
      {"whitespace from a reference among children", "<r>&#32;<a/></r>"},
      {"brackets in text", "<r>a]b]]c]</r>"},
      {"UTF-8 text and values", "<r a=\"\xC3\xA9\xE2\x82\xAC\">\xC3\xBC\xE2\x82\xAC\xF0\x9F\x98\x80</r>"},
      {"end tag with space", "<r><a></a ><b></b\n></r >"},
      {"many attributes", ManyAttributes(40)},
      {"many names", "<r>" + Repeated("<n1 a='1'/><n2 b='2'/><n3/><x:n1 xmlns:x='urn:x' x:a='1'/>", 30) + "</r>"},
      // Names are compared against the one read at the same place of the
      // tag before; one that goes on, stops sooner or moves must still read.
      {"repeated names that go on or move",
       "<r xmlns:Path='urn:p'><Path a='1' ab='2'/><Pathx a='1' ab='2'/><Path ab='1' a='2'/><Path a='1'/>"
       "<Path a='1' b='2' c='3'/><Pat a='1'/><Path:x a='1' Path:a='2'/><Path a='1' Path:ab='2'/><Path a='1'/></r>"},
      {"names across a 16-byte block",
       "<r>" + [] {
         std::string tags;
         // Names of 1 to 40 letters end at many places relative to a 16-byte block. For n = 2 the
         // tag is nn with the attributes nn and nn-x, so one attribute name is the beginning of
         // the other and a comparison that stops too early would confuse them.
         for (int n = 1; n <= 40; ++n) {
           const std::string name = Repeated("n", n);
           tags += "<" + name + " " + name + "='1' " + name + "-x='2'>" + "</" + name + ">";
         }
         return tags;
       }() + "</r>"},
      // A tag written as the one before but for its values is read by its
      // values alone; values of every kind, and tags that differ elsewhere.
      {"repeated tags with other values",
       "<r><e a='1' b=\"2\"/><e a='' b=\"x'y\"/><e a='\xC3\xA9\"\"' b=\"&amp;\"/><e a='1' b=\"2\"/><e a='1\tz' b=\"2\"/>"
       "<e a='a value longer than a block of sixteen bytes' b=\"\"/><e a='1\r\n' b=\"2\"/><e a='1' b=\"2\"/>"
       "<e a='1' b=\"2\"></e><e a='1' b=\"2\">t</e><e  a='1' b=\"2\"/><e a = '1' b=\"2\" /><e a=\"1\" b=\"2\"/>"
       "<e b='1' a=\"2\"/><e a='1'/><e a='1' b='2' c='3'/><f a='1' b=\"2\"/><e a='1' b=\"2\"/></r>"},
      {"repeated tags across namespace scopes",
       "<r><a x='1'/><s xmlns='urn:x'><a x='2'/><a x='3'/></s><a x='4'/><a x='5'/>"
       "<p:a xmlns:p='urn:p' x='6'/><p:a xmlns:p='urn:p' x='7'/><a x='8'/></r>"},
      {"repeated tags without attributes", "<r><a/><a/><a></a><a><a/><a/></a>\n<a/></r>"},
      {"depth at the limit", "<a><b><c/></b></a>", shallow},
      {"elements at the limit", "<r><a/><a/><a/></r>", few},
  };
}

TEST(PlainTree, EqualsTheTreeExpatBuilds) {
  for (const PlainCase& c : PlainCases()) {
    const std::optional<Document> plain = ParsePlainDocument(c.markup, c.settings);
    // An assertion rather than an expectation, because the optional is dereferenced below. A
    // failure ends the test, so the cases after it are not run.
    ASSERT_TRUE(plain.has_value()) << c.name << ": the plain reading was not sure";
    // The quick scan follows the same rules, so it is sure of the same documents.
    EXPECT_TRUE(ScanPlainMarkup(c.markup, c.settings).has_value()) << c.name;
    const Document expat = ParseDocumentWithExpat(c.markup, c.settings);
    EXPECT_EQ(DescribeDocument(*plain), DescribeDocument(expat)) << c.name;
    // ParseDocument is what callers use, so its result is checked against expat too, not only the
    // plain reading behind it.
    EXPECT_EQ(DescribeDocument(ParseDocument(c.markup, c.settings)), DescribeDocument(expat)) << c.name;
  }
}

// Documents outside the plain subset, or over a limit: the plain reading is
// not sure, and ParseDocument gives what expat gives.
TEST(PlainTree, NotSureFallsBackToExpat) {
  ReaderSettings shallow;
  // One less than the documents below need: a, b and c nest three deep against a limit of 2, and r
  // with three children makes four elements against a limit of 3.
  shallow.max_depth = 2;
  ReaderSettings few;
  few.max_elements = 3;
  // Well-formed documents stand beside malformed ones here, because being unsure says nothing
  // about whether expat will accept the markup. In many of the repeated cases a first, good tag
  // comes before one that starts like it and then goes wrong, so a shortcut for repeated tags
  // cannot accept the second unread.
  const std::vector<PlainCase> cases = {
      {"CDATA section", "<r><![CDATA[x<y]]></r>"},
      {"processing instruction", "<r><?pi x?></r>"},
      {"name beyond ASCII", "<r><\xC3\xA9 a='1'/></r>"},
      {"reference in a declaration", "<r><e xmlns=\"urn:&amp;\"/></r>"},
      {"reference in a root value", "<r a=\"x&amp;y\"><e b=\"&lt;\"/></r>"},
      {"Latin-1 declared", "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><r/>"},
      {"DEL in text", "<r>a\x7F</r>"},
      {"C1 control in text", "<r>\xC2\x85</r>"},
      {"two prefixes, one local name", "<r xmlns:p='urn:1' xmlns:q='urn:2' p:a='1' q:a='2'/>"},
      {"deeper than the limit", "<a><b><c/></b></a>", shallow},
      {"more elements than the limit", "<r><a/><a/><a/></r>", few},
      {"unbound prefix", "<p:r/>"},
      {"unclosed", "<r><a></r>"},
      {"control character", std::string("<r>\x01</r>")},
      {"bad UTF-8", "<r>\xC3</r>"},
      {"stray CDATA end", "<r>]]></r>"},
      {"text after the root", "<r/>x"},
      {"repeated name with a second colon", "<r xmlns:a='urn:a'><a/><a:b:c/></r>"},
      {"repeated name going on beyond ASCII", "<r><ab/><ab\xC3\xA9/></r>"},
      {"repeated attribute name going on beyond ASCII", "<r><e ab='1'/><e ab\xC3\xA9='1'/></r>"},
      {"attribute repeated in the next tag", "<r><e a='1' b='2'/><e a='1' a='2'/></r>"},
      {"end tag name longer", "<r><ab></abc></r>"},
      {"end tag name shorter", "<r><abc></ab></r>"},
      {"end tag name with a prefix after it", "<r xmlns:a='urn:a'><a></a:b></r>"},
      {"end tag name beyond ASCII", "<r><a></a\xC3\xA9></r>"},
      {"end tag cut short", "<r><abc></ab"},
      {"repeated tag with a control in a value", "<r><e a='1'/><e a='\x01'/></r>"},
      {"repeated tag with '<' in a value", "<r><e a='1'/><e a='<'/></r>"},
      {"repeated tag with bad UTF-8 in a value", "<r><e a='1'/><e a='\xC3'/></r>"},
      {"repeated tag with a bad reference", "<r><e a='1'/><e a='&bad;'/></r>"},
      {"repeated tag cut short", "<r><e a='1' b='2'/><e a='1' b='2'"},
      {"repeated tag cut in a value", "<r><e a='1'/><e a='1"},
      {"repeated tag deeper than the limit", "<a><b x='1'><b x='2'></b></b></a>", shallow},
      {"repeated tag after the root", "<r a='1'/><r a='1'/>"},
  };
  for (const PlainCase& c : cases) {
    EXPECT_FALSE(ParsePlainDocument(c.markup, c.settings).has_value()) << c.name;
    // The quick scan must be unsure of the same documents; an answer from it alone would mean its
    // rules had drifted from those of the plain reading.
    EXPECT_FALSE(ScanPlainMarkup(c.markup, c.settings).has_value()) << c.name;
    // Each reading ends up as either a described tree or a prefixed error message, so one string
    // comparison covers both outcomes. The message text has to agree as well, not just the fact of
    // failure. An exception of another type is not caught and fails the test.
    std::string expat;
    std::string ours;
    try {
      expat = DescribeDocument(ParseDocumentWithExpat(c.markup, c.settings));
    } catch (const XmlError& error) {
      expat = std::string("error: ") + error.what();
    }
    try {
      ours = DescribeDocument(ParseDocument(c.markup, c.settings));
    } catch (const XmlError& error) {
      ours = std::string("error: ") + error.what();
    }
    EXPECT_EQ(ours, expat) << c.name;
  }
}

// A page of some size: the runs of bytes read many at a time cross their
// 16-byte blocks at every offset, with line ends and references among them.
TEST(PlainTree, LongValuesAndTextEqualExpat) {
  std::string markup = "<Canvas xmlns=\"urn:x\">\n";
  for (int i = 0; i < 64; ++i) {
    // The path data grows by 8 bytes a step, up to 22 repeats or 176 bytes, then starts over.
    // Every fifth value holds a CR LF and every seventh a reference and a tab, so for i = 0 the
    // value is just M, a space, the line end, the reference, the tab and Z.
    const std::string data = "M " + Repeated("1.5,2 L ", i % 23) + (i % 5 == 0 ? "\r\n" : "") +
                             (i % 7 == 0 ? "&amp;\t" : "") + "Z";
    // The number in Fill goes from one digit to two at i = 10, which shifts all that follows by a
    // byte. Every third line ends in a lone CR, so line counting is mixed in with the long runs.
    markup += "<Path Data=\"" + data + "\" Fill='#FF" + std::to_string(i) + "'/>" + (i % 3 == 0 ? "\r" : "\n");
    // The attribute value starts with 2 * i bytes and the text with i bytes, so run lengths from 0
    // to 63 occur in the text. The reference and the two-byte character come right after the run
    // in the value and force it to stop there.
    markup += "<Glyphs UnicodeString=\"" + Repeated("ab", i) + "&lt;\xC3\xA9\">" + Repeated("t", i) +
              (i % 4 == 0 ? "\r\n" : "") + "</Glyphs>";
  }
  markup += "</Canvas>";
  const std::optional<Document> plain = ParsePlainDocument(markup);
  ASSERT_TRUE(plain.has_value());
  EXPECT_EQ(DescribeDocument(*plain), DescribeDocument(ParseDocumentWithExpat(markup)));
}

}  // namespace
