// SPDX-License-Identifier: Apache-2.0
// LoadFromMemory's refusals: arguments it does not serve, data that is not a
// whole PNG or JPEG, kernel memory running out. A refused load leaves the
// bitmap without data and no kernel block behind.
#include <gtest/gtest.h>

#include <png.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "hostkit/HostFunctions.h"
#include "hostkit/ScopedBitmap.h"
#include "tests/hostkit/BitmapProbe.h"
#include "tests/hostkit/ImageFixtures.h"
#include "tests/hostkit/KernelCheckedTest.h"
#include "tests/hostkit/PackedField.h"

namespace hostkit_test {
namespace {

// Feeds the loader good, damaged and unsupported input and checks its status, the bitmap and the
// kernel blocks left over. SmallPng and SmallJpeg supply valid images, which Truncated,
// WithBadIdatCrc and the lambdas in the corrupt cases then damage. The status separates the
// causes: -2 for arguments, -3 for data and -1 for kernel memory. The last tests cover loads that
// succeed and what they replace, default or leave untouched.
Bytes SmallPng() {
  PngImage image;
  image.width = 20;
  image.height = 10;
  image.colorType = PNG_COLOR_TYPE_RGB;
  for (uint32_t i = 0; i < 20 * 10 * 3; ++i) image.samples.push_back((i * 7919u) % 256);
  return EncodePng(image);
}

Bytes SmallJpeg() {
  JpegImage image;
  image.width = 24;
  image.height = 16;
  image.kind = JpegKind::kYCbCr;
  // The multiplier makes neighbouring samples differ, and the remainder keeps them within 8 bits.
  for (uint32_t i = 0; i < 24 * 16 * 3; ++i) image.samples.push_back((i * 31u) % 256);
  return EncodeJpeg(image);
}

// Works on its own copy, so the caller's bytes keep their full length.
Bytes Truncated(Bytes bytes) {
  bytes.resize(bytes.size() / 2);
  return bytes;
}

// Flips a byte inside the first IDAT's data so that its CRC no longer holds.
Bytes WithBadIdatCrc(Bytes png) {
  const uint8_t type[] = {'I', 'D', 'A', 'T'};
  // The match starts at the chunk type, which takes four bytes, so offset 6 is the third byte of
  // chunk data. A PNG chunk's CRC covers its type and data, and the stored CRC is left as it was.
  auto it = std::search(png.begin(), png.end(), std::begin(type), std::end(type));
  EXPECT_NE(it, png.end());
  *(it + 6) ^= 0x40;
  return png;
}

class LoadFromMemoryTest : public KernelCheckedTest {};

// Only the two arguments under test vary; the image passed with them is valid, so a refusal can't
// come from the data.
struct ArgumentCase {
  const char* name;
  int32_t bitmapSize;
  int32_t bitsPerPixel;
};

class LoadFromMemoryArgumentsTest : public KernelCheckedTest,
                                    public ::testing::WithParamInterface<ArgumentCase> {};

TEST_P(LoadFromMemoryArgumentsTest, UnsupportedArgumentsAreRefused) {
  const Bytes png = SmallPng();
  hostkit::ScopedBitmap bitmap;
  EXPECT_EQ(hostkit::LoadFromMemory(png.data(), bitmap.get(), GetParam().bitmapSize,
                                    GetParam().bitsPerPixel, 1,
                                    static_cast<uint32_t>(png.size()), nullptr, nullptr),
            -2);
  EXPECT_FALSE(HasData(*bitmap.get()));
}

// Each row has one unsupported value: the first three pair size 216 with a depth other than 24,
// and the last two pair depth 24 with a different size.
INSTANTIATE_TEST_SUITE_P(
    Arguments, LoadFromMemoryArgumentsTest,
    ::testing::Values(ArgumentCase{"EightBits", 216, 8}, ArgumentCase{"ThirtyTwoBits", 216, 32},
                      ArgumentCase{"ZeroBits", 216, 0}, ArgumentCase{"SmallBitmap", 215, 24},
                      ArgumentCase{"LargeBitmap", 2268, 24}),
    [](const ::testing::TestParamInfo<ArgumentCase>& info) {
      return std::string(info.param.name);
    });

// A plain function pointer, which the captureless lambdas below convert to. The bytes are
// therefore built when the test runs, not when the suite is registered.
struct CorruptCase {
  const char* name;
  Bytes (*make)();
};

class LoadFromMemoryCorruptTest : public KernelCheckedTest,
                                  public ::testing::WithParamInterface<CorruptCase> {};

TEST_P(LoadFromMemoryCorruptTest, IsNotAnImage) {
  const Bytes data = GetParam().make();
  hostkit::ScopedBitmap bitmap;
  EXPECT_EQ(hostkit::LoadFromMemory(data.data(), bitmap.get(), host::kHostBitmapSize, 24, 1,
                                    static_cast<uint32_t>(data.size()), nullptr, nullptr),
            -3);
  EXPECT_FALSE(HasData(*bitmap.get()));
  // The kernel must agree that there are no pixels, so a row can't be reached either.
  EXPECT_EQ(Orvane_BitmapRow(bitmap.get(), 0), nullptr);
}

INSTANTIATE_TEST_SUITE_P(
    Data, LoadFromMemoryCorruptTest,
    ::testing::Values(
        CorruptCase{"Text", [] { return Bytes{'h', 'e', 'l', 'l', 'o', ' ', 'x', 'p', 's'}; }},
        CorruptCase{"Empty", [] { return Bytes{}; }},
        CorruptCase{"PngSignatureOnly",
                    [] {
                      // Eight bytes are exactly the PNG signature, so the format is recognisable
                      // but no chunk follows.
                      Bytes png = SmallPng();
                      png.resize(8);
                      return png;
                    }},
        CorruptCase{"PngTruncated", [] { return Truncated(SmallPng()); }},
        CorruptCase{"PngBadCrc", [] { return WithBadIdatCrc(SmallPng()); }},
        CorruptCase{"PngWithoutEnd",
                    [] {
                      Bytes png = SmallPng();
                      // An empty chunk is 12 bytes: 4 of length, 4 of type and 4 of CRC. All pixel
                      // data is still present, so this case shows that the loader insists on the
                      // end of the file.
                      png.resize(png.size() - 12);  // the IEND chunk
                      return png;
                    }},
        CorruptCase{"JpegStartOnly", [] { return Bytes{0xFF, 0xD8, 0xFF, 0xE0}; }},
        CorruptCase{"JpegTruncated", [] { return Truncated(SmallJpeg()); }}),
    [](const ::testing::TestParamInfo<CorruptCase>& info) {
      return std::string(info.param.name);
    });

TEST_F(LoadFromMemoryTest, NullImageIsNotAnImage) {
  hostkit::ScopedBitmap bitmap;
  // The size is not zero, so the null pointer alone has to cause the refusal.
  EXPECT_EQ(hostkit::LoadFromMemory(nullptr, bitmap.get(), host::kHostBitmapSize, 24, 1, 100,
                                    nullptr, nullptr),
            -3);
  EXPECT_FALSE(HasData(*bitmap.get()));
}

TEST_F(LoadFromMemoryTest, KernelOutOfMemoryLeavesNothingAllocated) {
  for (const Bytes& image : {SmallPng(), SmallJpeg()}) {
    hostkit::ScopedBitmap bitmap;
    // Makes the first kernel allocation after this point fail. The image is valid, so the result
    // must be -1 and not the -3 used for bad data.
    Orvane_FailNthAllocation(1);
    EXPECT_EQ(hostkit::LoadFromMemory(image.data(), bitmap.get(), host::kHostBitmapSize, 24, 1,
                                      static_cast<uint32_t>(image.size()), nullptr, nullptr),
              -1);
    Orvane_FailNthAllocation(0);
    EXPECT_FALSE(HasData(*bitmap.get()));
    // Counted while the bitmap is still in scope, so its destructor can't hide a block that the
    // failed load left behind.
    EXPECT_EQ(Orvane_LiveBlockCount(nullptr), 0u);
  }
}

TEST_F(LoadFromMemoryTest, ReplacesTheDataTheBitmapHeld) {
  hostkit::ScopedBitmap bitmap;
  // Gives the bitmap data of its own first, so the load has something to replace.
  ASSERT_EQ(bitmap.Create(64, 64), 1);
  const Bytes png = SmallPng();
  ASSERT_EQ(hostkit::LoadFromMemory(png.data(), bitmap.get(), host::kHostBitmapSize, 24, 1,
                                    static_cast<uint32_t>(png.size()), nullptr, nullptr),
            1);
  EXPECT_EQ(Field(bitmap->Width), 20);
  EXPECT_EQ(Field(bitmap->Height), 10);
  // The one remaining block belongs to the 20x10 image; a count of 2 would mean the old data
  // leaked.
  EXPECT_EQ(Orvane_LiveBlockCount(nullptr), 1u) << "the 64x64 data must have been released";
}

TEST_F(LoadFromMemoryTest, ResolutionFallsBackTo96WhateverTheKernelDefault) {
  // A destructor does the restoring because a failed ASSERT returns from the test early, and the
  // changed defaults would otherwise carry over into later tests.
  struct RestoreDefaults {
    ~RestoreDefaults() { Orvane_SetDefaultResolution(96, 96); }
  } restore;
  // Both values differ from 96 and from each other, so a kernel default that slips through is
  // visible on either axis.
  Orvane_SetDefaultResolution(150, 200);
  for (const Bytes& image : {SmallPng(), SmallJpeg()}) {  // no pHYs, density a 1:1 ratio
    hostkit::ScopedBitmap bitmap;
    ASSERT_EQ(hostkit::LoadFromMemory(image.data(), bitmap.get(), host::kHostBitmapSize, 24, 1,
                                      static_cast<uint32_t>(image.size()), nullptr, nullptr),
              1);
    EXPECT_EQ(Field(bitmap->XResolution), 96);
    EXPECT_EQ(Field(bitmap->YResolution), 96);
  }
}

TEST_F(LoadFromMemoryTest, LeavesTheFileInfoAlone) {
  host::HostFileInfo info{};
  info.StructSize = host::kHostFileInfoSize;
  // A marker unlike the image's real width of 20, so that a loader filling in this record would be
  // noticed.
  info.Width = 1234;
  const host::HostFileInfo before = info;
  const Bytes png = SmallPng();
  hostkit::ScopedBitmap bitmap;
  ASSERT_EQ(hostkit::LoadFromMemory(png.data(), bitmap.get(), host::kHostBitmapSize, 24, 1,
                                    static_cast<uint32_t>(png.size()), nullptr, &info),
            1);
  EXPECT_EQ(std::memcmp(&info, &before, sizeof info), 0);
}

}  // namespace
}  // namespace hostkit_test
