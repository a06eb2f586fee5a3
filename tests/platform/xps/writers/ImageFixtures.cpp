// SPDX-License-Identifier: Apache-2.0
#include "tests/platform/xps/writers/ImageFixtures.h"

#include <png.h>
#include <cstdio>
#include <jpeglib.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

namespace pexolt::testing {
namespace {

// Builds test pictures of four flat colours as JPEG or PNG bytes in memory, and decodes PNG files
// into plain RGB for comparison. Both encoders take their pixels row by row from QuadrantRow, so
// equal sizes start from equal pixels in either format. The right and bottom halves begin at width
// / 2 and height / 2, rounded down: with a width of 5, columns 0 and 1 are left and 2 to 4 are
// right. libpng reads and writes through callbacks on strings, and its errors jump to a setjmp
// point that frees the structs and throws.
Rgb QuadrantColour(int x, int y, int width, int height) {
  const bool right = x >= width / 2;
  const bool bottom = y >= height / 2;
  if (!bottom) return right ? kTopRight : kTopLeft;
  return right ? kBottomRight : kBottomLeft;
}

std::vector<uint8_t> QuadrantRow(int y, int width, int height) {
  std::vector<uint8_t> row(static_cast<size_t>(width) * 3);
  for (int x = 0; x < width; ++x) {
    const Rgb c = QuadrantColour(x, y, width, height);
    row[x * 3] = c.r;
    row[x * 3 + 1] = c.g;
    row[x * 3 + 2] = c.b;
  }
  return row;
}

void PngAppend(png_structp png, png_bytep data, png_size_t length) {
  static_cast<std::string*>(png_get_io_ptr(png))->append(reinterpret_cast<const char*>(data), length);
}
// A string needs no flushing, but the callback must be given: with a null one libpng falls back to
// a flush that treats the io pointer as a FILE.
void PngFlush(png_structp) {}

// Borrows the string and counts the bytes already handed to libpng; both must outlive the
// decoding.
struct PngReadSource {
  const std::string* bytes;
  size_t offset;
};
void PngRead(png_structp png, png_bytep data, png_size_t length) {
  auto* source = static_cast<PngReadSource*>(png_get_io_ptr(png));
  // The offset never passes the size, so the subtraction cannot wrap. png_error does not return;
  // it jumps to the setjmp point in DecodePng.
  if (source->bytes->size() - source->offset < length) png_error(png, "truncated");
  std::memcpy(data, source->bytes->data() + source->offset, length);
  source->offset += length;
}

}  // namespace

std::string QuadrantJpeg(int width, int height, int density_dpi) {
  jpeg_compress_struct cinfo{};
  jpeg_error_mgr jerr{};
  // The error handler must be in place before jpeg_create_compress, which may already report
  // through it. The standard handler ends the process on a fatal error.
  cinfo.err = jpeg_std_error(&jerr);
  jpeg_create_compress(&cinfo);
  unsigned char* buffer = nullptr;
  unsigned long size = 0;
  // Starting from null and 0, libjpeg allocates the buffer with malloc and enlarges it as needed,
  // so it is released with std::free below.
  jpeg_mem_dest(&cinfo, &buffer, &size);
  cinfo.image_width = static_cast<JDIMENSION>(width);
  cinfo.image_height = static_cast<JDIMENSION>(height);
  cinfo.input_components = 3;
  cinfo.in_color_space = JCS_RGB;
  // The defaults depend on in_color_space, which must be set first, and they reset the density
  // fields, which must be set afterwards.
  jpeg_set_defaults(&cinfo);
  jpeg_set_quality(&cinfo, 95, TRUE);
  if (density_dpi > 0) {
    cinfo.density_unit = 1;
    cinfo.X_density = static_cast<UINT16>(density_dpi);
    cinfo.Y_density = static_cast<UINT16>(density_dpi);
  } else {
    cinfo.density_unit = 0;
    cinfo.X_density = 1;
    cinfo.Y_density = 1;
  }
  jpeg_start_compress(&cinfo, TRUE);
  // jpeg_write_scanlines advances next_scanline, which is what moves this loop on.
  while (cinfo.next_scanline < cinfo.image_height) {
    std::vector<uint8_t> row = QuadrantRow(static_cast<int>(cinfo.next_scanline), width, height);
    JSAMPROW rows[1] = {row.data()};
    jpeg_write_scanlines(&cinfo, rows, 1);
  }
  // The buffer address and size are final only after this call.
  jpeg_finish_compress(&cinfo);
  jpeg_destroy_compress(&cinfo);
  std::string bytes(reinterpret_cast<const char*>(buffer), size);
  std::free(buffer);
  return bytes;
}

std::string QuadrantPng(int width, int height, std::optional<double> dpi) {
  std::string bytes;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    throw std::runtime_error("PNG encoding failed");
  }
  png_set_write_fn(png, &bytes, PngAppend, PngFlush);
  png_set_IHDR(png, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), 8,
               PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  if (dpi) {
    // pHYs holds whole pixels per metre: 96 / 0.0254 is 3779.53 and is stored as 3780.
    const auto per_metre = static_cast<png_uint_32>(std::lround(*dpi / 0.0254));
    png_set_pHYs(png, info, per_metre, per_metre, PNG_RESOLUTION_METER);
  }
  png_write_info(png, info);
  for (int y = 0; y < height; ++y) {
    std::vector<uint8_t> row = QuadrantRow(y, width, height);
    png_write_row(png, row.data());
  }
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return bytes;
}

Rgb Raster::At(int x, int y) const {
  // An offset past the end throws std::out_of_range through at().
  const size_t at = (static_cast<size_t>(y) * width + x) * 3;
  return Rgb{rgb.at(at), rgb.at(at + 1), rgb.at(at + 2)};
}

Raster DecodePng(const std::string& bytes) {
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  Raster raster;
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_read_struct(&png, &info, nullptr);
    throw std::runtime_error("PNG decoding failed");
  }
  PngReadSource source{&bytes, 0};
  png_set_read_fn(png, &source, PngRead);
  png_read_info(png, info);
  // These conversions bring palette, grey, 16-bit and transparent images to one layout of 3 bytes
  // a pixel; compositing over the background removes the alpha channel.
  png_set_expand(png);
  png_set_strip_16(png);
  png_set_gray_to_rgb(png);
  png_color_16 white{0, 0xff, 0xff, 0xff, 0xff};
  png_set_background(png, &white, PNG_BACKGROUND_GAMMA_SCREEN, 0, 1.0);
  // Has to follow the conversions, so that the row size checked below is the converted one.
  png_read_update_info(png, info);
  raster.width = static_cast<int>(png_get_image_width(png, info));
  raster.height = static_cast<int>(png_get_image_height(png, info));
  if (png_get_rowbytes(png, info) != static_cast<size_t>(raster.width) * 3) {
    png_error(png, "unexpected row layout");
  }
  raster.rgb.resize(static_cast<size_t>(raster.width) * raster.height * 3);
  for (int y = 0; y < raster.height; ++y) png_read_row(png, raster.rgb.data() + static_cast<size_t>(y) * raster.width * 3, nullptr);
  png_read_end(png, nullptr);
  png_destroy_read_struct(&png, &info, nullptr);
  return raster;
}

bool Near(Rgb a, Rgb b, int tolerance) {
  // The channels are promoted to int before subtracting, so a difference may be negative. The
  // limit is inclusive: 220 and 180 match at a tolerance of 40.
  return std::abs(a.r - b.r) <= tolerance && std::abs(a.g - b.g) <= tolerance && std::abs(a.b - b.b) <= tolerance;
}

}  // namespace pexolt::testing
