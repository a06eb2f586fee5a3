// SPDX-License-Identifier: Apache-2.0
#include "engine/platform/xps/MarkupNumbers.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <limits>
#include <stdexcept>
#include <string>

namespace pexolt::xps {
namespace {

struct NumberCase {
  double value;
  const char* text;
};

void PrintTo(const NumberCase& c, std::ostream* os) { *os << c.value << " -> " << c.text; }

class TwoDecimalTextTest : public ::testing::TestWithParam<NumberCase> {};

TEST_P(TwoDecimalTextTest, RoundsByTheExactBinaryValue) {
  EXPECT_EQ(TwoDecimalText(GetParam().value), GetParam().text);
}

// 0.005, 0.015, 1.005, 2.675 and 9.995 are not exact in binary: the stored
// double decides. 0.005 lies a little above the midpoint (rounds up), the
// others a little below (round down). True ties are the values exact in
// binary, such as 3.125, 0.125 and 0.375: away from zero.
INSTANTIATE_TEST_SUITE_P(Table, TwoDecimalTextTest,
                         ::testing::Values(NumberCase{3.125, "3.13"},      // 300 / 96, a tie
                                           NumberCase{200 / 96.0, "2.08"},  // 2.0833...
                                           NumberCase{2.0833, "2.08"},
                                           NumberCase{0.005, "0.01"},
                                           NumberCase{0.015, "0.01"},
                                           NumberCase{1.005, "1.00"},
                                           NumberCase{2.675, "2.67"},
                                           NumberCase{9.995, "9.99"},
                                           NumberCase{0.125, "0.13"},
                                           NumberCase{0.375, "0.38"},
                                           NumberCase{2.625, "2.63"},
                                           NumberCase{-3.125, "-3.13"},
                                           NumberCase{-2.0833, "-2.08"},
                                           NumberCase{9.999, "10.00"},
                                           NumberCase{99.999, "100.00"},
                                           NumberCase{0.0, "0.00"},
                                           NumberCase{816.0, "816.00"},
                                           NumberCase{1700 / (200 / 96.0), "816.00"},
                                           NumberCase{2550 / (300 / 96.0), "816.00"},
                                           NumberCase{2147483647 / (1 / 96.0), "206158430112.00"},
                                           NumberCase{1e20, "100000000000000000000.00"},
                                           NumberCase{0.001, "0.00"}));

// Where the double lies off the midpoint, the text is the correctly rounded
// one, which is what glibc's printf gives; it differs only at exact ties
// (there it rounds half to even and we round away from zero).
TEST(TwoDecimalText, AgreesWithPrintfExceptAtExactTies) {
  int ties = 0;
  for (int i = -20000; i <= 20000; ++i) {
    const double value = i / 1000.0;
    char printed[64];
    std::snprintf(printed, sizeof printed, "%.2f", value);
    // i / 1000 is exact in binary only for multiples of 125; a third decimal
    // of 5 makes it a tie.
    const bool tie = i % 125 == 0 && std::abs(i) % 10 == 5;
    if (!tie) {
      ASSERT_EQ(TwoDecimalText(value), printed) << value;
      continue;
    }
    ++ties;
    const double away = (std::abs(i) + 5) / 1000.0;  // the magnitude rounded up at the third decimal
    char expected[64];
    std::snprintf(expected, sizeof expected, "%s%.2f", i < 0 ? "-" : "", away);
    ASSERT_EQ(TwoDecimalText(value), expected) << value;
  }
  EXPECT_EQ(ties, 160);
}

TEST(TwoDecimalText, NegativeValuesKeepTheirSignLikePrintf) {
  EXPECT_EQ(TwoDecimalText(-0.001), "-0.00");
  EXPECT_EQ(TwoDecimalText(-0.005), "-0.01");
}

TEST(MarkupNumbers, RefuseNonFiniteValues) {
  for (double bad : {std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity(),
                     std::numeric_limits<double>::quiet_NaN()}) {
    EXPECT_THROW(TwoDecimalText(bad), std::invalid_argument);
    EXPECT_THROW(WholeUnitText(bad), std::invalid_argument);
    EXPECT_THROW(ShortestText(bad), std::invalid_argument);
  }
}

class WholeUnitTest : public ::testing::TestWithParam<NumberCase> {};

TEST_P(WholeUnitTest, RoundsUpOnlyAboveOneHalf) { EXPECT_EQ(WholeUnitText(GetParam().value), GetParam().text); }

INSTANTIATE_TEST_SUITE_P(Table, WholeUnitTest,
                         ::testing::Values(NumberCase{320.5, "320"}, NumberCase{320.51, "321"},
                                           NumberCase{320.500001, "321"}, NumberCase{1003 / 300.0 * 96, "321"},
                                           NumberCase{1001 / 300.0 * 96, "320"}, NumberCase{800 / 72.0 * 96, "1067"},
                                           NumberCase{600 / 72.0 * 96, "800"}, NumberCase{1 / 192.0 * 96, "0"},
                                           NumberCase{0.49, "0"}, NumberCase{816.0, "816"},
                                           NumberCase{0.0, "0"}, NumberCase{2147483647 / 1.0 * 96, "206158430112"},
                                           // The fraction of a negative value is negative, never above 0.5.
                                           NumberCase{-320.7, "-320"}));

TEST(WholeUnitValue, IsTheIntegerPartPlusOneAboveOneHalf) {
  EXPECT_EQ(WholeUnitValue(7.5), 7.0);
  EXPECT_EQ(WholeUnitValue(7.75), 8.0);
  EXPECT_EQ(WholeUnitValue(7.25), 7.0);
}

class ShortestTextTest : public ::testing::TestWithParam<NumberCase> {};

TEST_P(ShortestTextTest, IsFixedNotationThatReadsBackExactly) {
  const std::string text = ShortestText(GetParam().value);
  EXPECT_EQ(text, GetParam().text);
  EXPECT_EQ(std::stod(text), GetParam().value);
}

INSTANTIATE_TEST_SUITE_P(Table, ShortestTextTest,
                         ::testing::Values(NumberCase{816, "816"}, NumberCase{800 / 72.0 * 96, "1066.6666666666665"},
                                           NumberCase{3200 / 3.0, "1066.6666666666667"},
                                           NumberCase{0.1, "0.1"}, NumberCase{-0.0, "0"}, NumberCase{-12.5, "-12.5"},
                                           NumberCase{1e-7, "0.0000001"}, NumberCase{1e21, "1000000000000000000000"}));

}  // namespace
}  // namespace pexolt::xps
