// SPDX-License-Identifier: Apache-2.0
#include <cstring>
#include <limits>

#include "host/ResultCodes.h"
#include "hostkit/HostFunctions.h"
#include "hostkit/JpegCodec.h"
#include "hostkit/PngCodec.h"
#include "host/Orvane.h"
#include "host/pexolt/orvane_admin.h"

namespace hostkit {
namespace {

// Turns a PNG or JPEG in memory into a kernel bitmap, choosing the decoder by signature and not by
// any format argument. PNG rows are decoded straight into the bitmap through BitmapDestination,
// while a JPEG is decoded into a PixelImage first and then copied row by row. Both paths begin
// with an emptied descriptor, and a decoding failure or a failed row write disposes the bitmap
// again.
constexpr int32_t kResultUnsupported = -2;
constexpr int32_t kResultNotAnImage = -3;
constexpr int32_t kFallbackResolution = 96;

// Codecs report an unknown resolution as 0, which becomes 96 here, separately for each axis.
int32_t ResolutionOrFallback(int32_t dotsPerInch) {
  return dotsPerInch > 0 ? dotsPerInch : kFallbackResolution;
}

// Decoded rows go straight into the new kernel bitmap.
class BitmapDestination final : public PixelDestination {
 public:
  explicit BitmapDestination(host::HostBitmap* bitmap) : bitmap_(bitmap) {}

  // Must succeed before Row() is called, since it sets the row address and line length used there.
  // False means that no bitmap could be made.
  bool Reserve(uint32_t width, uint32_t height, int32_t xResolution,
               int32_t yResolution) override {
    // The kernel takes signed dimensions, so a larger value would turn negative in the casts
    // below.
    if (width > uint32_t{std::numeric_limits<int32_t>::max()} ||
        height > uint32_t{std::numeric_limits<int32_t>::max()}) {
      return false;
    }
    Z_DisposeBitmap(bitmap_);  // the rows of an earlier attempt, if any
    // Not whitened first: the decoders write every row before the bitmap is
    // handed back (else it is disposed), and Row() whitens the padding.
    if (Orvane_CreateBitmapForWriting(bitmap_, static_cast<int32_t>(width),
                                      static_cast<int32_t>(height),
                                      ResolutionOrFallback(xResolution),
                                      ResolutionOrFallback(yResolution)) != host::kResultOk) {
      return false;
    }
    firstRow_ = Orvane_BitmapRow(bitmap_, 0);
    bytesPerLine_ = bitmap_->BytesPerLine;
    pixelBytes_ = size_t{width} * 3;
    return firstRow_ != nullptr;
  }

  uint8_t* Row(uint32_t y) override {
    uint8_t* row = firstRow_ + size_t{y} * bytesPerLine_;
    // Needs a line at least as long as its pixels, or the subtraction wraps. With width 5 and a
    // 16-byte line, the pixels fill bytes 0 to 14 and byte 15 is whitened.
    std::memset(row + pixelBytes_, 0xFF, bytesPerLine_ - pixelBytes_);
    return row;
  }

 private:
  host::HostBitmap* bitmap_;
  uint8_t* firstRow_ = nullptr;
  size_t bytesPerLine_ = 0;
  size_t pixelBytes_ = 0;
};

// Expects a descriptor that holds no data, which LoadFromMemory ensures by disposing it first.
int32_t StoreIntoBitmap(const PixelImage& image, host::HostBitmap* bitmap) {
  if (image.width > uint32_t{std::numeric_limits<int32_t>::max()} ||
      image.height > uint32_t{std::numeric_limits<int32_t>::max()}) {
    return host::kResultNoMemory;
  }
  const auto width = static_cast<int32_t>(image.width);
  const auto height = static_cast<int32_t>(image.height);
  if (Orvane_CreateBitmap(bitmap, width, height, ResolutionOrFallback(image.xResolution),
                          ResolutionOrFallback(image.yResolution)) != host::kResultOk) {
    return host::kResultNoMemory;
  }
  for (int32_t y = 0; y < height; ++y) {
    if (Orvane_WriteBitmapRow(bitmap, image.row(static_cast<uint32_t>(y)), y,
                              static_cast<uint32_t>(image.rowBytes())) != host::kResultOk) {
      // Releases the partly filled bitmap, so the caller never receives missing rows.
      Z_DisposeBitmap(bitmap);
      return host::kResultNoMemory;
    }
  }
  return host::kResultOk;
}

}  // namespace

int32_t LoadFromMemory(const void* image, host::HostBitmap* bitmap, int32_t bitmapSize,
                       int32_t bitsPerPixel, int32_t, uint32_t imageSize, void*,
                       host::HostFileInfo*) {
  try {
    // Checked before the descriptor is touched: a null pointer or a record of another size must
    // not reach the dispose call.
    if (bitmap == nullptr || bitmapSize != host::kHostBitmapSize || bitsPerPixel != 24) {
      return kResultUnsupported;
    }
    Z_DisposeBitmap(bitmap);  // the result replaces whatever the descriptor held
    if (image == nullptr) return kResultNotAnImage;

    const auto* data = static_cast<const uint8_t*>(image);
    // Data that matches neither signature keeps this value and ends as -3.
    CodecStatus status = CodecStatus::kCorrupt;
    if (HasPngSignature(data, imageSize)) {
      BitmapDestination destination(bitmap);
      status = DecodePng(data, imageSize, destination);
      // Rows may already have been written when the decoder fails, so they are released here.
      if (status != CodecStatus::kOk) Z_DisposeBitmap(bitmap);
    } else if (HasJpegSignature(data, imageSize)) {
      PixelImage decoded;
      status = DecodeJpeg(data, imageSize, decoded);
      if (status == CodecStatus::kOk) return StoreIntoBitmap(decoded, bitmap);
    }
    switch (status) {
      case CodecStatus::kOk:
        return host::kResultOk;
      case CodecStatus::kNoMemory:
        return host::kResultNoMemory;
      case CodecStatus::kCorrupt:
        break;
    }
    return kResultNotAnImage;
  } catch (...) {
    // The null test is needed because this handler covers the whole body, argument checks
    // included.
    if (bitmap != nullptr) Z_DisposeBitmap(bitmap);
    return host::kResultNoMemory;
  }
}

}  // namespace hostkit
