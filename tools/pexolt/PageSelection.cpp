// SPDX-License-Identifier: Apache-2.0
#include "tools/pexolt/PageSelection.h"

#include <charconv>

#include "tools/pexolt/Commands.h"

namespace pexolt::cli {
namespace {

// Turns the page options into ranges and, once the document's page count is known, into page
// numbers. Parse splits the list at commas and reads its numbers through PageNumber, which throws
// UsageError for bad text; Resolve throws SelectionError for pages the document lacks. Between the
// two, a last page of 0 stands for an open end.
int PageNumber(const std::string& text, const std::string& whole) {
  int value = 0;
  const char* end = text.data() + text.size();
  const auto [ptr, ec] = std::from_chars(text.data(), end, value);
  // from_chars skips no blanks and stops at the first foreign character, so the end pointer must
  // be checked: "3x", " 3" and the empty item in "1,,3" are refused, as is a number too large for
  // int.
  if (text.empty() || ec != std::errc() || ptr != end) {
    throw UsageError{"--pages: '" + whole + "' is not a list of pages such as 1-3,7,10-"};
  }
  if (value < 1) throw UsageError{"--pages: page numbers start at 1, not " + text};
  return value;
}

}  // namespace

PageSelection PageSelection::All() {
  PageSelection selection;
  selection.ranges_.push_back(Range{1, 0});
  return selection;
}

PageSelection PageSelection::Single(int page) {
  if (page < 1) throw UsageError{"--page: page numbers start at 1, not " + std::to_string(page)};
  PageSelection selection;
  selection.ranges_.push_back(Range{page, page});
  return selection;
}

PageSelection PageSelection::Parse(const std::string& text) {
  PageSelection selection;
  size_t start = 0;
  while (true) {
    const size_t comma = text.find(',', start);
    const std::string item = text.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
    const size_t dash = item.find('-');
    if (dash == std::string::npos) {
      const int page = PageNumber(item, text);
      selection.ranges_.push_back(Range{page, page});
    } else {
      const int first = PageNumber(item.substr(0, dash), text);
      const std::string rest = item.substr(dash + 1);
      // 0 is free to mean "open", since PageNumber refuses it as a page. The item is split at its
      // first dash: "10-" gives {10, 0}, and "1-2-3" fails on the rest "2-3".
      const int last = rest.empty() ? 0 : PageNumber(rest, text);
      if (last != 0 && last < first) throw UsageError{"--pages: the range " + item + " runs backwards"};
      selection.ranges_.push_back(Range{first, last});
    }
    if (comma == std::string::npos) break;
    start = comma + 1;
  }
  return selection;
}

std::vector<int> PageSelection::Resolve(int pageCount) const {
  std::vector<int> pages;
  for (const Range& range : ranges_) {
    const int last = range.last == 0 ? pageCount : range.last;
    // Checked apart from `last`, as an open range such as "10-" in an 8-page document would
    // otherwise quietly give no pages. Order and repeats are kept: "2,1-3" gives 2, 1, 2, 3.
    if (range.first > pageCount) throw SelectionError{NoSuchPage(range.first, pageCount)};
    if (last > pageCount) throw SelectionError{NoSuchPage(last, pageCount)};
    for (int page = range.first; page <= last; ++page) pages.push_back(page);
  }
  return pages;
}

bool PageSelection::IsSingle() const {
  // An open range does not match, because its last is 0 and its first is at least 1. "4-4" counts
  // as single, "4,4" does not.
  return ranges_.size() == 1 && ranges_[0].first == ranges_[0].last;
}

std::string NoSuchPage(int page, int pageCount) {
  return "page " + std::to_string(page) + " does not exist: the document has " + std::to_string(pageCount) +
         (pageCount == 1 ? " page" : " pages");
}

}  // namespace pexolt::cli
