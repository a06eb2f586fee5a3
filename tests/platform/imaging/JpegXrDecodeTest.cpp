// SPDX-License-Identifier: Apache-2.0
// JPEG XR decoding: the pixel formats XPS producers write, made here by
// libjxr's own encoder (JxrEncApp, from libjxr-tools) out of TIFF files that
// this test writes itself, and every decoded pixel checked against the
// source's values: 8-bit values as they are, 16-bit ones scaled, fixed-point
// and floating-point (linear light) encoded to sRGB.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <functional>

#include "engine/platform/imaging/ImageDecoder.h"
#include "engine/platform/imaging/ImageError.h"
#include "tests/platform/imaging/ImageFixtures.h"
#include "tests/platform/imaging/JxrFixtures.h"

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

namespace pexolt::imaging {
namespace {

// libjxr's decoder does not free the second codec it starts for an
// interleaved alpha channel (about 40 KB an image, inside libjpegxr); the
// leak checker is told to overlook what is allocated meanwhile, for those
// cases only.
class OverlookingLibjxrLeaks {
 public:
  explicit OverlookingLibjxrLeaks(bool on) : on_(on) {
#if defined(__SANITIZE_ADDRESS__)
    if (on_) __lsan_disable();
#endif
  }
  ~OverlookingLibjxrLeaks() {
#if defined(__SANITIZE_ADDRESS__)
    if (on_) __lsan_enable();
#endif
  }
  OverlookingLibjxrLeaks(const OverlookingLibjxrLeaks&) = delete;
  OverlookingLibjxrLeaks& operator=(const OverlookingLibjxrLeaks&) = delete;

 private:
  bool on_;
};

using fixtures::Argb;
using fixtures::Premultiplied;

// Not a multiple of the 16-pixel macroblock either way.
constexpr int kWidth = 21;
constexpr int kHeight = 18;

// --- Source images ------------------------------------------------------------

using fixtures::RawTiff;
using Kind = fixtures::SampleKind;

// What a test source pixel holds, each channel a fraction of full scale.
struct Fractions {
  double c[5];
};

// Values spread over the range, each channel differently, alpha never 0 so
// that colour survives (a premultiplied pixel at alpha 0 has none).
Fractions SourceValue(int x, int y, int channels) {
  Fractions f{};
  for (int i = 0; i < channels; ++i) f.c[i] = ((x * 37 + y * 23 + i * 71) % 101) / 100.0;
  return f;
}

template <typename T>
void Append(std::string& out, T value) {
  out.append(reinterpret_cast<const char*>(&value), sizeof value);
}

uint16_t FloatToHalf(float value) {
  // Exact for the values used here (multiples of 1/100 rounded to half precision).
  uint32_t bits;
  std::memcpy(&bits, &value, 4);
  const uint32_t sign = bits >> 16 & 0x8000;
  const int exponent = static_cast<int>(bits >> 23 & 0xFF) - 127 + 15;
  uint32_t mantissa = bits & 0x7FFFFF;
  if (value == 0) return static_cast<uint16_t>(sign);
  if (exponent <= 0) {  // subnormal
    mantissa |= 0x800000;
    return static_cast<uint16_t>(sign | (mantissa >> (14 - exponent)));
  }
  return static_cast<uint16_t>(sign | exponent << 10 | (mantissa + 0x1000) >> 13);
}

float HalfToFloat(uint16_t half) {
  const int exponent = half >> 10 & 0x1F;
  const int mantissa = half & 0x3FF;
  const float magnitude =
      exponent == 0 ? std::ldexp(static_cast<float>(mantissa), -24) : std::ldexp(static_cast<float>(mantissa | 0x400), exponent - 25);
  return half & 0x8000 ? -magnitude : magnitude;
}

// The samples the TIFF stores for a value, and the fraction they stand for
// after that storage's rounding.
double StoreSample(std::string& out, const RawTiff& t, double value) {
  if (t.kind == Kind::Uint && t.bitsPerSample == 8) {
    const auto v = static_cast<uint8_t>(std::lround(value * 255));
    Append(out, v);
    return v / 255.0;
  }
  if (t.kind == Kind::Uint && t.bitsPerSample == 16) {
    const auto v = static_cast<uint16_t>(std::lround(value * 65535));
    Append(out, v);
    return v / 65535.0;
  }
  if (t.kind == Kind::Int && t.bitsPerSample == 16) {  // fixed point, 13 fraction bits
    const auto v = static_cast<int16_t>(std::lround(value * 8192));
    Append(out, v);
    return v / 8192.0;
  }
  if (t.kind == Kind::Int && t.bitsPerSample == 32) {  // fixed point, 24 fraction bits
    const auto v = static_cast<int32_t>(std::lround(value * 16777216));
    Append(out, v);
    return v / 16777216.0;
  }
  if (t.kind == Kind::Float && t.bitsPerSample == 16) {
    const uint16_t v = FloatToHalf(static_cast<float>(value));
    Append(out, v);
    return HalfToFloat(v);
  }
  const auto v = static_cast<float>(value);
  Append(out, v);
  return v;
}

int EncodeSrgb(double linear) {
  linear = std::clamp(linear, 0.0, 1.0);
  const double s = linear <= 0.0031308 ? 12.92 * linear : 1.055 * std::pow(linear, 1 / 2.4) - 0.055;
  return static_cast<int>(std::lround(s * 255));
}

int Byte(double fraction) { return static_cast<int>(std::lround(std::clamp(fraction, 0.0, 1.0) * 255)); }

// --- The table ------------------------------------------------------------------

enum class Expect { Straight, Premultiplied, Linear, LinearPremultiplied, Cmyk };

struct JxrCase {
  const char* name;
  const char* arguments;  // JxrEncApp's -c (and -a) for the format
  RawTiff tiff;           // samples filled in by Build
  int colours;            // 1 grey, 3 RGB, 4 CMYK
  Expect expect;
  int tolerance;
  // The pixel format id to declare instead, 0: as encoded. A format with
  // planar alpha declared as its format without alpha is read without its
  // alpha plane: how the formats JxrEncApp cannot make (32bppBGR, 32bppCMYK,
  // 128bppRGBFloat, 64bppRGBFixedPoint ...) are had.
  uint8_t declareAs = 0;
  bool alphaDeclared = true;  // false: declareAs has no alpha
  // Bits of red, green and blue packed into one little-endian word, blue
  // lowest (16bppRGB555, 16bppRGB565, 32bppRGB101010); 0: separate samples.
  int packedBits[3] = {0, 0, 0};
  const uint8_t* declareGuid = nullptr;  // a whole GUID to declare instead
};
void PrintTo(const JxrCase& c, std::ostream* os) { *os << c.name; }

RawTiff Tiff(int samples, int bits, Kind kind, int photometric = 2, bool alpha = false) {
  RawTiff t;
  t.width = kWidth;
  t.height = kHeight;
  t.samplesPerPixel = samples;
  t.bitsPerSample = bits;
  t.kind = kind;
  t.photometric = photometric;
  t.alpha = alpha;
  return t;
}

struct Built {
  std::string jxr;
  std::vector<Fractions> stored;  // per pixel, the values the source holds
};

Built Build(const JxrCase& c) {
  RawTiff tiff = c.tiff;
  Built built;
  const int channels = c.colours + (tiff.alpha ? 1 : 0);
  for (int y = 0; y < kHeight; ++y) {
    for (int x = 0; x < kWidth; ++x) {
      Fractions value = SourceValue(x, y, channels);
      if (tiff.alpha) value.c[channels - 1] = 0.2 + 0.8 * value.c[channels - 1];
      if (c.expect == Expect::Premultiplied) {
        // A premultiplied source: colour at most alpha, stored as 8-bit already.
        const double a = std::round(value.c[channels - 1] * 255) / 255;
        for (int i = 0; i < c.colours; ++i) value.c[i] = std::round(value.c[i] * a * 255) / 255;
      }
      Fractions stored{};
      if (c.packedBits[0] != 0) {
        uint32_t word = 0;
        for (int i = 0; i < 3; ++i) {
          const uint32_t max = (1u << c.packedBits[i]) - 1;
          const auto level = static_cast<uint32_t>(std::lround(value.c[i] * max));
          word = word << c.packedBits[i] | level;
          stored.c[i] = static_cast<double>(level) / max;
        }
        if (c.packedBits[0] + c.packedBits[1] + c.packedBits[2] <= 16) {
          Append(tiff.samples, static_cast<uint16_t>(word));
        } else {
          Append(tiff.samples, word);
        }
      } else {
        for (int i = 0; i < channels; ++i) stored.c[i] = StoreSample(tiff.samples, tiff, value.c[i]);
      }
      built.stored.push_back(stored);
    }
  }
  built.jxr = fixtures::EncodeJxr(fixtures::WriteRawTiff(tiff), c.arguments);
  if (c.declareAs != 0 && !built.jxr.empty()) built.jxr = fixtures::WithPixelFormat(built.jxr, c.declareAs);
  if (c.declareGuid != nullptr && !built.jxr.empty()) built.jxr = fixtures::WithPixelFormatGuid(built.jxr, c.declareGuid);
  return built;
}

bool DecodedAlpha(const JxrCase& c) { return c.tiff.alpha && c.alphaDeclared; }

// Naive CMYK, as the decoder has it without a profile: light = (1 - ink)(1 - K).
int InkToLight(double ink, double black) { return Byte((1 - std::round(ink * 255) / 255) * (1 - std::round(black * 255) / 255)); }

Argb Expected(const JxrCase& c, const Fractions& s) {
  const double a = DecodedAlpha(c) ? s.c[c.colours] : 1.0;
  const int a8 = Byte(a);
  const auto rgb = [&](int i) { return c.colours == 1 ? s.c[0] : s.c[i]; };
  switch (c.expect) {
    case Expect::Straight:
      return Argb{a8, Premultiplied(Byte(rgb(0)), a8), Premultiplied(Byte(rgb(1)), a8), Premultiplied(Byte(rgb(2)), a8)};
    case Expect::Premultiplied:
      return Argb{a8, Byte(rgb(0)), Byte(rgb(1)), Byte(rgb(2))};
    case Expect::Linear:
      return Argb{a8, Premultiplied(EncodeSrgb(rgb(0)), a8), Premultiplied(EncodeSrgb(rgb(1)), a8),
                  Premultiplied(EncodeSrgb(rgb(2)), a8)};
    case Expect::LinearPremultiplied:
      return Argb{a8, Premultiplied(EncodeSrgb(rgb(0) / a), a8), Premultiplied(EncodeSrgb(rgb(1) / a), a8),
                  Premultiplied(EncodeSrgb(rgb(2) / a), a8)};
    case Expect::Cmyk:
      return Argb{a8, Premultiplied(InkToLight(s.c[0], s.c[3]), a8), Premultiplied(InkToLight(s.c[1], s.c[3]), a8),
                  Premultiplied(InkToLight(s.c[2], s.c[3]), a8)};
  }
  return Argb{};
}

// The R,G,B-ordered 32-bit formats, whose GUIDs are not of the common stem.
constexpr uint8_t k32bppRgb[16] = {0x95, 0x6B, 0x8C, 0xD9, 0xFE, 0x3E, 0xD6, 0x47,
                                   0xBB, 0x25, 0xEB, 0x17, 0x48, 0xAB, 0x0C, 0xF1};
constexpr uint8_t k32bppRgba[16] = {0x2D, 0xAD, 0xC7, 0xF5, 0x8D, 0x6A, 0xDD, 0x43,
                                    0xA7, 0xA8, 0xA2, 0x99, 0x35, 0x26, 0x1A, 0xE9};
constexpr uint8_t k32bppPrgba[16] = {0x50, 0xA6, 0xC4, 0x3C, 0x27, 0xA5, 0x37, 0x4D,
                                     0xA9, 0x16, 0x31, 0x42, 0xC7, 0xEB, 0xED, 0xBA};

class JpegXrFormats : public ::testing::TestWithParam<JxrCase> {};

TEST_P(JpegXrFormats, EveryPixelMatchesTheSource) {
  const JxrCase& c = GetParam();
  const Built built = Build(c);
  ASSERT_FALSE(built.jxr.empty());
  ASSERT_EQ(DetectImageType(built.jxr), ImageType::JpegXr);
  const bool interleavedAlpha = std::string(c.arguments).find("-a 3") != std::string::npos;
  const Image image = [&] {
    const OverlookingLibjxrLeaks overlook(interleavedAlpha);
    return DecodeImage(built.jxr, DecodeLimits());
  }();
  ASSERT_EQ(image.width, kWidth);
  ASSERT_EQ(image.height, kHeight);
  EXPECT_EQ(image.hasAlpha, DecodedAlpha(c));
  EXPECT_TRUE(fixtures::PixelsMatch(
      image, [&](int x, int y) { return Expected(c, built.stored[static_cast<size_t>(y) * kWidth + x]); },
      c.tolerance));
}

INSTANTIATE_TEST_SUITE_P(
    WhatProducersWrite, JpegXrFormats,
    ::testing::Values(
        JxrCase{"Gray8", "-c 2", Tiff(1, 8, Kind::Uint, 1), 1, Expect::Straight, 0},
        JxrCase{"Bgr24", "-c 0", Tiff(3, 8, Kind::Uint), 3, Expect::Straight, 0},
        JxrCase{"Rgb24", "-c 9", Tiff(3, 8, Kind::Uint), 3, Expect::Straight, 0},
        JxrCase{"Bgr32", "-c 22 -a 2", Tiff(4, 8, Kind::Uint, 2, true), 3, Expect::Straight, 0, 0x0E, false},
        JxrCase{"Bgra32PlanarAlpha", "-c 22 -a 2", Tiff(4, 8, Kind::Uint, 2, true), 3, Expect::Straight, 0},
        JxrCase{"Bgra32InterleavedAlpha", "-c 22 -a 3", Tiff(4, 8, Kind::Uint, 2, true), 3, Expect::Straight, 0},
        JxrCase{"Rgb32", "-c 22 -a 2", Tiff(4, 8, Kind::Uint, 2, true), 3, Expect::Straight, 0, 0, false, {0, 0, 0}, k32bppRgb},
        JxrCase{"Rgba32", "-c 22 -a 2", Tiff(4, 8, Kind::Uint, 2, true), 3, Expect::Straight, 0, 0, true, {0, 0, 0}, k32bppRgba},
        JxrCase{"Prgba32", "-c 22 -a 2", Tiff(4, 8, Kind::Uint, 2, true), 3, Expect::Premultiplied, 0, 0, true, {0, 0, 0}, k32bppPrgba},
        JxrCase{"Pbgra32", "-c 22 -a 2", Tiff(4, 8, Kind::Uint, 2, true), 3, Expect::Premultiplied, 0, 0x10},
        // JxrEncApp reads a TIFF's samples as the words of the format it is told.
        JxrCase{"Rgb555", "-c 29", Tiff(3, 5, Kind::Uint), 3, Expect::Straight, 0, 0, true, {5, 5, 5}},
        JxrCase{"Rgb565", "-c 30", Tiff(3, 6, Kind::Uint), 3, Expect::Straight, 0, 0, true, {5, 6, 5}},
        JxrCase{"Rgb101010", "-c 31", Tiff(3, 10, Kind::Uint), 3, Expect::Straight, 0, 0, true, {10, 10, 10}},
        JxrCase{"Gray16", "-c 3", Tiff(1, 16, Kind::Uint, 1), 1, Expect::Straight, 0},
        JxrCase{"Rgb48", "-c 10", Tiff(3, 16, Kind::Uint), 3, Expect::Straight, 0},
        JxrCase{"Rgba64", "-c 23", Tiff(4, 16, Kind::Uint, 2, true), 3, Expect::Straight, 0},
        JxrCase{"Prgba64", "-c 23 -a 2", Tiff(4, 16, Kind::Uint, 2, true), 3, Expect::Premultiplied, 0, 0x17},
        JxrCase{"Gray16Fixed", "-c 4", Tiff(1, 16, Kind::Int, 1), 1, Expect::Linear, 1},
        JxrCase{"Rgb48Fixed", "-c 11", Tiff(3, 16, Kind::Int), 3, Expect::Linear, 1},
        JxrCase{"Rgba64Fixed", "-c 24", Tiff(4, 16, Kind::Int, 2, true), 3, Expect::Linear, 1},
        JxrCase{"Rgb96Fixed", "-c 14", Tiff(3, 32, Kind::Int), 3, Expect::Linear, 1},
        JxrCase{"Rgb64Fixed", "-c 24 -a 2", Tiff(4, 16, Kind::Int, 2, true), 3, Expect::Linear, 1, 0x40, false},
        JxrCase{"Gray32Fixed", "-c 7", Tiff(1, 32, Kind::Int, 1), 1, Expect::Linear, 1},
        JxrCase{"Rgba128Fixed", "-c 27", Tiff(4, 32, Kind::Int, 2, true), 3, Expect::Linear, 1},
        JxrCase{"Rgb128Fixed", "-c 27 -a 2", Tiff(4, 32, Kind::Int, 2, true), 3, Expect::Linear, 1, 0x41, false},
        JxrCase{"Gray16Half", "-c 5", Tiff(1, 16, Kind::Float, 1), 1, Expect::Linear, 1},
        JxrCase{"Rgb48Half", "-c 12", Tiff(3, 16, Kind::Float), 3, Expect::Linear, 1},
        JxrCase{"Rgb64Half", "-c 25 -a 2", Tiff(4, 16, Kind::Float, 2, true), 3, Expect::Linear, 1, 0x42, false},
        JxrCase{"Rgba64Half", "-c 25", Tiff(4, 16, Kind::Float, 2, true), 3, Expect::Linear, 1},
        JxrCase{"Gray32Float", "-c 8", Tiff(1, 32, Kind::Float, 1), 1, Expect::Linear, 1},
        JxrCase{"Rgb128Float", "-c 28 -a 2", Tiff(4, 32, Kind::Float, 2, true), 3, Expect::Linear, 1, 0x1B, false},
        JxrCase{"Prgba128Float", "-c 28 -a 2", Tiff(4, 32, Kind::Float, 2, true), 3, Expect::LinearPremultiplied, 1, 0x1A},
        JxrCase{"Rgba128Float", "-c 28", Tiff(4, 32, Kind::Float, 2, true), 3, Expect::Linear, 1},
        JxrCase{"Cmyka40", "-c 32", Tiff(5, 8, Kind::Uint, 5, true), 4, Expect::Cmyk, 0},
        JxrCase{"Cmyk32", "-c 32", Tiff(5, 8, Kind::Uint, 5, true), 4, Expect::Cmyk, 0, 0x1C, false}),
    [](const ::testing::TestParamInfo<JxrCase>& info) { return std::string(info.param.name); });

// Radiance RGBE (32bppRGBE): mantissas sharing an exponent, linear light.
TEST(JpegXrRgbe, SharedExponentValuesAreEncodedToSrgb) {
  std::string hdr = "#?RADIANCE\nFORMAT=32-bit_rle_rgbe\n\n-Y " + std::to_string(kHeight) + " +X " +
                    std::to_string(kWidth) + "\n";
  std::vector<std::array<int, 4>> rgbe;
  for (int y = 0; y < kHeight; ++y) {
    for (int x = 0; x < kWidth; ++x) {
      // Exponent 128 or 127: values from 0 to just under 1 and to just under 1/2.
      rgbe.push_back({(x * 11 + 10) % 256, (y * 13 + 20) % 256, ((x + y) * 7 + 30) % 256, (x + y) % 2 != 0 ? 128 : 127});
      for (int v : rgbe.back()) hdr += static_cast<char>(v);
    }
  }
  const std::string jxr = fixtures::EncodeJxr(hdr, "-c 16", ".hdr");
  ASSERT_FALSE(jxr.empty());
  const Image image = DecodeImage(jxr, DecodeLimits());
  ASSERT_EQ(image.width, kWidth);
  EXPECT_TRUE(fixtures::PixelsMatch(image, [&](int x, int y) {
    const std::array<int, 4>& p = rgbe[static_cast<size_t>(y) * kWidth + x];
    const double unit = std::ldexp(1.0, p[3] - 136);
    return Argb{255, EncodeSrgb(p[0] * unit), EncodeSrgb(p[1] * unit), EncodeSrgb(p[2] * unit)};
  }, 1));
}

// --- Resolution, profiles, bounds -----------------------------------------------

std::string FlatRgbJxr(double dpiX, double dpiY, uint8_t level) {
  return fixtures::FlatRgbJxr(kWidth, kHeight, level, dpiX, dpiY);
}

TEST(JpegXrResolution, ComesFromTheContainer) {
  const Image image = DecodeImage(FlatRgbJxr(300, 150, 90), DecodeLimits());
  EXPECT_DOUBLE_EQ(image.dpiX, 300);
  EXPECT_DOUBLE_EQ(image.dpiY, 150);
}

// Level 128 in a linear-light profile is 50% light, which sRGB encodes as 188.
constexpr int kLinearMidInSrgb = 188;

TEST(JpegXrIcc, EmbeddedProfileIsKeptAndApplied) {
  const std::string profile = fixtures::LinearRgbProfile();
  const Image image = DecodeImage(fixtures::WithIccProfile(FlatRgbJxr(96, 96, 128), profile), DecodeLimits());
  EXPECT_EQ(image.iccProfile, profile);
  EXPECT_TRUE(fixtures::PixelsMatch(image, [](int, int) { return Argb{255, kLinearMidInSrgb, kLinearMidInSrgb, kLinearMidInSrgb}; }, 2));
}

TEST(JpegXrIcc, ColorConvertedBitmapProfileReplacesTheEmbeddedOne) {
  const std::string jxr = fixtures::WithIccProfile(FlatRgbJxr(96, 96, 128), fixtures::SrgbProfile());
  const Image plain = DecodeImage(jxr, DecodeLimits());
  EXPECT_TRUE(fixtures::PixelsMatch(plain, [](int, int) { return Argb{255, 128, 128, 128}; }, 1));
  const Image converted = DecodeImage(jxr, DecodeLimits(), fixtures::LinearRgbProfile());
  EXPECT_TRUE(fixtures::PixelsMatch(converted, [](int, int) { return Argb{255, kLinearMidInSrgb, kLinearMidInSrgb, kLinearMidInSrgb}; }, 2));
}

TEST(JpegXrBounds, DeclaredSizeBeyondTheLimitsFailsBeforeDecoding) {
  const std::string jxr = FlatRgbJxr(96, 96, 10);
  DecodeLimits limits;
  limits.maxPixels = kWidth * kHeight - 1;
  try {
    DecodeImage(jxr, limits);
    ADD_FAILURE() << "decoded past the pixel limit";
  } catch (const ImageError& error) {
    EXPECT_EQ(error.Kind(), ImageErrorKind::TooLarge) << error.what();
  }
  limits = DecodeLimits();
  limits.maxDimension = kWidth - 1;
  try {
    DecodeImage(jxr, limits);
    ADD_FAILURE() << "decoded past the dimension limit";
  } catch (const ImageError& error) {
    EXPECT_EQ(error.Kind(), ImageErrorKind::TooLarge) << error.what();
  }
}

TEST(JpegXrFormatsOutside, AreRefusedAsUnsupported) {
  const std::string jxr = FlatRgbJxr(96, 96, 200);
  // 8bppIndexed, and 64bpp4Channels (n-channel, whose id 0x27 is also the last byte of 96bppRGBFloat's GUID).
  for (const uint8_t id : {uint8_t{0x04}, uint8_t{0x27}}) {
    try {
      DecodeImage(fixtures::WithPixelFormat(jxr, id), DecodeLimits());
      ADD_FAILURE() << "decoded pixel format " << int{id};
    } catch (const ImageError& error) {
      EXPECT_EQ(error.Kind(), ImageErrorKind::UnsupportedType) << error.what();
    }
  }
}

TEST(JpegXrDamage, TruncatedOrUnknownFilesFailAsImageErrors) {
  const std::string jxr = FlatRgbJxr(96, 96, 200);
  // Planar alpha: cut in the colour plane, and in the alpha plane.
  const JxrCase alpha{"Bgra32PlanarAlpha", "-c 22 -a 2", Tiff(4, 8, Kind::Uint, 2, true), 3, Expect::Straight, 0};
  const std::string withAlpha = Build(alpha).jxr;
  ASSERT_FALSE(withAlpha.empty());
  const uint32_t alphaAt = fixtures::JxrTagValue(withAlpha, 0xBCC2);
  ASSERT_GT(alphaAt, 0u);
  ASSERT_LT(alphaAt + 40, withAlpha.size());
  for (const std::string& bytes : {jxr.substr(0, 8), jxr.substr(0, jxr.size() / 2), fixtures::WithPixelFormat(jxr, 0x01),
                                   withAlpha.substr(0, alphaAt / 2), withAlpha.substr(0, alphaAt + 40)}) {
    EXPECT_THROW(DecodeImage(bytes, DecodeLimits()), ImageError) << bytes.size() << " bytes";
  }
}

}  // namespace
}  // namespace pexolt::imaging
