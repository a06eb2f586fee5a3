// SPDX-License-Identifier: Apache-2.0
#include <png.h>

#include <cmath>
#include <utility>

#include "engine/platform/imaging/bgr/PngCodec.h"
#include "engine/platform/imaging/raster/RasterWriters.h"

namespace pexolt::imaging::raster {
namespace {

void AppendBytes(png_structp png, png_bytep data, png_size_t size) {
  auto* out = static_cast<std::vector<uint8_t>*>(png_get_io_ptr(png));
  out->insert(out->end(), data, data + size);
}

void Flush(png_structp) {}

// libpng reports errors by longjmp, which must not cross C++ frames with
// destructors: everything below the setjmp is plain C data.
bool Encode(const Raster& raster, std::vector<uint8_t>& out) {
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  if (png == nullptr) return false;
  png_infop info = png_create_info_struct(png);
  if (info == nullptr || setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    return false;
  }
  png_set_write_fn(png, &out, AppendBytes, Flush);
  const int type = raster.channels == 1 ? PNG_COLOR_TYPE_GRAY
                   : raster.channels == 3 ? PNG_COLOR_TYPE_RGB
                                          : PNG_COLOR_TYPE_RGB_ALPHA;
  png_set_IHDR(png, info, static_cast<png_uint_32>(raster.width), static_cast<png_uint_32>(raster.height), 8,
               type, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  const auto perMetre = [](double dpi) { return static_cast<png_uint_32>(std::lround(dpi / 0.0254)); };
  png_set_pHYs(png, info, perMetre(raster.xResolution), perMetre(raster.yResolution), PNG_RESOLUTION_METER);
  png_write_info(png, info);
  for (int y = 0; y < raster.height; ++y) png_write_row(png, const_cast<png_bytep>(raster.Row(y)));
  png_write_end(png, info);
  png_destroy_write_struct(&png, &info);
  return true;
}

// RGB pages, the common case, go through the host kit's encoder, which
// deflates bands of rows on the helper threads, reading the raster in place.
bool EncodeRgbInBands(const Raster& raster, std::vector<uint8_t>& out) {
  imaging::bgr::PixelRows rows;
  rows.width = static_cast<uint32_t>(raster.width);
  rows.height = static_cast<uint32_t>(raster.height);
  rows.xResolution = static_cast<int32_t>(std::lround(raster.xResolution));
  rows.yResolution = static_cast<int32_t>(std::lround(raster.yResolution));
  rows.first = raster.pixels.data();
  rows.stride = raster.RowBytes();
  rows.rgbOrder = true;
  return imaging::bgr::EncodePng(rows, out) == imaging::bgr::CodecStatus::kOk;
}

}  // namespace

std::vector<uint8_t> EncodePng(const Raster& raster) {
  std::vector<uint8_t> out;
  const bool encoded = raster.channels == 3 ? EncodeRgbInBands(raster, out) : Encode(raster, out);
  if (!encoded) throw EncodeError{"the PNG encoder refused the page"};
  return out;
}

}  // namespace pexolt::imaging::raster
