// SPDX-License-Identifier: Apache-2.0
// The raster writers, read back with libpng, libjpeg and libtiff themselves
// (PNM and PAM by their headers): pixels, colour type, resolution, and the
// models a format refuses. Turning and colour conversion of rasters.
#include <png.h>
#include <tiffio.h>

#include <cstdio>

#include <jpeglib.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "engine/platform/imaging/raster/Raster.h"
#include "engine/platform/imaging/raster/RasterWriters.h"
#include "tests/support/ScratchFolder.h"

namespace pexolt::imaging::raster {
namespace {

using Bytes = std::vector<uint8_t>;

// Works on any pixel container with iterators and yields a plain vector, so tests can compare it
// with decoder output using ==.
Bytes SamplesOf(const Raster& raster) { return Bytes(raster.pixels.begin(), raster.pixels.end()); }

// Samples that differ from pixel to pixel and channel to channel, with a
// transparent, an opaque and a half-covered pixel on every row of four.
Raster Sample(int width, int height, int channels, double xDpi = 150, double yDpi = 75) {
  // The braces fill Raster by position, so this line depends on the order of its fields: sizes,
  // channels, the two resolutions, then the pixels.
  Raster raster{width, height, channels, xDpi, yDpi, {}};
  // Row, column, channel is the order the readers below return samples in, with no padding between
  // rows; ExpectSameSamples compares them one for one.
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      for (int c = 0; c < channels; ++c) {
        const bool alpha = channels == 4 && c == 3;
        // Alpha steps through 0, 85, 170 and 255. The mask belongs to the colour branch alone: x
        // 5, y 1, c 2 gives 185 + 91 + 106 = 382, which wraps to 126.
        raster.pixels.push_back(static_cast<uint8_t>(alpha ? (x % 4) * 85 : (x * 37 + y * 91 + c * 53) & 0xFF));
      }
    }
  }
  return raster;
}

// --- reading what was written -------------------------------------------------

struct Decoded {
  int width = 0, height = 0, channels = 0;
  Bytes pixels;
};

// Widening before the shift keeps a high byte of 0x80 or more out of a signed int's sign bit. The
// bytes 00 00 17 12 give 0x1712, or 5906.
uint32_t BigEndian(const uint8_t* p) {
  return uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 | p[3];
}

// The body of the first chunk of `type`, found by walking the chunks.
std::optional<Bytes> PngChunk(const Bytes& png, const char* type) {
  // Starts past the 8-byte signature. A chunk takes at least 12 bytes (length, type and CRC), so
  // the condition keeps those reads inside the buffer; the CRC itself is not checked.
  for (size_t at = 8; at + 12 <= png.size();) {
    const uint32_t length = BigEndian(&png[at]);
    if (std::memcmp(&png[at + 4], type, 4) == 0 && at + 12 + length <= png.size()) {
      return Bytes(png.begin() + at + 8, png.begin() + at + 8 + length);
    }
    // Adding as size_t keeps a huge length from wrapping at 32 bits where size_t is wider. An IHDR
    // with its 13-byte body moves the position from 8 to 33.
    at += 12 + size_t{length};
  }
  return std::nullopt;
}

Decoded ReadPng(const Bytes& bytes) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  Decoded out;
  if (png_image_begin_read_from_memory(&image, bytes.data(), bytes.size()) == 0) {
    // The empty result has width 0, so a following ExpectSameSamples stops at the sizes.
    ADD_FAILURE() << "libpng: " << image.message;
    return out;
  }
  // The channel count is taken from the file's own format before the next line overwrites it.
  // Asking for a fixed format instead would let libpng convert, and a page written with the wrong
  // colour type could pass.
  out.channels = PNG_IMAGE_SAMPLE_CHANNELS(image.format);
  image.format = out.channels == 1 ? PNG_FORMAT_GRAY : out.channels == 4 ? PNG_FORMAT_RGBA : PNG_FORMAT_RGB;
  out.width = static_cast<int>(image.width);
  out.height = static_cast<int>(image.height);
  // PNG_IMAGE_SIZE depends on image.format, so the buffer is sized after the format is chosen.
  out.pixels.resize(PNG_IMAGE_SIZE(image));
  if (png_image_finish_read(&image, nullptr, out.pixels.data(), 0, nullptr) == 0) {
    ADD_FAILURE() << "libpng: " << image.message;
  }
  return out;
}

Decoded ReadJpeg(const Bytes& bytes, int& xDensity, int& yDensity, int& unit) {
  jpeg_decompress_struct info{};
  jpeg_error_mgr error{};
  // The error handler has to be in place before jpeg_create_decompress, which may already report
  // errors through it.
  info.err = jpeg_std_error(&error);  // a broken file ends the test process
  jpeg_create_decompress(&info);
  jpeg_mem_src(&info, bytes.data(), static_cast<unsigned long>(bytes.size()));
  jpeg_read_header(&info, TRUE);
  jpeg_start_decompress(&info);
  Decoded out;
  // The output sizes and component count are settled by jpeg_start_decompress, so they are read
  // after it.
  out.width = static_cast<int>(info.output_width);
  out.height = static_cast<int>(info.output_height);
  out.channels = info.output_components;
  out.pixels.resize(size_t(out.width) * out.height * out.channels);
  // jpeg_read_scanlines advances output_scanline itself; that is what moves the row pointer and
  // ends the loop.
  while (info.output_scanline < info.output_height) {
    JSAMPROW row = out.pixels.data() + size_t(info.output_scanline) * out.width * out.channels;
    jpeg_read_scanlines(&info, &row, 1);
  }
  xDensity = info.X_density, yDensity = info.Y_density, unit = info.density_unit;
  // libjpeg treats finishing before the last row has been read as an error, so this stays after
  // the loop.
  jpeg_finish_decompress(&info);
  jpeg_destroy_decompress(&info);
  return out;
}

struct TiffFacts {
  Decoded image;
  uint16_t photometric = 0, compression = 0, resolutionUnit = 0, extraSamples = 0, extraKind = 0;
  float xResolution = 0, yResolution = 0;
};

TiffFacts ReadTiff(const Bytes& bytes) {
  // TIFFOpen wants a path, hence a real file. The folder object is declared first so that it
  // outlives the open TIFF.
  const pexolt::testing::ScratchFolder folder;
  const std::string path = (folder.path() / "page.tif").string();
  // The stream is a temporary: it is flushed and closed at the end of this statement, before
  // TIFFOpen reads the file. A named stream would need closing first.
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                              static_cast<std::streamsize>(bytes.size()));
  TiffFacts facts;
  TIFF* tiff = TIFFOpen(path.c_str(), "r");
  if (tiff == nullptr) {
    ADD_FAILURE() << "libtiff cannot open what was written";
    return facts;
  }
  // TIFFGetField writes through untyped variadic pointers, so each variable must have the exact
  // type libtiff uses for its tag: 32 bits for the sizes, 16 for counts and codes, float for
  // resolutions.
  uint32_t width = 0, height = 0;
  uint16_t channels = 0, bits = 0;
  TIFFGetField(tiff, TIFFTAG_IMAGEWIDTH, &width);
  TIFFGetField(tiff, TIFFTAG_IMAGELENGTH, &height);
  TIFFGetField(tiff, TIFFTAG_SAMPLESPERPIXEL, &channels);
  TIFFGetField(tiff, TIFFTAG_BITSPERSAMPLE, &bits);
  TIFFGetField(tiff, TIFFTAG_PHOTOMETRIC, &facts.photometric);
  TIFFGetField(tiff, TIFFTAG_COMPRESSION, &facts.compression);
  TIFFGetField(tiff, TIFFTAG_RESOLUTIONUNIT, &facts.resolutionUnit);
  TIFFGetField(tiff, TIFFTAG_XRESOLUTION, &facts.xResolution);
  TIFFGetField(tiff, TIFFTAG_YRESOLUTION, &facts.yResolution);
  uint16_t* kinds = nullptr;
  // This tag yields a count and a pointer to an array that libtiff owns, so the first entry is
  // copied out before TIFFClose. Without the tag, both fields stay 0.
  if (TIFFGetField(tiff, TIFFTAG_EXTRASAMPLES, &facts.extraSamples, &kinds) && facts.extraSamples > 0) {
    facts.extraKind = kinds[0];
  }
  EXPECT_EQ(bits, 8);
  facts.image.width = static_cast<int>(width);
  facts.image.height = static_cast<int>(height);
  facts.image.channels = channels;
  // One byte per sample with channels interleaved, as the 8-bit check above expects: 13 RGBA
  // pixels make a row of 52 bytes.
  const size_t rowBytes = size_t{width} * channels;
  facts.image.pixels.resize(rowBytes * height);
  for (uint32_t y = 0; y < height; ++y) {
    EXPECT_EQ(TIFFReadScanline(tiff, facts.image.pixels.data() + y * rowBytes, y, 0), 1) << "row " << y;
  }
  TIFFClose(tiff);
  return facts;
}

// A PNM or PAM file: its header up to the pixels, and the pixels.
std::pair<std::string, Bytes> SplitNetpbm(const Bytes& bytes, const std::string& lastLine) {
  const std::string text(bytes.begin(), bytes.end());
  // The first match counts, so equal bytes among the pixels do no harm. The marker must not occur
  // earlier in the header: with "255\n", an image 255 rows high would match at its size line.
  const size_t end = text.find(lastLine);
  // With no marker the whole text comes back as the header, so the failed comparison prints what
  // was written.
  if (end == std::string::npos) return {text, {}};
  const size_t pixels = end + lastLine.size();
  return {text.substr(0, pixels), Bytes(bytes.begin() + pixels, bytes.end())};
}

// ASSERT needs a void function and leaves just this helper; the calling test carries on after a
// mismatch in size.
void ExpectSameSamples(const Decoded& decoded, const Raster& raster) {
  ASSERT_EQ(decoded.width, raster.width);
  ASSERT_EQ(decoded.height, raster.height);
  ASSERT_EQ(decoded.channels, raster.channels);
  EXPECT_EQ(decoded.pixels, SamplesOf(raster));
}

// --- the lossless formats, every colour model ------------------------------------

struct ModelCase {
  // Becomes part of the test's name, so it must be unique and made of letters and digits.
  const char* name;
  int channels;
};

class LosslessWriterTest : public ::testing::TestWithParam<ModelCase> {};

TEST_P(LosslessWriterTest, PngKeepsEverySampleAndTheResolution) {
  // Unequal sides and unequal resolutions make swapped axes show up.
  const Raster raster = Sample(13, 7, GetParam().channels);
  const Bytes png = EncodePng(raster);
  ExpectSameSamples(ReadPng(png), raster);
  // The png_image interface used by ReadPng does not report resolution, so the chunk is read raw.
  const std::optional<Bytes> phys = PngChunk(png, "pHYs");
  ASSERT_TRUE(phys.has_value());
  ASSERT_EQ(phys->size(), 9u);
  // 150 / 0.0254 is 5905.5 and 75 / 0.0254 is 2952.8; both round up.
  EXPECT_EQ(BigEndian(phys->data()), 5906u);  // 150 dpi in pixels per metre
  EXPECT_EQ(BigEndian(phys->data() + 4), 2953u);
  EXPECT_EQ((*phys)[8], 1);  // metre
  const std::optional<Bytes> header = PngChunk(png, "IHDR");
  ASSERT_TRUE(header.has_value());
  // PNG colour types: 0 is gray, 2 is RGB, 6 is RGB with alpha. Depth and type follow the two
  // 4-byte sizes in IHDR.
  const int expectedType = GetParam().channels == 1 ? 0 : GetParam().channels == 3 ? 2 : 6;
  EXPECT_EQ((*header)[8], 8);  // bit depth
  EXPECT_EQ((*header)[9], expectedType);
}

TEST_P(LosslessWriterTest, TiffKeepsEverySampleAndTheResolution) {
  const Raster raster = Sample(13, 7, GetParam().channels);
  const TiffFacts facts = ReadTiff(EncodeTiff(raster));
  ExpectSameSamples(facts.image, raster);
  // RGBA is RGB here as well; TIFF declares the alpha separately, as an extra sample.
  EXPECT_EQ(facts.photometric, GetParam().channels == 1 ? PHOTOMETRIC_MINISBLACK : PHOTOMETRIC_RGB);
  EXPECT_EQ(facts.compression, COMPRESSION_ADOBE_DEFLATE);
  EXPECT_EQ(facts.resolutionUnit, RESUNIT_INCH);
  EXPECT_FLOAT_EQ(facts.xResolution, 150);
  EXPECT_FLOAT_EQ(facts.yResolution, 75);
  EXPECT_EQ(facts.extraSamples, GetParam().channels == 4 ? 1 : 0);
  if (GetParam().channels == 4) {
    // Unassociated means the colours are not multiplied by alpha. Sample has coloured pixels with
    // alpha 0, which would come back black otherwise.
    EXPECT_EQ(facts.extraKind, EXTRASAMPLE_UNASSALPHA);
  }
}

TEST_P(LosslessWriterTest, PamNamesItsTupleTypeAndHoldsTheRows) {
  const Raster raster = Sample(13, 7, GetParam().channels);
  const char* type = GetParam().channels == 1 ? "GRAYSCALE" : GetParam().channels == 3 ? "RGB" : "RGB_ALPHA";
  const auto [header, pixels] = SplitNetpbm(EncodePam(raster), "ENDHDR\n");
  EXPECT_EQ(header, "P7\nWIDTH 13\nHEIGHT 7\nDEPTH " + std::to_string(GetParam().channels) +
                        "\nMAXVAL 255\nTUPLTYPE " + type + "\nENDHDR\n");
  EXPECT_EQ(pixels, SamplesOf(raster));
}

INSTANTIATE_TEST_SUITE_P(Models, LosslessWriterTest,
                         ::testing::Values(ModelCase{"Gray", 1}, ModelCase{"Rgb", 3}, ModelCase{"Rgba", 4}),
                         [](const ::testing::TestParamInfo<ModelCase>& info) { return std::string(info.param.name); });

// RGB pages go through the banded encoder: a page of many bands, wider than
// a row of one band, keeps every sample too.
TEST(PngWriter, LargeRgbPageKeepsEverySample) {
  // A row is 701 * 3 = 2103 bytes, not a multiple of 4, so stray row padding would shift the
  // samples.
  const Raster raster = Sample(701, 389, 3, 300, 300);
  ExpectSameSamples(ReadPng(EncodePng(raster)), raster);
}

TEST(PnmWriter, GrayAndRgbAsBinaryPgmAndPpm) {
  for (const int channels : {1, 3}) {
    const Raster raster = Sample(5, 4, channels);
    const auto [header, pixels] = SplitNetpbm(EncodePnm(raster), "255\n");
    EXPECT_EQ(header, std::string(channels == 1 ? "P5" : "P6") + "\n5 4\n255\n");
    EXPECT_EQ(pixels, SamplesOf(raster));
  }
}

// --- JPEG --------------------------------------------------------------------------

TEST(JpegWriter, GrayAndRgbWithTheirDensity) {
  for (const int channels : {1, 3}) {
    // Flat blocks of colour, which survive the compression nearly unchanged.
    Raster raster = Sample(32, 16, channels, 200, 100);
    for (size_t i = 0; i < raster.pixels.size(); ++i) {
      const size_t x = (i / channels) % 32;
      // The left half is 40 in gray and 40, 100, 160 in RGB; the right half is 230 in every
      // channel.
      raster.pixels[i] = x < 16 ? static_cast<uint8_t>(40 + 60 * (i % channels)) : 230;
    }
    int xDensity = 0, yDensity = 0, unit = 0;
    const Decoded decoded = ReadJpeg(EncodeJpeg(raster, 95), xDensity, yDensity, unit);
    ASSERT_EQ(decoded.width, 32);
    ASSERT_EQ(decoded.height, 16);
    ASSERT_EQ(decoded.channels, channels);
    EXPECT_EQ(unit, 1);  // dots per inch
    EXPECT_EQ(xDensity, 200);
    EXPECT_EQ(yDensity, 100);
    // Away from the edge between the blocks, where chroma subsampling blurs.
    int worst = 0;
    for (size_t i = 0; i < decoded.pixels.size(); ++i) {
      const size_t x = (i / channels) % 32;
      // Skips columns 13 to 18, three on each side of the edge at 16. The subtraction is done in
      // int, so negative differences reach abs intact. The size checks above keep the raster index
      // in range.
      if (x < 13 || x > 18) worst = std::max(worst, std::abs(decoded.pixels[i] - raster.pixels[i]));
    }
    EXPECT_LE(worst, 4) << channels << " channels";
  }
}

TEST(JpegWriter, QualityDecidesTheSize) {
  // Sample's values wrap at 256 and leave sharp jumps, detail that a low quality discards.
  const Raster raster = Sample(64, 64, 3);
  EXPECT_LT(EncodeJpeg(raster, 20).size(), EncodeJpeg(raster, 95).size());
}

// --- refusals and the choice of writer -----------------------------------------------

TEST(RasterWriters, FormatsWithoutAlphaRefuseRgba) {
  const Raster rgba = Sample(4, 4, 4);
  for (const RasterFormat format : {RasterFormat::Jpeg, RasterFormat::Pnm}) {
    // A try block rather than EXPECT_THROW, because the message must mention alpha too. An
    // exception of another type escapes and fails the test.
    try {
      EncodeRaster(rgba, format, 90);
      ADD_FAILURE() << "an R G B A raster was written without its alpha";
    } catch (const EncodeError& error) {
      EXPECT_NE(error.message.find("alpha"), std::string::npos) << error.message;
    }
  }
}

TEST(RasterWriters, EachFormatHasItsOwnWriter) {
  struct Case {
    RasterFormat format;
    // Built from a literal, so it would end at a zero byte; the TIFF mark therefore stops after
    // "II*", the little-endian form.
    std::string signature;
  };
  // Three channels, since JPEG and PNM refuse alpha.
  const Raster raster = Sample(6, 3, 3);
  for (const Case& c : {Case{RasterFormat::Png, "\x89PNG\r\n\x1A\n"}, Case{RasterFormat::Jpeg, "\xFF\xD8\xFF"},
                        Case{RasterFormat::Tiff, "II*"}, Case{RasterFormat::Pnm, "P6\n"},
                        Case{RasterFormat::Pam, "P7\n"}}) {
    const Bytes bytes = EncodeRaster(raster, c.format, 90);
    // The min keeps a short output from being read past its end; it then compares unequal.
    EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + std::min(bytes.size(), c.signature.size())), c.signature);
  }
}

// --- turning and converting -------------------------------------------------------------

// The sample of pixel (x, y), as Sample made it.
std::vector<uint8_t> PixelOf(const Raster& raster, int x, int y) {
  const uint8_t* p = raster.Row(y) + size_t(x) * raster.channels;
  return std::vector<uint8_t>(p, p + raster.channels);
}

struct TurnCase {
  int degrees;
  int width, height;  // of the turned 5 x 3 raster
  // Where the source's top-left and top-right pixels land.
  int topLeftX, topLeftY, topRightX, topRightY;
};

TEST(Rotated, TurnsClockwiseAndSwapsTheResolutionOnAQuarterTurn) {
  const Raster source = Sample(5, 3, 4, 150, 75);
  // Clockwise by 90, source (x, y) lands at (2 - y, x), so (0, 0) goes to (2, 0) and (4, 0) to (2,
  // 4). Checking two corners tells a turn from a mirror image.
  for (const TurnCase& c : {TurnCase{0, 5, 3, 0, 0, 4, 0}, TurnCase{90, 3, 5, 2, 0, 2, 4},
                            TurnCase{180, 5, 3, 4, 2, 0, 2}, TurnCase{270, 3, 5, 0, 4, 0, 0}}) {
    const Raster turned = Rotated(source, c.degrees);
    ASSERT_EQ(turned.width, c.width) << c.degrees;
    ASSERT_EQ(turned.height, c.height) << c.degrees;
    EXPECT_EQ(PixelOf(turned, c.topLeftX, c.topLeftY), PixelOf(source, 0, 0)) << c.degrees;
    EXPECT_EQ(PixelOf(turned, c.topRightX, c.topRightY), PixelOf(source, 4, 0)) << c.degrees;
    const bool quarter = c.degrees % 180 == 90;
    EXPECT_EQ(turned.xResolution, quarter ? 75 : 150) << c.degrees;
    EXPECT_EQ(turned.yResolution, quarter ? 150 : 75) << c.degrees;
    // Every pixel once: the turn back gives the source.
    EXPECT_EQ(Rotated(turned, (360 - c.degrees) % 360).pixels, source.pixels) << c.degrees;
  }
}

// Rasters of page size take their memory in another way than small ones
// (straight from the system): grown across that size, turned and converted,
// they keep every sample.
TEST(Rotated, PageSizedRastersKeepEverySample) {
  const Raster source = Sample(1001, 800, 3);  // 2.4 MB, grown sample by sample
  // 1001 * 800 * 3 is 2,402,400 bytes against a bound of 2,097,152; this stops the test from
  // quietly shrinking below it if the size is edited.
  ASSERT_GE(source.pixels.size(), size_t{2} << 20);
  const Raster turned = Rotated(source, 90);
  EXPECT_EQ(PixelOf(turned, 799, 0), PixelOf(source, 0, 0));
  EXPECT_EQ(SamplesOf(Rotated(turned, 270)), SamplesOf(source));
  const Raster withAlpha = Converted(source, Colour::Rgba);
  EXPECT_EQ(PixelOf(withAlpha, 1000, 799), (Bytes{PixelOf(source, 1000, 799)[0], PixelOf(source, 1000, 799)[1],
                                                   PixelOf(source, 1000, 799)[2], 255}));
  EXPECT_EQ(SamplesOf(Converted(withAlpha, Colour::Rgb)), SamplesOf(source));
}

TEST(Converted, GrayByLumaAndAlphaKeptOrAddedOrDropped) {
  Raster rgba;
  rgba.width = 4, rgba.height = 1, rgba.channels = 4;
  rgba.pixels = {255, 0, 0, 10, 0, 255, 0, 20, 0, 0, 255, 30, 255, 255, 255, 0};
  // Each primary gets its rounded share of 255: 54 for red, 182 for green, 18 for blue. Alpha
  // plays no part: white with alpha 0 still gives 255.
  EXPECT_EQ(SamplesOf(Converted(rgba, Colour::Gray)), (Bytes{54, 182, 18, 255}));
  // Dropping alpha does not blend: the colours stay as they were, even under alpha 0.
  EXPECT_EQ(SamplesOf(Converted(rgba, Colour::Rgb)), (Bytes{255, 0, 0, 0, 255, 0, 0, 0, 255, 255, 255, 255}));
  const Raster rgb = Converted(rgba, Colour::Rgb);
  // Added alpha is opaque; the earlier 10, 20, 30 and 0 are gone after the pass through RGB.
  EXPECT_EQ(SamplesOf(Converted(rgb, Colour::Rgba)),
            (Bytes{255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255, 255, 255, 255, 255}));
  EXPECT_EQ(Converted(rgb, Colour::Gray).channels, 1);
}

TEST(Converted, NothingToChangeHandsBackTheSamePixels) {
  Raster rgb = Sample(9, 9, 3);
  // Taken before the move, as rgb must not be relied on afterwards.
  const uint8_t* pixels = rgb.pixels.data();
  const Raster same = Converted(Rotated(std::move(rgb), 0), Colour::Rgb);
  EXPECT_EQ(same.pixels.data(), pixels);  // moved through, not copied
}

}  // namespace
}  // namespace pexolt::imaging::raster
