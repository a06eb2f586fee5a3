// SPDX-License-Identifier: Apache-2.0
// PNG decoding (the encoder is PngEncode.cpp). libpng reports errors by
// longjmp to the setjmp in png_jmpbuf. Every call that can fail runs inside one of the small "stage" functions below: each
// sets the jump point itself and holds only trivially destructible locals, so
// a longjmp never skips a destructor. Buffers and the libpng structures are
// owned by the caller's frame and outlive the stage.
#include "hostkit/PngCodec.h"

#include <png.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <new>
#include <stdexcept>

#include "engine/platform/imaging/PngPrivate.h"
#include "hostkit/BgrRows.h"
#include "hostkit/PngBands.h"

namespace hostkit {
namespace {

constexpr double kMetresPerInch = 0.0254;

void JumpOnPngError(png_structp png, png_const_charp) { png_longjmp(png, 1); }
void IgnorePngWarning(png_structp, png_const_charp) {}

// --- Reading ------------------------------------------------------------------

struct MemorySource {
  const uint8_t* data;
  size_t size;
  size_t offset;
};

void ReadFromMemory(png_structp png, png_bytep out, size_t count) {
  auto* source = static_cast<MemorySource*>(png_get_io_ptr(png));
  if (count > source->size - source->offset) png_error(png, "truncated");
  std::memcpy(out, source->data + source->offset, count);
  source->offset += count;
}

struct ReadStructs {
  png_structp png = nullptr;
  png_infop info = nullptr;
  ~ReadStructs() { png_destroy_read_struct(&png, info ? &info : nullptr, nullptr); }
};

struct DecodedHeader {
  uint32_t width;
  uint32_t height;
  size_t rowBytes;
  int channels;  // 3 (RGB) or 4 (RGBA) after the transforms
  int32_t xResolution;
  int32_t yResolution;
};

int32_t DotsPerInch(png_uint_32 pixelsPerMetre) {
  const double dpi = std::round(pixelsPerMetre * kMetresPerInch);
  return dpi > std::numeric_limits<int32_t>::max() ? std::numeric_limits<int32_t>::max()
                                                     : static_cast<int32_t>(dpi);
}

// Reads the header and sets the transforms that turn every PNG into 8-bit RGB
// or RGBA rows.
bool ReadHeaderStage(png_structp png, png_infop info, DecodedHeader* header) {
  if (setjmp(png_jmpbuf(png))) return false;
  png_read_info(png, info);

  const int colorType = png_get_color_type(png, info);
  const int bitDepth = png_get_bit_depth(png, info);
  if (colorType == PNG_COLOR_TYPE_PALETTE) png_set_palette_to_rgb(png);
  if (colorType == PNG_COLOR_TYPE_GRAY && bitDepth < 8) png_set_expand_gray_1_2_4_to_8(png);
  if (png_get_valid(png, info, PNG_INFO_tRNS)) png_set_tRNS_to_alpha(png);
  if (bitDepth == 16) png_set_scale_16(png);
  if ((colorType & PNG_COLOR_MASK_COLOR) == 0) png_set_gray_to_rgb(png);
  png_set_interlace_handling(png);
  png_read_update_info(png, info);

  header->width = png_get_image_width(png, info);
  header->height = png_get_image_height(png, info);
  header->rowBytes = png_get_rowbytes(png, info);
  header->channels = png_get_channels(png, info);

  png_uint_32 xPerUnit = 0;
  png_uint_32 yPerUnit = 0;
  int unit = PNG_RESOLUTION_UNKNOWN;
  header->xResolution = 0;
  header->yResolution = 0;
  if (png_get_pHYs(png, info, &xPerUnit, &yPerUnit, &unit) && unit == PNG_RESOLUTION_METER) {
    header->xResolution = DotsPerInch(xPerUnit);
    header->yResolution = DotsPerInch(yPerUnit);
  }
  return true;
}

// Interlaced images arrive in passes over the whole image, so they are read
// into one buffer first.
bool ReadWholeImageStage(png_structp png, png_bytepp rows) {
  if (setjmp(png_jmpbuf(png))) return false;
  png_read_image(png, rows);
  png_read_end(png, nullptr);
  return true;
}

// Progressive images: each row is decoded into `scratch` and composited
// straight into the destination, so no decoded copy of the image exists.
bool ReadRowByRowStage(png_structp png, const DecodedHeader* header, png_bytep scratch,
                       PixelDestination* destination) {
  if (setjmp(png_jmpbuf(png))) return false;
  for (uint32_t y = 0; y < header->height; ++y) {
    png_read_row(png, scratch, nullptr);
    StoreAsBgr(scratch, header->channels, header->width, destination->Row(y));
  }
  png_read_end(png, nullptr);
  return true;
}

CodecStatus DecodeRows(png_structp png, png_infop info, const DecodedHeader& header,
                       PixelDestination& destination) {
  if (header.channels < 3 || header.channels > 4 ||
      header.rowBytes < size_t{header.width} * header.channels) {
    return CodecStatus::kCorrupt;
  }
  const bool interlaced = png_get_interlace_type(png, info) != PNG_INTERLACE_NONE;
  const uint64_t bufferedBytes = uint64_t{header.rowBytes} * (interlaced ? header.height : 1);
  if (bufferedBytes > kMaxPixelBytes || bufferedBytes > std::numeric_limits<size_t>::max()) {
    return CodecStatus::kNoMemory;
  }
  std::vector<uint8_t> decoded(static_cast<size_t>(bufferedBytes));
  if (!destination.Reserve(header.width, header.height, header.xResolution,
                           header.yResolution)) {
    return CodecStatus::kNoMemory;
  }
  if (!interlaced) {
    return ReadRowByRowStage(png, &header, decoded.data(), &destination) ? CodecStatus::kOk
                                                                          : CodecStatus::kCorrupt;
  }
  std::vector<png_bytep> rows(header.height);
  for (uint32_t y = 0; y < header.height; ++y) rows[y] = decoded.data() + y * header.rowBytes;
  if (!ReadWholeImageStage(png, rows.data())) return CodecStatus::kCorrupt;
  for (uint32_t y = 0; y < header.height; ++y) {
    StoreAsBgr(rows[y], header.channels, header.width, destination.Row(y));
  }
  return CodecStatus::kOk;
}

}  // namespace

bool HasPngSignature(const uint8_t* data, size_t size) {
  const auto& signature = pexolt::imaging::png::kSignature;
  return data != nullptr && size >= sizeof signature && std::memcmp(data, signature, sizeof signature) == 0;
}

CodecStatus DecodePng(const uint8_t* data, size_t size, PixelDestination& destination) {
  try {
    if (!HasPngSignature(data, size)) return CodecStatus::kCorrupt;
    // A band that does not decode may still be part of a valid PNG whose
    // "pxBN" chunk is wrong: libpng then has the last word, so the pixels are
    // those of the general path or there are none.
    switch (DecodeBandedPng(data, size, destination)) {
      case BandedStatus::kOk:
        return CodecStatus::kOk;
      case BandedStatus::kNoMemory:
        return CodecStatus::kNoMemory;
      case BandedStatus::kCorrupt:
      case BandedStatus::kNotBanded:
        break;
    }
    ReadStructs structs;
    structs.png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, JumpOnPngError,
                                         IgnorePngWarning);
    if (structs.png == nullptr) return CodecStatus::kNoMemory;
    structs.info = png_create_info_struct(structs.png);
    if (structs.info == nullptr) return CodecStatus::kNoMemory;

    MemorySource source{data, size, 0};
    png_set_read_fn(structs.png, &source, ReadFromMemory);
    // Every chunk's CRC-32 already guards the compressed bytes; the Adler-32
    // over the inflated rows would cost a fifth of the decoding time again.
    png_set_option(structs.png, PNG_IGNORE_ADLER32, PNG_OPTION_ON);
    // The full 32 KiB window whatever the zlib header declares: some
    // producers declare less than their matches reach back, which zlib reads
    // with its full window; every other stream inflates the same either way.
    png_set_option(structs.png, PNG_MAXIMUM_INFLATE_WINDOW, PNG_OPTION_ON);
    DecodedHeader header{};
    if (!ReadHeaderStage(structs.png, structs.info, &header)) return CodecStatus::kCorrupt;
    return DecodeRows(structs.png, structs.info, header, destination);
  } catch (const std::bad_alloc&) {
    return CodecStatus::kNoMemory;
  } catch (const std::length_error&) {
    return CodecStatus::kNoMemory;
  }
}

}  // namespace hostkit
