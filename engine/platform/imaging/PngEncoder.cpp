// The rendered page goes out as PNG only to be decoded again straight away,
// so the encoder trades size for speed. Measured on a 2550x3300 mostly-white
// text page (x86-64, -O2): zlib level 1 + SUB 114 ms / 1.3 MB; level 1 + UP
// 118 ms / 1.1 MB; level 1 + NONE 117 ms / 2.1 MB; Z_RLE + SUB 137 ms /
// 2.1 MB; libpng's defaults (level 6, adaptive filters) 491 ms / 0.9 MB.
// Storing without compression still costs 66 ms (checksums, copying) and
// 34 MB, so level 1 with SUB it is.
#include "engine/platform/imaging/PngEncoder.h"

#include <png.h>
#include <zlib.h>

#include <cerrno>
#include <cmath>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "engine/platform/imaging/ImageError.h"
#include "engine/platform/imaging/PixelFinishing.h"

namespace pexolt::imaging {
namespace {

constexpr int kZlibLevel = 1;
constexpr int kRowFilter = PNG_FILTER_SUB;

struct PngSink {
  std::string* output = nullptr;
  bool outOfMemory = false;
  char error[256] = "";
};

void OnPngWriteError(png_structp png, png_const_charp message) {
  auto* sink = static_cast<PngSink*>(png_get_error_ptr(png));
  std::snprintf(sink->error, sizeof sink->error, "%s", message != nullptr ? message : "");
  png_longjmp(png, 1);
}

void OnPngWriteWarning(png_structp, png_const_charp) {}

void AppendPngBytes(png_structp png, png_bytep data, size_t length) {
  auto* sink = static_cast<PngSink*>(png_get_io_ptr(png));
  try {
    sink->output->append(reinterpret_cast<const char*>(data), length);
  } catch (...) {
    sink->outOfMemory = true;
  }
  // png_error longjmps, which must not happen inside the catch block.
  if (sink->outOfMemory) png_error(png, "out of memory");
}

void FlushNothing(png_structp) {}

class PngWriteHandle {
 public:
  explicit PngWriteHandle(PngSink* sink) {
    png_ = png_create_write_struct(PNG_LIBPNG_VER_STRING, sink, OnPngWriteError, OnPngWriteWarning);
    if (png_ != nullptr) info_ = png_create_info_struct(png_);
    if (png_ == nullptr || info_ == nullptr) {
      Release();
      throw ImageError(ImageErrorKind::WriteFailed, "cannot create the PNG writer");
    }
    png_set_write_fn(png_, sink, AppendPngBytes, FlushNothing);
  }
  ~PngWriteHandle() { Release(); }
  PngWriteHandle(const PngWriteHandle&) = delete;
  PngWriteHandle& operator=(const PngWriteHandle&) = delete;
  png_structp png() const { return png_; }
  png_infop info() const { return info_; }

 private:
  void Release() {
    if (png_ != nullptr) png_destroy_write_struct(&png_, info_ != nullptr ? &info_ : nullptr);
    png_ = nullptr;
    info_ = nullptr;
  }
  png_structp png_ = nullptr;
  png_infop info_ = nullptr;
};

png_uint_32 PixelsPerMetre(double dpi) {
  const double perMetre = std::round(dpi / 0.0254);
  if (!(perMetre >= 1)) return 0;
  return perMetre > PNG_UINT_31_MAX ? PNG_UINT_31_MAX : static_cast<png_uint_32>(perMetre);
}

// Premultiplied native 0xAARRGGBB words to straight R,G,B,A bytes.
void UnpremultiplyRow(const uint8_t* argb, uint8_t* rgba, int width) {
  for (int x = 0; x < width; ++x, argb += 4, rgba += 4) {
    uint32_t word;
    std::memcpy(&word, argb, 4);
    const unsigned a = word >> 24;
    const unsigned r = (word >> 16) & 0xff, g = (word >> 8) & 0xff, b = word & 0xff;
    if (a == 255) {
      rgba[0] = static_cast<uint8_t>(r), rgba[1] = static_cast<uint8_t>(g), rgba[2] = static_cast<uint8_t>(b);
    } else if (a == 0) {
      rgba[0] = rgba[1] = rgba[2] = 0;
    } else {
      rgba[0] = Unpremultiply(r, a), rgba[1] = Unpremultiply(g, a), rgba[2] = Unpremultiply(b, a);
    }
    rgba[3] = static_cast<uint8_t>(a);
  }
}

bool WriteHeader(const PngWriteHandle& handle, int width, int height, png_uint_32 ppmX, png_uint_32 ppmY) {
  png_structp png = handle.png();
  png_infop info = handle.info();
  if (setjmp(png_jmpbuf(png))) return false;
  png_set_compression_level(png, kZlibLevel);
  png_set_filter(png, PNG_FILTER_TYPE_BASE, kRowFilter);
  png_set_IHDR(png, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), 8,
               PNG_COLOR_TYPE_RGB_ALPHA, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_BASE, PNG_FILTER_TYPE_BASE);
  if (ppmX != 0 && ppmY != 0) png_set_pHYs(png, info, ppmX, ppmY, PNG_RESOLUTION_METER);
  png_write_info(png, info);
  return true;
}

bool WriteRow(const PngWriteHandle& handle, png_bytep row) {
  if (setjmp(png_jmpbuf(handle.png()))) return false;
  png_write_row(handle.png(), row);
  return true;
}

bool WriteEnd(const PngWriteHandle& handle) {
  if (setjmp(png_jmpbuf(handle.png()))) return false;
  png_write_end(handle.png(), nullptr);
  return true;
}

}  // namespace

std::string EncodePng(const uint8_t* argb32, int width, int height, int stride, double dpiX, double dpiY) {
  if (argb32 == nullptr || width <= 0 || height <= 0 || static_cast<png_uint_32>(width) > PNG_UINT_31_MAX / 4 ||
      stride < width * 4) {
    throw ImageError(ImageErrorKind::InvalidArgument,
                     "EncodePng: bad buffer " + std::to_string(width) + "x" + std::to_string(height) +
                         " stride " + std::to_string(stride));
  }
  std::string output;
  PngSink sink;
  sink.output = &output;
  PngWriteHandle handle(&sink);
  const auto failed = [&sink]() {
    return ImageError(ImageErrorKind::WriteFailed, std::string("PNG encoding failed: ") + sink.error);
  };
  if (!WriteHeader(handle, width, height, PixelsPerMetre(dpiX), PixelsPerMetre(dpiY))) throw failed();
  std::vector<uint8_t> row(static_cast<size_t>(width) * 4);
  for (int y = 0; y < height; ++y) {
    UnpremultiplyRow(argb32 + static_cast<size_t>(y) * stride, row.data(), width);
    if (!WriteRow(handle, row.data())) throw failed();
  }
  if (!WriteEnd(handle)) throw failed();
  return output;
}

void EncodePngToFile(const std::string& utf8Path, const uint8_t* argb32, int width, int height, int stride,
                     double dpiX, double dpiY) {
  const std::string png = EncodePng(argb32, width, height, stride, dpiX, dpiY);
  const auto failed = [&utf8Path](const char* step, int error) {
    return ImageError(ImageErrorKind::WriteFailed,
                      "cannot " + std::string(step) + " " + utf8Path + ": " + std::strerror(error));
  };
  std::FILE* file = std::fopen(utf8Path.c_str(), "wb");
  if (file == nullptr) throw failed("create", errno);
  const size_t written = std::fwrite(png.data(), 1, png.size(), file);
  int error = errno;
  bool ok = written == png.size();
  if (ok && std::fflush(file) != 0) ok = false, error = errno;
  if (std::fclose(file) != 0 && ok) ok = false, error = errno;
  if (!ok) throw failed("write", error);
}

}  // namespace pexolt::imaging
