// SPDX-License-Identifier: Apache-2.0
// Output names from a pattern: %d (with printf's flags and width, as %03d)
// for the page number, %f for the input file's stem, %% for a percent sign.
#pragma once

#include <string>

namespace pexolt::cli {

class OutputPattern {
 public:
  // Throws UsageError for a % that is none of the above.
  explicit OutputPattern(std::string pattern);

  bool HasPage() const { return hasPage_; }
  bool HasStem() const { return hasStem_; }
  bool IsStandardOutput() const { return pattern_ == "-"; }
  const std::string& text() const { return pattern_; }

  // The name for `page` of the input named `input` (its stem: the file name
  // without folders and last extension).
  std::string Expand(int page, const std::string& input) const;

 private:
  std::string pattern_;
  bool hasPage_ = false;
  bool hasStem_ = false;
};

// "dir/report.xps" gives "report".
std::string FileStem(const std::string& path);

}  // namespace pexolt::cli
