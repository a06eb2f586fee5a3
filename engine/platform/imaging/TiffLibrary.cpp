// SPDX-License-Identifier: Apache-2.0
#include "engine/platform/imaging/TiffLibrary.h"

#include <dlfcn.h>

#include <string>

#include "engine/platform/imaging/ImageError.h"

#ifndef PEXOLT_TIFF_SONAME
#error "PEXOLT_TIFF_SONAME names the libtiff to load (set by the build)"
#endif

namespace pexolt::imaging {
namespace {

[[noreturn]] void Unavailable(const std::string& what) {
  throw ImageError(ImageErrorKind::UnsupportedType, "TIFF decoding is not available: " + what);
}

template <typename Function>
void Resolve(void* handle, const char* name, Function& function) {
  void* address = dlsym(handle, name);
  if (address == nullptr) Unavailable(std::string(PEXOLT_TIFF_SONAME) + " has no " + name);
  function = reinterpret_cast<Function>(address);
}

}  // namespace

TiffLibrary::TiffLibrary() {
  handle_ = dlopen(PEXOLT_TIFF_SONAME, RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
  if (handle_ == nullptr) {
    const char* why = dlerror();
    Unavailable(why != nullptr ? why : PEXOLT_TIFF_SONAME);
  }
  try {
    Resolve(handle_, "TIFFOpenOptionsAlloc", OpenOptionsAlloc);
    Resolve(handle_, "TIFFOpenOptionsFree", OpenOptionsFree);
    Resolve(handle_, "TIFFOpenOptionsSetErrorHandlerExtR", OpenOptionsSetErrorHandlerExtR);
    Resolve(handle_, "TIFFOpenOptionsSetWarningHandlerExtR", OpenOptionsSetWarningHandlerExtR);
    Resolve(handle_, "TIFFOpenOptionsSetMaxSingleMemAlloc", OpenOptionsSetMaxSingleMemAlloc);
    Resolve(handle_, "TIFFClientOpenExt", ClientOpenExt);
    Resolve(handle_, "TIFFClose", Close);
    Resolve(handle_, "TIFFGetField", GetField);
    Resolve(handle_, "TIFFGetFieldDefaulted", GetFieldDefaulted);
    Resolve(handle_, "TIFFIsTiled", IsTiled);
    Resolve(handle_, "TIFFTileSize", TileSize);
    Resolve(handle_, "TIFFTileRowSize", TileRowSize);
    Resolve(handle_, "TIFFReadTile", ReadTile);
    Resolve(handle_, "TIFFScanlineSize", ScanlineSize);
    Resolve(handle_, "TIFFComputeStrip", ComputeStrip);
    Resolve(handle_, "TIFFReadEncodedStrip", ReadEncodedStrip);
    Resolve(handle_, "TIFFRGBAImageBegin", RGBAImageBegin);
    Resolve(handle_, "TIFFRGBAImageGet", RGBAImageGet);
    Resolve(handle_, "TIFFRGBAImageEnd", RGBAImageEnd);
    Resolve(handle_, "TIFFClientOpen", ClientOpen);
    Resolve(handle_, "TIFFSetField", SetField);
    Resolve(handle_, "TIFFDefaultStripSize", DefaultStripSize);
    Resolve(handle_, "TIFFWriteScanline", WriteScanline);
  } catch (...) {
    dlclose(handle_);
    throw;
  }
}

TiffLibrary::~TiffLibrary() { dlclose(handle_); }

}  // namespace pexolt::imaging
