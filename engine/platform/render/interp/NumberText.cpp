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

// The longest number at the start of `text` (sign, digits, fraction,
// exponent; an exponent only when digits follow it), read in one pass: its
// length, 0 when no number starts there, and its value, nullopt when it is
// out of range.
struct ScannedNumber {
  size_t length = 0;
  std::optional<double> value;
};

// Numbers of at most 15 digits without an exponent (nearly all markup
// writes) are an integer below 2^53 divided by an exact power of ten: one
// correctly rounded division gives the same double as from_chars.
ScannedNumber ScanNumber(std::string_view text) {
  static constexpr double kPowersOfTen[] = {1e0, 1e1, 1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                            1e8, 1e9, 1e10, 1e11, 1e12, 1e13, 1e14, 1e15};
  constexpr int kMostDigits = 15;
  const size_t size = text.size();
  size_t i = 0;
  bool negative = false;
  if (i < size && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  double mantissa = 0;  // exact while digits <= kMostDigits
  int digits = 0, fraction = 0;
  for (; i < size && IsDigit(text[i]); ++i, ++digits) mantissa = mantissa * 10 + (text[i] - '0');
  if (i < size && text[i] == '.') {
    for (++i; i < size && IsDigit(text[i]); ++i, ++digits, ++fraction) mantissa = mantissa * 10 + (text[i] - '0');
  }
  if (digits == 0) return {};
  bool exponent = false;
  if (i < size && (text[i] == 'e' || text[i] == 'E')) {
    size_t j = i + 1;
    if (j < size && (text[j] == '+' || text[j] == '-')) ++j;
    if (j < size && IsDigit(text[j])) {
      while (j < size && IsDigit(text[j])) ++j;
      i = j;
      exponent = true;
    }
  }
  ScannedNumber scanned;
  scanned.length = i;
  if (!exponent && digits <= kMostDigits) {
    // (A division by one changes nothing: whole numbers skip it.)
    const double value = fraction == 0 ? mantissa : mantissa / kPowersOfTen[fraction];
    scanned.value = negative ? -value : value;
    return scanned;
  }
  std::string_view number = text.substr(0, i);
  if (number.front() == '+') number.remove_prefix(1);
  double value = 0;
  const char* end = number.data() + number.size();
  const auto result = std::from_chars(number.data(), end, value);
  if (result.ec == std::errc() && result.ptr == end && std::isfinite(value)) scanned.value = value;
  return scanned;
}

}  // namespace

std::string_view TrimBlanks(std::string_view text) {
  while (!text.empty() && IsBlank(text.front())) text.remove_prefix(1);
  while (!text.empty() && IsBlank(text.back())) text.remove_suffix(1);
  return text;
}

std::optional<double> ParseFiniteNumber(std::string_view text) {
  const ScannedNumber scanned = ScanNumber(text);
  if (scanned.length == 0 || scanned.length != text.size()) return std::nullopt;
  return scanned.value;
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

double NumberScanner::Number(std::string_view what) {
  SkipSeparators();
  const ScannedNumber scanned = ScanNumber(text_.substr(pos_));
  if (scanned.length == 0) {
    throw ElementError(std::string(what) + ": a number is missing at offset " + std::to_string(pos_));
  }
  if (!scanned.value) {
    throw ElementError(std::string(what) + ": the number \"" + std::string(text_.substr(pos_, scanned.length)) +
                      "\" is out of range");
  }
  pos_ += scanned.length;
  return *scanned.value;
}

}  // namespace pexolt::render::interp
