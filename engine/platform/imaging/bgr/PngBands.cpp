// SPDX-License-Identifier: Apache-2.0
#include "engine/platform/imaging/bgr/PngBands.h"

#include <libdeflate.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <new>
#include <vector>

#include "engine/platform/imaging/PngPrivate.h"
#include "engine/platform/thread/HelperPool.h"
#include "engine/platform/imaging/bgr/BgrRows.h"

namespace pexolt::imaging::bgr {
namespace {

namespace png = imaging::png;
// libpng's own default limit on either side; beyond it both paths refuse alike.
constexpr uint32_t kMaxSide = 1000000;
// A band is inflated whole, so a band this large goes the general, streaming way.
constexpr uint64_t kMaxBandBytes = uint64_t{16} << 20;
// What all workers' band buffers together may take.
constexpr uint64_t kScratchBudget = uint64_t{48} << 20;
// A final empty stored block: appended to a band that ends on a non-final
// empty stored block, it lets the band inflate alone.
constexpr uint8_t kFinalEmptyBlock[5] = {0x01, 0x00, 0x00, 0xFF, 0xFF};
constexpr double kMetresPerInch = 0.0254;
// Raw bytes every thread that inflates bands should have, counted as if the
// pixels had 4 bytes: storing a pixel costs about as much with 3 as with 4,
// and an RGB page inflates a quarter fewer bytes. One core inflates,
// unfilters and stores some 2 MB of a page's RGBA rows a millisecond, so
// this is some 2 ms of work, well above a helper's start, wake-up and
// decompressor. A Letter page at 150 dpi (8 MB) takes one helper, at 300 dpi
// (33 MB) seven.
constexpr uint64_t kLeastBytesPerThread = uint64_t{4} << 20;

enum Filter : uint8_t { kNone = 0, kSub = 1, kUp = 2, kAverage = 3, kPaeth = 4 };

bool IsType(const uint8_t* type, const char (&name)[5]) { return std::memcmp(type, name, 4) == 0; }

int32_t DotsPerInch(uint32_t pixelsPerMetre) {
  const double dpi = std::round(pixelsPerMetre * kMetresPerInch);
  return dpi > std::numeric_limits<int32_t>::max() ? std::numeric_limits<int32_t>::max()
                                                     : static_cast<int32_t>(dpi);
}

// One band's deflate data and the IDAT chunk it sits in (for its CRC).
struct BandSpan {
  const uint8_t* chunkType;  // type and data, as the CRC covers them
  uint32_t chunkLength;
  uint32_t expectedCrc;
  const uint8_t* deflate;
  size_t deflateLength;
};

struct Layout {
  uint32_t width = 0;
  uint32_t height = 0;
  int channels = 0;
  int32_t xResolution = 0;
  int32_t yResolution = 0;
  uint32_t rowsPerBand = 0;
  size_t rowBytes = 0;  // filter byte included
  std::vector<BandSpan> bands;
};

bool ChunkCrcHolds(const uint8_t* type, uint32_t length) {
  return libdeflate_crc32(0, type, size_t{length} + 4) == png::BigEndian32(type + 4 + length);
}

bool ReadHeader(const uint8_t* body, uint32_t length, Layout& layout) {
  if (length != 13) return false;
  layout.width = png::BigEndian32(body);
  layout.height = png::BigEndian32(body + 4);
  const uint8_t bitDepth = body[8], colorType = body[9];
  if (layout.width == 0 || layout.height == 0 || layout.width > kMaxSide || layout.height > kMaxSide) return false;
  if (bitDepth != 8 || (colorType != 2 && colorType != 6)) return false;
  if (body[10] != 0 || body[11] != 0 || body[12] != 0) return false;  // deflate, adaptive filters, not interlaced
  layout.channels = colorType == 6 ? 4 : 3;
  layout.rowBytes = size_t{layout.width} * layout.channels + 1;
  return true;
}

bool ValidZlibHeader(const uint8_t* header) {
  const unsigned cmf = header[0], flg = header[1];
  return (cmf & 0x0F) == 8 && (cmf >> 4) <= 7 && (cmf * 256 + flg) % 31 == 0 && (flg & 0x20) == 0;
}

// Walks the chunks and checks everything about the layout that can be
// checked without inflating; the IDAT CRCs are checked by the band workers.
bool ReadLayout(const uint8_t* data, size_t size, Layout& layout) {
  if (size < sizeof png::kSignature || std::memcmp(data, png::kSignature, sizeof png::kSignature) != 0) return false;
  bool sawHeader = false, sawLayout = false, sawPhys = false, sawEnd = false, idatEnded = false;
  uint32_t bandCount = 0;
  std::vector<BandSpan> idat;
  for (size_t at = sizeof png::kSignature; size - at >= 12;) {
    const uint32_t length = png::BigEndian32(data + at);
    if (length > 0x7FFFFFFFu || length > size - at - 12) return false;
    const uint8_t* type = data + at + 4;
    const uint8_t* body = type + 4;
    at += size_t{length} + 12;
    if (!sawHeader) {
      if (!IsType(type, "IHDR") || !ChunkCrcHolds(type, length) || !ReadHeader(body, length, layout)) return false;
      sawHeader = true;
      continue;
    }
    if (IsType(type, "IDAT")) {
      if (idatEnded) return false;
      idat.push_back(BandSpan{type, length, png::BigEndian32(body + length), body, length});
      continue;
    }
    idatEnded = idatEnded || !idat.empty();
    if (!ChunkCrcHolds(type, length)) return false;
    if (IsType(type, "IEND")) {
      sawEnd = true;
      break;
    }
    if (IsType(type, png::kBandChunkType)) {
      png::BandLayout bands;
      if (sawLayout || idatEnded || !png::ReadBandLayout(body, length, bands)) return false;
      layout.rowsPerBand = bands.rowsPerBand;
      bandCount = bands.bandCount;
      sawLayout = true;
    } else if (IsType(type, "pHYs")) {
      if (sawPhys || idatEnded || length != 9) return false;
      sawPhys = true;
      if (body[8] == 1) {
        layout.xResolution = DotsPerInch(png::BigEndian32(body));
        layout.yResolution = DotsPerInch(png::BigEndian32(body + 4));
      }
    } else if (IsType(type, "tRNS") || (type[0] & 0x20) == 0) {
      // A transparent colour, or a critical chunk other than IHDR, IDAT and
      // IEND (a suggested palette in a truecolour image is no exception):
      // the general path knows what to make of it.
      return false;
    }
  }
  if (!sawEnd || !sawLayout || layout.rowsPerBand == 0) return false;
  if (bandCount != png::BandCount(layout.height, layout.rowsPerBand)) return false;
  if (idat.size() != uint64_t{bandCount} + 1 || idat.back().deflateLength != 4) return false;
  if (idat.front().deflateLength < 2 || !ValidZlibHeader(idat.front().deflate)) return false;
  if (uint64_t{std::min(layout.rowsPerBand, layout.height)} * layout.rowBytes > kMaxBandBytes) return false;
  idat.front().deflate += 2;
  idat.front().deflateLength -= 2;
  idat.pop_back();
  layout.bands = std::move(idat);
  return true;
}

// Undoes one row's filter in place. `previous` is the row above, or null for
// the first row of the image, whose row above counts as zero.
bool Unfilter(uint8_t* row, const uint8_t* previous, size_t length, size_t bpp) {
  uint8_t* pixels = row + 1;
  switch (row[0]) {
    case kNone:
      return true;
    case kSub:
      for (size_t i = bpp; i < length; ++i) pixels[i] = static_cast<uint8_t>(pixels[i] + pixels[i - bpp]);
      return true;
    case kUp:
      if (previous == nullptr) return true;
      for (size_t i = 0; i < length; ++i) pixels[i] = static_cast<uint8_t>(pixels[i] + previous[i]);
      return true;
    case kAverage:
      for (size_t i = 0; i < length; ++i) {
        const unsigned left = i >= bpp ? pixels[i - bpp] : 0;
        const unsigned up = previous != nullptr ? previous[i] : 0;
        pixels[i] = static_cast<uint8_t>(pixels[i] + ((left + up) >> 1));
      }
      return true;
    case kPaeth:
      for (size_t i = 0; i < length; ++i) {
        const int a = i >= bpp ? pixels[i - bpp] : 0;
        const int b = previous != nullptr ? previous[i] : 0;
        const int c = i >= bpp && previous != nullptr ? previous[i - bpp] : 0;
        const int pa = std::abs(b - c), pb = std::abs(a - c), pc = std::abs(a + b - 2 * c);
        const int predictor = pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
        pixels[i] = static_cast<uint8_t>(pixels[i] + predictor);
      }
      return true;
    default:
      return false;
  }
}

// What one thread needs to decode bands; a thread that cannot have it takes no band.
class BandWorker {
 public:
  BandWorker() : decompressor_(libdeflate_alloc_decompressor()) {
    if (decompressor_ == nullptr) throw std::bad_alloc();
  }
  ~BandWorker() { libdeflate_free_decompressor(decompressor_); }
  BandWorker(const BandWorker&) = delete;
  BandWorker& operator=(const BandWorker&) = delete;

  bool Decode(const Layout& layout, size_t index, PixelDestination& destination) {
    const BandSpan& band = layout.bands[index];
    if (libdeflate_crc32(0, band.chunkType, size_t{band.chunkLength} + 4) != band.expectedCrc) return false;
    const uint32_t firstRow = static_cast<uint32_t>(index) * layout.rowsPerBand;
    const uint32_t rows = std::min(layout.rowsPerBand, layout.height - firstRow);
    const size_t rawBytes = size_t{rows} * layout.rowBytes;
    if (rowsCapacity_ < rawBytes) {
      rows_.reset(new uint8_t[rawBytes]);  // not zeroed: inflating fills it all
      rowsCapacity_ = rawBytes;
    }

    const uint8_t* input = band.deflate;
    size_t inputLength = band.deflateLength;
    if (index + 1 < layout.bands.size()) {
      input_.resize(inputLength + sizeof kFinalEmptyBlock);
      if (inputLength != 0) std::memcpy(input_.data(), input, inputLength);
      std::memcpy(input_.data() + inputLength, kFinalEmptyBlock, sizeof kFinalEmptyBlock);
      input = input_.data();
      inputLength = input_.size();
    }
    // Without a place for the actual size, libdeflate insists on exactly rawBytes.
    if (libdeflate_deflate_decompress(decompressor_, input, inputLength, rows_.get(), rawBytes, nullptr) !=
        LIBDEFLATE_SUCCESS) {
      return false;
    }

    const size_t pixelBytes = layout.rowBytes - 1;
    const uint8_t* previous = nullptr;
    for (uint32_t r = 0; r < rows; ++r) {
      uint8_t* row = rows_.get() + size_t{r} * layout.rowBytes;
      if (r == 0 && index != 0 && row[0] != kNone && row[0] != kSub) return false;  // would need the band above
      if (!Unfilter(row, previous, pixelBytes, static_cast<size_t>(layout.channels))) return false;
      StoreAsBgr(row + 1, layout.channels, layout.width, destination.Row(firstRow + r));
      previous = row + 1;
    }
    return true;
  }

 private:
  libdeflate_decompressor* decompressor_;
  std::vector<uint8_t> input_;
  std::unique_ptr<uint8_t[]> rows_;
  size_t rowsCapacity_ = 0;
};

// Bands are claimed in any order by the helpers and the calling thread.
class BandScheduler {
 public:
  BandScheduler(const Layout& layout, PixelDestination& destination)
      : layout_(layout), destination_(destination) {}

  BandedStatus Run() {
    const uint64_t bandBytes = uint64_t{std::min(layout_.rowsPerBand, layout_.height)} * layout_.rowBytes;
    const uint64_t affordable = std::max<uint64_t>(1, kScratchBudget / std::max<uint64_t>(1, bandBytes));
    const uint64_t rgbaBytes = uint64_t{layout_.height} * (uint64_t{layout_.width} * 4 + 1);
    const uint64_t worthwhile = uint64_t{pexolt::thread::HelpersWorthFor(rgbaBytes, kLeastBytesPerThread)} + 1;
    const size_t helpers =
        static_cast<size_t>(std::min({affordable, worthwhile, uint64_t{layout_.bands.size()}}) - 1);
    {
      pexolt::thread::HelperGroup threads([this] { HelperLoop(); });
      threads.Offer(helpers);
      try {
        BandWorker own;
        WorkLoop(own);
      } catch (const std::bad_alloc&) {
        outOfMemory_ = true;
        Stop();
      }
    }
    if (outOfMemory_) return BandedStatus::kNoMemory;
    return failed_ ? BandedStatus::kCorrupt : BandedStatus::kOk;
  }

 private:
  void WorkLoop(BandWorker& worker) {
    for (;;) {
      const size_t index = next_.fetch_add(1);
      if (index >= layout_.bands.size()) return;
      bool done = false;
      try {
        done = worker.Decode(layout_, index, destination_);
      } catch (const std::bad_alloc&) {
        outOfMemory_ = true;
      }
      if (!done) {
        failed_ = true;
        Stop();
        return;
      }
    }
  }

  void HelperLoop() {
    try {
      BandWorker worker;
      WorkLoop(worker);
    } catch (...) {
      // No decompressor for this thread: the others, the caller at least, take its bands.
    }
  }

  void Stop() { next_ = layout_.bands.size(); }

  const Layout& layout_;
  PixelDestination& destination_;
  std::atomic<size_t> next_{0};
  std::atomic<bool> failed_{false};
  std::atomic<bool> outOfMemory_{false};
};

}  // namespace

BandedStatus DecodeBandedPng(const uint8_t* data, size_t size, PixelDestination& destination) {
  Layout layout;
  if (data == nullptr || !ReadLayout(data, size, layout)) return BandedStatus::kNotBanded;
  if (!destination.Reserve(layout.width, layout.height, layout.xResolution, layout.yResolution)) {
    return BandedStatus::kNoMemory;
  }
  return BandScheduler(layout, destination).Run();
}

}  // namespace pexolt::imaging::bgr
