// SPDX-License-Identifier: Apache-2.0
// PNG encoding of B, G, R rows (a PixelImage's, a bitmap's in place, or rows
// handed over one at a time: PngRowStream.h): the image is cut into
// horizontal bands that are filtered (Sub) and deflated (zlib level 1) on
// several cores at once. Each band is a raw deflate stream of its own ended
// on a byte boundary (Z_SYNC_FLUSH, the last Z_FINISH), so that the bands
// laid end to end form one zlib stream, and becomes one IDAT chunk; the
// Adler-32 of the whole comes from the bands' with adler32_combine. A "pxBN"
// chunk (engine/platform/imaging/PngPrivate.h) tells our own decoder where
// the bands are. A page of 2550 x 3300 pixels takes a fraction of libpng's
// single-threaded time, its file a few per cent larger.
//
// Rows that repeat the row above whole - the white between the lines of a
// page, most of its rows - bypass zlib, which would still spend a
// nanosecond and more on each of their bytes: a run of them is one block of
// matches that reach one row back (or 1 byte, over flat bytes), with codes
// made for such blocks (RepeatCodes), written here; zlib starts again after
// it with the repeated row as its dictionary. On the corpus pages the files
// come out as large as zlib made them or smaller.
#include <libdeflate.h>
#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <new>
#include <optional>
#include <stdexcept>
#include <vector>

#include "engine/platform/imaging/DeflateCodes.h"
#include "engine/platform/imaging/PngPrivate.h"
#include "engine/platform/os/HugePages.h"
#include "engine/platform/os/ZeroedPages.h"
#include "engine/platform/thread/HelperPool.h"
#include "engine/platform/imaging/bgr/PngCodec.h"
#include "engine/platform/imaging/bgr/PngRowStream.h"

namespace pexolt::imaging::bgr {
namespace {

namespace png = imaging::png;

constexpr int kZlibLevel = 1;
constexpr uint8_t kFilterSub = 1;
constexpr size_t kBandRawBytes = size_t{256} << 10;
// Raw bytes every thread that deflates bands should have: zlib at level 1
// gets through some 100 to 300 KB of a page's filtered rows a millisecond on
// one core, so this is several milliseconds of work, well above a helper's
// start and its compressor's state (some 300 KB of fresh pages). A Letter
// page at 150 dpi as R G B (6 MB) takes three helpers: with five it is done
// no sooner and costs more processor time.
constexpr uint64_t kLeastBytesPerThread = uint64_t{3} << 19;
constexpr double kMetresPerInch = 0.0254;
constexpr uint32_t kMaxChunkLength = 0x7FFFFFFF;

void AppendChunk(std::vector<uint8_t>& out, const char type[4], const uint8_t* data, size_t length) {
  if (length > kMaxChunkLength) throw std::length_error("chunk too large");
  const size_t at = out.size();
  out.resize(at + 12 + length);
  png::PutBigEndian32(static_cast<uint32_t>(length), &out[at]);
  std::memcpy(&out[at + 4], type, 4);
  if (length != 0) std::memcpy(&out[at + 8], data, length);
  png::PutBigEndian32(libdeflate_crc32(0, &out[at + 4], length + 4), &out[at + 8 + length]);
}

uint32_t PixelsPerMetre(int32_t dotsPerInch) {
  return static_cast<uint32_t>(std::lround(dotsPerInch / kMetresPerInch));
}

// One band's deflate data and the Adler-32 of its filtered rows.
struct Band {
  uint32_t firstRow = 0;
  uint32_t endRow = 0;
  std::vector<uint8_t> deflated;
  uLong adler = 1;
  size_t filteredLength = 0;
};

// B,G,R (or R,G,B) pixels to an R,G,B row filtered with Sub, filter byte
// first. Sub looks only to the left, so a band's first row needs nothing
// from the band above.
template <int kRed, int kBlue>
void FilterRowAs(const uint8_t* pixel, uint32_t width, uint8_t* filtered) {
  *filtered++ = kFilterSub;
  uint8_t left[3] = {0, 0, 0};
  for (uint32_t x = 0; x < width; ++x, pixel += 3, filtered += 3) {
    const uint8_t r = pixel[kRed], g = pixel[1], b = pixel[kBlue];
    filtered[0] = static_cast<uint8_t>(r - left[0]);
    filtered[1] = static_cast<uint8_t>(g - left[1]);
    filtered[2] = static_cast<uint8_t>(b - left[2]);
    left[0] = r, left[1] = g, left[2] = b;
  }
}

void FilterRow(const PixelRows& image, uint32_t y, uint8_t* filtered) {
  if (image.rgbOrder) {
    FilterRowAs<0, 2>(image.row(y), image.width, filtered);
  } else {
    FilterRowAs<2, 0>(image.row(y), image.width, filtered);
  }
}

// A growable byte buffer whose new room is left as it is: room that a coder
// asks for but never writes costs no page faults (zlib is given room for all
// that a flush may write, most of which it never does).
class ScratchBytes {
 public:
  uint8_t* data() { return bytes_.get(); }
  size_t capacity() const { return capacity_; }

  // Room for at least `size` bytes; the first `keep` stay.
  void Reserve(size_t size, size_t keep) {
    if (size <= capacity_) return;
    const size_t grown = std::max(size, capacity_ * 2);
    std::unique_ptr<uint8_t[]> bigger(new uint8_t[grown]);  // not value-initialised
    if (keep != 0) std::memcpy(bigger.get(), bytes_.get(), keep);
    bytes_ = std::move(bigger);
    capacity_ = grown;
  }

 private:
  std::unique_ptr<uint8_t[]> bytes_;
  size_t capacity_ = 0;
};

// Bits into a byte buffer, least significant first, as deflate packs them.
class BitWriter {
 public:
  BitWriter(uint8_t* out, size_t used) : out_(out), used_(used) {}

  void Put(uint32_t bits, int count) {
    pending_ |= static_cast<uint64_t>(bits) << pendingBits_;
    pendingBits_ += count;
    while (pendingBits_ >= 8) {
      out_[used_++] = static_cast<uint8_t>(pending_);
      pending_ >>= 8;
      pendingBits_ -= 8;
    }
  }
  void Put(fixedcodes::Code code) { Put(code.bits, code.count); }

  // Pads to the next byte boundary; returns the bytes used.
  size_t Align() {
    if (pendingBits_ != 0) Put(0, 8 - pendingBits_);
    return used_;
  }

 private:
  uint8_t* out_;
  size_t used_;
  uint64_t pending_ = 0;
  int pendingBits_ = 0;
};

// The Huffman codes of a block of repeated rows (one with codes of its own,
// RFC 1951 3.2.7): it holds nothing but matches of 258 bytes, the odd
// shorter one and the end of the block, at a distance of 1 byte or of one
// row. So the length 258 takes 1 bit, the end of the block and the other
// lengths 5 or 6, each distance 1 bit, and no literal has a code: some 2
// bits for 258 bytes of flat colour where the fixed codes take 13.
class RepeatCodes {
 public:
  explicit RepeatCodes(int rowDistanceIndex) : rowDistance_(rowDistanceIndex) {
    uint8_t literalLengths[kLiteralCount] = {};
    literalLengths[fixedcodes::kEndOfBlock] = 5;
    for (int index = 0; index < 29; ++index) literalLengths[257 + index] = 6;
    literalLengths[257] = 5, literalLengths[257 + 27] = 5;  // 3/32 + 26/64 + 1/2: a complete code
    literalLengths[257 + 28] = 1;                            // 258
    // A row is at least 4 bytes long, so its distance symbol is never 0.
    uint8_t distanceLengths[30] = {};
    distanceLengths[0] = 1, distanceLengths[rowDistance_] = 1;
    Canonical(literalLengths, kLiteralCount, literal_);
    Canonical(distanceLengths, rowDistance_ + 1, distance_);
    std::memcpy(literalLengths_, literalLengths, sizeof literalLengths);
    std::memcpy(distanceLengths_, distanceLengths, sizeof distanceLengths);
  }

  // The code of the length symbol 257 + `index`; -1: the end of the block.
  fixedcodes::Code LengthCode(int index) const { return literal_[index < 0 ? fixedcodes::kEndOfBlock : 257 + index]; }
  fixedcodes::Code DistanceCode(int index) const { return distance_[index]; }

  // The block type and the code lengths, themselves coded with a code of
  // 4 or 5 bits a length symbol (complete: 13/16 + 6/32).
  void Describe(BitWriter& bits) const {
    static constexpr int kOrder[19] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};
    uint8_t lengthLengths[19];
    for (int symbol = 0; symbol < 19; ++symbol) lengthLengths[symbol] = symbol >= 11 && symbol <= 16 ? 5 : 4;
    fixedcodes::Code lengthCodes[19];
    Canonical(lengthLengths, 19, lengthCodes);

    bits.Put(2, 2);  // codes of its own
    bits.Put(kLiteralCount - 257, 5);
    bits.Put(static_cast<uint32_t>(rowDistance_), 5);  // distance codes 0 to rowDistance_
    bits.Put(19 - 4, 4);
    for (const int symbol : kOrder) bits.Put(lengthLengths[symbol], 3);
    DescribeLengths(bits, lengthCodes, literalLengths_, kLiteralCount);
    DescribeLengths(bits, lengthCodes, distanceLengths_, rowDistance_ + 1);
  }

 private:
  static constexpr int kLiteralCount = 286;

  // Canonical codes (RFC 1951 3.2.2) of `count` code lengths, reversed for sending.
  static void Canonical(const uint8_t* lengths, int count, fixedcodes::Code* codes) {
    int perLength[16] = {};
    for (int i = 0; i < count; ++i) ++perLength[lengths[i]];
    perLength[0] = 0;
    uint32_t next[16] = {};
    uint32_t code = 0;
    for (int length = 1; length < 16; ++length) {
      code = (code + static_cast<uint32_t>(perLength[length - 1])) << 1;
      next[length] = code;
    }
    for (int i = 0; i < count; ++i) {
      codes[i] = lengths[i] == 0 ? fixedcodes::Code{0, 0}
                                 : fixedcodes::Code{fixedcodes::Reversed(next[lengths[i]]++, lengths[i]), lengths[i]};
    }
  }

  // Code lengths, zeros in runs (symbols 17 and 18).
  static void DescribeLengths(BitWriter& bits, const fixedcodes::Code* lengthCodes, const uint8_t* lengths,
                              int count) {
    for (int i = 0; i < count;) {
      int zeros = 0;
      while (i + zeros < count && lengths[i + zeros] == 0 && zeros < 138) ++zeros;
      if (zeros >= 11) {
        bits.Put(lengthCodes[18]);
        bits.Put(static_cast<uint32_t>(zeros - 11), 7);
        i += zeros;
      } else if (zeros >= 3) {
        bits.Put(lengthCodes[17]);
        bits.Put(static_cast<uint32_t>(zeros - 3), 3);
        i += zeros;
      } else {
        bits.Put(lengthCodes[lengths[i]]);
        ++i;
      }
    }
  }

  int rowDistance_;
  uint8_t literalLengths_[kLiteralCount];
  uint8_t distanceLengths_[30];
  fixedcodes::Code literal_[kLiteralCount];
  fixedcodes::Code distance_[30];
};

// Memory that the coders and band buffers of one streamed image share, on
// huge pages: a fresh small page costs a fault of its own, some 3 us each
// on the machines we measured, and a thread's compressor and band buffer
// are some 130 of them, where a huge page takes a tenth of that time. Blocks
// are handed out once and given back all together; when the block is used
// up, Take says no and the caller goes to the heap.
class CoderArena {
 public:
  explicit CoderArena(size_t bytes) {
    if (bytes == 0) return;
    size_ = (bytes + os::kHugePage - 1) & ~(os::kHugePage - 1);
    block_ = os::MapZeroedPages(size_);
  }
  ~CoderArena() { os::UnmapZeroedPages(block_, size_); }
  CoderArena(const CoderArena&) = delete;
  CoderArena& operator=(const CoderArena&) = delete;

  void* Take(size_t bytes) noexcept {
    if (block_ == nullptr) return nullptr;
    const size_t rounded = (bytes + 63) & ~size_t{63};
    const size_t at = used_.fetch_add(rounded);
    if (at > size_ || rounded > size_ - at) return nullptr;
    return block_ + at;
  }
  bool Holds(const void* pointer) const {
    const auto* byte = static_cast<const uint8_t*>(pointer);
    return block_ != nullptr && byte >= block_ && byte < block_ + size_;
  }

 private:
  uint8_t* block_ = nullptr;
  size_t size_ = 0;
  std::atomic<size_t> used_{0};
};

// What zlib asks for with a 32 KB window and memLevel 8: its state, the
// window (twice its size), the two hash arrays and the pending buffer.
constexpr size_t kDeflaterBytes = 6 * 1024 + 4 * (64 * 1024) + 4 * 64;

class BandDeflater {
 public:
  // Its compressor's memory from `arena` as far as it goes (null: the heap).
  explicit BandDeflater(CoderArena* arena = nullptr) {
    if (arena != nullptr) {
      stream_.zalloc = TakeFromArena;
      stream_.zfree = GiveBackToArena;
      stream_.opaque = arena;
    }
    if (deflateInit2(&stream_, kZlibLevel, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK) throw std::bad_alloc();
  }
  ~BandDeflater() { deflateEnd(&stream_); }
  BandDeflater(const BandDeflater&) = delete;
  BandDeflater& operator=(const BandDeflater&) = delete;

  void Encode(const PixelRows& image, bool isLast, Band& band) {
    deflateReset(&stream_);
    unflushed_ = 0;
    row_.resize(1 + image.rowBytes());
    // Coded into scratch_, kept from band to band; the band takes only what it needs.
    scratch_.Reserve(4096, 0);
    used_ = 0;
    // A match reaches back one row only when a row fits in the window.
    const bool repeatsCoded = row_.size() <= fixedcodes::kMaxDistance;
    uLong adler = adler32(0, nullptr, 0);
    for (uint32_t y = band.firstRow; y < band.endRow;) {
      uint32_t repeats = 0;
      if (repeatsCoded && y > band.firstRow) {
        while (y + repeats < band.endRow &&
               std::memcmp(image.row(y + repeats), image.row(y - 1), image.rowBytes()) == 0) {
          ++repeats;
        }
      }
      if (repeats != 0) {
        // The rows are the filtered row above again, which row_ still holds.
        for (uint32_t r = 0; r < repeats; ++r) adler = libdeflate_adler32(adler, row_.data(), row_.size());
        const bool endsBand = y + repeats == band.endRow;
        Deflate(nullptr, 0, Z_SYNC_FLUSH);
        WriteRepeats(repeats, endsBand && isLast);
        if (!endsBand) {
          deflateReset(&stream_);
          unflushed_ = 0;
          if (deflateSetDictionary(&stream_, row_.data(), static_cast<uInt>(row_.size())) != Z_OK) {
            throw std::runtime_error("deflate failed");
          }
        }
        y += repeats;
        continue;
      }
      FilterRow(image, y, row_.data());
      adler = libdeflate_adler32(adler, row_.data(), row_.size());
      const int flush = y + 1 < band.endRow ? Z_NO_FLUSH : isLast ? Z_FINISH : Z_SYNC_FLUSH;
      Deflate(row_.data(), row_.size(), flush);
      ++y;
    }
    band.deflated.assign(scratch_.data(), scratch_.data() + used_);
    band.adler = adler;
    band.filteredLength = row_.size() * (band.endRow - band.firstRow);
  }

 private:
  void Deflate(const uint8_t* data, size_t length, int flush) {
    stream_.next_in = const_cast<uint8_t*>(data);
    stream_.avail_in = static_cast<uInt>(length);
    unflushed_ += length;
    // A flush that ends on a full buffer is flushed again when called again
    // (a second empty stored block, so the bytes would depend on the size the
    // buffer had from earlier bands): room for all that is not out yet.
    const size_t room = flush == Z_NO_FLUSH ? 1024 : deflateBound(&stream_, static_cast<uLong>(unflushed_)) + 64;
    if (flush != Z_NO_FLUSH) unflushed_ = 0;
    for (;;) {
      scratch_.Reserve(used_ + room, used_);
      stream_.next_out = scratch_.data() + used_;
      stream_.avail_out = static_cast<uInt>(scratch_.capacity() - used_);
      const int status = deflate(&stream_, flush);
      used_ = scratch_.capacity() - stream_.avail_out;
      if (status == Z_STREAM_END) break;
      if (status != Z_OK && status != Z_BUF_ERROR) throw std::runtime_error("deflate failed");
      if (stream_.avail_in == 0 && stream_.avail_out != 0) break;
    }
  }

  // How the filtered row, written again right after itself, is coded as
  // matches: stretches where every byte repeats the byte before it (the
  // zeros that Sub makes of flat colour) reach back 1 byte, whose code is
  // short; the rest reaches back one row. Every match is at least
  // kMinMatch bytes long.
  void PlanRepeatedRow() {
    const size_t rowLength = row_.size();
    // sameRun[p]: how many bytes from p on equal the byte before p (the
    // row's last byte for p = 0, the row above being this row too).
    sameRun_.assign(rowLength + 1, 0);
    for (size_t p = rowLength; p-- > 0;) {
      const uint8_t before = row_[p == 0 ? rowLength - 1 : p - 1];
      sameRun_[p] = row_[p] == before ? (p + 1 < rowLength && row_[p + 1] == before ? sameRun_[p + 1] : 0) + 1 : 0;
    }
    plan_.clear();
    for (size_t at = 0; at < rowLength;) {
      const size_t left = rowLength - at;
      size_t length;
      bool near = sameRun_[at] >= kWorthwhileRun;
      if (near) {
        length = sameRun_[at];
      } else {
        length = 1;
        while (at + length < rowLength && sameRun_[at + length] < kWorthwhileRun) ++length;
        length = std::max(length, fixedcodes::kMinMatch);
      }
      // Never a remainder too short for a match.
      if (left - std::min(left, length) < fixedcodes::kMinMatch) {
        if (near && length >= left) {
          length = left;
        } else if (near) {
          length = left - fixedcodes::kMinMatch;
        } else {
          length = left;
        }
      }
      plan_.push_back({length, near});
      at += length;
    }
  }

  // `count` copies of the row above as one block, after zlib's output has
  // been flushed to a byte boundary. A block that does not end the image
  // ends as after Z_SYNC_FLUSH, with an empty stored block.
  void WriteRepeats(uint32_t count, bool final) {
    const size_t rowLength = row_.size();
    PlanRepeatedRow();
    size_t pieces = 0;
    for (const Stretch& stretch : plan_) pieces += stretch.length / fixedcodes::kMaxMatch + 2;
    // At most 6 + 5 + 1 + 13 bits a piece, the codes' description and the block's frame.
    const size_t room = used_ + pieces * count * 4 + 128;
    scratch_.Reserve(room, used_);
    const RepeatCodes codes(fixedcodes::DistanceSymbol(rowLength).index);
    BitWriter bits(scratch_.data(), used_);
    bits.Put(final ? 1u : 0u, 1);
    codes.Describe(bits);
    const fixedcodes::Symbol oneRow = fixedcodes::DistanceSymbol(rowLength);
    for (uint32_t r = 0; r < count; ++r) {
      for (const Stretch& stretch : plan_) {
        for (size_t length = stretch.length; length > 0;) {
          const size_t piece = fixedcodes::MatchPiece(length);
          const fixedcodes::Symbol symbol = fixedcodes::LengthSymbol(piece);
          bits.Put(codes.LengthCode(symbol.index));
          bits.Put(symbol.extra, symbol.extraCount);
          if (stretch.near) {
            bits.Put(codes.DistanceCode(0));
          } else {
            bits.Put(codes.DistanceCode(oneRow.index));
            bits.Put(oneRow.extra, oneRow.extraCount);
          }
          length -= piece;
        }
      }
    }
    bits.Put(codes.LengthCode(-1));  // the end of the block
    if (!final) {
      bits.Put(0, 3);  // an empty stored block, not final
      bits.Align();
      bits.Put(0x0000, 16);
      bits.Put(0xFFFF, 16);
    }
    used_ = bits.Align();
  }

  // A stretch of the repeated row: `length` bytes reaching back 1 byte
  // (`near`) or one row.
  struct Stretch {
    size_t length;
    bool near;
  };
  // Reaching back 1 byte saves some 10 bits a match over reaching back a
  // row: worth a match of its own from this length on.
  static constexpr size_t kWorthwhileRun = 16;

  static voidpf TakeFromArena(voidpf arena, uInt items, uInt size) {
    if (size != 0 && items > SIZE_MAX / size) return Z_NULL;
    const size_t bytes = size_t{items} * size;
    if (void* block = static_cast<CoderArena*>(arena)->Take(bytes)) return block;
    return std::malloc(bytes);
  }
  static void GiveBackToArena(voidpf arena, voidpf block) {
    if (!static_cast<CoderArena*>(arena)->Holds(block)) std::free(block);
  }

  z_stream stream_{};
  std::vector<uint8_t> row_;
  ScratchBytes scratch_;
  size_t used_ = 0;
  size_t unflushed_ = 0;  // bytes given to zlib since its last flush
  std::vector<size_t> sameRun_;
  std::vector<Stretch> plan_;
};

// Bands are claimed in any order by the helpers and the calling thread.
class BandEncoder {
 public:
  BandEncoder(const PixelRows& image, std::vector<Band>& bands) : image_(image), bands_(bands) {}

  // False when a band could not be deflated; throws std::bad_alloc when the
  // calling thread cannot have a compressor.
  bool Run() {
    const size_t helpers = bands_.empty() ? 0
                                          : std::min(pexolt::thread::HelpersWorthFor(RawBytes(), kLeastBytesPerThread),
                                                     bands_.size() - 1);
    {
      pexolt::thread::HelperGroup threads([this] { HelperLoop(); });
      threads.Offer(helpers);
      try {
        BandDeflater own;
        WorkLoop(own);
      } catch (...) {
        failed_ = true;
        next_ = bands_.size();
      }
    }
    return !failed_;
  }

 private:
  void WorkLoop(BandDeflater& deflater) {
    for (;;) {
      const size_t index = next_.fetch_add(1);
      if (index >= bands_.size()) return;
      try {
        deflater.Encode(image_, index + 1 == bands_.size(), bands_[index]);
      } catch (...) {
        failed_ = true;
        next_ = bands_.size();
        return;
      }
    }
  }

  void HelperLoop() {
    try {
      BandDeflater deflater;
      WorkLoop(deflater);
    } catch (...) {
      // No compressor for this thread: the others, the caller at least, take its bands.
    }
  }

  uint64_t RawBytes() const { return (uint64_t{image_.rowBytes()} + 1) * image_.height; }

  const PixelRows& image_;
  std::vector<Band>& bands_;
  std::atomic<size_t> next_{0};
  std::atomic<bool> failed_{false};
};

uint32_t RowsPerBand(uint32_t width) {
  return static_cast<uint32_t>(std::max<size_t>(1, kBandRawBytes / (1 + size_t{width} * 3)));
}

struct FileHeader {
  uint32_t width;
  uint32_t height;
  int32_t xResolution;
  int32_t yResolution;
  uint32_t rowsPerBand;
};

// The file around the deflated bands, which it takes (they are emptied).
void AssembleFile(const FileHeader& image, std::vector<Band>& bands, std::vector<uint8_t>& encoded) {
  // The whole file's size is known now: one allocation, no copies as it grows.
  // Signature, IHDR, pHYs, the layout, the bands, the Adler-32's IDAT, IEND.
  size_t fileSize = sizeof png::kSignature + (12 + 13) + (12 + 9) + (12 + png::kBandChunkLength) +
                    sizeof png::kZlibHeader + (12 + 4) + 12;
  for (const Band& band : bands) fileSize += 12 + band.deflated.size();
  std::vector<uint8_t> out;
  out.reserve(fileSize);
  out.assign(png::kSignature, png::kSignature + sizeof png::kSignature);
  uint8_t ihdr[13];
  png::PutBigEndian32(image.width, ihdr);
  png::PutBigEndian32(image.height, ihdr + 4);
  ihdr[8] = 8;   // bits per sample
  ihdr[9] = 2;   // RGB
  ihdr[10] = 0;  // deflate
  ihdr[11] = 0;  // adaptive filtering
  ihdr[12] = 0;  // not interlaced
  AppendChunk(out, "IHDR", ihdr, sizeof ihdr);
  if (image.xResolution > 0 && image.yResolution > 0) {
    uint8_t phys[9];
    png::PutBigEndian32(PixelsPerMetre(image.xResolution), phys);
    png::PutBigEndian32(PixelsPerMetre(image.yResolution), phys + 4);
    phys[8] = 1;  // metre
    AppendChunk(out, "pHYs", phys, sizeof phys);
  }
  uint8_t layout[png::kBandChunkLength];
  png::WriteBandLayout({image.rowsPerBand, static_cast<uint32_t>(bands.size())}, layout);
  AppendChunk(out, png::kBandChunkType, layout, sizeof layout);

  uLong adler = adler32(0, nullptr, 0);
  for (size_t i = 0; i < bands.size(); ++i) {
    Band& band = bands[i];
    if (i == 0) {
      band.deflated.insert(band.deflated.begin(), png::kZlibHeader, png::kZlibHeader + sizeof png::kZlibHeader);
    }
    AppendChunk(out, "IDAT", band.deflated.data(), band.deflated.size());
    std::vector<uint8_t>().swap(band.deflated);
    adler = adler32_combine(adler, band.adler, static_cast<z_off_t>(band.filteredLength));
  }
  uint8_t trailer[4];
  png::PutBigEndian32(static_cast<uint32_t>(adler), trailer);
  AppendChunk(out, "IDAT", trailer, sizeof trailer);
  AppendChunk(out, "IEND", nullptr, 0);
  encoded = std::move(out);
}

}  // namespace

CodecStatus EncodePng(const PixelImage& image, std::vector<uint8_t>& encoded) {
  if (image.bgr.size() < image.rowBytes() * image.height) return CodecStatus::kCorrupt;
  PixelRows rows;
  rows.width = image.width;
  rows.height = image.height;
  rows.xResolution = image.xResolution;
  rows.yResolution = image.yResolution;
  rows.first = image.bgr.data();
  rows.stride = image.rowBytes();
  return EncodePng(rows, encoded);
}

CodecStatus EncodePng(const PixelRows& image, std::vector<uint8_t>& encoded) {
  try {
    if (image.width == 0 || image.height == 0 || image.width > kMaxChunkLength ||
        image.height > kMaxChunkLength || image.first == nullptr || image.stride < image.rowBytes()) {
      return CodecStatus::kCorrupt;
    }
    const uint32_t rowsPerBand = RowsPerBand(image.width);
    std::vector<Band> bands;
    for (uint32_t y = 0; y < image.height; y += std::min(rowsPerBand, image.height - y)) {
      Band band;
      band.firstRow = y;
      band.endRow = y + std::min(rowsPerBand, image.height - y);
      bands.push_back(std::move(band));
    }
    if (!BandEncoder(image, bands).Run()) return CodecStatus::kNoMemory;  // a compressor could not be had
    AssembleFile(FileHeader{image.width, image.height, image.xResolution, image.yResolution, rowsPerBand}, bands,
                 encoded);
    return CodecStatus::kOk;
  } catch (const std::bad_alloc&) {
    return CodecStatus::kNoMemory;
  } catch (const std::length_error&) {
    return CodecStatus::kNoMemory;
  }
}

// The rows wait in band buffers; a full band goes into `filled_` for the
// helpers, and its buffer comes back to `free_` once it is deflated. The
// calling thread deflates a waiting band itself whenever it has no buffer to
// fill, and all that are left at the end, so the image is done whether
// helpers come or not.
class PngRowStream::Pipeline {
 public:
  Pipeline(uint32_t width, uint32_t height, int32_t xResolution, int32_t yResolution, bool rgbOrder)
      : header_{width, height, xResolution, yResolution, RowsPerBand(width)},
        rgbOrder_(rgbOrder),
        arena_(ArenaBytes(width, height, header_.rowsPerBand)),
        own_(&arena_) {
    if (width == 0 || height == 0 || width > kMaxChunkLength || height > kMaxChunkLength ||
        uint64_t{width} * 3 > kMaxChunkLength) {
      throw std::length_error("no PNG of that size");
    }
    rowBytes_ = size_t{width} * 3;
    bands_.resize(png::BandCount(height, header_.rowsPerBand));
    const uint64_t rawBytes = (uint64_t{rowBytes_} + 1) * height;
    const size_t helpers = std::min(pexolt::thread::HelpersWorthFor(rawBytes, kLeastBytesPerThread),
                                    bands_.size() - 1);
    // One buffer being filled while each helper deflates one.
    mostBuffers_ = helpers + 1;
    bandBytes_ = rowBytes_ * header_.rowsPerBand;
    if (helpers != 0) {
      helpers_.emplace([this] { HelperLoop(); });
      helpers_->Offer(helpers);
    }
  }

  ~Pipeline() { Close(/*abandon=*/true); }

  bool AddRow(const uint8_t* pixels) noexcept {
    if (failed_ || nextRow_ >= header_.height) return false;
    const uint32_t rowInBand = nextRow_ % header_.rowsPerBand;
    if (rowInBand == 0) {
      filling_ = TakeBuffer();
      if (filling_ == nullptr) return false;
      filling_->band = nextRow_ / header_.rowsPerBand;
    }
    std::memcpy(filling_->rows + rowInBand * rowBytes_, pixels, rowBytes_);
    ++nextRow_;
    if (rowInBand + 1 == header_.rowsPerBand || nextRow_ == header_.height) {
      {
        std::lock_guard<std::mutex> lock(mutex_);
        filled_.push_back(filling_);
      }
      filling_ = nullptr;
      workWaiting_.notify_one();
    }
    return true;
  }

  uint32_t rowsAdded() const { return nextRow_; }

  CodecStatus Finish(std::vector<uint8_t>& encoded) noexcept {
    if (nextRow_ < header_.height) {
      Close(/*abandon=*/true);
      return CodecStatus::kCorrupt;
    }
    for (;;) {
      Buffer* buffer;
      {
        std::lock_guard<std::mutex> lock(mutex_);
        if (filled_.empty()) break;
        buffer = filled_.front();
        filled_.pop_front();
      }
      Deflate(own_, *buffer);
    }
    Close(/*abandon=*/false);
    if (failed_) return CodecStatus::kNoMemory;
    try {
      AssembleFile(header_, bands_, encoded);
      return CodecStatus::kOk;
    } catch (...) {
      return CodecStatus::kNoMemory;
    }
  }

 private:
  struct Buffer {
    uint8_t* rows = nullptr;  // in the arena, or owned
    std::unique_ptr<uint8_t[]> owned;
    uint32_t band = 0;
  };

  // Room in the arena for every thread's compressor and band buffer, when
  // the image is large enough to have helpers at all; 0: none (the heap).
  static size_t ArenaBytes(uint32_t width, uint32_t height, uint32_t rowsPerBand) {
    const uint64_t rowBytes = uint64_t{width} * 3;
    const uint64_t rawBytes = (rowBytes + 1) * height;
    if (rawBytes < 2 * kLeastBytesPerThread || rowBytes * rowsPerBand > kBandRawBytes) return 0;
    const uint64_t threads = pexolt::thread::HelpersWorthFor(rawBytes, kLeastBytesPerThread) + 1;
    return static_cast<size_t>(threads * (kDeflaterBytes + rowBytes * rowsPerBand + 128));
  }

  // A buffer to fill: a free one, a new one while there may be more, else
  // the one of a waiting band after deflating it here, else the first that
  // a helper gives back.
  Buffer* TakeBuffer() noexcept {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
      if (failed_) return nullptr;
      if (!free_.empty()) {
        Buffer* buffer = free_.back();
        free_.pop_back();
        return buffer;
      }
      if (buffers_.size() < mostBuffers_) {
        try {
          auto buffer = std::make_unique<Buffer>();
          buffer->rows = static_cast<uint8_t*>(arena_.Take(bandBytes_));
          if (buffer->rows == nullptr) {
            buffer->owned.reset(new uint8_t[bandBytes_]);  // not zeroed: every row is written
            buffer->rows = buffer->owned.get();
          }
          buffers_.push_back(std::move(buffer));
          return buffers_.back().get();
        } catch (...) {
          failed_ = true;
          return nullptr;
        }
      }
      if (!filled_.empty()) {
        Buffer* buffer = filled_.front();
        filled_.pop_front();
        lock.unlock();
        Deflate(own_, *buffer);
        return failed_ ? nullptr : buffer;
      }
      bufferFree_.wait(lock);
    }
  }

  void HelperLoop() noexcept {
    std::unique_ptr<BandDeflater> deflater;
    try {
      deflater = std::make_unique<BandDeflater>(&arena_);
    } catch (...) {
      return;  // no compressor for this thread: the others, the caller at least, take its bands
    }
    for (;;) {
      Buffer* buffer;
      {
        std::unique_lock<std::mutex> lock(mutex_);
        workWaiting_.wait(lock, [this] { return !filled_.empty() || closed_; });
        if (filled_.empty()) return;
        buffer = filled_.front();
        filled_.pop_front();
      }
      Deflate(*deflater, *buffer);
      {
        std::lock_guard<std::mutex> lock(mutex_);
        free_.push_back(buffer);
      }
      bufferFree_.notify_one();
    }
  }

  void Deflate(BandDeflater& deflater, const Buffer& buffer) noexcept {
    if (failed_) return;
    const uint32_t firstRow = buffer.band * header_.rowsPerBand;
    const uint32_t rows = std::min(header_.rowsPerBand, header_.height - firstRow);
    PixelRows band;
    band.width = header_.width;
    band.height = rows;
    band.first = buffer.rows;
    band.stride = rowBytes_;
    band.rgbOrder = rgbOrder_;
    Band& out = bands_[buffer.band];
    out.firstRow = 0;
    out.endRow = rows;
    try {
      deflater.Encode(band, buffer.band + 1 == bands_.size(), out);
    } catch (...) {
      failed_ = true;
    }
  }

  // Lets the helpers go once no band waits (at once when `abandon`) and
  // waits for them.
  void Close(bool abandon) noexcept {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      closed_ = true;
      if (abandon) filled_.clear();
    }
    workWaiting_.notify_all();
    if (helpers_) helpers_->Wait();
  }

  const FileHeader header_;
  const bool rgbOrder_;
  CoderArena arena_;  // before all that takes from it
  BandDeflater own_;
  size_t rowBytes_ = 0;
  size_t bandBytes_ = 0;
  std::vector<Band> bands_;
  size_t mostBuffers_ = 1;
  std::vector<std::unique_ptr<Buffer>> buffers_;
  Buffer* filling_ = nullptr;
  uint32_t nextRow_ = 0;

  std::mutex mutex_;
  std::condition_variable workWaiting_;  // for the helpers: a band is filled, or the image is closed
  std::condition_variable bufferFree_;   // for the caller: a helper gave a buffer back
  std::deque<Buffer*> filled_;
  std::vector<Buffer*> free_;
  bool closed_ = false;
  std::atomic<bool> failed_{false};
  // Last, so that the helpers are gone before anything they use.
  std::optional<pexolt::thread::HelperGroup> helpers_;
};

PngRowStream::PngRowStream(uint32_t width, uint32_t height, int32_t xResolution, int32_t yResolution,
                           bool rgbOrder)
    : pipeline_(std::make_unique<Pipeline>(width, height, xResolution, yResolution, rgbOrder)) {}

PngRowStream::~PngRowStream() = default;

bool PngRowStream::AddRow(const uint8_t* pixels) noexcept { return pipeline_->AddRow(pixels); }

uint32_t PngRowStream::rowsAdded() const { return pipeline_->rowsAdded(); }

CodecStatus PngRowStream::Finish(std::vector<uint8_t>& encoded) noexcept { return pipeline_->Finish(encoded); }

}  // namespace pexolt::imaging::bgr
