/*
 * Turns a PNG or JPEG held in memory into a kernel bitmap. LoadFromMemory checks the request and
 * empties the target descriptor, DecodeImage picks the codec by signature and fills a PixelImage,
 * and StoreIntoBitmap creates the bitmap and copies the rows into it. Codec states and exceptions
 * are both mapped to result codes at the entry point.
 */
#include <limits>

#include "host/result_codes.h"
#include "hostkit/host_functions.h"
#include "hostkit/jpeg_codec.h"
#include "hostkit/png_codec.h"
#include "kernel/orvane_admin.h"

namespace hostkit {
namespace {

constexpr int32_t kResultUnsupported = -2;
constexpr int32_t kResultNotAnImage = -3;
constexpr int32_t kFallbackResolution = 96;

CodecStatus DecodeImage(const uint8_t* data, size_t size, PixelImage& image) {
  if (HasPngSignature(data, size)) return DecodePng(data, size, image);
  if (HasJpegSignature(data, size)) return DecodeJpeg(data, size, image);
  return CodecStatus::kCorrupt;
}

int32_t ResolutionOrFallback(int32_t dotsPerInch) {
  // The axes are treated separately: 300 by 0 is stored as 300 by 96.
  return dotsPerInch > 0 ? dotsPerInch : kFallbackResolution;
}

int32_t StoreIntoBitmap(const PixelImage& image, host::HostBitmap* bitmap) {
  // Larger sides would not fit the signed casts below.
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
      // A partly filled bitmap is released rather than handed back with an error.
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
    // These requests return before the descriptor is touched; the size test comes ahead of any use
    // of its fields.
    if (bitmap == nullptr || bitmapSize != host::kHostBitmapSize || bitsPerPixel != 24) {
      return kResultUnsupported;
    }
    Z_DisposeBitmap(bitmap);  // the result replaces whatever the descriptor held
    if (image == nullptr) return kResultNotAnImage;

    PixelImage decoded;
    switch (DecodeImage(static_cast<const uint8_t*>(image), imageSize, decoded)) {
      case CodecStatus::kOk:
        return StoreIntoBitmap(decoded, bitmap);
      case CodecStatus::kNoMemory:
        return host::kResultNoMemory;
      case CodecStatus::kCorrupt:
        break;
    }
    return kResultNotAnImage;
  } catch (...) {
    if (bitmap != nullptr) Z_DisposeBitmap(bitmap);
    return host::kResultNoMemory;
  }
}

}  // namespace hostkit
