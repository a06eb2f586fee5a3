// SPDX-License-Identifier: Apache-2.0
// The quick scan of a page's size: it gives a size for plain well-formed
// pages only and is "not sure" of everything outside that subset; wherever
// it gives a size, the XML reader's way must give the same size.
#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <string>

#include "engine/platform/package/PartUri.h"
#include "engine/platform/xml/PlainMarkupScan.h"
#include "engine/platform/xml/Reader.h"
#include "engine/platform/xps/XpsDocument.h"

namespace pexolt::xps {
namespace {

// Checks FixedPage::ScanSize against FixedPage::ParseSize, and both against FixedPage::ReadSize,
// on a table of small markups. One parameterised test serves two tables: in Accepted the scan must
// return the listed size and the reader must agree, in NotSure the scan must return nothing.
// Whatever the scan says, ReadSize has to end as ParseSize does, so a missing scan result may cost
// time but may not change the answer. A last test sets the same limits on the scanner and the XML
// reader underneath and expects both to stop at the same point.
struct ScanCase {
  const char* name;
  std::string markup;
  std::optional<FixedPage::Size> scanned;  // nullopt: "not sure"
};

// GoogleTest calls this to label a failing case; the markup itself is left out, since some cases
// hold NUL or invalid UTF-8 bytes.
void PrintTo(const ScanCase& c, std::ostream* out) { *out << c.name; }

const std::string kXps = "http://schemas.microsoft.com/xps/2005/06";
// The default attributes of Page. They must stay in step with kLetterSize, which the cases built
// on them expect.
const std::string kLetter = "Width=\"816\" Height=\"1056\"";
constexpr FixedPage::Size kLetterSize{816, 1056};

// Content comes first because most cases vary what stands inside a sound root; the cases about the
// root's own attributes pass an empty content and replace the default.
std::string Page(const std::string& content, const std::string& attributes = kLetter) {
  return "<FixedPage xmlns=\"" + kXps + "\" " + attributes + ">" + content + "</FixedPage>";
}

// Gives depth elements, each inside the one before: Nested(2) is two Canvas start tags followed by
// two end tags. Inside Page the root adds one more level.
std::string Nested(int depth) {
  std::string nested;
  for (int i = 0; i < depth; ++i) nested += "<Canvas>";
  for (int i = 0; i < depth; ++i) nested += "</Canvas>";
  return nested;
}

// The reader's way, which reports failure by throwing. Turning the exception into an empty
// optional lets a refusal be compared like a result.
std::optional<FixedPage::Size> Parsed(const package::PartUri& uri, const std::string& markup) {
  try {
    return FixedPage::ParseSize(uri, markup);
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

// The same wrapping for the public entry point, so its outcome can be set beside that of Parsed.
std::optional<FixedPage::Size> Read(const package::PartUri& uri, const std::string& markup) {
  try {
    return FixedPage::ReadSize(uri, markup);
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

class PageSizeScanTest : public ::testing::TestWithParam<ScanCase> {};

TEST_P(PageSizeScanTest, GivesASizeOnlyWhereTheReaderGivesTheSame) {
  const ScanCase& c = GetParam();
  const package::PartUri uri = package::PartUri::Parse("/Documents/1/Pages/1.fpage");
  const std::optional<FixedPage::Size> scanned = FixedPage::ScanSize(c.markup);
  // Must be an ASSERT: the block below reads c.scanned whenever scanned holds a value, which is
  // valid only once both are known to agree.
  ASSERT_EQ(scanned.has_value(), c.scanned.has_value());
  // Computed for the NotSure cases too. There the table does not say whether the reader accepts
  // the markup, and the result serves as the measure for ReadSize.
  const std::optional<FixedPage::Size> parsed = Parsed(uri, c.markup);
  if (scanned) {
    EXPECT_EQ(scanned->width, c.scanned->width);
    EXPECT_EQ(scanned->height, c.scanned->height);
    // This is the direction that matters: the scan may give up on markup the reader accepts, but
    // it may not accept markup the reader refuses. It stops the test here because the next lines
    // read parsed.
    ASSERT_TRUE(parsed.has_value()) << "the reader refuses what the scan accepted";
    EXPECT_EQ(parsed->width, scanned->width);
    EXPECT_EQ(parsed->height, scanned->height);
  }
  // ReadSize, whichever way it takes, ends as the reader's way.
  const std::optional<FixedPage::Size> read = Read(uri, c.markup);
  // For markup the scan gives up on, this shows that ReadSize neither fails where the reader
  // succeeds nor succeeds where it fails.
  ASSERT_EQ(read.has_value(), parsed.has_value());
  if (read) {
    EXPECT_EQ(read->width, parsed->width);
    EXPECT_EQ(read->height, parsed->height);
  }
}

using Size = FixedPage::Size;

// These cases mark the edges of what the scan takes. Blanks around a number are dropped, so a tab,
// +8.16e2 and a line end give 816. The size is not checked for sense: -1 by 0 passes, in the
// reader as well. In text, ]] ] > is fine because only the unbroken run ]]> is forbidden. A prefix
// may be declared again in a nested element or in a sibling. Nested(255) plus the root makes 256
// levels, the deepest accepted.
INSTANTIATE_TEST_SUITE_P(
    Accepted, PageSizeScanTest,
    ::testing::Values(
        ScanCase{"letter", Page(""), kLetterSize},
        ScanCase{"empty_root", "<FixedPage xmlns='" + kXps + "' Width='10' Height='20'/>", Size{10, 20}},
        ScanCase{"open_xps",
                 "<FixedPage xmlns=\"http://schemas.openxps.org/oxps/v1.0\" Width=\"1\" Height=\"2\"/>", Size{1, 2}},
        ScanCase{"prefixed_root", "<x:FixedPage xmlns:x=\"" + kXps + "\" Width=\"5\" Height=\"6\"></x:FixedPage>",
                 Size{5, 6}},
        ScanCase{"number_formats", Page("", "Width=\"\t+8.16e2\r\n\" Height=\" .5 \""), Size{816, 0.5}},
        ScanCase{"negative_size", Page("", "Width=\"-1\" Height=\"0\""), Size{-1, 0}},
        ScanCase{"declaration_bom_any_case",
                 "\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"UtF-8\" standalone=\"yes\" ?>\r\n" + Page(""),
                 kLetterSize},
        ScanCase{"declaration_single_quotes", "<?xml version='1.0'?>" + Page(""), kLetterSize},
        ScanCase{"content",
                 "<!-- before -->\n" +
                     Page("<Canvas xmlns:x=\"urn:x\" x:Key=\"k\" xml:lang=\"en-us\" Name='a\"b'>"
                          "<Path Data=\"M 0,0 L 1,1 &amp; &#x41;&#65;&lt;&gt;&quot;&apos;\" Fill=\"#FF000000\"/>"
                          "text &amp; more &#x1F600; ]] ] > \xC3\xA9\xF0\x9F\x98\x80<!-- a - comment -->"
                          "<x:Other/></Canvas  ><Glyphs\n\tUnicodeString=\"\xE2\x82\xAC\" />") +
                     "\n<!-- after -->\n",
                 kLetterSize},
        ScanCase{"prefix_declared_again_inside",
                 Page("<a:C xmlns:a=\"urn:1\"><a:C xmlns:a=\"urn:2\"/></a:C><a:C xmlns:a=\"urn:3\"/>"), kLetterSize},
        ScanCase{"default_namespace_undeclared_inside", Page("<Canvas xmlns=\"\"/>"), kLetterSize},
        ScanCase{"deepest_nesting", Page(Nested(255)), kLetterSize},
        ScanCase{"empty_comment", Page("<!---->"), kLetterSize}));

// An empty result covers two kinds of input. Some is broken XML, such as a mismatched end tag or
// two prefixes that give one attribute the same full name. Some is well-formed but outside the
// subset, such as CDATA, or xml:k beside a:k, which share only a local name. The UTF-16 strings
// need an explicit length, because a plain literal would end at its first NUL. Nested(256) plus
// the root makes 257 levels, one more than the deepest accepted case. Dropping the last character
// of Page leaves the root's end tag without its closing bracket.
INSTANTIATE_TEST_SUITE_P(
    NotSure, PageSizeScanTest,
    ::testing::Values(
        ScanCase{"empty", "", std::nullopt},
        ScanCase{"only_space", " \n", std::nullopt},
        ScanCase{"utf16_bom", std::string("\xFF\xFE<\0F\0/\0>\0", 10), std::nullopt},
        ScanCase{"utf16_big_endian_bom", std::string("\xFE\xFF\0<", 4), std::nullopt},
        ScanCase{"version_1_1", "<?xml version=\"1.1\"?>" + Page(""), std::nullopt},
        ScanCase{"encoding_latin1", "<?xml version=\"1.0\" encoding=\"iso-8859-1\"?>" + Page(""), std::nullopt},
        ScanCase{"encoding_utf16", "<?xml version=\"1.0\" encoding=\"UTF-16\"?>" + Page(""), std::nullopt},
        ScanCase{"declaration_unspaced", "<?xml version=\"1.0\"encoding=\"UTF-8\"?>" + Page(""), std::nullopt},
        ScanCase{"declaration_not_first", " <?xml version=\"1.0\"?>" + Page(""), std::nullopt},
        ScanCase{"doctype", "<!DOCTYPE FixedPage>" + Page(""), std::nullopt},
        ScanCase{"cdata", Page("<![CDATA[x]]>"), std::nullopt},
        ScanCase{"processing_instruction", Page("<?pi x?>"), std::nullopt},
        ScanCase{"processing_instruction_before_root", "<?pi x?>" + Page(""), std::nullopt},
        ScanCase{"non_ascii_element_name", Page("<Canv\xC3\xA4s/>"), std::nullopt},
        ScanCase{"non_ascii_attribute_name", Page("<Canvas \xC3\xA4=\"1\"/>"), std::nullopt},
        ScanCase{"two_colons", Page("<a:b:c xmlns:a=\"urn:a\"/>"), std::nullopt},
        ScanCase{"colon_first", Page("<:a/>"), std::nullopt},
        ScanCase{"control_in_text", Page("a\x01z"), std::nullopt},
        ScanCase{"control_in_value", Page("<Canvas Name=\"a\x0B\"/>"), std::nullopt},
        ScanCase{"delete_character", Page("\x7F"), std::nullopt},
        ScanCase{"c1_control", Page("\xC2\x85"), std::nullopt},
        ScanCase{"nul_after_root", Page("") + std::string(1, '\0'), std::nullopt},
        ScanCase{"truncated_utf8", Page("\xC3"), std::nullopt},
        ScanCase{"overlong_utf8", Page("\xC0\xAF"), std::nullopt},
        ScanCase{"encoded_surrogate", Page("\xED\xA0\x80"), std::nullopt},
        ScanCase{"not_a_character_fffe", Page("\xEF\xBF\xBE"), std::nullopt},
        ScanCase{"undeclared_entity", Page("&nbsp;"), std::nullopt},
        ScanCase{"reference_to_nul", Page("&#0;"), std::nullopt},
        ScanCase{"reference_above_unicode", Page("&#x110000;"), std::nullopt},
        ScanCase{"reference_capital_x", Page("&#X41;"), std::nullopt},
        ScanCase{"reference_unterminated", Page("&amp"), std::nullopt},
        ScanCase{"bare_ampersand_in_value", Page("<Canvas Name=\"a & b\"/>"), std::nullopt},
        ScanCase{"reference_on_the_root", Page("", "Width=\"8&#49;6\" Height=\"1056\""), std::nullopt},
        ScanCase{"duplicate_attribute", Page("", "Width=\"1\" Width=\"2\" Height=\"3\""), std::nullopt},
        ScanCase{"duplicate_declaration", Page("<C xmlns:a=\"urn:a\" xmlns:a=\"urn:a\"/>"), std::nullopt},
        ScanCase{"one_attribute_through_two_prefixes",
                 Page("<C xmlns:a=\"urn:a\" xmlns:b=\"urn:a\" a:k=\"1\" b:k=\"2\"/>"), std::nullopt},
        ScanCase{"two_prefixes_same_local_name", Page("<C xmlns:a=\"urn:a\" xml:k=\"1\" a:k=\"2\"/>"), std::nullopt},
        ScanCase{"undeclared_element_prefix", Page("<q:Canvas/>"), std::nullopt},
        ScanCase{"undeclared_attribute_prefix", Page("<Canvas q:k=\"1\"/>"), std::nullopt},
        ScanCase{"prefix_out_of_scope", Page("<a:C xmlns:a=\"urn:a\"/><a:C/>"), std::nullopt},
        ScanCase{"declares_xml", Page("<C xmlns:xml=\"http://www.w3.org/XML/1998/namespace\"/>"), std::nullopt},
        ScanCase{"declares_xmlns", Page("<C xmlns:xmlns=\"urn:a\"/>"), std::nullopt},
        ScanCase{"binds_the_xml_namespace", Page("<C xmlns:p=\"http://www.w3.org/XML/1998/namespace\"/>"),
                 std::nullopt},
        ScanCase{"binds_the_xmlns_namespace", Page("<C xmlns=\"http://www.w3.org/2000/xmlns/\"/>"), std::nullopt},
        ScanCase{"unbinds_a_prefix", Page("<C xmlns:p=\"\"/>"), std::nullopt},
        ScanCase{"cdata_end_in_text", Page("a ]]> b"), std::nullopt},
        ScanCase{"double_hyphen_in_comment", Page("<!-- a -- b -->"), std::nullopt},
        ScanCase{"comment_ends_with_hyphen", Page("<!-- a --->"), std::nullopt},
        ScanCase{"unclosed_comment", Page("") + "<!-- a", std::nullopt},
        ScanCase{"unclosed_element", Page("<Canvas>"), std::nullopt},
        ScanCase{"mismatched_end", Page("<Canvas></Path>"), std::nullopt},
        ScanCase{"unclosed_root", Page("").substr(0, Page("").size() - 1), std::nullopt},
        ScanCase{"end_tag_after_root", Page("") + "</FixedPage>", std::nullopt},
        ScanCase{"second_root", Page("") + Page(""), std::nullopt},
        ScanCase{"text_after_root", Page("") + "x", std::nullopt},
        ScanCase{"reference_after_root", Page("") + "&#32;", std::nullopt},
        ScanCase{"attributes_unspaced", Page("", "Width=\"816\"Height=\"1056\""), std::nullopt},
        ScanCase{"less_than_in_value", Page("<C Name=\"<\"/>"), std::nullopt},
        ScanCase{"value_unquoted", Page("<C Name=1/>"), std::nullopt},
        ScanCase{"too_deep", Page(Nested(256)), std::nullopt},
        ScanCase{"root_not_a_fixed_page", "<Canvas xmlns=\"" + kXps + "\" " + kLetter + "/>", std::nullopt},
        ScanCase{"root_in_no_namespace", "<FixedPage " + kLetter + "/>", std::nullopt},
        ScanCase{"root_namespace_through_other_prefix",
                 "<x:FixedPage xmlns:x=\"urn:other\" xmlns:y=\"" + kXps + "\" " + kLetter + "/>", std::nullopt},
        ScanCase{"prefixed_width", Page("", "xmlns:p=\"urn:p\" p:Width=\"816\" Height=\"1056\""), std::nullopt},
        ScanCase{"no_height", Page("", "Width=\"816\""), std::nullopt},
        ScanCase{"width_not_a_number", Page("", "Width=\"8 16\" Height=\"1056\""), std::nullopt},
        ScanCase{"width_infinite", Page("", "Width=\"1e999\" Height=\"1056\""), std::nullopt}));

// The reader's limits bound the scan as well.
TEST(PlainMarkupScanTest, KeepsTheReadersLimits) {
  struct Limit {
    // Passed unchanged to both the scanner and the reader, so a difference in outcome can only
    // come from how they apply it.
    xml::ReaderSettings settings;
    // True if the markup keeps to the settings, in which case both must accept it.
    bool within;
  };
  // The elements are a, b, c and d, and the deepest path is a, c, d. The string is 22 bytes long.
  const std::string markup = "<a><b/><c><d/></c></a>";  // four elements, three deep
  xml::ReaderSettings fewElements;
  // One below the four elements present. The other limits keep their defaults, so this setting
  // alone must cause the refusal.
  fewElements.max_elements = 3;
  xml::ReaderSettings shallow;
  shallow.max_depth = 2;
  xml::ReaderSettings fewBytes;
  // Here 21 bytes against 22, the smallest excess there can be.
  fewBytes.max_input_bytes = markup.size() - 1;
  xml::ReaderSettings exact;
  // All three limits are set to exactly what the markup uses, so reaching a limit must be allowed
  // and only passing it refused. A comparison off by one in either implementation fails here or in
  // one of the three settings above.
  exact.max_elements = 4;
  exact.max_depth = 3;
  exact.max_input_bytes = markup.size();
  // ReadDocument reports elements to a handler. This one ignores them, since only the success of
  // the read is of interest.
  struct Handler final : xml::ContentHandler {
    void StartElement(const xml::StartTag&) override {}
  };
  for (const Limit& limit : {Limit{fewElements, false}, Limit{shallow, false}, Limit{fewBytes, false},
                             Limit{exact, true}}) {
    // The scanner reports a broken limit by an empty result, the reader below by throwing
    // XmlError.
    const std::optional<xml::PlainRoot> root = xml::ScanPlainMarkup(markup, limit.settings);
    Handler handler;
    bool read = true;
    try {
      xml::ReadDocument(markup, handler, limit.settings);
    } catch (const xml::XmlError&) {
      // Only XmlError counts as a refusal; another kind of exception would escape and fail the
      // test.
      read = false;
    }
    // Both outcomes are held against the expected one instead of against each other, so a limit
    // that both ignored would still be noticed.
    EXPECT_EQ(read, limit.within);
    EXPECT_EQ(root.has_value(), limit.within);
    if (root) {
      // The root's name must be reported, not that of an element met later such as d.
      EXPECT_EQ(root->local_name, "a");
    }
  }
}

}  // namespace
}  // namespace pexolt::xps
