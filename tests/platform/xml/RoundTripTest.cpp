// SPDX-License-Identifier: Apache-2.0
// What the writer writes, the reader reads back to the same values.
#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "engine/platform/xml/Reader.h"
#include "engine/platform/xml/Writer.h"

namespace {

using pexolt::xml::Document;
using pexolt::xml::Element;
using pexolt::xml::ParseDocument;
using pexolt::xml::Writer;

// Each value is written in four places: an unprefixed attribute, a prefixed attribute, text under
// the default namespace and text in a prefixed element. Escaping differs between attributes and
// text, so one position would not vouch for the others.
TEST(XmlRoundTrip, ValuesSurviveWriteAndRead) {
  // A parser turns a literal carriage return into a line feed, and literal tabs and line breaks in
  // attributes into spaces. Those values come back unchanged only if the writer emits them as
  // character references.
  const std::string_view values[] = {
      "plain",
      "a&b<c>d\"e'f",
      "]]>",
      "&amp; &#x41; &lt;",  // literal text that looks like references
      "tab\tlf\ncr\rcrlf\r\nend",
      "  leading and trailing  ",
      "\t",
      "caf\xC3\xA9 \xE4\xB8\xAD\xE6\x96\x87 \xE2\x82\xAC",
      "\xF0\x9F\x98\x80\xF0\x9D\x84\x9E",  // outside the BMP
      "\xF4\x8F\xBF\xBF\xEF\xBF\xBD\xEE\x80\x80\x7F",
  };
  for (std::string_view value : values) {
    Writer writer;
    writer.WriteDeclaration();
    writer.StartElement("r");
    writer.Attribute("xmlns", "urn:r");
    writer.Attribute("xmlns:p", "urn:p");
    writer.Attribute("v", value);
    writer.Attribute("p:v", value);
    writer.StartElement("t");
    writer.Text(value);
    writer.EndElement();
    writer.StartElement("p:u");
    writer.Attribute("xml:lang", "de-CH");
    writer.Text(value);
    writer.EndElement();
    writer.EndElement();
    const std::string markup = writer.Finish();

    const Document document = ParseDocument(markup);
    const Element& root = document.Root();
    ASSERT_TRUE(root.Is("urn:r", "r")) << markup;
    // Looked up without a namespace although xmlns is declared on the same element, because a
    // default namespace does not apply to attributes.
    ASSERT_NE(root.FindAttribute("v"), nullptr) << markup;
    EXPECT_EQ(root.FindAttribute("v")->Value(), value) << markup;
    ASSERT_NE(root.FindAttribute("urn:p", "v"), nullptr) << markup;
    EXPECT_EQ(root.FindAttribute("urn:p", "v")->Value(), value) << markup;
    // Must stay an ASSERT: the two child pointers below are dereferenced without a null check.
    ASSERT_EQ(root.ChildCount(), 2u) << markup;
    const Element& t = *root.FirstChild();
    EXPECT_TRUE(t.Is("urn:r", "t"));
    EXPECT_EQ(t.Text(), value) << markup;
    const Element& u = *t.NextSibling();
    EXPECT_TRUE(u.Is("urn:p", "u"));
    EXPECT_EQ(u.Text(), value) << markup;
    // The xml prefix is bound by the XML standard itself, so the writer code above never declares
    // it.
    ASSERT_NE(u.FindAttribute(pexolt::xml::kXmlNamespace, "lang"), nullptr);
    EXPECT_EQ(u.FindAttribute(pexolt::xml::kXmlNamespace, "lang")->Value(), "de-CH");
  }
}

}  // namespace
