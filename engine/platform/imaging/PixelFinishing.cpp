// SPDX-License-Identifier: Apache-2.0
#include "engine/platform/imaging/PixelFinishing.h"

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "engine/platform/imaging/SrgbConverter.h"

namespace pexolt::imaging {
namespace {

// Rewrites decoded rows in place as premultiplied ARGB words, four bytes per pixel before and
// after. FinishPixels picks a profile, asks SrgbConverter for a converter and walks the rows,
// choosing a packing routine by the raster's layout. With a converter, colours reach the packers
// through a separate three-byte-per-pixel row buffer; a null pointer there tells them to use the
// row's own samples. Alpha never passes through that buffer: it comes from the row or, for CMYK,
// from the separate inkAlpha plane.
inline void StoreArgb(uint8_t* pixel, unsigned a, unsigned r, unsigned g, unsigned b) {
  const uint32_t word = (uint32_t{a} << 24) | (uint32_t{r} << 16) | (uint32_t{g} << 8) | b;
  std::memcpy(pixel, &word, 4);
}

// Naive ink model: R = 255 (1 - C)(1 - K), likewise G from M and B from Y.
inline uint8_t InkToLight(unsigned ink, unsigned black) {
  // Divides by 255 with rounding, without a division: ink 55 and black 0 give 200 * 255 + 128 =
  // 51128, then (51128 + 199) >> 8 = 200.
  const unsigned t = (255 - ink) * (255 - black) + 128;
  return static_cast<uint8_t>((t + (t >> 8)) >> 8);
}

// Opaque pixels, the common case, skip the (identity) multiplications.
void PackStraightRow(uint8_t* row, const uint8_t* rgb, int width) {
  for (int x = 0; x < width; ++x, row += 4) {
    const unsigned a = row[3];
    const uint8_t* colour = rgb != nullptr ? rgb + 3 * x : row;
    if (a == 255) {
      // The source bytes may be the very ones being overwritten; passing them by value means all
      // are read before the word is stored.
      StoreArgb(row, a, colour[0], colour[1], colour[2]);
    } else {
      StoreArgb(row, a, Premultiply(colour[0], a), Premultiply(colour[1], a), Premultiply(colour[2], a));
    }
  }
}

void PackPremultipliedRow(uint8_t* row, int width) {
  for (int x = 0; x < width; ++x, row += 4) {
    StoreArgb(row, row[3], row[0], row[1], row[2]);
  }
}

// `alpha` is null for an opaque row.
void PackCmykRow(uint8_t* row, const uint8_t* rgb, const uint8_t* alpha, int width) {
  for (int x = 0; x < width; ++x, row += 4) {
    const unsigned a = alpha != nullptr ? alpha[x] : 255;
    unsigned r, g, b;
    if (rgb != nullptr) {
      r = rgb[3 * x], g = rgb[3 * x + 1], b = rgb[3 * x + 2];
    } else {
      // The fourth byte is black ink here, not alpha, so it must be read before StoreArgb replaces
      // it.
      const unsigned k = row[3];
      r = InkToLight(row[0], k), g = InkToLight(row[1], k), b = InkToLight(row[2], k);
    }
    StoreArgb(row, a, Premultiply(r, a), Premultiply(g, a), Premultiply(b, a));
  }
}

void UnpremultiplyRow(const uint8_t* row, uint8_t* straight, int width) {
  for (int x = 0; x < width; ++x, row += 4, straight += 4) {
    const unsigned a = row[3];
    if (a == 255) {
      std::memcpy(straight, row, 4);
      continue;
    }
    // Alpha 0 holds no recoverable colour, so it becomes black without calling Unpremultiply.
    for (int c = 0; c < 3; ++c) straight[c] = a == 0 ? 0 : Unpremultiply(row[c], a);
    straight[3] = row[3];
  }
}

}  // namespace

Image FinishPixels(DecodedRaster&& raster, std::string_view overrideProfile) {
  const std::string_view sourceProfile = overrideProfile.empty() ? raster.image.iccProfile : overrideProfile;
  // Must precede the move below: sourceProfile may view the string inside raster.image.
  const std::unique_ptr<SrgbConverter> converter = SrgbConverter::Create(sourceProfile, raster.model);
  Image image = std::move(raster.image);
  const int width = image.width;

  std::vector<uint8_t> rgb;
  std::vector<uint8_t> straight;
  if (converter) rgb.resize(static_cast<size_t>(width) * 3);
  if (converter && raster.layout == SampleLayout::RgbaPremultiplied) {
    straight.resize(static_cast<size_t>(width) * 4);
  }

  for (int y = 0; y < image.height; ++y) {
    uint8_t* row = image.pixels.data() + static_cast<size_t>(y) * image.stride;
    switch (raster.layout) {
      case SampleLayout::RgbaStraight:
        if (converter) converter->ConvertRow(row, rgb.data(), width);
        PackStraightRow(row, converter ? rgb.data() : nullptr, width);
        break;
      case SampleLayout::RgbaPremultiplied:
        if (converter) {
          // The profile describes straight colours, so alpha is divided out before conversion and
          // multiplied back in by PackStraightRow.
          UnpremultiplyRow(row, straight.data(), width);
          converter->ConvertRow(straight.data(), rgb.data(), width);
          std::memcpy(row, straight.data(), static_cast<size_t>(width) * 4);
          PackStraightRow(row, rgb.data(), width);
        } else {
          PackPremultipliedRow(row, width);
        }
        break;
      case SampleLayout::Cmyk:
        if (converter) converter->ConvertRow(row, rgb.data(), width);
        // The alpha plane is packed at width bytes per row, independent of image.stride.
        PackCmykRow(row, converter ? rgb.data() : nullptr,
                    raster.inkAlpha.empty() ? nullptr : raster.inkAlpha.data() + static_cast<size_t>(y) * width,
                    width);
        break;
    }
  }
  return image;
}

}  // namespace pexolt::imaging
