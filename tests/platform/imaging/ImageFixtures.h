// SPDX-License-Identifier: Apache-2.0
// Test-side writers that build image files directly with libpng, libjpeg,
// libtiff and lcms2, so the decoder never judges its own output.
#pragma once

#include <gtest/gtest.h>
#include <lcms2.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "engine/platform/imaging/Image.h"

namespace pexolt::imaging::fixtures {

struct Rgb8 {
  uint8_t r, g, b;
};

struct PngRecipe {
  int width = 1;
  int height = 1;
  int colorType = 0;  // PNG_COLOR_TYPE_*
  int bitDepth = 8;
  bool interlaced = false;
  // Raw sample values, row-major, `channels` per pixel (palette: the index).
  std::vector<uint16_t> samples;
  std::vector<Rgb8> palette;
  std::vector<uint8_t> paletteAlpha;          // tRNS for palette images
  std::optional<std::vector<uint16_t>> transparentColour;  // tRNS for grey (1 value) / RGB (3)
  std::optional<uint32_t> physX, physY;
  int physUnit = 1;  // PNG_RESOLUTION_METER
  std::string iccProfile;
};
int PngChannels(int colorType);
std::string WritePng(const PngRecipe& recipe);

struct JpegRecipe {
  int width = 1;
  int height = 1;
  int components = 3;            // 1 grey, 3 RGB input, 4 CMYK input
  std::vector<uint8_t> samples;  // row-major, `components` per pixel
  int storedColourSpace = -1;    // J_COLOR_SPACE in the file; -1: libjpeg's default
  std::optional<bool> adobeMarker;  // force the APP14 marker on or off
  bool progressive = false;
  // When > 0: a progressive file sending each AC coefficient of each
  // component in its own scan plus this many refinement scans (at most 9).
  int refinementScans = 0;
  bool jfif = true;
  int densityUnit = 0;
  int xDensity = 1, yDensity = 1;
  std::string iccProfile;
  int quality = 100;
};
std::string WriteJpeg(const JpegRecipe& recipe);

struct TiffRecipe {
  uint32_t width = 1;
  uint32_t height = 1;
  uint16_t bitsPerSample = 8;
  uint16_t samplesPerPixel = 3;
  uint16_t photometric = 2;  // PHOTOMETRIC_RGB
  uint16_t compression = 1;  // COMPRESSION_NONE
  uint16_t planarConfig = 1;  // PLANARCONFIG_CONTIG
  std::vector<uint16_t> extraSamples;  // EXTRASAMPLE_* per extra sample
  bool tiled = false;
  uint32_t tileSize = 16;
  uint32_t rowsPerStrip = 8;
  bool jpegColourModeRgb = false;  // YCbCr JPEG fed with RGB rows
  std::vector<uint16_t> colormap;  // 3 * 2^bits entries: reds, greens, blues
  std::vector<uint16_t> samples;   // row-major, samplesPerPixel per pixel
  std::optional<float> xResolution, yResolution;
  std::optional<uint16_t> resolutionUnit;
  std::string iccProfile;
};
std::string WriteTiff(const TiffRecipe& recipe);

// ICC profiles made with lcms2.
// The bytes of a profile; closes it. Throws when lcms2 made none.
std::string SaveProfile(cmsHPROFILE profile);
std::string SrgbProfile();
std::string LinearRgbProfile();   // sRGB primaries, gamma 1.0
std::string LinearGreyProfile();  // gamma 1.0
// A CMYK input profile in which only black ink matters: L* = 100 (1 - K),
// neutral; cyan, magenta and yellow are ignored.
std::string BlackOnlyCmykProfile();

struct Argb {
  int a, r, g, b;
};
Argb PixelAt(const Image& image, int x, int y);
std::string Describe(const Argb& pixel);

// Compares every pixel with `expected`; on failure reports how many differ
// by more than `tolerance` in any channel, and the first of them.
::testing::AssertionResult PixelsMatch(const Image& image, const std::function<Argb(int x, int y)>& expected,
                                       int tolerance);

// round(colour * alpha / 255), computed independently of the library.
int Premultiplied(int colour, int alpha);

}  // namespace pexolt::imaging::fixtures
