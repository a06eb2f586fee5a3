// SPDX-License-Identifier: Apache-2.0
// Bad input: unsupported types, declared sizes beyond the limits, truncated
// and damaged files of every format. All must end in ImageError, quietly.
#include <cstdio>

#include <jpeglib.h>
#include <png.h>
#include <tiffio.h>
#include <zlib.h>

#include <gtest/gtest.h>

#include <cstring>
#include <functional>

#include "engine/platform/imaging/ImageDecoder.h"
#include "engine/platform/imaging/ImageError.h"
#include "tests/platform/imaging/ImageFixtures.h"

namespace pexolt::imaging {
namespace {

// Builds small PNG, JPEG and TIFF files in memory, some through the fixture writers and some
// assembled byte by byte, and checks how DecodeImage answers them. Helpers patch or cut a valid
// file at known offsets, and FailsWith turns the resulting exception into a test result that also
// checks the error kind. The parameterised suites mostly hold functions that build a file, so the
// encoders run inside the test body. Tests that capture stderr must also collect it again before
// they end.
void PutBigEndian32(std::string& out, uint32_t value) {
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<char>(value >> shift));
}

// The length field counts the data alone, while the CRC covers type and data but not the length.
// An empty IEND therefore has length 0 and still takes 12 bytes. `type` must point to at least
// four characters.
std::string PngChunk(const char* type, const std::string& data) {
  std::string chunk;
  PutBigEndian32(chunk, static_cast<uint32_t>(data.size()));
  const std::string body = std::string(type, 4) + data;
  chunk += body;
  PutBigEndian32(chunk, static_cast<uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(body.data()),
                                                   static_cast<uInt>(body.size()))));
  return chunk;
}

// A PNG that is only a header: IHDR claiming the size, then an IDAT with
// an empty zlib stream.
std::string PngHeaderOnly(uint32_t width, uint32_t height) {
  std::string ihdr;
  // Width, height and the five bytes below make the 13 bytes an IHDR must have. PngChunk computes
  // a correct CRC over them, so the decoder judges the claimed size and not a checksum error.
  PutBigEndian32(ihdr, width);
  PutBigEndian32(ihdr, height);
  ihdr += std::string("\x08\x06\x00\x00\x00", 5);  // 8-bit RGBA, no interlace
  // The explicit length is needed because the literal contains NUL bytes, at which a plain
  // conversion from a C string would stop.
  const std::string emptyZlib("\x78\x9c\x03\x00\x00\x00\x00\x01", 8);
  return std::string("\x89PNG\r\n\x1a\n", 8) + PngChunk("IHDR", ihdr) + PngChunk("IDAT", emptyZlib) +
         PngChunk("IEND", "");
}

// A little-endian TIFF whose one strip claims a size the 16 data bytes
// cannot hold.
std::string TiffHeaderOnly(uint32_t width, uint32_t height) {
  // One directory entry, 12 bytes when written out. The fields go through `put` one at a time, so
  // host byte order and struct padding don't reach the file.
  struct Entry {
    uint16_t tag, type;
    uint32_t count, value;
  };
  // Header, entry count, nine entries and the next-directory offset: 8 + 2 + 108 + 4 = 122. The
  // strip data starts there and the whole file is 138 bytes. Adding an entry means changing the 9
  // here and in put(9, 2).
  const uint32_t dataOffset = 8 + 2 + 9 * 12 + 4;
  // Entries must stay in ascending tag order, as TIFF demands. `height` is used twice, the second
  // time as the rows per strip, so that a single strip spans the image whatever its height.
  const Entry entries[] = {{256, 4, 1, width}, {257, 4, 1, height}, {258, 3, 1, 8},   {259, 3, 1, 1},
                           {262, 3, 1, 1},     {273, 4, 1, dataOffset}, {277, 3, 1, 1}, {278, 4, 1, height},
                           {279, 4, 1, 16}};
  std::string out("II*\0\x08\0\0\0", 8);
  // Writes the low byte first. A 16-bit value can therefore go out as four bytes and still sit at
  // the front of its field: 8 becomes 08 00 00 00.
  auto put = [&out](uint32_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) out.push_back(static_cast<char>(value >> (8 * i)));
  };
  put(9, 2);
  for (const Entry& e : entries) put(e.tag, 2), put(e.type, 2), put(e.count, 4), put(e.value, 4);
  // A zero offset ends the chain of directories.
  put(0, 4);
  out += std::string(16, '\0');
  return out;
}

// Makes RGB samples, three per pixel, from a repeating ramp: sample 36 is 252, and sample 37 is
// 259, kept as 3.
fixtures::PngRecipe GreyPngRecipe(int size) {
  fixtures::PngRecipe recipe;
  recipe.width = recipe.height = size;
  recipe.colorType = PNG_COLOR_TYPE_RGB;
  for (int i = 0; i < size * size * 3; ++i) recipe.samples.push_back(static_cast<uint16_t>(i * 7 & 255));
  return recipe;
}

// ConfiguredLimits uses the default of 64 as its exact bound, here and in SmallJpeg and SmallTiff,
// so the defaults and that test must change together.
std::string SmallPng(int size = 64) { return fixtures::WritePng(GreyPngRecipe(size)); }

std::string SmallJpeg(int size = 64, bool progressive = false) {
  fixtures::JpegRecipe recipe;
  recipe.width = recipe.height = size;
  recipe.components = 3;
  // The cast wraps modulo 256, which gives the same ramp as the mask in the PNG and TIFF helpers.
  for (int i = 0; i < size * size * 3; ++i) recipe.samples.push_back(static_cast<uint8_t>(i * 7));
  recipe.quality = 90;
  recipe.progressive = progressive;
  return fixtures::WriteJpeg(recipe);
}

std::string SmallTiff(int size = 64, uint16_t compression = COMPRESSION_LZW) {
  fixtures::TiffRecipe recipe;
  recipe.width = recipe.height = static_cast<uint32_t>(size);
  recipe.compression = compression;
  for (int i = 0; i < size * size * 3; ++i) recipe.samples.push_back(static_cast<uint16_t>(i * 7 & 255));
  return fixtures::WriteTiff(recipe);
}

// Runs the decode and reports the ImageError kind, failing on success or on
// any other exception.
::testing::AssertionResult FailsWith(std::string_view bytes, const DecodeLimits& limits, ImageErrorKind kind) {
  // Returns a result instead of asserting, so a caller can add context, as Truncation does with
  // the cut position. Exceptions not derived from std::exception pass through to GoogleTest.
  try {
    const Image image = DecodeImage(bytes, limits);
    return ::testing::AssertionFailure() << "decoded a " << image.width << "x" << image.height << " image";
  } catch (const ImageError& error) {
    if (error.Kind() == kind) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "wrong kind " << static_cast<int>(error.Kind()) << ": " << error.what();
  } catch (const std::exception& error) {
    return ::testing::AssertionFailure() << "not an ImageError: " << error.what();
  }
}

// ---- unsupported types

struct TypeCase {
  const char* name;
  std::string bytes;
};
// GoogleTest finds this by argument-dependent lookup when it prints a parameter. Without it, a
// failure would show a raw dump of the struct's bytes.
void PrintTo(const TypeCase& c, std::ostream* os) { *os << c.name; }

class UnsupportedTypes : public ::testing::TestWithParam<TypeCase> {};

TEST_P(UnsupportedTypes, AreRejectedByName) {
  try {
    DecodeImage(GetParam().bytes, DecodeLimits());
    // FAIL returns from the test without throwing, so the handler below sees only what DecodeImage
    // threw.
    FAIL() << "decoded";
  } catch (const ImageError& error) {
    EXPECT_EQ(error.Kind(), ImageErrorKind::UnsupportedType);
    EXPECT_NE(std::string(error.what()).find("unsupported image type"), std::string::npos) << error.what();
  }
}

// ShortPngSignature holds four of the eight signature bytes, so a matching prefix is not enough to
// count as PNG. The name generator must yield letters and digits only, since the names become part
// of the test names.
INSTANTIATE_TEST_SUITE_P(
    Signatures, UnsupportedTypes,
    ::testing::Values(TypeCase{"Gif", "GIF89a\x01\0\x01\0"},
                      TypeCase{"Bmp", "BM\x3a\0\0\0\0\0"},
                      TypeCase{"Empty", ""},
                      TypeCase{"ShortPngSignature", std::string("\x89PNG", 4)}),
    [](const ::testing::TestParamInfo<TypeCase>& info) { return std::string(info.param.name); });

TEST(DetectImageType, RecognisesSignatures) {
  EXPECT_EQ(DetectImageType(SmallPng(2)), ImageType::Png);
  EXPECT_EQ(DetectImageType(SmallJpeg(2)), ImageType::Jpeg);
  EXPECT_EQ(DetectImageType(SmallTiff(2)), ImageType::Tiff);
  // Both byte orders count as TIFF, and so does the BigTIFF form with `+` in place of `*`. The
  // lengths are given because the literals contain NULs.
  EXPECT_EQ(DetectImageType(std::string("MM\0*\0\0\0\x08", 8)), ImageType::Tiff);
  EXPECT_EQ(DetectImageType(std::string("II+\0\x08\0\0\0", 8)), ImageType::Tiff);
  EXPECT_EQ(DetectImageType(std::string("II\xbc\x01", 4)), ImageType::JpegXr);
  // Detection reports an unknown type as a value; the exception for it comes from DecodeImage, as
  // UnsupportedTypes checks.
  EXPECT_EQ(DetectImageType("GIF89a"), ImageType::Unknown);
}

// ---- limits

// Patches the first SOF marker's height and width.
std::string JpegClaiming(uint16_t width, uint16_t height) {
  std::string jpeg = SmallJpeg(8);
  // Starts after the two-byte SOI marker. The bound keeps i + 8, the last byte patched, inside the
  // string.
  for (size_t i = 2; i + 9 < jpeg.size(); ++i) {
    // SOF markers lie in the range 0xC0 to 0xCF, but 0xC4 in the same range introduces Huffman
    // tables, and patching that would damage the wrong segment.
    if (static_cast<uint8_t>(jpeg[i]) == 0xFF && (static_cast<uint8_t>(jpeg[i + 1]) & 0xF0) == 0xC0 &&
        static_cast<uint8_t>(jpeg[i + 1]) != 0xC4) {
      // Marker, segment length and sample precision take five bytes, then come height and width,
      // high byte first. A height of 60000 is stored as EA 60.
      jpeg[i + 5] = static_cast<char>(height >> 8), jpeg[i + 6] = static_cast<char>(height);
      jpeg[i + 7] = static_cast<char>(width >> 8), jpeg[i + 8] = static_cast<char>(width);
      return jpeg;
    }
  }
  // ADD_FAILURE lets the function go on to its return; FAIL would not compile in a function that
  // returns a value.
  ADD_FAILURE() << "no SOF marker";
  return jpeg;
}

TEST(DeclaredSize, HugePngHeaderFailsBeforeReadingData) {
  // 10^10 pixels: allocating first would exhaust memory; reading on would
  // fail as corrupt (there is no IDAT).
  EXPECT_TRUE(FailsWith(PngHeaderOnly(100000, 100000), DecodeLimits(), ImageErrorKind::TooLarge));
  // Under the dimension bound but over the pixel count.
  EXPECT_TRUE(FailsWith(PngHeaderOnly(30000, 30000), DecodeLimits(), ImageErrorKind::TooLarge));
  // Only 40000 pixels, so the rejection has to come from the bound on a single side.
  EXPECT_TRUE(FailsWith(PngHeaderOnly(40000, 1), DecodeLimits(), ImageErrorKind::TooLarge));
  // Within the limits the same header is merely missing its data.
  EXPECT_TRUE(FailsWith(PngHeaderOnly(100, 100), DecodeLimits(), ImageErrorKind::Corrupt));
}

TEST(DeclaredSize, HugeJpegAndTiffHeadersFailBeforeReadingData) {
  // 60000 x 60000 is 3.6 x 10^9, beyond a signed 32-bit integer, and the 10^10 of the next case is
  // beyond an unsigned one. A pixel count computed in 32 bits could wrap and slip under the limit.
  EXPECT_TRUE(FailsWith(JpegClaiming(60000, 60000), DecodeLimits(), ImageErrorKind::TooLarge));
  EXPECT_TRUE(FailsWith(TiffHeaderOnly(100000, 100000), DecodeLimits(), ImageErrorKind::TooLarge));
  // Each side is shorter than the 30000 used in the PNG test for a size within the dimension
  // bound, so it is the 4 x 10^8 pixels that must be refused.
  EXPECT_TRUE(FailsWith(TiffHeaderOnly(20000, 20000), DecodeLimits(), ImageErrorKind::TooLarge));
}

// Holds a function and not the bytes, so the encoder runs when the test calls it and not while the
// cases are registered.
struct LimitCase {
  const char* name;
  std::function<std::string()> file;  // a 64x64 image
};
void PrintTo(const LimitCase& c, std::ostream* os) { *os << c.name; }

class ConfiguredLimits : public ::testing::TestWithParam<LimitCase> {};

TEST_P(ConfiguredLimits, AreInclusiveBounds) {
  const std::string file = GetParam().file();
  DecodeLimits limits;
  // Both limits equal the image exactly, 4096 pixels and 64 a side, and the decode must succeed.
  // Each later step lowers one limit by one and leaves the other at its exact value, so only the
  // lowered one can cause the failure.
  limits.maxPixels = 64 * 64;
  limits.maxDimension = 64;
  EXPECT_EQ(DecodeImage(file, limits).width, 64);
  limits.maxPixels = 64 * 64 - 1;
  EXPECT_TRUE(FailsWith(file, limits, ImageErrorKind::TooLarge));
  limits.maxPixels = 64 * 64;
  limits.maxDimension = 63;
  EXPECT_TRUE(FailsWith(file, limits, ImageErrorKind::TooLarge));
}

INSTANTIATE_TEST_SUITE_P(Formats, ConfiguredLimits,
                         ::testing::Values(LimitCase{"Png", [] { return SmallPng(); }},
                                           LimitCase{"Jpeg", [] { return SmallJpeg(); }},
                                           LimitCase{"Tiff", [] { return SmallTiff(); }}),
                         [](const ::testing::TestParamInfo<LimitCase>& info) { return std::string(info.param.name); });

// ---- truncation

// Where the PNG's last IDAT chunk ends; cutting after it loses nothing
// the decoder needs.
size_t EndOfImageData(const std::string& png) {
  // Stays 0 when there is no IDAT, which the size assertion in the Truncation test then catches.
  size_t end = 0;
  // Skips the 8-byte signature. Each turn needs eight readable bytes, for the chunk's length and
  // type.
  for (size_t at = 8; at + 8 <= png.size();) {
    const uint32_t length = (static_cast<uint8_t>(png[at]) << 24) | (static_cast<uint8_t>(png[at + 1]) << 16) |
                            (static_cast<uint8_t>(png[at + 2]) << 8) | static_cast<uint8_t>(png[at + 3]);
    // Length, type and CRC add 12 bytes to the data: an IHDR at 8 with 13 data bytes puts the next
    // chunk at 33.
    const size_t next = at + 12 + length;
    // Overwritten at each IDAT, so the last one wins when the data is split over several chunks.
    if (png.compare(at + 4, 4, "IDAT") == 0) end = next;
    at = next;
  }
  return end;
}

struct TruncationCase {
  const char* name;
  std::function<std::string()> file;
  // Given the finished file, returns the length below which a cut must be reported as corrupt. It
  // is a function because the compressed size is known only after encoding.
  std::function<size_t(const std::string&)> usefulLength;
};
void PrintTo(const TruncationCase& c, std::ostream* os) { *os << c.name; }

class Truncation : public ::testing::TestWithParam<TruncationCase> {};

TEST_P(Truncation, EveryCutFailsAsCorrupt) {
  const std::string file = GetParam().file();
  const size_t useful = GetParam().usefulLength(file);
  // The loop below starts at 8, so a tiny or zero length would let the test pass without trying a
  // cut.
  ASSERT_GT(useful, 16u);
  // The whole file has to decode first; otherwise the failures below would prove nothing about the
  // cuts.
  ASSERT_NO_THROW(DecodeImage(file, DecodeLimits()));
  // Past the signature, each format must notice missing data.
  const size_t step = std::max<size_t>(1, useful / 150);
  ::testing::internal::CaptureStderr();
  // Tries about 150 evenly spaced cuts, not each length: 12288 useful bytes give a step of 81 and
  // 152 cuts. Files under 300 bytes are cut at each length from 8 on.
  for (size_t length = 8; length < useful; length += step) {
    const ::testing::AssertionResult failed =
        FailsWith(std::string_view(file).substr(0, length), DecodeLimits(), ImageErrorKind::Corrupt);
    if (!failed) {
      // Records the failure and breaks, where FAIL would return and leave the stderr capture open.
      // One bad cut is enough to report.
      ADD_FAILURE() << "cut at " << length << " of " << file.size() << ": " << failed.message();
      break;
    }
  }
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
}

// The PNG cases stop at the end of the image data and the JPEG cases leave out the two EOI bytes.
// The TIFF cases count the whole file, so no part of its tail is treated as spare.
INSTANTIATE_TEST_SUITE_P(
    Formats, Truncation,
    ::testing::Values(TruncationCase{"Png", [] { return SmallPng(); }, EndOfImageData},
                      TruncationCase{"InterlacedPng",
                                     [] {
                                       fixtures::PngRecipe recipe = GreyPngRecipe(64);
                                       // Interlacing stores the pixels in several passes, so a cut
                                       // can leave gaps across the whole image and not just
                                       // missing rows at the bottom.
                                       recipe.interlaced = true;
                                       return fixtures::WritePng(recipe);
                                     },
                                     EndOfImageData},
                      // The final EOI marker may be missing: viewers accept that.
                      TruncationCase{"Jpeg", [] { return SmallJpeg(); }, [](const std::string& f) { return f.size() - 2; }},
                      TruncationCase{"ProgressiveJpeg", [] { return SmallJpeg(64, true); },
                                     [](const std::string& f) { return f.size() - 2; }},
                      TruncationCase{"Tiff", [] { return SmallTiff(); }, [](const std::string& f) { return f.size(); }},
                      TruncationCase{"UncompressedTiff", [] { return SmallTiff(64, COMPRESSION_NONE); },
                                     [](const std::string& f) { return f.size(); }}),
    [](const ::testing::TestParamInfo<TruncationCase>& info) { return std::string(info.param.name); });

// ---- specific damage

std::string WithByte(std::string bytes, size_t at, char value) {
  // `at` throws for an offset past the end, so a wrong offset shows up as an error and not as a
  // stray write. The string is a by-value copy and the caller's file stays as it was.
  bytes.at(at) = value;
  return bytes;
}

// Replaces the first IDAT's zlib header and fixes the chunk's CRC, so the
// damage reaches the inflater rather than the CRC check.
std::string PngWithBadZlibHeader() {
  std::string png = SmallPng();
  // Points at the chunk type; the length is in the four bytes before it and the data starts four
  // bytes after.
  const size_t at = png.find("IDAT");
  const uint32_t length = (static_cast<uint8_t>(png[at - 4]) << 24) | (static_cast<uint8_t>(png[at - 3]) << 16) |
                          (static_cast<uint8_t>(png[at - 2]) << 8) | static_cast<uint8_t>(png[at - 1]);
  const std::string data = png.substr(at + 4, length);
  std::string broken = data;
  // The low four bits of the first zlib byte name the compression method, which must be 8 for
  // deflate; here they are 15.
  broken[0] = 0x7F;
  // Cuts out the old chunk whole, from its length field at `at - 4` through its 4-byte CRC, and
  // puts a new one with a matching CRC in its place.
  return png.substr(0, at - 4) + PngChunk("IDAT", broken) + png.substr(at + 4 + length + 4);
}

std::string JpegWithoutQuantTables() {
  std::string jpeg = SmallJpeg(16);
  // Rename every DQT marker to an unused APP marker, so the tables vanish.
  for (size_t i = 0; i + 1 < jpeg.size(); ++i) {
    // An APP segment has the same length field as a DQT segment, so a reader can skip it and the
    // rest of the file stays in step. In entropy-coded data 0xFF is followed by zero or a restart
    // marker, so the scan doesn't alter image data there.
    if (static_cast<uint8_t>(jpeg[i]) == 0xFF && static_cast<uint8_t>(jpeg[i + 1]) == 0xDB) jpeg[i + 1] = '\xEF';
  }
  return jpeg;
}

std::string TiffWithCompression(uint16_t compression) {
  fixtures::TiffRecipe recipe;
  recipe.width = recipe.height = 4;
  recipe.samples.assign(4 * 4 * 3, 9);
  std::string tiff = fixtures::WriteTiff(recipe);
  // Find the Compression entry (tag 259, type SHORT) in the little-endian IFD.
  const std::string entry("\x03\x01\x03\x00\x01\x00\x00\x00", 8);
  // The pattern covers tag, type and count and stops before the value, so it matches whatever
  // compression the writer chose.
  const size_t at = tiff.find(entry);
  // Damage asserts that the file is not empty, so a failed search is reported there and not taken
  // for a decoder error.
  if (at == std::string::npos) return "";
  // The value follows the eight matched bytes, low byte first: 54321 is 0xD431 and is stored as 31
  // D4.
  tiff[at + 8] = static_cast<char>(compression & 0xFF);
  tiff[at + 9] = static_cast<char>(compression >> 8);
  return tiff;
}

struct DamageCase {
  const char* name;
  std::function<std::string()> file;
};
void PrintTo(const DamageCase& c, std::ostream* os) { *os << c.name; }

class Damage : public ::testing::TestWithParam<DamageCase> {};

TEST_P(Damage, FailsAsCorrupt) {
  const std::string file = GetParam().file();
  ASSERT_FALSE(file.empty());
  EXPECT_TRUE(FailsWith(file, DecodeLimits(), ImageErrorKind::Corrupt));
}

// In a PNG, IHDR data starts at offset 16, after the signature, length and type. The bit depth is
// therefore byte 24 and the CRC begins at byte 29. PngZeroWidth carries a correct CRC, so there
// the width itself must be refused.
INSTANTIATE_TEST_SUITE_P(
    Formats, Damage,
    ::testing::Values(
        DamageCase{"PngIhdrCrc", [] { return WithByte(SmallPng(), 29, '\x55'); }},
        DamageCase{"PngBadBitDepth", [] { return WithByte(SmallPng(), 24, '\x03'); }},
        DamageCase{"PngZlibHeader", PngWithBadZlibHeader},
        DamageCase{"PngZeroWidth", [] { return PngHeaderOnly(0, 10); }},
        // JPEG XR signatures with no container behind them.
        DamageCase{"JpegXrHeaderOnly",
                   [] { return std::string("II\xbc\x01\x20\0\0\0\x24\xc3\xdd\x6f\x03\x4e\xfe\x4b", 16); }},
        DamageCase{"HdPhotoVersion0HeaderOnly", [] { return std::string("II\xbc\x00\x08\0\0\0", 8); }},
        DamageCase{"JpegZeroHeight", [] { return JpegClaiming(8, 0); }},
        DamageCase{"JpegNoQuantTables", JpegWithoutQuantTables},
        DamageCase{"JpegOnlySoi", [] { return std::string("\xff\xd8\xff\xd9", 4); }},
        DamageCase{"TiffIfdBeyondEnd", [] { return std::string("II*\0\xff\xff\0\0", 8) + std::string(32, '\0'); }},
        DamageCase{"TiffUnknownCompression", [] { return TiffWithCompression(54321); }},
        DamageCase{"TiffStripBeyondEnd",
                   [] {
                     // The file is 138 bytes with its strip at 122. Dropping eight bytes leaves
                     // half of the 16 the strip declares, so the strip runs past the end.
                     std::string tiff = TiffHeaderOnly(64, 64);  // claims 16 bytes for 4096
                     return tiff.substr(0, tiff.size() - 8);
                   }}),
    [](const ::testing::TestParamInfo<DamageCase>& info) { return std::string(info.param.name); });

TEST(ScanCount, IsBounded) {
  // 1 + 3 x 63 x 10 = 1891 scans, each a pass over the whole image.
  fixtures::JpegRecipe recipe;
  recipe.width = recipe.height = 8;
  recipe.components = 3;
  recipe.samples.assign(8 * 8 * 3, 77);
  // Nine refinements after the first pass make the ten scans for each of the 63 AC coefficients in
  // the count above.
  recipe.refinementScans = 9;
  try {
    DecodeImage(fixtures::WriteJpeg(recipe), DecodeLimits());
    // Does not return, so the single-component half below still runs after a failure here.
    ADD_FAILURE() << "decoded";
  } catch (const ImageError& error) {
    EXPECT_EQ(error.Kind(), ImageErrorKind::Corrupt);
    // Many faults count as Corrupt; the word in the message shows that the scan count was the
    // cause.
    EXPECT_NE(std::string(error.what()).find("scans"), std::string::npos) << error.what();
  }
  // The same scheme on one component stays within the bound and decodes.
  recipe.components = 1;
  // One component needs one sample per pixel, 64 instead of 192. The scan count falls to 1 + 63 x
  // 10 = 631, so the decoder's bound must lie between that and 1891.
  recipe.samples.assign(8 * 8, 77);
  const Image image = DecodeImage(fixtures::WriteJpeg(recipe), DecodeLimits());
  // JPEG is lossy, so the flat value may come back slightly off.
  EXPECT_NEAR(fixtures::PixelAt(image, 4, 4).g, 77, 2);
}

// Deterministic byte scrambles of valid files: whatever the damage, the
// decoder either succeeds or throws ImageError; no other outcome (the
// sanitizer build turns memory errors into failures here).
class Scrambled : public ::testing::TestWithParam<LimitCase> {};

TEST_P(Scrambled, OnlyEverThrowsImageError) {
  const std::string original = GetParam().file();
  // The fixed local seed gives each format the same sequence on each run, so a reported round
  // number can be reproduced.
  uint32_t state = 12345;
  // Unsigned arithmetic wraps modulo 2^32, which this kind of generator relies on. Adding or
  // moving a call to next() changes all the damage that follows.
  auto next = [&state]() { return state = state * 1664525u + 1013904223u; };
  int decoded = 0, rejected = 0;
  for (int round = 0; round < 300; ++round) {
    std::string file = original;
    const int flips = 1 + static_cast<int>(next() % 4);
    for (int i = 0; i < flips; ++i) {
      // Keep the signature so the intended decoder runs.
      const size_t at = 4 + next() % (file.size() - 4);
      // Takes the top byte because the low bits of such a generator repeat after short periods.
      // The new byte can equal the old one, so a round may leave the file intact, and a successful
      // decode is a valid outcome.
      file[at] = static_cast<char>(next() >> 24);
    }
    try {
      const Image image = DecodeImage(file, DecodeLimits());
      // A file that still decodes must give a buffer that agrees with its own stride and height.
      // The cast makes the product a size_t, so it isn't computed in a narrower type.
      ASSERT_EQ(image.pixels.size(), static_cast<size_t>(image.stride) * image.height);
      ++decoded;
    } catch (const ImageError&) {
      ++rejected;
    } catch (const std::exception& error) {
      FAIL() << "round " << round << ": " << error.what();
    }
  }
  EXPECT_EQ(decoded + rejected, 300);
  // If nothing were rejected, the damage would not be reaching the decoder's checks at all. No
  // matching demand is made for successes.
  EXPECT_GT(rejected, 0);
}

// JpegTiff puts JPEG-coded data inside a TIFF, so damage there can hit the container or the
// compressed stream within it.
INSTANTIATE_TEST_SUITE_P(Formats, Scrambled,
                         ::testing::Values(LimitCase{"Png", [] { return SmallPng(24); }},
                                           LimitCase{"Jpeg", [] { return SmallJpeg(24); }},
                                           LimitCase{"ProgressiveJpeg", [] { return SmallJpeg(24, true); }},
                                           LimitCase{"Tiff", [] { return SmallTiff(24); }},
                                           LimitCase{"JpegTiff", [] { return SmallTiff(24, COMPRESSION_JPEG); }}),
                         [](const ::testing::TestParamInfo<LimitCase>& info) { return std::string(info.param.name); });

// The codecs' default handlers print to stderr; ours must keep them quiet.
TEST(Diagnostics, DamagedFilesPrintNothing) {
  // All six files are built before the capture starts, so output from the encoders can't be
  // mistaken for output from the decoder.
  const std::string png = PngWithBadZlibHeader();
  const std::string pngBadCrc = WithByte(SmallPng(), 29, '\x55');
  const std::string jpeg = JpegWithoutQuantTables();
  const std::string jpegTruncated = SmallJpeg().substr(0, 400);
  const std::string tiff = TiffWithCompression(54321);
  const std::string tiffTruncated = SmallTiff().substr(0, 300);
  ::testing::internal::CaptureStderr();
  for (const std::string* file : {&png, &pngBadCrc, &jpeg, &jpegTruncated, &tiff, &tiffTruncated}) {
    // Only the exception type matters here; the error kinds are checked by the Truncation and
    // Damage suites.
    EXPECT_THROW(DecodeImage(*file, DecodeLimits()), ImageError);
  }
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
}

TEST(Diagnostics, ErrorNamesTheFormatAndCause) {
  try {
    DecodeImage(TiffWithCompression(54321), DecodeLimits());
    FAIL() << "decoded";
  } catch (const ImageError& error) {
    // The find looks for the format's name alone and leaves the wording of the cause free; the
    // full message is printed if the name is absent.
    EXPECT_NE(std::string(error.what()).find("TIFF"), std::string::npos) << error.what();
  }
  try {
    DecodeImage(SmallJpeg().substr(0, 400), DecodeLimits());
    FAIL() << "decoded";
  } catch (const ImageError& error) {
    EXPECT_NE(std::string(error.what()).find("JPEG"), std::string::npos) << error.what();
  }
}

}  // namespace
}  // namespace pexolt::imaging
