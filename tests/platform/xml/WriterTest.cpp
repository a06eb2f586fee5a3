// SPDX-License-Identifier: Apache-2.0
// The writer: exact markup, escaping, refusal of characters and names XML does
// not allow, and refusal of calls out of order.
#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>
#include <string>
#include <string_view>

#include "engine/platform/xml/Writer.h"

namespace {

using pexolt::xml::Writer;

// Compared byte for byte, and the root element follows it directly: the expected strings have no
// line break in between.
constexpr std::string_view kDeclaration = "<?xml version=\"1.0\" encoding=\"utf-8\"?>";

TEST(XmlWriter, WritesExactMarkup) {
  Writer writer;
  writer.WriteDeclaration();
  writer.StartElement("FixedPage");
  writer.Attribute("xmlns", "http://schemas.microsoft.com/xps/2005/06");
  writer.Attribute("xmlns:x", "urn:x");
  writer.Attribute("Width", "816");
  writer.StartElement("Path");
  writer.Attribute("x:Data", "M 0,0");
  writer.EndElement();
  writer.StartElement("Canvas");
  writer.Text("hi");
  writer.StartElement("Glyphs");
  writer.EndElement();
  writer.Text(" there");
  writer.EndElement();
  writer.StartElement("Empty");
  // Empty text does not count as content, so the element still collapses to the short form
  // <Empty/> instead of <Empty></Empty>.
  writer.Text("");
  writer.EndElement();
  // Path, Canvas, Glyphs and Empty have each been ended by now, which leaves only FixedPage open.
  EXPECT_EQ(writer.OpenElementCount(), 1u);
  writer.EndElement();
  // Namespace declarations come out as ordinary attributes in call order. Canvas keeps its text
  // and child interleaved as written, with no indentation or line breaks added, since added white
  // space would become part of the content.
  EXPECT_EQ(writer.Finish(), std::string(kDeclaration) +
                                 "<FixedPage xmlns=\"http://schemas.microsoft.com/xps/2005/06\" xmlns:x=\"urn:x\" "
                                 "Width=\"816\"><Path x:Data=\"M 0,0\"/><Canvas>hi<Glyphs/> there</Canvas>"
                                 "<Empty/></FixedPage>");
}

// Finish hands over the markup and resets the writer. Without the reset, the second declaration
// and the second root would be refused as calls out of order.
TEST(XmlWriter, FinishStartsOver) {
  Writer writer;
  writer.StartElement("a");
  writer.EndElement();
  EXPECT_EQ(writer.Finish(), "<a/>");
  writer.WriteDeclaration();
  writer.StartElement("b");
  writer.Text("x");
  writer.EndElement();
  EXPECT_EQ(writer.Finish(), std::string(kDeclaration) + "<b>x</b>");
}

// Returns the escaped form alone by cutting off the fixed tags. For "a&b" the writer gives
// <t>a&amp;b</t>, 14 characters, and substr(3, 7) leaves a&amp;b. The value must not be empty,
// because an element without content is written as <t/> and has no end tag to cut.
std::string AsText(std::string_view value) {
  Writer writer;
  writer.StartElement("t");
  writer.Text(value);
  writer.EndElement();
  const std::string out = writer.Finish();
  return out.substr(3, out.size() - 3 - 4);  // between <t> and </t>
}

// Works like AsText for an attribute value. The element has no content, so the output ends in the
// short form: "plain" gives 14 characters, and substr(6, 5) leaves the value.
std::string AsAttribute(std::string_view value) {
  Writer writer;
  writer.StartElement("t");
  writer.Attribute("v", value);
  writer.EndElement();
  const std::string out = writer.Finish();
  return out.substr(6, out.size() - 6 - 3);  // between <t v=" and "/>
}

// Double quotes are escaped only in attributes, where they would end the value; the single quote
// never needs it because the writer delimits with double quotes. Tab and line feed survive
// literally in text, but a parser would turn them into spaces in an attribute. A carriage return
// is escaped in both places, since a parser folds a literal one into a line feed. Escaping every >
// also covers "]]>", which may not appear in text.
TEST(XmlWriter, EscapesTextAndAttributesDifferently) {
  struct Case {
    std::string_view value;
    std::string_view in_text;
    std::string_view in_attribute;
  };
  const Case cases[] = {
      {"plain", "plain", "plain"},
      {"a&b", "a&amp;b", "a&amp;b"},
      {"&amp;", "&amp;amp;", "&amp;amp;"},
      {"<tag>", "&lt;tag&gt;", "&lt;tag&gt;"},
      {"]]>", "]]&gt;", "]]&gt;"},
      {"say \"hi\"", "say \"hi\"", "say &quot;hi&quot;"},
      {"it's", "it's", "it's"},
      {"a\tb", "a\tb", "a&#x9;b"},
      {"a\nb", "a\nb", "a&#xA;b"},
      {"a\rb", "a&#xD;b", "a&#xD;b"},
      {"\r\n", "&#xD;\n", "&#xD;&#xA;"},
      {"caf\xC3\xA9 \xF0\x9F\x98\x80", "caf\xC3\xA9 \xF0\x9F\x98\x80", "caf\xC3\xA9 \xF0\x9F\x98\x80"},
      {"\x7F", "\x7F", "\x7F"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(AsText(c.value), c.in_text) << "text: " << c.value;
    EXPECT_EQ(AsAttribute(c.value), c.in_attribute) << "attribute: " << c.value;
  }
}

TEST(XmlWriter, RefusesCharactersXmlDoesNotAllow) {
  struct Case {
    const char* what;
    std::string_view bytes;
  };
  // The NUL case gives its length explicitly, because a string_view built from a plain literal
  // would stop at the zero byte and hold only "a".
  const Case refused[] = {
      {"NUL", std::string_view("a\0b", 3)},
      {"U+0001", "\x01"},
      {"U+000B", "\x0B"},
      {"U+001F", "\x1F"},
      {"U+FFFE", "\xEF\xBF\xBE"},
      {"U+FFFF", "\xEF\xBF\xBF"},
      {"high surrogate", "\xED\xA0\x80"},
      {"low surrogate", "\xED\xBF\xBF"},
      {"stray continuation byte", "\x80"},
      {"truncated sequence at end", "ok\xC3"},
      {"truncated sequence inside", "\xE2\x82x"},
      {"overlong '/'", "\xC0\xAF"},
      {"overlong 3-byte", "\xE0\x80\xAF"},
      {"overlong 4-byte", "\xF0\x80\x80\xAF"},
      {"above U+10FFFF", "\xF4\x90\x80\x80"},
      {"5-byte form", "\xF8\x88\x80\x80\x80"},
      {"0xFF byte", "\xFF"},
  };
  for (const Case& c : refused) {
    Writer writer;
    writer.StartElement("t");
    EXPECT_THROW(writer.Attribute("v", c.bytes), std::invalid_argument) << c.what;
    writer.Attribute("ok", "1");  // still inside the start tag: the refused call wrote nothing
    EXPECT_THROW(writer.Text(c.bytes), std::invalid_argument) << c.what;
    // The refused Text call must not even have closed the start tag; otherwise the output would be
    // <t ok="1"></t> rather than the short form.
    writer.EndElement();
    EXPECT_EQ(writer.Finish(), "<t ok=\"1\"/>") << c.what;
  }

  // These sit right at the edges of the refused ranges: U+D7FF and U+E000 enclose the surrogates,
  // U+FFFD comes just before U+FFFE, and U+10FFFF is the last code point. U+0080 and U+10000 are
  // the smallest values that need two and four bytes, so a check for overlong forms that is off by
  // one would refuse them.
  const std::string_view accepted[] = {
      "\t\n\r", " ", "\xED\x9F\xBF" /* U+D7FF */, "\xEE\x80\x80" /* U+E000 */, "\xEF\xBF\xBD" /* U+FFFD */,
      "\xF0\x90\x80\x80" /* U+10000 */, "\xF4\x8F\xBF\xBF" /* U+10FFFF */, "\xC2\x80" /* U+0080 */,
  };
  for (std::string_view bytes : accepted) {
    Writer writer;
    writer.StartElement("t");
    EXPECT_NO_THROW(writer.Attribute("v", bytes)) << bytes;
    EXPECT_NO_THROW(writer.Text(bytes)) << bytes;
  }
}

// The character rules differ by position: U+00B7 is valid after "A" but not as the first
// character, and the same goes for digits, "-" and ".". A prefix is not checked against
// declarations here, so "p:a" passes although nothing binds p.
TEST(XmlWriter, RefusesInvalidNames) {
  const std::string_view valid[] = {"a", "p:a", "_x", "a-b.c1", "xmlns:p", "\xC3\xA9t\xC3\xA9", "A\xC2\xB7"};
  const std::string_view invalid[] = {"", "1a", "-a", ".a", "a b", "a>", "a\"", "a=b", "a/", "\xC3", "\xC2\xB7"};
  for (std::string_view name : valid) {
    Writer writer;
    EXPECT_NO_THROW(writer.StartElement(name)) << name;
    EXPECT_NO_THROW(writer.Attribute(name, "v")) << name;
  }
  for (std::string_view name : invalid) {
    Writer writer;
    EXPECT_THROW(writer.StartElement(name), std::invalid_argument) << name;
    // Succeeds only if the refused StartElement left the writer as new; a half-opened element
    // would make "ok" a child and Finish would then fail.
    writer.StartElement("ok");
    EXPECT_THROW(writer.Attribute(name, "v"), std::invalid_argument) << name;
    writer.EndElement();
    EXPECT_EQ(writer.Finish(), "<ok/>") << name;
  }
}

// Names are compared as written, so "x" and "p:x" can stand side by side. A refused duplicate
// leaves the first value in place, and the start tag remains usable.
TEST(XmlWriter, RefusesDuplicateAttributes) {
  Writer writer;
  writer.StartElement("a");
  writer.Attribute("x", "1");
  writer.Attribute("p:x", "2");
  EXPECT_THROW(writer.Attribute("x", "3"), std::invalid_argument);
  writer.StartElement("b");
  EXPECT_NO_THROW(writer.Attribute("x", "4")) << "a new start tag has its own attributes";
  writer.EndElement();
  writer.EndElement();
  EXPECT_EQ(writer.Finish(), "<a x=\"1\" p:x=\"2\"><b x=\"4\"/></a>");
}

// Each sequence runs on a fresh writer and uses only well-formed, unrepeated names and plain text,
// so nothing but the order can be refused. That matters because std::invalid_argument derives from
// std::logic_error and would satisfy the same EXPECT_THROW. A throw from any step passes, so in a
// new case every step before the last must be legal.
TEST(XmlWriter, RefusesCallsOutOfOrder) {
  struct Case {
    const char* what;
    std::function<void(Writer&)> steps;
  };
  const Case cases[] = {
      {"attribute after text", [](Writer& w) { w.StartElement("a"); w.Text("x"); w.Attribute("b", "1"); }},
      {"attribute after a child",
       [](Writer& w) { w.StartElement("a"); w.StartElement("c"); w.EndElement(); w.Attribute("b", "1"); }},
      {"attribute before any element", [](Writer& w) { w.Attribute("b", "1"); }},
      {"attribute after the root", [](Writer& w) { w.StartElement("a"); w.EndElement(); w.Attribute("b", "1"); }},
      {"end with nothing open", [](Writer& w) { w.EndElement(); }},
      {"end once too often", [](Writer& w) { w.StartElement("a"); w.EndElement(); w.EndElement(); }},
      {"text before the root", [](Writer& w) { w.Text("x"); }},
      {"text after the root", [](Writer& w) { w.StartElement("a"); w.EndElement(); w.Text("x"); }},
      {"second root", [](Writer& w) { w.StartElement("a"); w.EndElement(); w.StartElement("b"); }},
      {"declaration twice", [](Writer& w) { w.WriteDeclaration(); w.WriteDeclaration(); }},
      {"declaration after an element", [](Writer& w) { w.StartElement("a"); w.WriteDeclaration(); }},
      {"finish with nothing written", [](Writer& w) { w.Finish(); }},
      {"finish after the declaration only", [](Writer& w) { w.WriteDeclaration(); w.Finish(); }},
      {"finish with an open element", [](Writer& w) { w.StartElement("a"); w.Finish(); }},
  };
  for (const Case& c : cases) {
    Writer writer;
    EXPECT_THROW(c.steps(writer), std::logic_error) << c.what;
  }
}

}  // namespace
