// SPDX-License-Identifier: Apache-2.0
#include "engine/platform/xps/MarkupNumbers.h"

#include <charconv>
#include <cmath>
#include <stdexcept>
#include <system_error>

namespace pexolt::xps {
namespace {

void RequireFinite(double value) {
  if (!std::isfinite(value)) throw std::invalid_argument("a markup number must be finite");
}

// Fixed notation with `precision` decimals, correctly rounded; with enough
// decimals (a double has at most 1074 after the point) the text is exact.
std::string FixedText(double value, int precision) {
  char buffer[1500];
  const std::to_chars_result result =
      std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, precision);
  if (result.ec != std::errc()) throw std::invalid_argument("number does not fit its text");
  return std::string(buffer, result.ptr);
}

// Adds one unit of the last digit to a text of digits and at most one '.'.
void IncrementLastDigit(std::string& digits) {
  for (size_t i = digits.size(); i-- > 0;) {
    if (digits[i] == '.') continue;
    if (digits[i] != '9') {
      ++digits[i];
      return;
    }
    digits[i] = '0';
  }
  digits.insert(digits.begin(), '1');
}

}  // namespace

double WholeUnitValue(double value) {
  double integer_part = 0;
  const double fraction = std::modf(value, &integer_part);
  return fraction > 0.5 ? integer_part + 1 : integer_part;
}

std::string WholeUnitText(double value) {
  RequireFinite(value);
  return FixedText(WholeUnitValue(value), 0);
}

std::string TwoDecimalText(double value) {
  RequireFinite(value);
  // The exact decimal value of the double; the digits after the second
  // decimal decide, so the rounding works on the magnitude: a third decimal
  // of 5 or more means at or above the midpoint, which rounds away from zero.
  std::string exact = FixedText(std::fabs(value), 1074);
  const size_t point = exact.find('.');
  const bool round_up = exact[point + 3] >= '5';
  exact.resize(point + 3);
  if (round_up) IncrementLastDigit(exact);
  return std::signbit(value) ? "-" + exact : exact;
}

std::string ShortestText(double value) {
  RequireFinite(value);
  if (value == 0) value = 0;  // no "-0"
  char buffer[400];
  const std::to_chars_result result =
      std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed);
  if (result.ec != std::errc()) throw std::invalid_argument("number does not fit its text");
  return std::string(buffer, result.ptr);
}

}  // namespace pexolt::xps
