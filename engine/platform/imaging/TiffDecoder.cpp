// SPDX-License-Identifier: Apache-2.0
// TIFF through libtiff, read from memory; the first directory only. CMYK
// (8 or 16 bits) is read sample by sample so that an ICC profile can be
// applied to the inks; that path ignores Orientation and any extra (alpha)
// sample. Everything else goes through libtiff's RGBA reader, which covers
// palettes, grey, YCbCr, bit depths, alpha kinds, orientation, strips and
// tiles.
#include <tiffio.h>

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <vector>

#include "engine/platform/imaging/FormatDecoders.h"
#include "engine/platform/imaging/ImageError.h"
#include "engine/platform/imaging/TiffLibrary.h"

namespace pexolt::imaging {
namespace {

struct TiffSource {
  std::string_view bytes;
  uint64_t offset = 0;
  char error[256] = "";
};

// libtiff calls these through C function pointers: none of them may throw.
tmsize_t ReadTiffBytes(thandle_t handle, void* out, tmsize_t size) {
  auto* source = static_cast<TiffSource*>(handle);
  if (size <= 0 || source->offset >= source->bytes.size()) return 0;
  const uint64_t available = source->bytes.size() - source->offset;
  const size_t count = static_cast<size_t>(std::min<uint64_t>(available, static_cast<uint64_t>(size)));
  std::memcpy(out, source->bytes.data() + source->offset, count);
  source->offset += count;
  return static_cast<tmsize_t>(count);
}

tmsize_t RefuseWrite(thandle_t, void*, tmsize_t) { return 0; }

toff_t SeekTiff(thandle_t handle, toff_t offset, int whence) {
  auto* source = static_cast<TiffSource*>(handle);
  uint64_t base = 0;
  if (whence == SEEK_CUR) base = source->offset;
  if (whence == SEEK_END) base = source->bytes.size();
  if (offset > UINT64_MAX - base) return static_cast<toff_t>(-1);
  source->offset = base + offset;  // past the end is allowed; reads there return nothing
  return source->offset;
}

int CloseTiff(thandle_t) { return 0; }
toff_t TiffSize(thandle_t handle) { return static_cast<TiffSource*>(handle)->bytes.size(); }
// The data is offered as a "mapped file": libtiff then reads strips in
// place, and its uncompressed-tile size check in 4.5.0 only holds for mapped
// input. libtiff never writes through a read-only mapping (its own mmap of
// files is PROT_READ), so handing it the const buffer is safe.
int MapTiff(thandle_t handle, void** base, toff_t* size) {
  auto* source = static_cast<TiffSource*>(handle);
  *base = const_cast<char*>(source->bytes.data());
  *size = source->bytes.size();
  return 1;
}
void UnmapTiff(thandle_t, void*, toff_t) {}

// Per-handle handlers: returning 1 keeps the message from libtiff's
// process-wide handlers (which print to stderr).
int OnTiffError(TIFF*, void* userData, const char* module, const char* format, va_list args) {
  auto* source = static_cast<TiffSource*>(userData);
  if (source->error[0] == '\0') {
    char text[200];
    std::vsnprintf(text, sizeof text, format, args);
    std::snprintf(source->error, sizeof source->error, "%s%s%s", module != nullptr ? module : "",
                  module != nullptr ? ": " : "", text);
  }
  return 1;
}

int OnTiffWarning(TIFF*, void*, const char*, const char*, va_list) { return 1; }

class TiffHandle {
 public:
  TiffHandle(const TiffLibrary& lib, TiffSource* source, tmsize_t maxSingleAllocation) : lib_(lib) {
    TIFFOpenOptions* options = lib.OpenOptionsAlloc();
    if (options == nullptr) throw std::bad_alloc();
    lib.OpenOptionsSetErrorHandlerExtR(options, OnTiffError, source);
    lib.OpenOptionsSetWarningHandlerExtR(options, OnTiffWarning, source);
    lib.OpenOptionsSetMaxSingleMemAlloc(options, maxSingleAllocation);
    tiff_ = lib.ClientOpenExt("image", "r", source, ReadTiffBytes, RefuseWrite, SeekTiff, CloseTiff,
                              TiffSize, MapTiff, UnmapTiff, options);
    lib.OpenOptionsFree(options);
  }
  ~TiffHandle() {
    if (tiff_ != nullptr) lib_.Close(tiff_);
  }
  TiffHandle(const TiffHandle&) = delete;
  TiffHandle& operator=(const TiffHandle&) = delete;
  TIFF* get() const { return tiff_; }

 private:
  const TiffLibrary& lib_;
  TIFF* tiff_ = nullptr;
};

class RgbaReader {
 public:
  explicit RgbaReader(const TiffLibrary& lib) : lib_(lib) {}
  ~RgbaReader() {
    if (begun_) lib_.RGBAImageEnd(&image_);
  }
  RgbaReader(const RgbaReader&) = delete;
  RgbaReader& operator=(const RgbaReader&) = delete;

  bool Begin(TIFF* tiff, char* message) {
    begun_ = lib_.RGBAImageBegin(&image_, tiff, 1, message) != 0;
    return begun_;
  }
  TIFFRGBAImage& image() { return image_; }

 private:
  const TiffLibrary& lib_;
  TIFFRGBAImage image_{};
  bool begun_ = false;
};

struct TiffLayout {
  uint32_t width = 0;
  uint32_t height = 0;
  uint16_t bitsPerSample = 1;
  uint16_t samplesPerPixel = 1;
  uint16_t planarConfig = PLANARCONFIG_CONTIG;
  uint16_t photometric = 0;
  bool hasPhotometric = false;
  uint16_t inkSet = INKSET_CMYK;
};

[[noreturn]] void Fail(const TiffSource& source, const std::string& fallback) {
  throw ImageError(ImageErrorKind::Corrupt,
                   "corrupt TIFF: " + (source.error[0] != '\0' ? std::string(source.error) : fallback));
}

uint8_t SampleTo8Bits(const uint8_t* chunk, size_t index, uint16_t bitsPerSample) {
  if (bitsPerSample == 8) return chunk[index];
  uint16_t value;  // libtiff has already swapped 16-bit samples to native order
  std::memcpy(&value, chunk + index * 2, 2);
  return static_cast<uint8_t>((uint32_t{value} * 255 + 32767) / 65535);
}

// Copies the four inks of one decoded strip or tile (rows x columns pixels
// at image position x0,y0) into `out`. With separate planes the chunk holds
// only the ink `plane`.
void CopyInks(const TiffLayout& layout, const uint8_t* chunk, size_t chunkRowBytes, uint32_t x0,
              uint32_t y0, uint32_t columns, uint32_t rows, int plane, uint8_t* out) {
  const bool contig = layout.planarConfig == PLANARCONFIG_CONTIG;
  const size_t pixelSamples = contig ? layout.samplesPerPixel : 1;
  for (uint32_t r = 0; r < rows; ++r) {
    const uint8_t* source = chunk + r * chunkRowBytes;
    uint8_t* target = out + ((static_cast<size_t>(y0) + r) * layout.width + x0) * 4;
    for (uint32_t c = 0; c < columns; ++c, target += 4) {
      if (contig) {
        for (int ink = 0; ink < 4; ++ink) {
          target[ink] = SampleTo8Bits(source, c * pixelSamples + ink, layout.bitsPerSample);
        }
      } else {
        target[plane] = SampleTo8Bits(source, c, layout.bitsPerSample);
      }
    }
  }
}

void ReadCmyk(const TiffLibrary& lib, TIFF* tiff, const TiffSource& source, const TiffLayout& layout, tmsize_t maxChunkBytes,
              uint8_t* out) {
  const int planes = layout.planarConfig == PLANARCONFIG_CONTIG ? 1 : 4;
  if (lib.IsTiled(tiff)) {
    uint32_t tileWidth = 0, tileHeight = 0;
    lib.GetField(tiff, TIFFTAG_TILEWIDTH, &tileWidth);
    lib.GetField(tiff, TIFFTAG_TILELENGTH, &tileHeight);
    const tmsize_t tileBytes = lib.TileSize(tiff);
    const tmsize_t rowBytes = lib.TileRowSize(tiff);
    if (tileWidth == 0 || tileHeight == 0 || tileBytes <= 0 || rowBytes <= 0) Fail(source, "bad tile layout");
    if (tileBytes > maxChunkBytes) Fail(source, "tile too large");
    std::vector<uint8_t> chunk(static_cast<size_t>(tileBytes));
    for (int plane = 0; plane < planes; ++plane) {
      for (uint32_t y = 0; y < layout.height; y += tileHeight) {
        for (uint32_t x = 0; x < layout.width; x += tileWidth) {
          if (lib.ReadTile(tiff, chunk.data(), x, y, 0, static_cast<uint16_t>(plane)) < 0) {
            Fail(source, "cannot read tile");
          }
          CopyInks(layout, chunk.data(), static_cast<size_t>(rowBytes), x, y,
                   std::min(tileWidth, layout.width - x), std::min(tileHeight, layout.height - y), plane, out);
        }
      }
    }
    return;
  }
  uint32_t rowsPerStrip = 0;
  lib.GetFieldDefaulted(tiff, TIFFTAG_ROWSPERSTRIP, &rowsPerStrip);
  rowsPerStrip = std::min(std::max<uint32_t>(rowsPerStrip, 1), layout.height);
  const tmsize_t rowBytes = lib.ScanlineSize(tiff);
  if (rowBytes <= 0) Fail(source, "bad strip layout");
  if (static_cast<uint64_t>(rowBytes) * rowsPerStrip > static_cast<uint64_t>(maxChunkBytes)) {
    Fail(source, "strip too large");
  }
  std::vector<uint8_t> chunk(static_cast<size_t>(rowBytes) * rowsPerStrip);
  for (int plane = 0; plane < planes; ++plane) {
    for (uint32_t y = 0; y < layout.height; y += rowsPerStrip) {
      const uint32_t rows = std::min(rowsPerStrip, layout.height - y);
      const tmsize_t wanted = rowBytes * static_cast<tmsize_t>(rows);
      const uint32_t strip = lib.ComputeStrip(tiff, y, static_cast<uint16_t>(plane));
      if (lib.ReadEncodedStrip(tiff, strip, chunk.data(), wanted) < wanted) Fail(source, "cannot read strip");
      CopyInks(layout, chunk.data(), static_cast<size_t>(rowBytes), 0, y, layout.width, rows, plane, out);
    }
  }
}

// libtiff's reader leaves premultiplied colour packed as 0xAABBGGRR words;
// rewrite them as R,G,B,A bytes (which they already are in a little-endian
// word).
void UnpackRgbaWords(std::vector<uint8_t>& pixels) {
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
  static_cast<void>(pixels);
#else
  for (size_t i = 0; i + 4 <= pixels.size(); i += 4) {
    uint32_t word;
    std::memcpy(&word, &pixels[i], 4);
    pixels[i] = static_cast<uint8_t>(TIFFGetR(word));
    pixels[i + 1] = static_cast<uint8_t>(TIFFGetG(word));
    pixels[i + 2] = static_cast<uint8_t>(TIFFGetB(word));
    pixels[i + 3] = static_cast<uint8_t>(TIFFGetA(word));
  }
#endif
}

double ResolutionDpi(float value, uint16_t unit) {
  switch (unit) {
    case RESUNIT_INCH: return value;
    case RESUNIT_CENTIMETER: return value * 2.54;
    default: return 0;  // no absolute unit
  }
}

}  // namespace

DecodedRaster DecodeTiff(std::string_view bytes, const DecodeLimits& limits) {
  // libtiff's own allocations (directories, strip buffers) stay within what
  // the largest permitted image needs at 16 bits per RGBA sample.
  const uint64_t wanted = std::max<uint64_t>(limits.maxPixels, 1u << 20) * 8;
  const uint64_t ceiling = static_cast<uint64_t>(PTRDIFF_MAX) / 2;
  const tmsize_t maxAllocation = static_cast<tmsize_t>(std::min(wanted, ceiling));

  const TiffLibrary lib;
  TiffSource source;
  source.bytes = bytes;
  TiffHandle handle(lib, &source, maxAllocation);
  TIFF* tiff = handle.get();
  if (tiff == nullptr) Fail(source, "cannot read the header");

  TiffLayout layout;
  if (!lib.GetField(tiff, TIFFTAG_IMAGEWIDTH, &layout.width) ||
      !lib.GetField(tiff, TIFFTAG_IMAGELENGTH, &layout.height)) {
    Fail(source, "no image size");
  }
  lib.GetFieldDefaulted(tiff, TIFFTAG_BITSPERSAMPLE, &layout.bitsPerSample);
  lib.GetFieldDefaulted(tiff, TIFFTAG_SAMPLESPERPIXEL, &layout.samplesPerPixel);
  lib.GetFieldDefaulted(tiff, TIFFTAG_PLANARCONFIG, &layout.planarConfig);
  lib.GetFieldDefaulted(tiff, TIFFTAG_INKSET, &layout.inkSet);
  layout.hasPhotometric = lib.GetField(tiff, TIFFTAG_PHOTOMETRIC, &layout.photometric) != 0;

  DecodedRaster raster;
  Image& image = raster.image;
  AllocatePixels(image, layout.width, layout.height, limits, "TIFF");

  float resolutionX = 0, resolutionY = 0;
  uint16_t unit = RESUNIT_INCH;
  const bool hasX = lib.GetField(tiff, TIFFTAG_XRESOLUTION, &resolutionX) != 0;
  const bool hasY = lib.GetField(tiff, TIFFTAG_YRESOLUTION, &resolutionY) != 0;
  lib.GetFieldDefaulted(tiff, TIFFTAG_RESOLUTIONUNIT, &unit);
  if (hasX && !hasY) resolutionY = resolutionX;
  if (hasY && !hasX) resolutionX = resolutionY;
  image.dpiX = DpiOrDefault(ResolutionDpi(resolutionX, unit));
  image.dpiY = DpiOrDefault(ResolutionDpi(resolutionY, unit));

  uint32_t iccLength = 0;
  void* iccData = nullptr;
  if (lib.GetField(tiff, TIFFTAG_ICCPROFILE, &iccLength, &iccData) && iccData != nullptr) {
    image.iccProfile.assign(static_cast<const char*>(iccData), iccLength);
  }

  const bool cmyk = layout.hasPhotometric && layout.photometric == PHOTOMETRIC_SEPARATED &&
                    layout.inkSet == INKSET_CMYK && layout.samplesPerPixel >= 4 &&
                    (layout.bitsPerSample == 8 || layout.bitsPerSample == 16);
  if (cmyk) {
    raster.layout = SampleLayout::Cmyk;
    raster.model = ColorModel::Cmyk;
    ReadCmyk(lib, tiff, source, layout, maxAllocation, image.pixels.data());
    return raster;
  }

  char message[1024] = "";
  RgbaReader reader(lib);
  if (!reader.Begin(tiff, message)) {
    throw ImageError(ImageErrorKind::Corrupt, std::string("unsupported TIFF layout: ") + message);
  }
  TIFFRGBAImage& rgba = reader.image();
  rgba.req_orientation = ORIENTATION_TOPLEFT;
  // The vector's storage comes from operator new, aligned for any word.
  if (!lib.RGBAImageGet(&rgba, reinterpret_cast<uint32_t*>(image.pixels.data()), layout.width, layout.height)) {
    Fail(source, "cannot read the image data");
  }
  UnpackRgbaWords(image.pixels);
  image.hasAlpha = rgba.alpha != 0;
  // Without an alpha sample every pixel is opaque, premultiplied or not.
  raster.layout = image.hasAlpha ? SampleLayout::RgbaPremultiplied : SampleLayout::RgbaStraight;
  const bool grey = layout.photometric == PHOTOMETRIC_MINISBLACK || layout.photometric == PHOTOMETRIC_MINISWHITE;
  raster.model = layout.hasPhotometric && grey ? ColorModel::Gray : ColorModel::Rgb;
  return raster;
}

}  // namespace pexolt::imaging
