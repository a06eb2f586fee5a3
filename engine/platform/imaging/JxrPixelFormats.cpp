// SPDX-License-Identifier: Apache-2.0
#include "engine/platform/imaging/JxrPixelFormats.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <iterator>

#include "engine/platform/imaging/PixelFinishing.h"

namespace pexolt::imaging {
namespace {

// Describes the JPEG XR pixel formats that can be decoded and converts their rows to four bytes a
// pixel. A lookup by GUID yields a table entry, and that entry then drives everything else: the
// native row size, the layout and colour model reported for the raster, and the conversion itself.
// Ordinary samples are read as fractions of full scale and stored as bytes, with linear ones
// passing through the sRGB curve; packed words and RGBE take a separate path. The reported layout
// has to agree with what the row conversion writes, so the two must change together.
constexpr uint8_t kGuidStem[15] = {0x24, 0xC3, 0xDD, 0x6F, 0x03, 0x4E, 0xFE, 0x4B,
                                   0xB1, 0x85, 0x3D, 0x77, 0x76, 0x8D, 0xC9};

// GUIDs in memory order (the first three fields little-endian).
constexpr uint8_t k32bppRgb[16] = {0x95, 0x6B, 0x8C, 0xD9, 0xFE, 0x3E, 0xD6, 0x47,
                                   0xBB, 0x25, 0xEB, 0x17, 0x48, 0xAB, 0x0C, 0xF1};
constexpr uint8_t k32bppRgba[16] = {0x2D, 0xAD, 0xC7, 0xF5, 0x8D, 0x6A, 0xDD, 0x43,
                                    0xA7, 0xA8, 0xA2, 0x99, 0x35, 0x26, 0x1A, 0xE9};
constexpr uint8_t k32bppPrgba[16] = {0x50, 0xA6, 0xC4, 0x3C, 0x27, 0xA5, 0x37, 0x4D,
                                     0xA9, 0x16, 0x31, 0x42, 0xC7, 0xEB, 0xED, 0xBA};

using S = JxrSample;
using O = JxrOrder;
using A = JxrAlpha;

// Each entry gives the GUID's last byte, name, channel order, sample type, alpha kind, samples per
// pixel, bits per pixel and, where the stem differs, the whole GUID. Four samples without alpha in
// an RGB order mean a padding sample that is skipped; zero samples mark a packed word.
constexpr JxrPixelFormat kFormats[] = {
    {0x08, "8bppGray", O::Gray, S::Uint8, A::None, 1, 8},
    {0x0B, "16bppGray", O::Gray, S::Uint16, A::None, 1, 16},
    {0x13, "16bppGrayFixedPoint", O::Gray, S::Fixed16, A::None, 1, 16},
    {0x3E, "16bppGrayHalf", O::Gray, S::Half, A::None, 1, 16},
    {0x3F, "32bppGrayFixedPoint", O::Gray, S::Fixed32, A::None, 1, 32},
    {0x11, "32bppGrayFloat", O::Gray, S::Float, A::None, 1, 32},
    {0x0C, "24bppBGR", O::Bgr, S::Uint8, A::None, 3, 24},
    {0x0D, "24bppRGB", O::Rgb, S::Uint8, A::None, 3, 24},
    {0x0E, "32bppBGR", O::Bgr, S::Uint8, A::None, 4, 32},
    {0xF1, "32bppRGB", O::Rgb, S::Uint8, A::None, 4, 32, k32bppRgb},
    {0x0F, "32bppBGRA", O::Bgr, S::Uint8, A::Straight, 4, 32},
    {0x10, "32bppPBGRA", O::Bgr, S::Uint8, A::Premultiplied, 4, 32},
    {0xE9, "32bppRGBA", O::Rgb, S::Uint8, A::Straight, 4, 32, k32bppRgba},
    {0xBA, "32bppPRGBA", O::Rgb, S::Uint8, A::Premultiplied, 4, 32, k32bppPrgba},
    {0x15, "48bppRGB", O::Rgb, S::Uint16, A::None, 3, 48},
    {0x16, "64bppRGBA", O::Rgb, S::Uint16, A::Straight, 4, 64},
    {0x17, "64bppPRGBA", O::Rgb, S::Uint16, A::Premultiplied, 4, 64},
    {0x12, "48bppRGBFixedPoint", O::Rgb, S::Fixed16, A::None, 3, 48},
    {0x40, "64bppRGBFixedPoint", O::Rgb, S::Fixed16, A::None, 4, 64},
    {0x1D, "64bppRGBAFixedPoint", O::Rgb, S::Fixed16, A::Straight, 4, 64},
    {0x18, "96bppRGBFixedPoint", O::Rgb, S::Fixed32, A::None, 3, 96},
    {0x41, "128bppRGBFixedPoint", O::Rgb, S::Fixed32, A::None, 4, 128},
    {0x1E, "128bppRGBAFixedPoint", O::Rgb, S::Fixed32, A::Straight, 4, 128},
    {0x3B, "48bppRGBHalf", O::Rgb, S::Half, A::None, 3, 48},
    {0x42, "64bppRGBHalf", O::Rgb, S::Half, A::None, 4, 64},
    {0x3A, "64bppRGBAHalf", O::Rgb, S::Half, A::Straight, 4, 64},
    {0x1B, "128bppRGBFloat", O::Rgb, S::Float, A::None, 4, 128},
    {0x19, "128bppRGBAFloat", O::Rgb, S::Float, A::Straight, 4, 128},
    {0x1A, "128bppPRGBAFloat", O::Rgb, S::Float, A::Premultiplied, 4, 128},
    {0x3D, "32bppRGBE", O::Rgb, S::Rgbe, A::None, 4, 32},
    {0x09, "16bppRGB555", O::Bgr, S::Bgr555, A::None, 0, 16},
    {0x0A, "16bppRGB565", O::Bgr, S::Bgr565, A::None, 0, 16},
    {0x14, "32bppRGB101010", O::Bgr, S::Bgr101010, A::None, 0, 32},
    {0x1C, "32bppCMYK", O::Cmyk, S::Uint8, A::None, 4, 32},
    {0x2C, "40bppCMYKAlpha", O::Cmyk, S::Uint8, A::Straight, 5, 40},
    {0x1F, "64bppCMYK", O::Cmyk, S::Uint16, A::None, 4, 64},
    {0x2D, "80bppCMYKAlpha", O::Cmyk, S::Uint16, A::Straight, 5, 80},
};

// Copying avoids an unaligned or wrongly typed read from the byte buffer; the value is taken in
// the machine's own byte order.
template <typename T>
T Load(const uint8_t* p) {
  T value;
  std::memcpy(&value, p, sizeof value);
  return value;
}

float HalfToFloat(uint16_t half) {
  const int sign = half >> 15 ? -1 : 1;
  const int exponent = (half >> 10) & 0x1F;
  const int mantissa = half & 0x3FF;
  // Subnormals have no implicit leading bit, so 0x0001 becomes 2^-24.
  if (exponent == 0) return sign * std::ldexp(static_cast<float>(mantissa), -24);
  if (exponent == 31) return mantissa == 0 ? sign * INFINITY : NAN;
  // 0x400 restores the implicit bit, and 25 is the bias of 15 plus 10 mantissa bits: 0x3800 has
  // exponent 14, giving 1024 * 2^-11 = 0.5.
  return sign * std::ldexp(static_cast<float>(mantissa | 0x400), exponent - 25);
}

// A sample as a fraction of full scale (linear or not, as the format says).
double Fraction(S sample, const uint8_t* p) {
  switch (sample) {
    case S::Uint8: return *p / 255.0;
    case S::Uint16: return Load<uint16_t>(p) / 65535.0;
    // 8192 stands for 1.0, so values run from -4 to just under 4; whatever lies outside 0 to 1 is
    // cut off when the byte is made.
    case S::Fixed16: return Load<int16_t>(p) / 8192.0;
    case S::Fixed32: return Load<int32_t>(p) / 16777216.0;
    case S::Half: return HalfToFloat(Load<uint16_t>(p));
    case S::Float: return Load<float>(p);
    default: return 0;
  }
}

// The default serves Fixed32 and Float; packed words and RGBE leave ConvertJxrRow before this is
// called.
int SampleBytes(S sample) {
  switch (sample) {
    case S::Uint8: return 1;
    case S::Uint16:
    case S::Fixed16:
    case S::Half: return 2;
    default: return 4;
  }
}

uint8_t ToByte(double fraction) {
  if (!(fraction > 0)) return 0;  // NaN too
  if (fraction >= 1) return 255;
  // Rounds to nearest: 0.5 gives 127.5 and is stored as 128.
  return static_cast<uint8_t>(std::lround(fraction * 255));
}

// Linear light to the sRGB curve, as one byte.
uint8_t EncodeSrgb(double linear) {
  if (!(linear > 0)) return 0;
  if (linear >= 1) return 255;
  // Linear 0.5 encodes to about 0.735, which is stored as 188.
  const double encoded = linear <= 0.0031308 ? 12.92 * linear : 1.055 * std::pow(linear, 1 / 2.4) - 0.055;
  return ToByte(encoded);
}

void StorePixel(uint8_t* out, uint8_t r, uint8_t g, uint8_t b, uint8_t a) {
  out[0] = r, out[1] = g, out[2] = b, out[3] = a;
}

// Packed words and RGBE: colour only, sRGB-encoded (packed) or linear (RGBE).
void ConvertPackedPixel(S sample, const uint8_t* p, uint8_t* out) {
  // Adding half of max rounds instead of truncating: 16 of 31 gives (4080 + 15) / 31 = 132, not
  // 131.
  const auto scale = [](uint32_t v, uint32_t max) { return static_cast<uint8_t>((v * 255 + max / 2) / max); };
  switch (sample) {
    case S::Bgr555: {
      const uint16_t w = Load<uint16_t>(p);
      StorePixel(out, scale(w >> 10 & 31, 31), scale(w >> 5 & 31, 31), scale(w & 31, 31), 255);
      return;
    }
    case S::Bgr565: {
      const uint16_t w = Load<uint16_t>(p);
      StorePixel(out, scale(w >> 11 & 31, 31), scale(w >> 5 & 63, 63), scale(w & 31, 31), 255);
      return;
    }
    case S::Bgr101010: {
      const uint32_t w = Load<uint32_t>(p);
      StorePixel(out, scale(w >> 20 & 1023, 1023), scale(w >> 10 & 1023, 1023), scale(w & 1023, 1023), 255);
      return;
    }
    default: {  // RGBE: mantissas R, G, B and the exponent, biased by 128 (and 8 for the mantissa's bits)
      // A mantissa of 128 with exponent byte 129 gives 128 * 2^-7 = 1.0. A zero exponent byte
      // means black whatever the mantissas hold.
      const double unit = p[3] == 0 ? 0 : std::ldexp(1.0, p[3] - 136);
      StorePixel(out, EncodeSrgb(p[0] * unit), EncodeSrgb(p[1] * unit), EncodeSrgb(p[2] * unit), 255);
      return;
    }
  }
}

}  // namespace

const JxrPixelFormat* FindJxrPixelFormat(const uint8_t guid[16]) {
  const bool commonStem = std::memcmp(guid, kGuidStem, sizeof kGuidStem) == 0;
  for (const JxrPixelFormat& format : kFormats) {
    // An entry with its own GUID must match all 16 bytes; its id alone does not count, since these
    // GUIDs do not start with the common stem.
    const bool matches = format.guid != nullptr ? std::memcmp(guid, format.guid, 16) == 0
                                                : commonStem && format.id == guid[15];
    if (matches) return &format;
  }
  return nullptr;
}

// Consulted both by ConvertJxrRow, to apply the sRGB curve, and by DecodeJpegXr, to leave out the
// embedded profile, so a new linear sample type must be listed here.
bool IsLinearLight(const JxrPixelFormat& format) {
  switch (format.sample) {
    case S::Fixed16:
    case S::Fixed32:
    case S::Half:
    case S::Float:
    case S::Rgbe: return true;
    default: return false;
  }
}

size_t JxrRowBytes(const JxrPixelFormat& format, uint32_t width) {
  // Widened before multiplying so that the bit count is not limited to 32 bits; three pixels of 24
  // bits take 9 bytes.
  return (size_t{width} * static_cast<size_t>(format.bitsPerPixel) + 7) / 8;
}

SampleLayout JxrLayout(const JxrPixelFormat& format) {
  if (format.order == O::Cmyk) return SampleLayout::Cmyk;
  // Integer premultiplied samples stay premultiplied; linear ones are
  // divided out before they are encoded to sRGB.
  const bool integer = format.sample == S::Uint8 || format.sample == S::Uint16;
  return format.alpha == A::Premultiplied && integer ? SampleLayout::RgbaPremultiplied : SampleLayout::RgbaStraight;
}

ColorModel JxrModel(const JxrPixelFormat& format) {
  switch (format.order) {
    case O::Gray: return ColorModel::Gray;
    case O::Cmyk: return ColorModel::Cmyk;
    default: return ColorModel::Rgb;
  }
}

void ConvertJxrRow(const JxrPixelFormat& format, const uint8_t* in, uint32_t width, uint8_t* out,
                   uint8_t* inkAlpha) {
  // Stepping by the pixel's full size passes over padding: 32bppBGR reads three bytes and advances
  // four.
  const size_t pixelBytes = static_cast<size_t>(format.bitsPerPixel) / 8;
  // RGBE needs its own test because its entry lists four samples, yet they share one exponent and
  // cannot be read separately.
  if (format.samples == 0 || format.sample == S::Rgbe) {
    for (uint32_t x = 0; x < width; ++x) ConvertPackedPixel(format.sample, in + x * pixelBytes, out + 4 * x);
    return;
  }
  const int step = SampleBytes(format.sample);
  const bool linear = IsLinearLight(format);
  const bool hasAlpha = format.alpha != A::None;
  const int colours = format.order == O::Gray ? 1 : format.order == O::Cmyk ? 4 : 3;
  for (uint32_t x = 0; x < width; ++x, in += pixelBytes, out += 4) {
    double c[4];
    for (int i = 0; i < colours; ++i) c[i] = Fraction(format.sample, in + i * step);
    // Alpha directly follows the colour samples. A NaN passes through the clamp and ends as 0 in
    // ToByte.
    const double alpha = hasAlpha ? std::clamp(Fraction(format.sample, in + colours * step), 0.0, 1.0) : 1.0;
    const uint8_t a = ToByte(alpha);
    if (format.order == O::Cmyk) {
      StorePixel(out, ToByte(c[0]), ToByte(c[1]), ToByte(c[2]), ToByte(c[3]));
      if (inkAlpha != nullptr) inkAlpha[x] = a;
      continue;
    }
    // Gray has filled only c[0]; the other two must be set before the code below reads them.
    if (format.order == O::Gray) c[1] = c[2] = c[0];
    if (format.order == O::Bgr) std::swap(c[0], c[2]);
    if (linear) {
      // Straight alpha out: a premultiplied linear colour is divided out first.
      const double divisor = format.alpha == A::Premultiplied ? alpha : 1.0;
      // A stored 0.25 at alpha 0.5 becomes 0.5 before encoding; zero or NaN alpha gives black
      // instead of a division.
      for (int i = 0; i < 3; ++i) c[i] = divisor > 0 ? c[i] / divisor : 0;
      StorePixel(out, EncodeSrgb(c[0]), EncodeSrgb(c[1]), EncodeSrgb(c[2]), a);
    } else {
      // A premultiplied colour may not exceed its alpha.
      const double ceiling = format.alpha == A::Premultiplied ? alpha : 1.0;
      // A colour byte of 200 with alpha 100 is stored as 100; for straight alpha the ceiling is 1
      // and changes nothing.
      StorePixel(out, ToByte(std::min(c[0], ceiling)), ToByte(std::min(c[1], ceiling)),
                 ToByte(std::min(c[2], ceiling)), a);
    }
  }
}

}  // namespace pexolt::imaging
