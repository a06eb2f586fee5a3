// SPDX-License-Identifier: Apache-2.0
// libtiff, loaded when the first TIFF image is decoded (or a raster written
// as TIFF) rather than with the program: TIFF is rare in XPS, and the library
// with the codecs it brings (JBIG, LERC, WebP, zstd, LZMA) is about a third of
// the time it takes the host to load this module. Each decode or write holds
// the library for its duration; once loaded it stays (RTLD_NODELETE), so later
// ones find it at once.
#pragma once

#include <tiffio.h>

#include "engine/platform/os/RuntimeLibrary.h"

namespace pexolt::imaging {

class TiffLibrary {
 public:
  // Throws ImageError (UnsupportedType) when the library or one of its
  // functions cannot be found: the image then has no decoder, as JPEG XR.
  TiffLibrary();
  TiffLibrary(const TiffLibrary&) = delete;
  TiffLibrary& operator=(const TiffLibrary&) = delete;

  decltype(&::TIFFOpenOptionsAlloc) OpenOptionsAlloc = nullptr;
  decltype(&::TIFFOpenOptionsFree) OpenOptionsFree = nullptr;
  decltype(&::TIFFOpenOptionsSetErrorHandlerExtR) OpenOptionsSetErrorHandlerExtR = nullptr;
  decltype(&::TIFFOpenOptionsSetWarningHandlerExtR) OpenOptionsSetWarningHandlerExtR = nullptr;
  decltype(&::TIFFOpenOptionsSetMaxSingleMemAlloc) OpenOptionsSetMaxSingleMemAlloc = nullptr;
  decltype(&::TIFFClientOpenExt) ClientOpenExt = nullptr;
  decltype(&::TIFFClose) Close = nullptr;
  decltype(&::TIFFGetField) GetField = nullptr;
  decltype(&::TIFFGetFieldDefaulted) GetFieldDefaulted = nullptr;
  decltype(&::TIFFIsTiled) IsTiled = nullptr;
  decltype(&::TIFFTileSize) TileSize = nullptr;
  decltype(&::TIFFTileRowSize) TileRowSize = nullptr;
  decltype(&::TIFFReadTile) ReadTile = nullptr;
  decltype(&::TIFFScanlineSize) ScanlineSize = nullptr;
  decltype(&::TIFFComputeStrip) ComputeStrip = nullptr;
  decltype(&::TIFFReadEncodedStrip) ReadEncodedStrip = nullptr;
  decltype(&::TIFFRGBAImageBegin) RGBAImageBegin = nullptr;
  decltype(&::TIFFRGBAImageGet) RGBAImageGet = nullptr;
  decltype(&::TIFFRGBAImageEnd) RGBAImageEnd = nullptr;
  // Writing (raster/TiffWriter.cpp).
  decltype(&::TIFFClientOpen) ClientOpen = nullptr;
  decltype(&::TIFFSetField) SetField = nullptr;
  decltype(&::TIFFDefaultStripSize) DefaultStripSize = nullptr;
  decltype(&::TIFFWriteScanline) WriteScanline = nullptr;

 private:
  os::RuntimeLibrary library_;
};

}  // namespace pexolt::imaging
