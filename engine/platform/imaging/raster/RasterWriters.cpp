// SPDX-License-Identifier: Apache-2.0
#include "engine/platform/imaging/raster/RasterWriters.h"

namespace pexolt::imaging::raster {

// Hands the raster to the one encoder that its format names and returns that encoder's bytes;
// quality reaches only the JPEG encoder, and a value outside the enumeration throws EncodeError.
std::vector<uint8_t> EncodeRaster(const Raster& raster, RasterFormat format, int quality) {
  switch (format) {
    case RasterFormat::Png: return EncodePng(raster);
    case RasterFormat::Jpeg: return EncodeJpeg(raster, quality);
    case RasterFormat::Tiff: return EncodeTiff(raster);
    case RasterFormat::Pnm: return EncodePnm(raster);
    case RasterFormat::Pam: return EncodePam(raster);
  }
  throw EncodeError{"no such raster format"};
}

}  // namespace pexolt::imaging::raster
