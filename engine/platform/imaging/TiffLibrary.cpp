// SPDX-License-Identifier: Apache-2.0
#include "engine/platform/imaging/TiffLibrary.h"

#include <string>

#include "engine/platform/imaging/ImageError.h"

#ifndef PEXOLT_TIFF_SONAME
#error "PEXOLT_TIFF_SONAME names the libtiff to load (set by the build)"
#endif

namespace pexolt::imaging {
namespace {

// Given to library_ as its failure callback, and it must leave by throwing. The kind is
// UnsupportedType, so a libtiff problem stays distinct from the Corrupt errors DecodeTiff raises
// for bad data.
[[noreturn]] void Unavailable(const std::string& what) {
  throw ImageError(ImageErrorKind::UnsupportedType, "TIFF decoding is not available: " + what);
}

}  // namespace

// DecodeTiff constructs one of these per call, before it touches the input. Each string must name
// the same function as the member beside it, since the compiler cannot check that pairing.
TiffLibrary::TiffLibrary() : library_(PEXOLT_TIFF_SONAME, Unavailable) {
  library_.Resolve("TIFFOpenOptionsAlloc", OpenOptionsAlloc);
  library_.Resolve("TIFFOpenOptionsFree", OpenOptionsFree);
  library_.Resolve("TIFFOpenOptionsSetErrorHandlerExtR", OpenOptionsSetErrorHandlerExtR);
  library_.Resolve("TIFFOpenOptionsSetWarningHandlerExtR", OpenOptionsSetWarningHandlerExtR);
  library_.Resolve("TIFFOpenOptionsSetMaxSingleMemAlloc", OpenOptionsSetMaxSingleMemAlloc);
  library_.Resolve("TIFFClientOpenExt", ClientOpenExt);
  library_.Resolve("TIFFClose", Close);
  // Both getters are variadic, so callers must pass the exact pointer type of the tag: uint32_t
  // for the image width, uint16_t for bits per sample.
  library_.Resolve("TIFFGetField", GetField);
  library_.Resolve("TIFFGetFieldDefaulted", GetFieldDefaulted);
  library_.Resolve("TIFFIsTiled", IsTiled);
  library_.Resolve("TIFFTileSize", TileSize);
  library_.Resolve("TIFFTileRowSize", TileRowSize);
  library_.Resolve("TIFFReadTile", ReadTile);
  library_.Resolve("TIFFScanlineSize", ScanlineSize);
  library_.Resolve("TIFFComputeStrip", ComputeStrip);
  library_.Resolve("TIFFReadEncodedStrip", ReadEncodedStrip);
  library_.Resolve("TIFFRGBAImageBegin", RGBAImageBegin);
  library_.Resolve("TIFFRGBAImageGet", RGBAImageGet);
  library_.Resolve("TIFFRGBAImageEnd", RGBAImageEnd);
  // Writing a TIFF takes these four; the decoder opens its input through ClientOpenExt instead,
  // which accepts per-handle options.
  library_.Resolve("TIFFClientOpen", ClientOpen);
  library_.Resolve("TIFFSetField", SetField);
  library_.Resolve("TIFFDefaultStripSize", DefaultStripSize);
  library_.Resolve("TIFFWriteScanline", WriteScanline);
}

}  // namespace pexolt::imaging
