// SPDX-License-Identifier: Apache-2.0
// LoadFromMemory on PNGs whose "pxBN" chunk lays out independently compressed
// bands (tests/platform/imaging/BandedPng.h, where the band decoder alone is
// tested). The fast path must deliver the pixels of the general path (the
// same file without the chunk, decoded by libpng), and a band that does not
// decode must end in a failure, never in garbage.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <string>

#include "hostkit/HostFunctions.h"
#include "hostkit/ScopedBitmap.h"
#include "tests/hostkit/BitmapProbe.h"
#include "tests/hostkit/KernelCheckedTest.h"
#include "tests/hostkit/PackedField.h"
#include "tests/platform/imaging/BandedPng.h"

namespace hostkit_test {
namespace {

namespace fixtures = pexolt::imaging::fixtures;
using fixtures::BandedImage;
using Bytes = fixtures::Bytes;

// Loads banded PNGs through the public entry point and judges the result in two ways: against the
// same file with the layout chunk removed, and against pixels computed from the source samples.
// The fixtures supply the case lists, so a new layout, kind of damage or foreign image is added
// there and picked up here. Damaged bands must give -3 and no data, while a failed kernel
// allocation gives -1. Images outside the fast path must decode as if the chunk were absent.
int32_t Load(const Bytes& image, host::HostBitmap* bitmap) {
  return hostkit::LoadFromMemory(image.data(), bitmap, host::kHostBitmapSize, 24, 1,
                                 static_cast<uint32_t>(image.size()), nullptr, nullptr);
}

// Every row of two bitmaps, byte for byte.
::testing::AssertionResult SameRows(host::HostBitmap* a, host::HostBitmap* b) {
  // Compared first, because the loop below uses the height and width of one bitmap to read both.
  if (Field(a->Width) != Field(b->Width) || Field(a->Height) != Field(b->Height)) {
    return ::testing::AssertionFailure() << "sizes differ";
  }
  for (int32_t y = 0; y < Field(a->Height); ++y) {
    // Covers three bytes per pixel and stops before the row padding, which the layout test checks
    // separately.
    if (std::memcmp(Orvane_BitmapRow(a, y), Orvane_BitmapRow(b, y), size_t{3} * Field(a->Width)) != 0) {
      return ::testing::AssertionFailure() << "row " << y << " differs";
    }
  }
  return ::testing::AssertionSuccess();
}

class BandedPngDecodeTest : public KernelCheckedTest, public ::testing::WithParamInterface<fixtures::LayoutCase> {};

TEST_P(BandedPngDecodeTest, DeliversThePixelsOfTheGeneralPath) {
  BandedImage picture;
  // Each case starts from the default picture and changes only what it needs.
  GetParam().adjust(picture);
  const Bytes samples = fixtures::BandedSamples(picture);
  const Bytes banded = fixtures::EncodeBanded(picture, samples);
  hostkit::ScopedBitmap fast;
  ASSERT_EQ(Load(banded, fast.get()), 1);
  hostkit::ScopedBitmap general;
  // The second file is derived from the first, so the two differ only in the layout chunk.
  ASSERT_EQ(Load(fixtures::WithoutLayout(banded), general.get()), 1);
  EXPECT_TRUE(SameRows(fast.get(), general.get()));
  ASSERT_EQ(Field(fast->Width), static_cast<int32_t>(picture.width));
  ASSERT_EQ(Field(fast->Height), static_cast<int32_t>(picture.height));
  // The two axes expect different values when a pHYs chunk is present, so swapped axes would fail.
  EXPECT_EQ(Field(fast->XResolution), picture.withPhys ? 300 : 96);
  EXPECT_EQ(Field(fast->YResolution), picture.withPhys ? 150 : 96);
  int wrong = 0;
  // Agreement between the two paths is not enough, since both could be wrong in the same way. This
  // loop checks against the samples the picture was encoded from, with no tolerance.
  for (uint32_t y = 0; y < picture.height; ++y) {
    for (uint32_t x = 0; x < picture.width; ++x) {
      const std::array<int, 3> rgb = fixtures::ExpectedOverWhite(picture, samples, x, y);
      const Rgb expected{rgb[0], rgb[1], rgb[2]};
      // The counter is reached only for a wrong pixel, so it counts them all while just the first
      // five are described. This keeps a badly broken image from flooding the log.
      if (!PixelNear(fast.get(), x, y, expected, 0) && wrong++ < 5) {
        ADD_FAILURE() << PixelNear(fast.get(), x, y, expected, 0).message();
      }
    }
  }
  EXPECT_EQ(wrong, 0);
  // The padding at the end of every row is white on both paths, as in a new bitmap.
  for (host::HostBitmap* bitmap : {fast.get(), general.get()}) {
    for (int32_t y = 0; y < Field(bitmap->Height); ++y) {
      const uint8_t* row = Orvane_BitmapRow(bitmap, y);
      // Starts at the first byte after the pixels: for a width of 5 and 16 bytes per line, only
      // byte 15 is checked.
      for (uint32_t i = picture.width * 3; i < Field(bitmap->BytesPerLine); ++i) {
        ASSERT_EQ(row[i], 0xFF) << "row " << y << " byte " << i;
      }
    }
  }
}

// The case name becomes part of the test name, so it must be unique within the list and use only
// characters that GoogleTest accepts.
INSTANTIATE_TEST_SUITE_P(Layouts, BandedPngDecodeTest, ::testing::ValuesIn(fixtures::LayoutCases()),
                         [](const ::testing::TestParamInfo<fixtures::LayoutCase>& info) {
                           return std::string(info.param.name);
                         });

class BandedPngDamageTest : public KernelCheckedTest, public ::testing::WithParamInterface<fixtures::DamageCase> {};

TEST_P(BandedPngDamageTest, FailsWithoutAnImage) {
  BandedImage picture;
  Bytes png = fixtures::EncodeBanded(picture, fixtures::BandedSamples(picture));
  // Alters the encoded bytes in place, after a valid file has been built.
  GetParam().damage(png);
  hostkit::ScopedBitmap bitmap;
  // The same status as for data that is no image at all. A partly decoded picture reported as 1
  // would fail here.
  EXPECT_EQ(Load(png, bitmap.get()), -3);
  EXPECT_FALSE(HasData(*bitmap.get()));
  EXPECT_EQ(Orvane_BitmapRow(bitmap.get(), 0), nullptr);
}

INSTANTIATE_TEST_SUITE_P(Bands, BandedPngDamageTest, ::testing::ValuesIn(fixtures::DamageCases()),
                         [](const ::testing::TestParamInfo<fixtures::DamageCase>& info) {
                           return std::string(info.param.name);
                         });

class BandedPngTest : public KernelCheckedTest {};

TEST_F(BandedPngTest, KernelOutOfMemoryLeavesNothingAllocated) {
  BandedImage picture;
  const Bytes png = fixtures::EncodeBanded(picture, fixtures::BandedSamples(picture));
  hostkit::ScopedBitmap bitmap;
  // Armed only after the PNG is built and directly before the load, so that the failure falls on
  // the loader's first kernel allocation.
  Orvane_FailNthAllocation(1);
  EXPECT_EQ(Load(png, bitmap.get()), -1);
  // Switched off again before the bitmap is examined and disposed of.
  Orvane_FailNthAllocation(0);
  EXPECT_FALSE(HasData(*bitmap.get()));
}

// A layout chunk in images the fast path does not serve: the general path
// decodes them.
class BandedChunkInOtherPngTest : public KernelCheckedTest,
                                  public ::testing::WithParamInterface<fixtures::ForeignCase> {};

TEST_P(BandedChunkInOtherPngTest, DecodesAsWithoutTheChunk) {
  const Bytes plain = fixtures::ForeignPng(GetParam());
  hostkit::ScopedBitmap expected;
  // Loading the plain file first proves that the image is decodable, so a later failure points to
  // the added chunk.
  ASSERT_EQ(Load(plain, expected.get()), 1);
  hostkit::ScopedBitmap actual;
  ASSERT_EQ(Load(fixtures::WithLayoutAfterHeader(plain, 9), actual.get()), 1);
  EXPECT_TRUE(SameRows(actual.get(), expected.get()));
}

INSTANTIATE_TEST_SUITE_P(Images, BandedChunkInOtherPngTest, ::testing::ValuesIn(fixtures::ForeignCases()),
                         [](const ::testing::TestParamInfo<fixtures::ForeignCase>& info) {
                           return std::string(info.param.name);
                         });

}  // namespace
}  // namespace hostkit_test
