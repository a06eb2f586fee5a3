// SPDX-License-Identifier: Apache-2.0
#include <algorithm>
#include <cmath>
#include <optional>

#include "host/ResultCodes.h"
#include "hostkit/HostFunctions.h"
#include "hostkit/JpegCodec.h"
#include "hostkit/PngCodec.h"
#include "host/Orvane.h"
#include "host/pexolt/orvane_admin.h"

namespace hostkit {
namespace {

// Covers a null, empty or unreadable bitmap and also an image the codec refuses.
constexpr int32_t kResultBadBitmap = -2;
constexpr int32_t kRowAccessRead = 0;
constexpr int32_t kRowAccessDone = 1;
// 1,048,576 bytes, so a chunk's length also fits the int32_t that the write result is compared
// with.
constexpr uint32_t kWriteChunk = 1u << 20;

// sampling is read only when jpeg is true; the value in the PNG entry has no effect.
struct Encoding {
  bool jpeg;
  JpegSampling sampling;
};

std::optional<Encoding> EncodingForFormat(int32_t hostFormat) {
  switch (hostFormat) {
    case host::kHostFormatPng: return Encoding{false, kSampling444};
    case host::kHostFormatJpeg444: return Encoding{true, kSampling444};
    case host::kHostFormatJpeg422: return Encoding{true, kSampling422};
    case host::kHostFormatJpeg411: return Encoding{true, kSampling411};
    default: return std::nullopt;
  }
}

// The host's quality factor runs from 2 (best) to 255 (smallest file);
// libjpeg's from 100 (best) down to 1.
int LibjpegQuality(int32_t qualityFactor) {
  // Clamping comes first, so 0 counts as 2. Factor 2 gives 100, 255 gives 100 - 253 * 99 / 253 =
  // 1, and 100 gives 61.65, rounded to 62.
  const double factor = std::clamp(qualityFactor, 2, 255);
  return static_cast<int>(std::lround(100.0 - (factor - 2.0) * 99.0 / 253.0));
}

// Pairs Z_BeginRowAccess with Z_EndRowAccess.
class RowAccess {
 public:
  explicit RowAccess(host::HostBitmap* bitmap)
      : bitmap_(bitmap), open_(Z_BeginRowAccess(bitmap, kRowAccessRead) == host::kResultOk) {}
  ~RowAccess() {
    // Only a begin that succeeded is paired with an end.
    if (open_) Z_EndRowAccess(bitmap_, kRowAccessDone, host::kResultOk);
  }
  // A copy would end the same access twice.
  RowAccess(const RowAccess&) = delete;
  RowAccess& operator=(const RowAccess&) = delete;
  bool open() const { return open_; }

 private:
  host::HostBitmap* bitmap_;
  bool open_;
};

int32_t ReadBitmapPixels(host::HostBitmap* bitmap, PixelImage& image) {
  // Tested before the casts to unsigned, where a height of -1 would turn into 4294967295 rows.
  if (bitmap == nullptr || bitmap->Width <= 0 || bitmap->Height <= 0) return kResultBadBitmap;
  const auto width = static_cast<uint32_t>(bitmap->Width);
  const auto height = static_cast<uint32_t>(bitmap->Height);
  RowAccess access(bitmap);
  if (!access.open()) return kResultBadBitmap;
  if (!AllocatePixels(image, width, height)) return host::kResultNoMemory;
  image.xResolution = bitmap->XResolution;
  image.yResolution = bitmap->YResolution;
  // AllocatePixels has capped width * height * 3 at 0xFFFFFFFF and height is at least 1, so the
  // length of one row fits 32 bits.
  const auto rowBytes = static_cast<uint32_t>(image.rowBytes());
  for (uint32_t y = 0; y < height; ++y) {
    // Any count other than a full row fails the whole read; the access guard still closes on that
    // return.
    if (Z_ReadBitmapRow(bitmap, image.row(y), static_cast<int32_t>(y), rowBytes) !=
        static_cast<int32_t>(rowBytes)) {
      return kResultBadBitmap;
    }
  }
  return host::kResultOk;
}

// The bitmap's rows where the kernel keeps them, when they lie evenly spaced
// (as it stores them, in one block): the PNG encoder reads them in place
// instead of from a copy of the whole page. Only while row access is open.
bool RowsInPlace(host::HostBitmap* bitmap, PixelRows& rows) {
  // The caller has already checked that the bitmap is not null and both sides are positive, so
  // height - 1 cannot wrap below.
  const auto width = static_cast<uint32_t>(bitmap->Width);
  const auto height = static_cast<uint32_t>(bitmap->Height);
  const uint8_t* first = Orvane_BitmapRow(bitmap, 0);
  const uint8_t* last = Orvane_BitmapRow(bitmap, bitmap->Height - 1);
  const size_t stride = bitmap->BytesPerLine;
  // Padding after the pixels is fine: a width of 5 needs 15 bytes, so a stride of 16 passes.
  if (first == nullptr || last == nullptr || stride < size_t{width} * 3) return false;
  // Only the two end rows are compared. With 3 rows and a stride of 16 the last must start 32
  // bytes after the first; rows stored bottom first fail here and take the copying path.
  if (last != first + size_t{height - 1} * stride) return false;
  rows.width = width;
  rows.height = height;
  rows.xResolution = bitmap->XResolution;
  rows.yResolution = bitmap->YResolution;
  rows.first = first;
  rows.stride = stride;
  return true;
}

int32_t ResultOf(CodecStatus status) {
  switch (status) {
    case CodecStatus::kOk: return host::kResultOk;
    case CodecStatus::kNoMemory: return host::kResultNoMemory;
    case CodecStatus::kCorrupt: break;
  }
  return kResultBadBitmap;  // the codec refused the image's size
}

// PNG straight from the bitmap's rows; nullopt when they are not laid out for it.
std::optional<int32_t> EncodePngInPlace(host::HostBitmap* bitmap, std::vector<uint8_t>& encoded) {
  // Not reported as an error here: nullopt sends the caller on to ReadBitmapPixels, which makes
  // the same checks and returns kResultBadBitmap.
  if (bitmap == nullptr || bitmap->Width <= 0 || bitmap->Height <= 0) return std::nullopt;
  RowAccess access(bitmap);
  PixelRows rows;
  if (!access.open() || !RowsInPlace(bitmap, rows)) return std::nullopt;
  // The rows are borrowed from the kernel, so encoding has to finish before the access guard is
  // destroyed, which happens after this result is computed.
  return ResultOf(EncodePng(rows, encoded));
}

int32_t Encode(const PixelImage& image, const Encoding& encoding, int32_t qualityFactor,
               std::vector<uint8_t>& encoded) {
  // qualityFactor and sampling matter to JPEG only; PNG ignores both.
  return ResultOf(encoding.jpeg ? EncodeJpeg(image, LibjpegQuality(qualityFactor), encoding.sampling, encoded)
                                : EncodePng(image, encoded));
}

// Writes through the kernel's current routine set, which a caller may have
// replaced: never through the file system directly.
int32_t WriteThroughKernel(const char16_t* fileName, const std::vector<uint8_t>& bytes) {
  if (fileName == nullptr) return host::kResultFileError;
  const int32_t handle = Z_OpenFile(
      fileName, host::kOpenCreate | host::kOpenTruncate | host::kOpenReadWrite | host::kOpenBinary,
      host::kPermissionRead | host::kPermissionWrite);
  if (handle < 0) return host::kResultFileError;

  bool written = true;
  // 2,500,000 bytes go out as two chunks of 1,048,576 and one of 402,848. A short write ends the
  // loop, and an empty buffer writes nothing.
  for (size_t offset = 0; written && offset < bytes.size();) {
    const auto count = static_cast<uint32_t>(std::min<size_t>(kWriteChunk, bytes.size() - offset));
    written = Z_WriteFile(handle, bytes.data() + offset, count) == static_cast<int32_t>(count);
    offset += count;
  }
  // The close runs after a failed write too, so the handle is released either way, and a failed
  // close alone is enough to report an error. What was written so far stays in the file.
  const bool closed = Z_CloseFile(handle) == 0;
  return written && closed ? host::kResultOk : host::kResultFileError;
}

}  // namespace

// Encodes completely in memory before the file is opened, so a bad format, bitmap or codec result
// leaves an existing file alone.
int32_t SaveBitmapFile(const char16_t* fileName, host::HostBitmap* bitmap, int32_t hostFormat,
                       int32_t, int32_t quality, uint32_t, void*, void*, host::HostFileOptions*) {
  try {
    const std::optional<Encoding> encoding = EncodingForFormat(hostFormat);
    if (!encoding) return host::kResultBadFormat;

    if (!encoding->jpeg) {
      std::vector<uint8_t> encoded;
      // A value, success or failure, is final. Only nullopt falls through to the path that copies
      // the pixels first.
      if (const std::optional<int32_t> result = EncodePngInPlace(bitmap, encoded)) {
        return *result == host::kResultOk ? WriteThroughKernel(fileName, encoded) : *result;
      }
    }
    PixelImage pixels;
    if (const int32_t read = ReadBitmapPixels(bitmap, pixels); read != host::kResultOk) {
      return read;
    }
    std::vector<uint8_t> encoded;
    if (const int32_t result = Encode(pixels, *encoding, quality, encoded);
        result != host::kResultOk) {
      return result;
    }
    pixels = PixelImage{};  // release before the write
    return WriteThroughKernel(fileName, encoded);
  } catch (...) {
    // Whatever was thrown becomes a result code, so no exception reaches the host through this
    // callback.
    return host::kResultNoMemory;
  }
}

}  // namespace hostkit
