// SPDX-License-Identifier: Apache-2.0
// LengthToPixels over every unit and both axes, and DefaultPageSizing.
#include <gtest/gtest.h>

#include "hostkit/HostFunctions.h"
#include "tests/hostkit/PackedField.h"

namespace {

// Checks the conversion of lengths to pixels and the default page size. Each LengthCase row holds
// the arguments of one LengthToPixels call and the result it must give; the two resolutions
// usually differ where the choice of axis matters. Separate tests then demand exact results for a
// letter page and check what DefaultPageSizing writes into the caller's record.
struct LengthCase {
  const char* name;
  double length;
  int32_t axis;
  int32_t resolution;
  int32_t unit;
  int32_t otherResolution;
  double pixels;
};

class LengthToPixelsTest : public ::testing::TestWithParam<LengthCase> {};

TEST_P(LengthToPixelsTest, Converts) {
  const LengthCase& c = GetParam();
  // The tolerance only absorbs floating-point error; a result rounded to whole pixels would fail
  // rows such as 793.7007874.
  EXPECT_NEAR(hostkit::LengthToPixels(c.length, c.axis, c.resolution, c.unit, c.otherResolution,
                                      0),
              c.pixels, 1e-9);
}

// Units 1 to 5 are inches, centimetres, millimetres, points and 96ths of an inch, so 210 mm at 96
// is 210 / 25.4 * 96 = 793.70. Axis 1 takes the first resolution and axis 0 the other one: 2
// inches give 600 or 144. Unit 0 and unknown units return the length as it came.
INSTANTIATE_TEST_SUITE_P(
    Units, LengthToPixelsTest,
    ::testing::Values(
        LengthCase{"PixelsUnchanged", 123.25, 1, 300, 0, 72, 123.25},
        LengthCase{"A4WidthInInches", 8.2677165354, 1, 96, 1, 96, 793.7007873984},
        LengthCase{"Centimetres", 2.54, 1, 96, 2, 96, 96.0},
        LengthCase{"A4WidthInMillimetres", 210.0, 1, 96, 3, 96, 793.7007874015748},
        LengthCase{"Points", 72.0, 1, 150, 4, 96, 150.0},
        LengthCase{"NinetySixths", 96.0, 1, 300, 5, 96, 300.0},
        LengthCase{"HorizontalUsesResolution", 2.0, 1, 300, 1, 72, 600.0},
        LengthCase{"VerticalUsesOtherResolution", 2.0, 0, 300, 1, 72, 144.0},
        LengthCase{"UnknownUnitUnchanged", 7.5, 1, 96, 9, 96, 7.5},
        LengthCase{"NegativeUnitUnchanged", 7.5, 0, 96, -1, 96, 7.5}),
    [](const ::testing::TestParamInfo<LengthCase>& info) { return std::string(info.param.name); });

// The exact products the host interface depends on, without rounding.
TEST(LengthToPixelsExact, LetterPageIsExact) {
  // Compared with plain equality, which is sound because 816 and 1056 are exactly representable as
  // doubles.
  EXPECT_EQ(hostkit::LengthToPixels(8.5, 1, 96, 1, 96, 0), 816.0);
  EXPECT_EQ(hostkit::LengthToPixels(11.0, 0, 96, 1, 96, 0), 1056.0);
}

TEST(DefaultPageSizing, StoresThePageSizeUnchanged) {
  host::HostSizingOptions sizing{};
  sizing.StructSize = host::kHostSizingOptionsSize;
  // Set beforehand so that the test can show the call leaves this field alone.
  sizing.XResolution = 300;
  EXPECT_EQ(hostkit::DefaultPageSizing(793.7007874, 1122.519685, 0, &sizing, 0), 1);
  EXPECT_EQ(hostkit_test::Field(sizing.Width), 793.7007874);
  EXPECT_EQ(hostkit_test::Field(sizing.Height), 1122.519685);
  EXPECT_EQ(hostkit_test::Field(sizing.XResolution), 300u);
  // Without a record to fill, the call reports 0 instead of 1.
  EXPECT_EQ(hostkit::DefaultPageSizing(1.0, 2.0, 0, nullptr, 0), 0);
}

}  // namespace
