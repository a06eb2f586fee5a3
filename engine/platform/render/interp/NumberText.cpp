// SPDX-License-Identifier: Apache-2.0
#include "engine/platform/render/interp/NumberText.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <string>

#include "engine/platform/render/Markup.h"
#include "engine/platform/render/RenderLimits.h"

namespace pexolt::render::interp {
namespace {

[[noreturn]] void Malformed(std::string_view what, std::string_view text) {
  throw ElementError(std::string(what) + " is malformed: \"" + std::string(text.substr(0, 80)) + "\"");
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// The length of the longest number at the start of `text`: sign, digits,
// fraction, exponent (an exponent only when digits follow it).
size_t NumberLength(std::string_view text) {
  size_t i = 0;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
  size_t digits = 0;
  while (i < text.size() && IsDigit(text[i])) ++i, ++digits;
  if (i < text.size() && text[i] == '.') {
    ++i;
    while (i < text.size() && IsDigit(text[i])) ++i, ++digits;
  }
  if (digits == 0) return 0;
  if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
    size_t j = i + 1;
    if (j < text.size() && (text[j] == '+' || text[j] == '-')) ++j;
    if (j < text.size() && IsDigit(text[j])) {
      while (j < text.size() && IsDigit(text[j])) ++j;
      i = j;
    }
  }
  return i;
}

// The value of `text`, which NumberLength has taken whole. Numbers of at
// most 15 digits without an exponent (nearly all markup writes) are an
// integer below 2^53 divided by an exact power of ten: one correctly rounded
// division gives the same double as from_chars.
std::optional<double> ValueOfNumber(std::string_view text) {
  static constexpr double kPowersOfTen[] = {1e0, 1e1, 1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                            1e8, 1e9, 1e10, 1e11, 1e12, 1e13, 1e14, 1e15};
  constexpr int kMostDigits = 15;
  size_t i = 0;
  const bool negative = text[0] == '-';
  if (text[0] == '+' || negative) ++i;
  double digits = 0;  // exact: below 10^15
  int count = 0, fraction = 0;
  bool inFraction = false;
  for (; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '.') {
      inFraction = true;
      continue;
    }
    if (!IsDigit(c) || ++count > kMostDigits) break;
    digits = digits * 10 + (c - '0');
    if (inFraction) ++fraction;
  }
  if (i == text.size()) {
    const double value = digits / kPowersOfTen[fraction];
    return negative ? -value : value;
  }
  if (text.front() == '+') text.remove_prefix(1);
  double value = 0;
  const char* end = text.data() + text.size();
  const auto result = std::from_chars(text.data(), end, value);
  if (result.ec != std::errc() || result.ptr != end || !std::isfinite(value)) return std::nullopt;
  return value;
}

}  // namespace

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

std::string_view TrimBlanks(std::string_view text) {
  while (!text.empty() && IsBlank(text.front())) text.remove_prefix(1);
  while (!text.empty() && IsBlank(text.back())) text.remove_suffix(1);
  return text;
}

std::optional<double> ParseFiniteNumber(std::string_view text) {
  if (text.empty() || NumberLength(text) != text.size()) return std::nullopt;
  return ValueOfNumber(text);
}

std::vector<double> ParseNumbers(std::string_view text, std::string_view what, size_t count) {
  std::vector<double> values;
  std::string_view rest = TrimBlanks(text);
  while (!rest.empty()) {
    size_t end = 0;
    while (end < rest.size() && !IsBlank(rest[end]) && rest[end] != ',') ++end;
    const std::optional<double> value = ParseFiniteNumber(rest.substr(0, end));
    if (!value) Malformed(what, text);
    values.push_back(*value);
    rest = TrimBlanks(rest.substr(end));
    if (!rest.empty() && rest.front() == ',') {
      rest = TrimBlanks(rest.substr(1));
      if (rest.empty()) Malformed(what, text);
    }
  }
  if (values.empty() || (count != 0 && values.size() != count)) Malformed(what, text);
  return values;
}

std::optional<double> ParseNumber(std::string_view text) { return ParseFiniteNumber(TrimBlanks(text)); }

double ParseNumberValue(std::string_view text, std::string_view what) { return ParseNumbers(text, what, 1)[0]; }

Point ParsePoint(std::string_view text, std::string_view what) {
  const std::vector<double> v = ParseNumbers(text, what, 2);
  return {v[0], v[1]};
}

Rect ParseRect(std::string_view text, std::string_view what) {
  const std::vector<double> v = ParseNumbers(text, what, 4);
  return {v[0], v[1], v[2], v[3]};
}

double NumberAttribute(const xml::Element& element, std::string_view name, double fallback) {
  const std::optional<std::string_view> value = Attribute(element, name);
  if (!value) return fallback;
  // What ParseNumberValue takes; the message is made only for a bad value.
  if (const std::optional<double> number = ParseNumber(*value)) return *number;
  return ParseNumberValue(*value, Where(element) + " " + std::string(name));
}

double ReadOpacity(const xml::Element& element) {
  return std::clamp(NumberAttribute(element, "Opacity", 1), 0.0, 1.0);
}

void NumberScanner::SkipSeparators() {
  while (pos_ < text_.size() && IsBlank(text_[pos_])) ++pos_;
  if (pos_ < text_.size() && text_[pos_] == ',') {
    ++pos_;
    while (pos_ < text_.size() && IsBlank(text_[pos_])) ++pos_;
  }
}

bool NumberScanner::AtEnd() {
  SkipSeparators();
  return pos_ >= text_.size();
}

bool NumberScanner::NumberFollows() {
  SkipSeparators();
  followingLength_ = NumberLength(text_.substr(pos_));
  followingAt_ = pos_ + 1;
  return followingLength_ > 0;
}

double NumberScanner::Number(std::string_view what) {
  SkipSeparators();
  const size_t length = followingAt_ == pos_ + 1 ? followingLength_ : NumberLength(text_.substr(pos_));
  if (length == 0) {
    throw ElementError(std::string(what) + ": a number is missing at offset " + std::to_string(pos_));
  }
  const std::optional<double> value = ValueOfNumber(text_.substr(pos_, length));
  if (!value) {
    throw ElementError(std::string(what) + ": the number \"" + std::string(text_.substr(pos_, length)) +
                      "\" is out of range");
  }
  pos_ += length;
  return *value;
}

char NumberScanner::Letter() {
  SkipSeparators();
  if (pos_ >= text_.size()) return '\0';
  return text_[pos_++];
}

}  // namespace pexolt::render::interp
