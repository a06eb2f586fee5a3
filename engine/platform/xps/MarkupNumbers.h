// SPDX-License-Identifier: Apache-2.0
// Number texts of the image page markup.
#pragma once

#include <string>

namespace pexolt::xps {

// The integer part, plus 1 when the fraction is greater than 0.5 (a fraction
// of exactly 0.5 rounds down: 320.5 gives 320). Negative values keep the
// integer part and their fraction is never above 0.5.
double WholeUnitValue(double value);

// The whole-unit value as an integer text ("321"); like "%.0f" of it.
std::string WholeUnitText(double value);

// value with exactly two decimals, '.' as separator, no exponent, no
// thousands separator, '-' for negative values. Rounded by the double's exact
// binary value: below the midpoint of two hundredths down, at or above it
// away from zero. So 3.125 (exact in binary) gives "3.13", 0.005 (stored a
// little above 0.005) gives "0.01", and 1.005 (stored a little below) gives
// "1.00". Throws std::invalid_argument for infinity and NaN.
std::string TwoDecimalText(double value);

// The shortest text that reads back as the same double, in fixed notation
// with '.' ("816", "1066.6666666666667"). Throws std::invalid_argument for
// infinity and NaN.
std::string ShortestText(double value);

}  // namespace pexolt::xps
