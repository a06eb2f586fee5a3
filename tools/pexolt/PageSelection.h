// SPDX-License-Identifier: Apache-2.0
// Which pages a command works on: "--pages 1-3,7,10-", "--all", "--page N".
#pragma once

#include <string>
#include <vector>

namespace pexolt::cli {

class PageSelection {
 public:
  // Every page of the document.
  static PageSelection All();
  static PageSelection Single(int page);
  // A comma-separated list of pages N, ranges N-M and open ranges N- (to the
  // last page), in the order given. Throws UsageError for anything else,
  // a page number below 1 or a range that runs backwards.
  static PageSelection Parse(const std::string& text);

  // The page numbers for a document of `pageCount` pages. Throws
  // SelectionError naming the page count when a page lies beyond it.
  std::vector<int> Resolve(int pageCount) const;

  // At most one page, whatever the document.
  bool IsSingle() const;

 private:
  struct Range {
    int first;
    int last;  // 0: to the last page
  };
  std::vector<Range> ranges_;
};

struct SelectionError {
  std::string message;
};

// "page 14 does not exist: the document has 13 pages".
std::string NoSuchPage(int page, int pageCount);

}  // namespace pexolt::cli
