// SPDX-License-Identifier: Apache-2.0
// Encoders of a raster into the bytes of an image file, one per format
// (PngWriter.cpp, JpegWriter.cpp, TiffWriter.cpp, PnmWriter.cpp).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tools/pexolt/OutputFormat.h"
#include "tools/pexolt/Raster.h"

namespace pexolt::cli {

// Thrown when an encoder refuses the raster.
struct EncodeError {
  std::string message;
};

// Gray, RGB or RGBA; the resolution in pHYs.
std::vector<uint8_t> EncodePng(const Raster& raster);
// Gray or RGB at libjpeg quality 1..100; JFIF density in dots per inch.
std::vector<uint8_t> EncodeJpeg(const Raster& raster, int quality);
// Gray, RGB or RGBA (unassociated alpha), deflate-compressed, with its resolution.
std::vector<uint8_t> EncodeTiff(const Raster& raster);
// Binary PGM (gray) or PPM (RGB).
std::vector<uint8_t> EncodePnm(const Raster& raster);
// PAM with the tuple type of its channels (GRAYSCALE, RGB, RGB_ALPHA).
std::vector<uint8_t> EncodePam(const Raster& raster);

// The encoder of a raster format; `quality` counts for JPEG only.
std::vector<uint8_t> EncodeRaster(const Raster& raster, OutputFormat format, int quality);

}  // namespace pexolt::cli
