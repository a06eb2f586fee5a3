// SPDX-License-Identifier: Apache-2.0
// Numbers in interpreter markup: single values, comma/blank separated lists
// and the scanner the abbreviated geometry syntax reads its numbers with.
#pragma once

#include <cstddef>
#include <optional>
#include <string_view>
#include <vector>

#include "engine/platform/render/PathData.h"
#include "engine/platform/xml/Document.h"

namespace pexolt::render::interp {

inline bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }
std::string_view TrimBlanks(std::string_view text);

// A finite number written as markup writes it ("1", "-.5", "+2e-3"); nullopt otherwise.
std::optional<double> ParseFiniteNumber(std::string_view text);
// The same with blanks around it: the rule for every single number of markup.
std::optional<double> ParseNumber(std::string_view text);

// Numbers separated by commas and/or blanks. Throws ElementError naming `what`
// when `text` holds anything else or (count > 0) not exactly `count` numbers.
std::vector<double> ParseNumbers(std::string_view text, std::string_view what, size_t count = 0);
// One number, two ("x,y") and four ("x,y,width,height"), as ParseNumbers reads them.
double ParseNumberValue(std::string_view text, std::string_view what);
Point ParsePoint(std::string_view text, std::string_view what);
Rect ParseRect(std::string_view text, std::string_view what);

// A number attribute of `element`, `fallback` when absent; ElementError when
// it is no number.
double NumberAttribute(const xml::Element& element, std::string_view name, double fallback);
// The Opacity of an element or a brush (1 when absent), clamped to 0..1.
double ReadOpacity(const xml::Element& element);

// Reads numbers and command letters from a run of text where a number ends
// wherever it can no longer continue ("1-2" is 1 then -2, "0.5.5" is 0.5 then .5).
class NumberScanner {
 public:
  explicit NumberScanner(std::string_view text) : text_(text) {}

  // Inline, as they run for every command and number of every path.
  // Skips blanks and at most one comma.
  void SkipSeparators() {
    while (pos_ < text_.size() && IsBlank(text_[pos_])) ++pos_;
    if (pos_ < text_.size() && text_[pos_] == ',') {
      ++pos_;
      while (pos_ < text_.size() && IsBlank(text_[pos_])) ++pos_;
    }
  }
  bool AtEnd() {
    SkipSeparators();
    return pos_ >= text_.size();
  }
  // True when the next item (after separators) starts a number: a digit,
  // or a '.' and a digit, after an optional sign.
  bool NumberFollows() {
    SkipSeparators();
    size_t i = pos_;
    if (i < text_.size() && (text_[i] == '+' || text_[i] == '-')) ++i;
    if (i < text_.size() && text_[i] == '.') ++i;
    return i < text_.size() && text_[i] >= '0' && text_[i] <= '9';
  }
  // The next number; throws ElementError naming `what` when there is none.
  double Number(std::string_view what);
  // The next character after separators, consumed; '\0' at the end.
  char Letter() {
    SkipSeparators();
    if (pos_ >= text_.size()) return '\0';
    return text_[pos_++];
  }
  size_t Offset() const { return pos_; }

 private:
  std::string_view text_;
  size_t pos_ = 0;
};

}  // namespace pexolt::render::interp
