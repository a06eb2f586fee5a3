// SPDX-License-Identifier: Apache-2.0
// The info request reads a page's size without building its tree: for every
// kind of page markup it must fail exactly where the whole parse fails and
// give the sizes the whole parse gives.
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <ostream>
#include <string>

#include "engine/platform/package/PartUri.h"
#include "engine/platform/xps/XpsDocument.h"

namespace pexolt::xps {
namespace {

// Compares two ways to a page's size on the same markup: FixedPage::Parse, which builds the page,
// and FixedPage::ReadSize. The parameterised test runs both on a MarkupCase, turns an exception
// from either into an empty optional and compares the two outcomes. A case states only whether the
// whole parse succeeds; the expected sizes are not written down, because the parse itself supplies
// them.
struct MarkupCase {
  const char* name;
  std::string markup;
  bool loads;  // what the whole parse does with it
};

// GoogleTest finds this overload by the parameter's namespace and prints the case's name with it;
// without it a failure would show the struct as raw bytes.
void PrintTo(const MarkupCase& c, std::ostream* out) { *out << c.name; }

const std::string kXps = "http://schemas.microsoft.com/xps/2005/06";
const std::string kOpenXps = "http://schemas.openxps.org/oxps/v1.0";

// Attributes and content go in exactly as given, without escaping, so a case can leave out, prefix
// or spoil a size, or break the markup after the root tag.
std::string Page(const std::string& attributes, const std::string& content = "", const std::string& ns = kXps) {
  return "<FixedPage xmlns=\"" + ns + "\" " + attributes + ">" + content + "</FixedPage>";
}

class PageSizeReadTest : public ::testing::TestWithParam<MarkupCase> {};

TEST_P(PageSizeReadTest, FailsAndSucceedsAsTheWholeParse) {
  const MarkupCase& c = GetParam();
  const package::PartUri uri = package::PartUri::Parse("/Documents/1/Pages/1.fpage");
  std::optional<FixedPage::Size> whole;
  try {
    // An exception derived from std::exception counts as a failed parse. Its type and text are not
    // compared with those from ReadSize.
    const std::unique_ptr<FixedPage> page = FixedPage::Parse(uri, c.markup);
    whole = FixedPage::Size{page->Width(), page->Height()};
  } catch (const std::exception&) {
  }
  // Guards the comparison below: if both ways failed on markup that is meant to load, they would
  // agree and the test would pass without having compared a size.
  ASSERT_EQ(whole.has_value(), c.loads) << "the case's expectation of the whole parse";

  std::optional<FixedPage::Size> read;
  try {
    read = FixedPage::ReadSize(uri, c.markup);
  } catch (const std::exception&) {
  }
  ASSERT_EQ(read.has_value(), whole.has_value());
  if (read) {
    // Compared without a tolerance: from text such as 793.7007874 both ways must arrive at the
    // very same double.
    EXPECT_EQ(read->width, whole->width);
    EXPECT_EQ(read->height, whole->height);
  }
}

// The failing cases with a good root tag, such as the unclosed Canvas, the unbound prefix and the
// undeclared entity, matter most: the size is known after the first tag, yet ReadSize must still
// fail because of what follows. Other cases pin the number syntax, where " +816 " is 816 and 1e3
// is 1000, while 1e999 overflows a double and is refused. A size counts only as an unprefixed
// attribute of the root, so p:Width or a sized child does not help.
INSTANTIATE_TEST_SUITE_P(
    Markup, PageSizeReadTest,
    ::testing::Values(
        MarkupCase{"letter", Page("Width=\"816\" Height=\"1056\""), true},
        MarkupCase{"a4_fractions", Page("Width=\"793.7007874\" Height=\"1122.519685\""), true},
        MarkupCase{"open_xps", Page("Width=\"100\" Height=\"200\"", "", kOpenXps), true},
        MarkupCase{"plus_and_blanks", Page("Width=\" +816 \" Height=\"1e3\""), true},
        MarkupCase{"with_content",
                   Page("Width=\"816\" Height=\"1056\"",
                        "<Canvas><Path Data=\"M 0,0 L 1,1\" Fill=\"#FF000000\"/>text<Glyphs/></Canvas>"),
                   true},
        MarkupCase{"declaration_and_bom", "\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"utf-8\"?>" +
                                              Page("Width=\"1\" Height=\"1\""),
                   true},
        MarkupCase{"prefixed_width_is_not_the_width",
                   Page("xmlns:p=\"urn:p\" p:Width=\"816\" Height=\"1056\""), false},
        MarkupCase{"no_width", Page("Height=\"1056\""), false},
        MarkupCase{"no_height", Page("Width=\"816\""), false},
        MarkupCase{"width_not_a_number", Page("Width=\"wide\" Height=\"1056\""), false},
        MarkupCase{"width_infinite", Page("Width=\"1e999\" Height=\"1056\""), false},
        MarkupCase{"width_empty", Page("Width=\"\" Height=\"1056\""), false},
        MarkupCase{"root_not_a_fixed_page",
                   "<Canvas xmlns=\"" + kXps + "\" Width=\"816\" Height=\"1056\"/>", false},
        MarkupCase{"root_in_another_namespace", Page("Width=\"816\" Height=\"1056\"", "", "urn:other"), false},
        MarkupCase{"sizes_on_a_child_only",
                   Page("", "<FixedPage Width=\"816\" Height=\"1056\"/>"), false},
        MarkupCase{"broken_after_the_root_tag", Page("Width=\"816\" Height=\"1056\"", "<Canvas>"), false},
        MarkupCase{"unbound_prefix", Page("Width=\"816\" Height=\"1056\"", "<q:Canvas/>"), false},
        MarkupCase{"doctype", "<!DOCTYPE FixedPage []>" + Page("Width=\"816\" Height=\"1056\""), false},
        MarkupCase{"other_encoding", "<?xml version=\"1.0\" encoding=\"iso-8859-1\"?>" +
                                         Page("Width=\"816\" Height=\"1056\""),
                   false},
        MarkupCase{"undeclared_entity", Page("Width=\"816\" Height=\"1056\"", "&nbsp;"), false},
        MarkupCase{"too_deep", Page("Width=\"816\" Height=\"1056\"",
                                    [] {
                                      // Equal numbers of start and end tags keep the markup
                                      // well-formed, so depth is the one thing to refuse: 300
                                      // elements inside the root make 301 levels.
                                      std::string nested;
                                      for (int i = 0; i < 300; ++i) nested += "<Canvas>";
                                      for (int i = 0; i < 300; ++i) nested += "</Canvas>";
                                      return nested;
                                    }()),
                   false},
        MarkupCase{"empty", "", false}));

}  // namespace
}  // namespace pexolt::xps
