// SPDX-License-Identifier: Apache-2.0
// PNG through libpng. libpng reports errors by calling our handler, which
// must not return: it longjmps back to the setjmp in the step that was
// running. Those steps therefore hold no objects with destructors; everything
// that owns memory lives in DecodePng's frame.
#include <png.h>

#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <vector>

#include "engine/platform/imaging/FormatDecoders.h"
#include "engine/platform/imaging/ImageError.h"

namespace pexolt::imaging {
namespace {

struct PngSource {
  std::string_view bytes;
  size_t offset = 0;
  char error[256] = "";
};

void OnPngError(png_structp png, png_const_charp message) {
  auto* source = static_cast<PngSource*>(png_get_error_ptr(png));
  std::snprintf(source->error, sizeof source->error, "%s", message != nullptr ? message : "");
  png_longjmp(png, 1);
}

void OnPngWarning(png_structp, png_const_charp) {}

void ReadPngBytes(png_structp png, png_bytep out, size_t length) {
  auto* source = static_cast<PngSource*>(png_get_io_ptr(png));
  if (length > source->bytes.size() - source->offset) png_error(png, "unexpected end of PNG data");
  std::memcpy(out, source->bytes.data() + source->offset, length);
  source->offset += length;
}

class PngReadHandle {
 public:
  explicit PngReadHandle(PngSource* source) {
    png_ = png_create_read_struct(PNG_LIBPNG_VER_STRING, source, OnPngError, OnPngWarning);
    if (png_ != nullptr) info_ = png_create_info_struct(png_);
    if (png_ == nullptr || info_ == nullptr) {
      Release();
      throw std::bad_alloc();
    }
    png_set_read_fn(png_, source, ReadPngBytes);
  }
  ~PngReadHandle() { Release(); }
  PngReadHandle(const PngReadHandle&) = delete;
  PngReadHandle& operator=(const PngReadHandle&) = delete;

  png_structp png() const { return png_; }
  png_infop info() const { return info_; }

 private:
  void Release() {
    if (png_ != nullptr) png_destroy_read_struct(&png_, info_ != nullptr ? &info_ : nullptr, nullptr);
    png_ = nullptr;
    info_ = nullptr;
  }
  png_structp png_ = nullptr;
  png_infop info_ = nullptr;
};

struct PngHeader {
  png_uint_32 width = 0;
  png_uint_32 height = 0;
  int bitDepth = 0;
  int colorType = 0;
  bool hasTransparency = false;
  png_bytep iccData = nullptr;  // owned by libpng until the read struct goes
  png_uint_32 iccLength = 0;
  double dpiX = 0;
  double dpiY = 0;
};

bool ReadHeader(const PngReadHandle& handle, PngHeader* header) {
  png_structp png = handle.png();
  png_infop info = handle.info();
  if (setjmp(png_jmpbuf(png))) return false;
  // Let any size through IHDR; DecodeLimits decides what is too large.
  png_set_user_limits(png, PNG_UINT_31_MAX, PNG_UINT_31_MAX);
  // Inflate with the full 32 KiB window whatever the zlib header declares:
  // some producers declare a smaller window than their matches reach back
  // (a header of 38 8D with matches 20 KiB back), which zlib reads with its
  // full window, and every other stream inflates the same either way.
  png_set_option(png, PNG_MAXIMUM_INFLATE_WINDOW, PNG_OPTION_ON);
  png_read_info(png, info);
  header->width = png_get_image_width(png, info);
  header->height = png_get_image_height(png, info);
  header->bitDepth = png_get_bit_depth(png, info);
  header->colorType = png_get_color_type(png, info);
  header->hasTransparency = png_get_valid(png, info, PNG_INFO_tRNS) != 0;

  png_charp name = nullptr;
  int compression = 0;
  if (png_get_iCCP(png, info, &name, &compression, &header->iccData, &header->iccLength) == 0) {
    header->iccData = nullptr;
    header->iccLength = 0;
  }
  png_uint_32 resX = 0, resY = 0;
  int unit = PNG_RESOLUTION_UNKNOWN;
  if (png_get_pHYs(png, info, &resX, &resY, &unit) != 0 && unit == PNG_RESOLUTION_METER) {
    header->dpiX = resX * 0.0254;
    header->dpiY = resY * 0.0254;
  }
  return true;
}

// Reads every pass into `rows`, expanded to 8-bit R,G,B,A with straight alpha.
bool ReadPixels(const PngReadHandle& handle, const PngHeader& header, png_bytepp rows,
                size_t expectedRowBytes) {
  png_structp png = handle.png();
  png_infop info = handle.info();
  if (setjmp(png_jmpbuf(png))) return false;
  if (header.colorType == PNG_COLOR_TYPE_PALETTE) png_set_palette_to_rgb(png);
  if (header.colorType == PNG_COLOR_TYPE_GRAY && header.bitDepth < 8) png_set_expand_gray_1_2_4_to_8(png);
  if (header.hasTransparency) png_set_tRNS_to_alpha(png);
  if (header.bitDepth == 16) png_set_scale_16(png);
  if ((header.colorType & PNG_COLOR_MASK_COLOR) == 0) png_set_gray_to_rgb(png);
  if ((header.colorType & PNG_COLOR_MASK_ALPHA) == 0 && !header.hasTransparency) {
    png_set_filler(png, 0xFF, PNG_FILLER_AFTER);
  }
  png_set_interlace_handling(png);
  png_read_update_info(png, info);
  if (png_get_rowbytes(png, info) != expectedRowBytes) png_error(png, "unexpected PNG row layout");
  png_read_image(png, rows);
  return true;
}

ImageError Failure(const PngSource& source) {
  return ImageError(ImageErrorKind::Corrupt, std::string("corrupt PNG: ") + source.error);
}

}  // namespace

DecodedRaster DecodePng(std::string_view bytes, const DecodeLimits& limits) {
  PngSource source;
  source.bytes = bytes;
  PngReadHandle handle(&source);
  PngHeader header;
  if (!ReadHeader(handle, &header)) throw Failure(source);

  DecodedRaster raster;
  Image& image = raster.image;
  AllocatePixels(image, header.width, header.height, limits, "PNG");
  image.hasAlpha = (header.colorType & PNG_COLOR_MASK_ALPHA) != 0 || header.hasTransparency;
  image.dpiX = DpiOrDefault(header.dpiX);
  image.dpiY = DpiOrDefault(header.dpiY);
  if (header.iccData != nullptr) {
    image.iccProfile.assign(reinterpret_cast<const char*>(header.iccData), header.iccLength);
  }
  raster.layout = SampleLayout::RgbaStraight;
  raster.model = (header.colorType & PNG_COLOR_MASK_COLOR) != 0 ? ColorModel::Rgb : ColorModel::Gray;

  std::vector<png_bytep> rows(static_cast<size_t>(image.height));
  for (size_t y = 0; y < rows.size(); ++y) rows[y] = image.pixels.data() + y * image.stride;
  if (!ReadPixels(handle, header, rows.data(), static_cast<size_t>(image.stride))) throw Failure(source);
  return raster;
}

}  // namespace pexolt::imaging
