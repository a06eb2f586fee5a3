// SPDX-License-Identifier: Apache-2.0
// Converts rows of a decoded raster from an ICC-described colour space to
// sRGB with lcms2 (perceptual intent).
#pragma once

#include <cstdint>
#include <memory>
#include <string_view>

#include "engine/platform/imaging/DecodedRaster.h"

namespace pexolt::imaging {

class SrgbConverter {
 public:
  // Null when the profile cannot be parsed, is not a device/colour-space
  // profile for `model`, or lcms2 cannot build the transform.
  static std::unique_ptr<SrgbConverter> Create(std::string_view iccProfile, ColorModel model);

  ~SrgbConverter();
  SrgbConverter(const SrgbConverter&) = delete;
  SrgbConverter& operator=(const SrgbConverter&) = delete;

  // `in` is `width` four-byte pixels: straight RGBA (Rgb), RGBA with the grey
  // level in R (Gray), or CMYK (Cmyk). Writes `width` R,G,B triples.
  // Remembers colours it converted, so one converter serves one thread.
  void ConvertRow(const uint8_t* in, uint8_t* rgbOut, int width);

 private:
  struct Handles;
  explicit SrgbConverter(std::unique_ptr<Handles> handles);
  std::unique_ptr<Handles> handles_;
};

}  // namespace pexolt::imaging
