// SPDX-License-Identifier: Apache-2.0
// Encoders of a raster into the bytes of an image file, one per format
// (PngWriter.cpp, JpegWriter.cpp, TiffWriter.cpp, PnmWriter.cpp).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/platform/imaging/raster/Raster.h"

namespace pexolt::imaging::raster {

enum class RasterFormat { Png, Jpeg, Tiff, Pnm, Pam };

// Thrown when an encoder refuses the raster.
struct EncodeError {
  std::string message;
};

// Gray, RGB or RGBA; the resolution in pHYs.
std::vector<uint8_t> EncodePng(const Raster& raster);
// Gray or RGB at libjpeg quality 1..100; JFIF density in dots per inch.
std::vector<uint8_t> EncodeJpeg(const Raster& raster, int quality);
// Gray, RGB or RGBA (unassociated alpha), deflate-compressed, with its
// resolution. libtiff is loaded on the first call (TiffLibrary.h).
std::vector<uint8_t> EncodeTiff(const Raster& raster);
// Binary PGM (gray) or PPM (RGB).
std::vector<uint8_t> EncodePnm(const Raster& raster);
// PAM with the tuple type of its channels (GRAYSCALE, RGB, RGB_ALPHA).
std::vector<uint8_t> EncodePam(const Raster& raster);
// What these two put before the raster's samples, which follow unchanged:
// a writer can send the header and then the samples where they are.
std::string PnmHeader(const Raster& raster);
std::string PamHeader(const Raster& raster);

// The encoder of `format`; `quality` counts for JPEG only.
std::vector<uint8_t> EncodeRaster(const Raster& raster, RasterFormat format, int quality);

}  // namespace pexolt::imaging::raster
