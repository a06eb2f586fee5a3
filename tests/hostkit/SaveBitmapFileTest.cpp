// SPDX-License-Identifier: Apache-2.0
// SaveBitmapFile: PNG and JPEG written through the kernel's current file
// routines, read back with LoadFromMemory and checked with libpng/libjpeg.
#include <gtest/gtest.h>

#include <png.h>
#include <zlib.h>
#include <stdlib.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "host/Orvane.h"
#include "hostkit/HostFunctions.h"
#include "hostkit/ScopedBitmap.h"
#include "engine/platform/os/Utf.h"
#include "tests/hostkit/BitmapProbe.h"
#include "tests/hostkit/ImageFixtures.h"
#include "tests/hostkit/KernelCheckedTest.h"
#include "tests/hostkit/PackedField.h"
#include "tests/hostkit/MemoryRoutines.h"

namespace hostkit_test {
namespace {

// A name no real file system here can create: only a replaced routine set
// lets a save to it succeed.
const std::u16string kMemoryOnlyName = u"/nonexistent-hostkit-folder/page";

int32_t Save(const std::u16string& name, host::HostBitmap* bitmap, int32_t format,
             int32_t quality = 2) {
  host::HostFileOptions options{};
  return hostkit::SaveBitmapFile(name.c_str(), bitmap, format, 24, quality, 0, nullptr, nullptr,
                                 &options);
}

int32_t Load(const Bytes& image, host::HostBitmap* bitmap) {
  return hostkit::LoadFromMemory(image.data(), bitmap, host::kHostBitmapSize, 24, 1,
                                 static_cast<uint32_t>(image.size()), nullptr, nullptr);
}

Rgb Pattern(int x, int y) { return Rgb{x * 36, y * 50 + 3, (x * y * 13 + 200) % 256}; }

class SaveBitmapFileTest : public KernelCheckedTest {};

TEST_F(SaveBitmapFileTest, PngRoundTripIsExact) {
  hostkit::ScopedBitmap bitmap;
  ASSERT_EQ(bitmap.Create(7, 5, 150, 300), 1);  // 21-byte rows: padded in the kernel
  FillBitmap(bitmap.get(), Pattern);
  MemoryRoutines files;
  ASSERT_EQ(Save(kMemoryOnlyName, bitmap.get(), host::kHostFormatPng, 77), 1);
  ASSERT_TRUE(files.Has(kMemoryOnlyName));
  const Bytes& png = files.Contents(kMemoryOnlyName);

  const PngHeader header = ReadPngHeader(png);
  EXPECT_EQ(header.width, 7u);
  EXPECT_EQ(header.height, 5u);
  EXPECT_EQ(header.colorType, PNG_COLOR_TYPE_RGB);
  EXPECT_EQ(header.bitDepth, 8);
  EXPECT_EQ(header.interlace, PNG_INTERLACE_NONE);
  ASSERT_TRUE(header.hasPhys);
  EXPECT_EQ(header.phys.unit, PNG_RESOLUTION_METER);
  EXPECT_EQ(header.phys.xPerUnit, 5906u);  // 150 / 0.0254 m
  EXPECT_EQ(header.phys.yPerUnit, 11811u);

  hostkit::ScopedBitmap loaded;
  ASSERT_EQ(Load(png, loaded.get()), 1);
  EXPECT_EQ(Field(loaded->XResolution), 150);
  EXPECT_EQ(Field(loaded->YResolution), 300);
  for (int y = 0; y < 5; ++y) {
    for (int x = 0; x < 7; ++x) EXPECT_TRUE(PixelNear(loaded.get(), x, y, Pattern(x, y), 0));
  }
}

// The IDAT data of a PNG joined into one zlib stream, and the PNG without its
// "pxBN" chunk (so that the host decoder takes the general, libpng path).
struct PngParts {
  Bytes zlibStream;
  Bytes withoutLayout;
  int idatChunks = 0;
  bool hasLayout = false;
};

PngParts SplitPng(const Bytes& png) {
  PngParts parts;
  parts.withoutLayout.assign(png.begin(), png.begin() + 8);
  for (size_t at = 8; at + 12 <= png.size();) {
    const uint32_t length = uint32_t{png[at]} << 24 | uint32_t{png[at + 1]} << 16 | uint32_t{png[at + 2]} << 8 |
                            png[at + 3];
    const std::string type(png.begin() + at + 4, png.begin() + at + 8);
    if (type == "IDAT") {
      parts.zlibStream.insert(parts.zlibStream.end(), png.begin() + at + 8, png.begin() + at + 8 + length);
      ++parts.idatChunks;
    }
    if (type == "pxBN") {
      parts.hasLayout = true;
    } else {
      parts.withoutLayout.insert(parts.withoutLayout.end(), png.begin() + at, png.begin() + at + 12 + length);
    }
    at += 12 + size_t{length};
  }
  return parts;
}

using Colour = Rgb (*)(int x, int y);

// Saves a `width` x `height` bitmap of `colour` as PNG; the IDAT chunks must
// join into one valid zlib stream (zlib checks its Adler-32, which libpng is
// told to skip) of the whole image, and both decoding paths must give back
// every pixel. Returns the PNG's size.
size_t ExpectOneStreamAndBothPathsExact(int width, int height, Colour colour, int minimumChunks) {
  hostkit::ScopedBitmap bitmap;
  EXPECT_EQ(bitmap.Create(width, height, 300, 300), 1);
  FillBitmap(bitmap.get(), colour);
  MemoryRoutines files;
  EXPECT_EQ(Save(kMemoryOnlyName, bitmap.get(), host::kHostFormatPng), 1);
  if (!files.Has(kMemoryOnlyName)) return 0;
  const Bytes& png = files.Contents(kMemoryOnlyName);
  const PngParts parts = SplitPng(png);
  EXPECT_TRUE(parts.hasLayout);
  EXPECT_GE(parts.idatChunks, minimumChunks);

  std::vector<uint8_t> raw(size_t(height) * (1 + 3 * size_t(width)) + 1);
  uLongf rawLength = raw.size();
  EXPECT_EQ(uncompress(raw.data(), &rawLength, parts.zlibStream.data(), parts.zlibStream.size()), Z_OK);
  EXPECT_EQ(rawLength, raw.size() - 1);

  for (const Bytes* file : {&png, &parts.withoutLayout}) {
    hostkit::ScopedBitmap loaded;
    EXPECT_EQ(Load(*file, loaded.get()), 1);
    if (loaded.get() == nullptr || Field(loaded->Width) != width) continue;
    int wrong = 0;
    for (int y = 0; y < height; ++y) {
      for (int x = 0; x < width; ++x) wrong += PixelNear(loaded.get(), x, y, colour(x, y), 0) ? 0 : 1;
    }
    EXPECT_EQ(wrong, 0) << (file == &png ? "banded path" : "general path");
  }
  return png.size();
}

TEST_F(SaveBitmapFileTest, PngOfManyBandsIsOneZlibStreamAndDecodesOnBothPaths) {
  // 301 x 1000: some 290 rows a band, four bands.
  ExpectOneStreamAndBothPathsExact(
      301, 1000, [](int x, int y) { return Rgb{(x * 7 + y) % 256, (y * 3) % 256, (x / 10 + y / 50) % 256}; }, 4);
}

// Rows that repeat the row above are coded apart from zlib: runs of them
// inside bands, across band ends, ending the image, in rows whose bytes
// after filtering are flat, stepped or neither, and in rows too long for a
// match to reach one row back.
struct RepeatedRowsCase {
  const char* name;
  int width;
  int height;
  Colour colour;
};

class SaveRepeatedRowsTest : public KernelCheckedTest, public ::testing::WithParamInterface<RepeatedRowsCase> {};

Rgb White(int, int) { return Rgb{255, 255, 255}; }
Rgb Noise(int x, int y) {
  const unsigned h = (unsigned(x) * 73u + unsigned(y) * 151u + 5u) * 2654435761u;
  return Rgb{int(h >> 24), int((h >> 16) & 0xFF), int((h >> 8) & 0xFF)};
}

TEST_P(SaveRepeatedRowsTest, IsOneZlibStreamAndDecodesOnBothPaths) {
  const RepeatedRowsCase& c = GetParam();
  ExpectOneStreamAndBothPathsExact(c.width, c.height, c.colour, 1);
}

INSTANTIATE_TEST_SUITE_P(
    Pictures, SaveRepeatedRowsTest,
    ::testing::Values(
        RepeatedRowsCase{"EveryRowTheSameColumnsNoise", 301, 1000, [](int x, int) { return Noise(x, 0); }},
        RepeatedRowsCase{"BlankPage", 301, 1000, White},
        RepeatedRowsCase{"LinesOfTextOnWhite", 301, 1000,
                         [](int x, int y) { return y % 37 < 6 && x % 9 > 2 ? Noise(x, y) : White(x, y); }},
        RepeatedRowsCase{"ColourChangesEvery100RowsAcrossBandEnds", 301, 1000,
                         [](int x, int y) { return Rgb{(y / 100) * 20, x % 2 * 255, 40}; }},
        RepeatedRowsCase{"OnlyTheLastRowsRepeat", 301, 1000,
                         [](int x, int y) { return Noise(x, std::min(y, 950)); }},
        RepeatedRowsCase{"OneRowRepeatedEveryOtherRow", 301, 1000,
                         [](int x, int y) { return y % 2 == 0 ? Noise(x, 1) : Noise(x, y); }},
        RepeatedRowsCase{"FlatRowsWithAStepNearTheEnd", 301, 1000,
                         [](int x, int y) { return x == 299 || x < 2 ? Rgb{x % 256, 9, y / 200} : White(x, y); }},
        // Sub makes the ramp a run of ones right after the filter byte 1,
        // which the byte before the row (the row's last, 0) does not start.
        RepeatedRowsCase{"RampThenFlat", 301, 1000,
                         [](int x, int y) { return Rgb{std::min(x, 40) + 1, std::min(x, 40) + 1, y / 400 + std::min(x, 40)}; }},
        RepeatedRowsCase{"FlatRowsBrokenJustBeforeTheEnd", 13, 2000,
                         [](int x, int y) { return x == 12 ? Rgb{1, 2, 3} : Rgb{y / 500, 0, 0}; }},
        RepeatedRowsCase{"OnePixelWide", 1, 3000, [](int, int y) { return Rgb{y / 1000, 5, 5}; }},
        RepeatedRowsCase{"TwoPixelsWide", 2, 3000, [](int x, int y) { return Rgb{x * 200, y / 1000, 5}; }},
        RepeatedRowsCase{"OneRow", 301, 1, White},
        RepeatedRowsCase{"RowsLongerThanAMatchReaches", 11000, 30, [](int x, int) { return Noise(x, 0); }}),
    [](const ::testing::TestParamInfo<RepeatedRowsCase>& info) { return std::string(info.param.name); });

TEST_F(SaveBitmapFileTest, PngWithoutResolutionHasNoPhys) {
  hostkit::ScopedBitmap bitmap;
  ASSERT_EQ(bitmap.Create(3, 3), 1);
  bitmap->XResolution = 0;
  MemoryRoutines files;
  ASSERT_EQ(Save(kMemoryOnlyName, bitmap.get(), host::kHostFormatPng), 1);
  EXPECT_FALSE(ReadPngHeader(files.Contents(kMemoryOnlyName)).hasPhys);
}

TEST_F(SaveBitmapFileTest, OpensOnceThroughTheCurrentRoutinesAndCloses) {
  hostkit::ScopedBitmap bitmap;
  ASSERT_EQ(bitmap.Create(4, 4), 1);
  MemoryRoutines files;
  ASSERT_EQ(Save(kMemoryOnlyName, bitmap.get(), host::kHostFormatJpeg444), 1);
  ASSERT_EQ(files.opens().size(), 1u);
  EXPECT_EQ(files.opens()[0].name, kMemoryOnlyName);
  EXPECT_EQ(files.opens()[0].openBits,
            host::kOpenCreate | host::kOpenTruncate | host::kOpenReadWrite | host::kOpenBinary);
  EXPECT_EQ(files.opens()[0].permissionBits, host::kPermissionRead | host::kPermissionWrite);
  EXPECT_EQ(files.openHandles(), 0u);
  const Bytes& jpeg = files.Contents(kMemoryOnlyName);
  ASSERT_GE(jpeg.size(), 4u);
  EXPECT_EQ(jpeg[0], 0xFF);
  EXPECT_EQ(jpeg[1], 0xD8);
  EXPECT_EQ(jpeg[jpeg.size() - 2], 0xFF);
  EXPECT_EQ(jpeg[jpeg.size() - 1], 0xD9);
}

TEST_F(SaveBitmapFileTest, DefaultRoutinesWriteARealFile) {
  char folderTemplate[] = "/tmp/hostkit-save-XXXXXX";
  ASSERT_NE(mkdtemp(folderTemplate), nullptr);
  const std::filesystem::path folder(folderTemplate);
  const std::string path = (folder / "p\xC3\xA4ge.png").string();

  hostkit::ScopedBitmap bitmap;
  ASSERT_EQ(bitmap.Create(5, 4), 1);
  FillBitmap(bitmap.get(), Pattern);
  EXPECT_EQ(Save(pexolt::os::ToUtf16(path), bitmap.get(), host::kHostFormatPng), 1);

  std::ifstream in(path, std::ios::binary);
  const Bytes written((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  hostkit::ScopedBitmap loaded;
  EXPECT_EQ(Load(written, loaded.get()), 1);
  EXPECT_TRUE(PixelNear(loaded.get(), 4, 3, Pattern(4, 3), 0));
  std::filesystem::remove_all(folder);
}

TEST_F(SaveBitmapFileTest, UnopenableFileIsAFileError) {
  hostkit::ScopedBitmap bitmap;
  ASSERT_EQ(bitmap.Create(4, 4), 1);
  EXPECT_EQ(Save(kMemoryOnlyName, bitmap.get(), host::kHostFormatPng), -14);
  EXPECT_EQ(hostkit::SaveBitmapFile(nullptr, bitmap.get(), host::kHostFormatPng, 24, 2, 0,
                                    nullptr, nullptr, nullptr),
            -14);
}

TEST_F(SaveBitmapFileTest, FailedWriteIsAFileErrorAndClosesTheFile) {
  hostkit::ScopedBitmap bitmap;
  ASSERT_EQ(bitmap.Create(4, 4), 1);
  MemoryRoutines files;
  files.FailWrites(true);
  EXPECT_EQ(Save(kMemoryOnlyName, bitmap.get(), host::kHostFormatJpeg422), -14);
  EXPECT_EQ(files.opens().size(), 1u);
  EXPECT_EQ(files.openHandles(), 0u);
}

TEST_F(SaveBitmapFileTest, BitmapWithoutDataIsRefusedBeforeAnyOpen) {
  MemoryRoutines files;
  hostkit::ScopedBitmap empty;
  EXPECT_EQ(Save(kMemoryOnlyName, empty.get(), host::kHostFormatPng), -2);
  EXPECT_EQ(Save(kMemoryOnlyName, nullptr, host::kHostFormatJpeg444), -2);
  EXPECT_TRUE(files.opens().empty());
}

class SaveBitmapFileFormatTest : public KernelCheckedTest,
                                 public ::testing::WithParamInterface<int32_t> {};

TEST_P(SaveBitmapFileFormatTest, UnknownFormatIsRefusedBeforeAnyOpen) {
  hostkit::ScopedBitmap bitmap;
  ASSERT_EQ(bitmap.Create(4, 4), 1);
  MemoryRoutines files;
  EXPECT_EQ(Save(kMemoryOnlyName, bitmap.get(), GetParam()), -27);
  EXPECT_TRUE(files.opens().empty());
}

// Neighbours of the real codes, and the filter's own XPS format codes.
INSTANTIATE_TEST_SUITE_P(Codes, SaveBitmapFileFormatTest,
                         ::testing::Values(0, 1, 9, 11, 22, 24, 74, 76, -1, host::kFormatXps,
                                           host::kFormatXpsJpeg444));

// --- JPEG ---------------------------------------------------------------------

struct SamplingCase {
  const char* name;
  int32_t format;
  int lumaHorizontal;
  int lumaVertical;
};

// Blocks of 32x8 pixels: one 4:1:1 MCU, so that no sampling mixes colours.
Rgb BlockColour(int x, int y) {
  static const Rgb colours[4] = {{220, 40, 30}, {30, 200, 70}, {40, 50, 210}, {240, 230, 20}};
  return colours[(y / 8) * 2 + x / 32];
}

class SaveJpegSamplingTest : public KernelCheckedTest,
                             public ::testing::WithParamInterface<SamplingCase> {};

TEST_P(SaveJpegSamplingTest, WritesTheSamplingAndDensityAndRoundTrips) {
  hostkit::ScopedBitmap bitmap;
  ASSERT_EQ(bitmap.Create(64, 16, 200, 100), 1);
  FillBitmap(bitmap.get(), BlockColour);
  MemoryRoutines files;
  ASSERT_EQ(Save(kMemoryOnlyName, bitmap.get(), GetParam().format, 2), 1);
  const Bytes& jpeg = files.Contents(kMemoryOnlyName);

  const JpegHeader header = ReadJpegHeader(jpeg);
  ASSERT_EQ(header.components, 3);
  EXPECT_EQ(header.hSampling[0], GetParam().lumaHorizontal);
  EXPECT_EQ(header.vSampling[0], GetParam().lumaVertical);
  for (int chroma = 1; chroma < 3; ++chroma) {
    EXPECT_EQ(header.hSampling[chroma], 1);
    EXPECT_EQ(header.vSampling[chroma], 1);
  }
  EXPECT_TRUE(header.sawJfif);
  EXPECT_EQ(header.densityUnit, 1);
  EXPECT_EQ(header.xDensity, 200);
  EXPECT_EQ(header.yDensity, 100);

  hostkit::ScopedBitmap loaded;
  ASSERT_EQ(Load(jpeg, loaded.get()), 1);
  EXPECT_EQ(Field(loaded->XResolution), 200);
  EXPECT_EQ(Field(loaded->YResolution), 100);
  // The decoder's smooth chroma upsampling blends the two columns either side
  // of the middle edge; every other pixel keeps its block's colour.
  for (int y = 0; y < 16; ++y) {
    for (int x = 0; x < 64; ++x) {
      if (x >= 30 && x <= 33) continue;
      EXPECT_TRUE(PixelNear(loaded.get(), x, y, BlockColour(x, y), 5));
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    Samplings, SaveJpegSamplingTest,
    ::testing::Values(SamplingCase{"Jpeg444", host::kHostFormatJpeg444, 1, 1},
                      SamplingCase{"Jpeg422", host::kHostFormatJpeg422, 2, 1},
                      SamplingCase{"Jpeg411", host::kHostFormatJpeg411, 4, 1}),
    [](const ::testing::TestParamInfo<SamplingCase>& info) {
      return std::string(info.param.name);
    });

struct QualityCase {
  int32_t factor;
  uint16_t lumaDc;        // first entry of the written luminance table
  bool uniformTable;      // every entry equals lumaDc
};

class SaveJpegQualityTest : public KernelCheckedTest,
                            public ::testing::WithParamInterface<QualityCase> {};

// libjpeg scales its standard luminance table (first entry 16) by 5000/q
// percent below quality 50 and by 200 - 2q percent above, within 1..255 for a
// baseline file. Factor 2 is quality 100 (all ones), 255 is quality 1 (all
// 255), 129 is 50 (the table itself), 66 is 75 and 200 is 23.
TEST_P(SaveJpegQualityTest, FactorMapsOntoTheQuantisationTable) {
  hostkit::ScopedBitmap bitmap;
  ASSERT_EQ(bitmap.Create(16, 16), 1);
  MemoryRoutines files;
  ASSERT_EQ(Save(kMemoryOnlyName, bitmap.get(), host::kHostFormatJpeg444, GetParam().factor), 1);
  const JpegHeader header = ReadJpegHeader(files.Contents(kMemoryOnlyName));
  EXPECT_EQ(header.lumaQuant[0], GetParam().lumaDc);
  if (GetParam().uniformTable) {
    for (int i = 0; i < 64; ++i) EXPECT_EQ(header.lumaQuant[i], GetParam().lumaDc) << i;
  }
}

INSTANTIATE_TEST_SUITE_P(Factors, SaveJpegQualityTest,
                         ::testing::Values(QualityCase{2, 1, true}, QualityCase{0, 1, true},
                                           QualityCase{66, 8, false},
                                           QualityCase{129, 16, false},
                                           QualityCase{200, 35, false},
                                           QualityCase{255, 255, true},
                                           QualityCase{1000, 255, true}));

TEST_F(SaveBitmapFileTest, HigherFactorsMakeSmallerFiles) {
  hostkit::ScopedBitmap bitmap;
  ASSERT_EQ(bitmap.Create(64, 64), 1);
  FillBitmap(bitmap.get(), [](int x, int y) {
    const uint32_t h = (x * 2654435761u) ^ (y * 40503u);
    return Rgb{static_cast<int>(h % 256), static_cast<int>((h >> 8) % 256),
               static_cast<int>((h >> 16) % 256)};
  });
  MemoryRoutines files;
  size_t sizes[3] = {};
  const int32_t factors[3] = {2, 129, 255};
  for (int i = 0; i < 3; ++i) {
    ASSERT_EQ(Save(kMemoryOnlyName, bitmap.get(), host::kHostFormatJpeg422, factors[i]), 1);
    sizes[i] = files.Contents(kMemoryOnlyName).size();
  }
  EXPECT_GT(sizes[0], sizes[1]);
  EXPECT_GT(sizes[1], sizes[2]);
}

}  // namespace
}  // namespace hostkit_test
