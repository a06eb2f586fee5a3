// SPDX-License-Identifier: Apache-2.0
// The rendered page goes out as PNG only to be decoded again straight away,
// so the encoder trades size for speed: unfiltered rows, and the image cut
// into horizontal bands that are filtered and deflated on several cores at once.
// A band goes through the run coder (RunDeflate.h), which codes runs of a
// pixel repeating its left or upper neighbour and little else; a band it
// cannot make 4 times smaller (photographs, noise) is kept as it is, in
// stored deflate blocks. Each band is a raw deflate stream ended on a byte boundary (an
// empty stored block as after Z_SYNC_FLUSH; the last band its final block)
// and no band refers back into another, so the bands laid end to end form one
// zlib stream, as pigz does it; the Adler-32 of the whole comes from the
// bands' with adler32_combine. Every band becomes one IDAT chunk, written out
// in order as soon as it and its predecessors are done, so neither the
// image as written (straight-alpha RGBA, or RGB over white) nor the whole
// file is ever held in memory.
//
// A private "pxBN" chunk ahead of the image data tells a decoder that knows
// it where the bands are (rows per band, band count; one IDAT chunk per band,
// then one for the Adler-32), so that it can inflate them in parallel too.
// Every other decoder skips it and reads one ordinary zlib stream. The layout
// is defined once, in PngPrivate.h, which the host's decoder reads too.
//
// Unfiltered rows rather than Sub or Up: the run coder sees the pixels
// themselves, and undoing a filter is a byte-serial loop for the decoder. On
// the 2550 x 3300 sample page the run coder writes 0.57 MB where zlib level 1
// wrote 0.31 MB, in a fraction of the time at both ends.
#include "engine/platform/imaging/PngEncoder.h"

#include <fcntl.h>
#include <libdeflate.h>

#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <new>
#include <stdexcept>
#include <vector>

#include "engine/platform/imaging/Compositing.h"
#include "engine/platform/imaging/ImageError.h"
#include "engine/platform/imaging/PngPrivate.h"
#include "engine/platform/imaging/RunDeflate.h"
#include "engine/platform/imaging/Sse2Pixels.h"
#include "engine/platform/imaging/StraightRgba.h"
#include "engine/platform/thread/HelperPool.h"

namespace pexolt::imaging {
namespace {

// Stored blocks only: the band is copied, not compressed.
constexpr int kStoredLevel = 0;
constexpr uint8_t kFilterNone = 0;
constexpr uint32_t kMaxChunkLength = 0x7FFFFFFF;
// Small enough that a page gives every core several bands and that a decoder
// inflating one band at a time keeps it in its core's cache, large enough that
// the restart of the compressor at each band costs next to nothing in size.
constexpr size_t kBandRawBytes = size_t{256} << 10;
// A band is stored when the run coder cannot make it this many times smaller.
// Bands of anti-aliased text come out of the run coder 4 to 10 times smaller.
// zlib level 1 made the others (photographs) a half to two thirds smaller, at
// some 40 MB/s; a stored band is a copy at both ends. The run coder gives up
// once it has written a quarter of the band's size, so trying costs little;
// taking its output down to a smaller gain made the file smaller but its
// decoding dearer than the copy. On the corpus page of photographs at 150 dpi
// the file is 3.45 MB instead of 1.14 MB: encoding 14.2 -> 5.4 ms, decoding
// 5.4 -> 3.8 ms, and no zlib at all.
constexpr size_t kRunCodingMaxRatio = 4;
// Rows every thread that codes bands should have, in bytes of the page's
// 4-byte pixels (filter bytes included), whichever form they are written in:
// reading and filtering them costs about as much either way. The run coder
// gets through some 1 MB of a page's rows a millisecond on one core, so this
// is some 2 ms of work, well above a helper's start, wake-up and coder state.
// A Letter page at 150 dpi (8 MB) takes three helpers, one at 300 dpi
// (33 MB) as many as the pool has, up to fifteen.
constexpr uint64_t kLeastBytesPerThread = uint64_t{2} << 20;

// A whole chunk, length and CRC included, for data that is already at hand.
std::string Chunk(const char type[4], const uint8_t* data, uint32_t length) {
  std::string chunk(12 + static_cast<size_t>(length), '\0');
  auto* out = reinterpret_cast<uint8_t*>(&chunk[0]);
  png::PutBigEndian32(length, out);
  std::memcpy(out + 4, type, 4);
  if (length != 0) std::memcpy(out + 8, data, length);
  png::PutBigEndian32(libdeflate_crc32(0, out + 4, 4 + size_t{length}), out + 8 + length);
  return chunk;
}

uint32_t PixelsPerMetre(double dpi) {
  const double perMetre = std::round(dpi / 0.0254);
  if (!(perMetre >= 1)) return 0;
  return perMetre > kMaxChunkLength ? kMaxChunkLength : static_cast<uint32_t>(perMetre);
}

std::string Header(int width, int height, double dpiX, double dpiY, PngPixels pixels) {
  std::string header(reinterpret_cast<const char*>(png::kSignature), sizeof png::kSignature);
  uint8_t ihdr[13];
  png::PutBigEndian32(static_cast<uint32_t>(width), ihdr);
  png::PutBigEndian32(static_cast<uint32_t>(height), ihdr + 4);
  ihdr[8] = 8;   // bits per sample
  ihdr[9] = pixels == PngPixels::kStraightRgba ? 6 : 2;  // RGBA or RGB
  ihdr[10] = 0;  // deflate
  ihdr[11] = 0;  // adaptive filtering
  ihdr[12] = 0;  // not interlaced
  header += Chunk("IHDR", ihdr, sizeof ihdr);
  const uint32_t ppmX = PixelsPerMetre(dpiX);
  const uint32_t ppmY = PixelsPerMetre(dpiY);
  if (ppmX != 0 && ppmY != 0) {
    uint8_t phys[9];
    png::PutBigEndian32(ppmX, phys);
    png::PutBigEndian32(ppmY, phys + 4);
    phys[8] = 1;  // metre
    header += Chunk("pHYs", phys, sizeof phys);
  }
  return header;
}

// Premultiplied native 0xAARRGGBB words to a row of straight R,G,B,A bytes,
// filter type byte first.
void FilterRgbaRow(const uint8_t* argb, uint8_t* filtered, int width) {
  *filtered = kFilterNone;
  StraightRgbaRow(argb, filtered + 1, width);
}

#if defined(__SSE2__)
// Four premultiplied native 0xAARRGGBB words composited over white
// (PremultipliedOverWhite: every colour byte plus 255 - alpha, saturated) as
// twelve R, G, B bytes, in the low twelve bytes of the result.
inline __m128i FourOverWhiteAsRgb(__m128i pixels) {
  // 255 - alpha in the low byte of each word, then in its three colour bytes.
  __m128i missing = _mm_srli_epi32(_mm_xor_si128(pixels, _mm_set1_epi32(-1)), 24);
  missing = _mm_or_si128(missing, _mm_or_si128(_mm_slli_epi32(missing, 8), _mm_slli_epi32(missing, 16)));
  return sse2::PackThreeOfFour(sse2::SwapFirstAndThirdBytes(_mm_adds_epu8(pixels, missing)));
}
#endif

// Premultiplied native 0xAARRGGBB words to a row of R,G,B bytes over white,
// filter type byte first. Every pixel takes the same saturating add, opaque
// (which adds nothing) and transparent (which becomes white) alike, four
// pixels at a time where the processor has SSE2; eight pixels that are all
// zero words are written white straight away.
void FilterRgbRow(const uint8_t* argb, uint8_t* filtered, int width) {
  *filtered++ = kFilterNone;
  int x = 0;
#if defined(__SSE2__)
  // Eight at a time, so that the blank page, eight pixels of nothing, is
  // only tested and written white.
  for (; x + 8 <= width; x += 8, argb += 32, filtered += 24) {
    const __m128i low = _mm_loadu_si128(reinterpret_cast<const __m128i*>(argb));
    const __m128i high = _mm_loadu_si128(reinterpret_cast<const __m128i*>(argb + 16));
    if (sse2::AllClear(_mm_or_si128(low, high), _mm_set1_epi32(-1))) {
      const __m128i white = _mm_set1_epi32(-1);
      _mm_storeu_si128(reinterpret_cast<__m128i*>(filtered), white);
      _mm_storel_epi64(reinterpret_cast<__m128i*>(filtered + 16), white);
    } else {
      sse2::StoreTwelve(FourOverWhiteAsRgb(low), filtered);
      sse2::StoreTwelve(FourOverWhiteAsRgb(high), filtered + 12);
    }
  }
  for (; x + 4 <= width; x += 4, argb += 16, filtered += 12) {
    sse2::StoreTwelve(FourOverWhiteAsRgb(_mm_loadu_si128(reinterpret_cast<const __m128i*>(argb))), filtered);
  }
#endif
  for (; x < width; ++x, argb += 4, filtered += 3) {
    uint32_t word;
    std::memcpy(&word, argb, 4);
    const unsigned a = word >> 24;
    filtered[0] = PremultipliedOverWhite((word >> 16) & 0xff, a);
    filtered[1] = PremultipliedOverWhite((word >> 8) & 0xff, a);
    filtered[2] = PremultipliedOverWhite(word & 0xff, a);
  }
}

class Deflater {
 public:
  Deflater() {
    if (deflateInit2(&stream_, kStoredLevel, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK) throw std::bad_alloc();
  }
  ~Deflater() { deflateEnd(&stream_); }
  Deflater(const Deflater&) = delete;
  Deflater& operator=(const Deflater&) = delete;

  // Starts a new raw stream of at most `rawBytes` bytes whose output goes to
  // `output` after its first `reserved` bytes. Room for all of it is made at
  // once: a flush that ends on a full buffer is flushed again when called
  // again (a second empty stored block), which would make the bytes depend
  // on the size the buffer had from earlier bands.
  void Restart(std::string* output, size_t reserved, size_t rawBytes) {
    deflateReset(&stream_);
    output_ = output;
    output_->resize(std::max<size_t>(output_->size(), reserved + deflateBound(&stream_, static_cast<uLong>(rawBytes)) + 64));
    used_ = reserved;
  }

  // Compresses `length` bytes; Z_NO_FLUSH, Z_SYNC_FLUSH or Z_FINISH.
  void Add(const uint8_t* data, size_t length, int flush) {
    stream_.next_in = const_cast<Bytef*>(data);
    stream_.avail_in = static_cast<uInt>(length);
    for (;;) {
      if (output_->size() - used_ < 4096) output_->resize(std::max<size_t>(output_->size() * 2, 65536));
      stream_.next_out = reinterpret_cast<Bytef*>(&(*output_)[used_]);
      stream_.avail_out = static_cast<uInt>(output_->size() - used_);
      const int status = deflate(&stream_, flush);
      used_ = output_->size() - stream_.avail_out;
      if (status == Z_STREAM_END) break;
      if (status != Z_OK && status != Z_BUF_ERROR) throw std::runtime_error("deflate failed");
      if (stream_.avail_in == 0 && stream_.avail_out != 0) break;
    }
  }

  size_t used() const { return used_; }

 private:
  z_stream stream_{};
  std::string* output_ = nullptr;
  size_t used_ = 0;
};

struct PageRows {
  const uint8_t* argb32;
  int width;
  int height;
  int stride;
  PngPixels pixels;

  size_t pixelBytes() const { return pixels == PngPixels::kStraightRgba ? 4 : 3; }
  // Filter byte included.
  size_t rowBytes() const { return static_cast<size_t>(width) * pixelBytes() + 1; }
  // Row `y` as the PNG holds it, filter byte first.
  void Filter(int y, uint8_t* filtered) const {
    const uint8_t* argb = argb32 + static_cast<size_t>(y) * stride;
    if (pixels == PngPixels::kStraightRgba) {
      FilterRgbaRow(argb, filtered, width);
    } else {
      FilterRgbRow(argb, filtered, width);
    }
  }
};

// One horizontal band: rows [firstRow, endRow) as a finished IDAT chunk.
struct Band {
  int firstRow = 0;
  int endRow = 0;
  std::string chunk;
  uLong adler = 1;
  size_t filteredLength = 0;
  bool done = false;
  bool failed = false;
};

// What one thread needs to encode bands.
struct BandWorker {
  std::unique_ptr<Deflater> deflater;  // made for the first band that needs it: some 300 KB each
  RunDeflater runs;
  std::vector<uint8_t> rows[2];  // this row and the one above
  // Where a band is coded, kept from band to band: it grows to room for a
  // worst-case row beyond what is coded, and the band takes only what it needs.
  std::string scratch;
};

// The band's rows through the run coder; false when they do not shrink
// enough for it, and the band is stored instead.
bool EncodeRuns(const PageRows& page, bool isLast, size_t reserved, BandWorker& worker, Band& band, uLong& adler) {
  const size_t rowBytes = worker.rows[0].size();
  const size_t rawBytes = rowBytes * static_cast<size_t>(band.endRow - band.firstRow);
  worker.runs.Start(&worker.scratch, reserved, rowBytes, page.pixelBytes(), isLast, rawBytes / kRunCodingMaxRatio);
  for (int y = band.firstRow; y < band.endRow; ++y) {
    std::vector<uint8_t>& row = worker.rows[y & 1];
    page.Filter(y, row.data());
    adler = libdeflate_adler32(adler, row.data(), rowBytes);
    const uint8_t* above = y > band.firstRow ? worker.rows[(y + 1) & 1].data() : nullptr;
    if (!worker.runs.AddRow(row.data(), above)) return false;
  }
  worker.scratch.resize(reserved + worker.runs.Finish());
  return true;
}

void EncodeStored(const PageRows& page, bool isLast, size_t reserved, BandWorker& worker, Band& band, uLong& adler) {
  if (!worker.deflater) worker.deflater = std::make_unique<Deflater>();
  Deflater& deflater = *worker.deflater;
  deflater.Restart(&worker.scratch, reserved, worker.rows[0].size() * static_cast<size_t>(band.endRow - band.firstRow));
  std::vector<uint8_t>& row = worker.rows[0];
  for (int y = band.firstRow; y < band.endRow; ++y) {
    page.Filter(y, row.data());
    adler = libdeflate_adler32(adler, row.data(), row.size());
    const int flush = y + 1 < band.endRow ? Z_NO_FLUSH : isLast ? Z_FINISH : Z_SYNC_FLUSH;
    deflater.Add(row.data(), row.size(), flush);
  }
  worker.scratch.resize(deflater.used());
}

void EncodeBand(const PageRows& page, bool isFirst, bool isLast, BandWorker& worker, Band& band) {
  // Room for the chunk's length and type, and in the first band the zlib header.
  const size_t reserved = isFirst ? 8 + sizeof png::kZlibHeader : 8;
  std::string& coded = worker.scratch;
  coded.resize(std::max<size_t>(coded.size(), reserved));
  if (isFirst) std::memcpy(&coded[8], png::kZlibHeader, sizeof png::kZlibHeader);
  for (auto& row : worker.rows) row.resize(page.rowBytes());
  uLong adler = 1;
  if (!EncodeRuns(page, isLast, reserved, worker, band, adler)) {
    adler = 1;
    EncodeStored(page, isLast, reserved, worker, band, adler);
  }
  band.adler = adler;
  band.filteredLength = worker.rows[0].size() * static_cast<size_t>(band.endRow - band.firstRow);
  const size_t used = coded.size();
  if (used - 8 > kMaxChunkLength) throw std::length_error("band too large for one chunk");
  coded.resize(used + 4);
  auto* bytes = reinterpret_cast<uint8_t*>(&coded[0]);
  png::PutBigEndian32(static_cast<uint32_t>(used - 8), bytes);
  std::memcpy(bytes + 4, "IDAT", 4);
  png::PutBigEndian32(libdeflate_crc32(0, bytes + 4, used - 4), bytes + used);
  band.chunk.assign(coded, 0, used + 4);  // exactly its size: bands may wait a while to be written
}

using ByteSink = std::function<void(const std::string&)>;

// Bands are claimed in order by the workers and by the calling thread, which
// also writes each finished band out as soon as all before it are written.
class BandedEncoder {
 public:
  BandedEncoder(const PageRows& page, const ByteSink& sink) : page_(page), sink_(sink) {
    const size_t rowBytes = page.rowBytes();
    rowsPerBand_ = static_cast<int>(std::max<size_t>(1, kBandRawBytes / rowBytes));
    for (int y = 0; y < page.height; y += rowsPerBand_) {
      Band band;
      band.firstRow = y;
      band.endRow = std::min(page.height, y + rowsPerBand_);
      bands_.push_back(std::move(band));
    }
  }

  // The band layout chunk (PngPrivate.h).
  std::string LayoutChunk() const {
    uint8_t layout[png::kBandChunkLength];
    png::WriteBandLayout({static_cast<uint32_t>(rowsPerBand_), static_cast<uint32_t>(bands_.size())}, layout);
    return Chunk(png::kBandChunkType, layout, sizeof layout);
  }
  BandedEncoder(const BandedEncoder&) = delete;
  BandedEncoder& operator=(const BandedEncoder&) = delete;

  void Run() {
    const uint64_t rgbaBytes = (uint64_t{static_cast<uint32_t>(page_.width)} * 4 + 1) * static_cast<uint64_t>(page_.height);
    const size_t helpersWorthIt =
        std::min(thread::HelpersWorthFor(rgbaBytes, kLeastBytesPerThread), bands_.size() - 1);
    thread::HelperGroup helpers([this] { WorkLoop(); });
    // On the way out, also when a band failed or the sink threw, the helpers
    // claim nothing more; the group then waits for the bands they hold.
    const ClaimsEnd claimsEnd{*this};
    helpers.Offer(helpersWorthIt);
    BandWorker own;
    uLong adler = adler32(0, nullptr, 0);
    for (size_t next = 0; next < bands_.size(); ++next) {
      std::unique_lock<std::mutex> lock(mutex_);
      while (!bands_[next].done) {
        if (nextToClaim_ < bands_.size()) {
          const size_t index = nextToClaim_++;
          lock.unlock();
          EncodeClaimed(own, index);
          lock.lock();
        } else {
          bandDone_.wait(lock);
        }
      }
      Band& band = bands_[next];
      lock.unlock();
      if (band.failed) throw ImageError(ImageErrorKind::WriteFailed, "PNG encoding failed: " + failure_);
      adler = adler32_combine(adler, band.adler, static_cast<z_off_t>(band.filteredLength));
      sink_(band.chunk);
      std::string().swap(band.chunk);
    }
    uint8_t trailer[4];
    png::PutBigEndian32(static_cast<uint32_t>(adler), trailer);
    sink_(Chunk("IDAT", trailer, sizeof trailer));
    sink_(Chunk("IEND", nullptr, 0));
  }

 private:
  struct ClaimsEnd {
    BandedEncoder& encoder;
    ~ClaimsEnd() {
      const std::lock_guard<std::mutex> lock(encoder.mutex_);
      encoder.nextToClaim_ = encoder.bands_.size();
    }
  };

  void EncodeClaimed(BandWorker& worker, size_t index) {
    Band& band = bands_[index];
    bool failed = false;
    std::string failure;
    try {
      EncodeBand(page_, index == 0, index + 1 == bands_.size(), worker, band);
    } catch (const std::exception& error) {
      failed = true;
      failure = error.what();
    }
    std::lock_guard<std::mutex> lock(mutex_);
    band.done = true;
    band.failed = failed;
    if (failed) {
      failure_ = failure;
      nextToClaim_ = bands_.size();  // nothing more is worth doing
    }
    bandDone_.notify_all();
  }

  void WorkLoop() {
    try {
      BandWorker worker;
      for (;;) {
        size_t index;
        {
          std::lock_guard<std::mutex> lock(mutex_);
          if (nextToClaim_ >= bands_.size()) return;
          index = nextToClaim_++;
        }
        EncodeClaimed(worker, index);
      }
    } catch (...) {
      // No compressor for this thread: the others, the caller at least, take its bands.
    }
  }

  const PageRows page_;
  const ByteSink& sink_;
  int rowsPerBand_ = 1;
  std::vector<Band> bands_;
  std::mutex mutex_;
  std::condition_variable bandDone_;
  size_t nextToClaim_ = 0;
  std::string failure_;
};

void CheckBuffer(const uint8_t* argb32, int width, int height, int stride) {
  if (argb32 == nullptr || width <= 0 || height <= 0 || width > static_cast<int>((kMaxChunkLength - 1) / 4) ||
      stride < width * 4) {
    throw ImageError(ImageErrorKind::InvalidArgument,
                     "EncodePng: bad buffer " + std::to_string(width) + "x" + std::to_string(height) +
                         " stride " + std::to_string(stride));
  }
}

void Encode(const uint8_t* argb32, int width, int height, int stride, double dpiX, double dpiY, PngPixels pixels,
            const ByteSink& sink) {
  CheckBuffer(argb32, width, height, stride);
  sink(Header(width, height, dpiX, dpiY, pixels));
  try {
    BandedEncoder encoder(PageRows{argb32, width, height, stride, pixels}, sink);
    sink(encoder.LayoutChunk());
    encoder.Run();
  } catch (const std::bad_alloc&) {
    throw ImageError(ImageErrorKind::WriteFailed, "PNG encoding failed: out of memory");
  }
}

// Writes the file in few large writes: the small chunks ahead of the image
// data and after it are gathered, and a band, most often larger than the
// gathering buffer, goes out in one write. Reports the first failure with
// the file's name.
class PngFile {
 public:
  explicit PngFile(const std::string& path)
      : path_(path), fd_(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666)) {
    if (fd_ < 0) throw Failed("create", errno);
    gathered_.reserve(kGatheredBytes);
  }
  ~PngFile() {
    if (fd_ >= 0) ::close(fd_);
  }
  PngFile(const PngFile&) = delete;
  PngFile& operator=(const PngFile&) = delete;

  void Write(const std::string& bytes) {
    if (gathered_.size() + bytes.size() <= kGatheredBytes) {
      gathered_ += bytes;
      return;
    }
    Flush();
    if (bytes.size() < kGatheredBytes) {
      gathered_ = bytes;
    } else {
      WriteAll(bytes.data(), bytes.size());
    }
  }

  void Close() {
    Flush();
    const int fd = fd_;
    fd_ = -1;
    if (::close(fd) != 0) throw Failed("write", errno);
  }

 private:
  static constexpr size_t kGatheredBytes = size_t{64} << 10;

  void Flush() {
    WriteAll(gathered_.data(), gathered_.size());
    gathered_.clear();
  }

  void WriteAll(const char* data, size_t size) {
    while (size > 0) {
      const ssize_t written = ::write(fd_, data, size);
      if (written < 0 && errno == EINTR) continue;
      if (written <= 0) throw Failed("write", written < 0 ? errno : ENOSPC);
      data += written;
      size -= static_cast<size_t>(written);
    }
  }

  ImageError Failed(const char* step, int error) const {
    return ImageError(ImageErrorKind::WriteFailed,
                      "cannot " + std::string(step) + " " + path_ + ": " + std::strerror(error));
  }
  std::string path_;
  int fd_;
  std::string gathered_;
};

}  // namespace

std::string EncodePng(const uint8_t* argb32, int width, int height, int stride, double dpiX, double dpiY,
                      PngPixels pixels) {
  std::string output;
  Encode(argb32, width, height, stride, dpiX, dpiY, pixels, [&output](const std::string& bytes) { output += bytes; });
  return output;
}

void EncodePngToFile(const std::string& utf8Path, const uint8_t* argb32, int width, int height, int stride,
                     double dpiX, double dpiY, PngPixels pixels) {
  CheckBuffer(argb32, width, height, stride);
  PngFile file(utf8Path);
  Encode(argb32, width, height, stride, dpiX, dpiY, pixels,
         [&file](const std::string& bytes) { file.Write(bytes); });
  file.Close();
}

}  // namespace pexolt::imaging
