// SPDX-License-Identifier: Apache-2.0
// What a format decoder hands over: the file's pixels, four bytes each, in
// one of a few working layouts that PixelFinishing turns into ARGB32.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "engine/platform/imaging/Image.h"

namespace pexolt::imaging {

enum class SampleLayout {
  RgbaStraight,       // bytes R,G,B,A; colour not multiplied by alpha
  RgbaPremultiplied,  // bytes R,G,B,A; colour already multiplied by alpha
  Cmyk,               // bytes C,M,Y,K; 0 = no ink; opaque unless inkAlpha says otherwise
};

// The colour space the samples are in, which an ICC profile must match to
// be applied. Grey images are stored as RGBA with R = G = B.
enum class ColorModel { Gray, Rgb, Cmyk };

struct DecodedRaster {
  Image image;  // dpi, hasAlpha and iccProfile final; pixels in `layout`
  SampleLayout layout = SampleLayout::RgbaStraight;
  ColorModel model = ColorModel::Rgb;
  // Cmyk only: one straight alpha byte per pixel, row by row (width apart);
  // empty for an opaque image.
  std::vector<uint8_t> inkAlpha;
};

// Checks a declared size against the limits: ImageError TooLarge, or
// Corrupt for an empty image.
void CheckPixelBounds(uint64_t width, uint64_t height, const DecodeLimits& limits, const char* format);

// CheckPixelBounds, and only then allocates image.pixels.
void AllocatePixels(Image& image, uint64_t width, uint64_t height,
                    const DecodeLimits& limits, const char* format);

// A resolution read from a file, or 96 when it is absent, zero or nonsense.
double DpiOrDefault(double dpi);

}  // namespace pexolt::imaging
