// SPDX-License-Identifier: Apache-2.0
// Markup numbers read to the same double the C++ library's correctly rounded
// conversion gives, whichever way they are read (short decimals take a
// quicker route than long ones and exponents).
#include <charconv>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/platform/render/interp/NumberText.h"
#include "engine/platform/render/RenderLimits.h"
#include "engine/platform/xml/Reader.h"

namespace pexolt::render::interp {
namespace {

// The correctly rounded value of a number written without a leading '+'.
double LibraryValue(const std::string& text) {
  double value = 0;
  const auto result = std::from_chars(text.data(), text.data() + text.size(), value);
  EXPECT_EQ(result.ptr, text.data() + text.size()) << text;
  return value;
}

bool SameBits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

class NumberValueTest : public ::testing::TestWithParam<const char*> {};

TEST_P(NumberValueTest, ReadsTheCorrectlyRoundedDouble) {
  const std::string text = GetParam();
  const double expected = LibraryValue(text[0] == '+' ? text.substr(1) : text);
  const std::optional<double> parsed = ParseFiniteNumber(text);
  ASSERT_TRUE(parsed.has_value()) << text;
  EXPECT_TRUE(SameBits(*parsed, expected)) << text << ": " << *parsed << " against " << expected;

  // The same number among others, as path data reads it.
  const std::string among = "7," + text + " 9";
  NumberScanner scanner(among);
  EXPECT_EQ(scanner.Number("test"), 7);
  const double scanned = scanner.Number("test");
  EXPECT_TRUE(SameBits(scanned, expected)) << text << ": " << scanned << " against " << expected;
  EXPECT_EQ(scanner.Number("test"), 9);
}

INSTANTIATE_TEST_SUITE_P(
    Forms, NumberValueTest,
    ::testing::Values("0", "-0", "+0", "-0.0", "1", "-1", "+12", "103", "0.1", ".1", "-.5", "1.", "0.3", "2.675",
                      "1.0000000000001", "0.000001", "123456.789012", "-98765.4321",
                      // fifteen digits: the most the quick route takes
                      "999999999999999", "0.99999999999999", "9007199254.74099", ".123456789012345",
                      // sixteen digits and more, exponents: the library's route
                      "9999999999999999", "0.1234567890123456", "12345678901234567890", "9007199254740993",
                      "1e3", "-2.5E-3", "+.2e1", "1.7976931348623157e308", "4.9e-324",
                      "0000000000000001", "0.0000000000000001"));

struct ScanCase {
  const char* text;
  std::vector<double> numbers;  // read one after another
  char after;                   // the letter that follows them ('\0': the end)
};

TEST(NumberScannerTest, ANumberEndsWhereItCanNoLongerContinue) {
  const ScanCase cases[] = {
      {"1-2", {1, -2}, '\0'},          {"0.5.5", {0.5, 0.5}, '\0'},   {"1e2,3", {100, 3}, '\0'},
      {"+.5-.5", {0.5, -0.5}, '\0'},   {"7E+1 .25", {70, 0.25}, '\0'}, {"2e", {2}, 'e'},
      {"3e+Z", {3}, 'e'},              {" 4 , 5 L", {4, 5}, 'L'},      {"6.z", {6}, 'z'},
      {"12345678901234567e-2", {123456789012345.67}, '\0'},
  };
  for (const ScanCase& c : cases) {
    NumberScanner scanner(c.text);
    for (const double expected : c.numbers) {
      ASSERT_TRUE(scanner.NumberFollows()) << c.text;
      EXPECT_EQ(scanner.Number("test"), expected) << c.text;
    }
    EXPECT_FALSE(scanner.NumberFollows()) << c.text;
    EXPECT_EQ(scanner.Letter(), c.after) << c.text;
  }
}

TEST(NumberScannerTest, NoNumberFollowsASignOrPointAlone) {
  for (const char* text : {".", "+.", "-", "+", "e1", ".e1", "-.,1", "Z"}) {
    NumberScanner scanner(text);
    EXPECT_FALSE(scanner.NumberFollows()) << text;
    EXPECT_THROW(scanner.Number("test"), ElementError) << text;
  }
}

TEST(NumberValueTest, RefusesWhatIsNoFiniteNumber) {
  for (const char* text : {"", "-", "+", ".", "e5", "1e999", "-1e999", "1..2", "1,2", " 1", "1 ", "--1", "0x10"}) {
    EXPECT_FALSE(ParseFiniteNumber(text).has_value()) << "\"" << text << "\"";
  }
}

TEST(NumberAttributeTest, ReadsTheValueAndRefusesABadOne) {
  const xml::Document page = xml::ParseDocument("<Path Opacity=\" 0.25 \" StrokeThickness=\"1,5\"/>");
  EXPECT_EQ(NumberAttribute(page.Root(), "Opacity", 1), 0.25);
  EXPECT_EQ(NumberAttribute(page.Root(), "StrokeMiterLimit", 10), 10);
  EXPECT_THROW(NumberAttribute(page.Root(), "StrokeThickness", 1), ElementError);
}

}  // namespace
}  // namespace pexolt::render::interp
