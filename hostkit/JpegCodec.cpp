// SPDX-License-Identifier: Apache-2.0
// libjpeg reports fatal errors through error_exit, which here longjmps back to
// the setjmp of the running "stage" function. Stages hold only trivially
// destructible locals; the libjpeg structures and every buffer belong to the
// caller's frame, which destroys them on every path.
#include "hostkit/JpegCodec.h"

#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <limits>
#include <new>
#include <stdexcept>

#include <jpeglib.h>
#include <jerror.h>

#include "hostkit/ByteSink.h"

namespace hostkit {
namespace {

// Converts between JPEG data and B, G, R rows. Decoding runs in two stages, header then rows,
// because the pixels and the row buffer can be allocated only once the size is known, and that
// allocation may throw and so stays outside the functions that call setjmp. Encoding is one stage:
// rows are swapped to R, G, B, and libjpeg's output passes through a fixed chunk into a ByteSink,
// whose vector is moved to the caller on success. A stage reports failure as false, and the trap
// then tells lack of memory from bad data.
constexpr double kCentimetresPerInch = 2.54;

// The error manager libjpeg calls; `base` must stay the first member because
// libjpeg hands back a pointer to it.
struct ErrorTrap {
  jpeg_error_mgr base;
  std::jmp_buf jump;
  // Stays 0 when a stage fails without a libjpeg error, which StatusOfFailure then reports as
  // corrupt.
  int fatalCode;
  bool truncated;
};

ErrorTrap* TrapOf(j_common_ptr cinfo) { return reinterpret_cast<ErrorTrap*>(cinfo->err); }

// Never returns, as libjpeg requires of error_exit. The code is saved first because the jump
// carries only the value 1.
void JumpOnError(j_common_ptr cinfo) {
  ErrorTrap* trap = TrapOf(cinfo);
  trap->fatalCode = cinfo->err->msg_code;
  std::longjmp(trap->jump, 1);
}

// Warnings are not printed; a premature end of the data is remembered, since
// libjpeg would otherwise pad the missing part with grey and carry on.
void NoteWarning(j_common_ptr cinfo, int level) {
  if (level < 0 && cinfo->err->msg_code == JWRN_JPEG_EOF) TrapOf(cinfo)->truncated = true;
}

// The order matters: jpeg_std_error fills in every handler, so the two replacements must come
// after it.
void InstallTrap(ErrorTrap& trap) {
  std::memset(&trap, 0, sizeof trap);
  jpeg_std_error(&trap.base);
  trap.base.error_exit = JumpOnError;
  trap.base.emit_message = NoteWarning;
}

CodecStatus StatusOfFailure(const ErrorTrap& trap) {
  return trap.fatalCode == JERR_OUT_OF_MEMORY ? CodecStatus::kNoMemory : CodecStatus::kCorrupt;
}

// --- Reading ------------------------------------------------------------------

struct Decompressor {
  // cinfo points into trap, which lies in the same object; a copy would still point at the old
  // trap, hence the deleted copy operations.
  jpeg_decompress_struct cinfo;
  ErrorTrap trap;
  Decompressor() {
    // Zeroed so that the destructor finds no memory manager and does nothing if creation never
    // succeeded.
    std::memset(&cinfo, 0, sizeof cinfo);
    InstallTrap(trap);
    cinfo.err = &trap.base;
  }
  ~Decompressor() { jpeg_destroy_decompress(&cinfo); }  // safe on a struct never created
  Decompressor(const Decompressor&) = delete;
  Decompressor& operator=(const Decompressor&) = delete;
};

// Says how stored CMYK samples read: direct means 255 is full ink, inverted means 255 is no ink.
// kNone goes with grey and RGB output.
enum class InkPolarity { kNone, kDirect, kInverted };

struct DecodeHeader {
  uint32_t width;
  uint32_t height;
  int components;  // per output row: 1 grey, 3 RGB, 4 CMYK
  InkPolarity ink;
  int32_t xResolution;
  int32_t yResolution;
};

// Rounds to the nearest whole number: 118 dots per centimetre give 299.72, stored as 300. Unit 0
// states only an aspect ratio, so it yields 0, meaning unknown.
int32_t JfifDotsPerInch(int unit, unsigned density) {
  if (unit == 1) return static_cast<int32_t>(density);
  if (unit == 2) return static_cast<int32_t>(density * kCentimetresPerInch + 0.5);
  return 0;
}

// Reads the header and starts decompression, leaving the rows to ReadRowsStage. `data` must stay
// valid until then, since libjpeg reads from it in place.
bool StartDecodeStage(Decompressor* d, const uint8_t* data, size_t size, DecodeHeader* header) {
  // After a jump this returns at once and reads no local, because locals changed since setjmp
  // would have indeterminate values.
  if (setjmp(d->trap.jump)) return false;
  jpeg_create_decompress(&d->cinfo);
  jpeg_mem_src(&d->cinfo, data, static_cast<unsigned long>(size));
  jpeg_read_header(&d->cinfo, TRUE);

  header->ink = InkPolarity::kNone;
  // The output colour space must be chosen after jpeg_read_header, which sets a default, and
  // before jpeg_start_decompress, which acts on it. libjpeg turns YCCK into CMYK but not CMYK into
  // RGB, so ConvertRow does that last step.
  switch (d->cinfo.jpeg_color_space) {
    case JCS_GRAYSCALE:
      d->cinfo.out_color_space = JCS_GRAYSCALE;
      break;
    case JCS_CMYK:
    case JCS_YCCK:
      d->cinfo.out_color_space = JCS_CMYK;
      header->ink = d->cinfo.saw_Adobe_marker ? InkPolarity::kInverted : InkPolarity::kDirect;
      break;
    default:
      d->cinfo.out_color_space = JCS_RGB;
      break;
  }
  header->xResolution = 0;
  header->yResolution = 0;
  if (d->cinfo.saw_JFIF_marker) {
    header->xResolution = JfifDotsPerInch(d->cinfo.density_unit, d->cinfo.X_density);
    header->yResolution = JfifDotsPerInch(d->cinfo.density_unit, d->cinfo.Y_density);
  }

  // The output dimensions and component count are final only after this call.
  jpeg_start_decompress(&d->cinfo);
  header->width = d->cinfo.output_width;
  header->height = d->cinfo.output_height;
  header->components = d->cinfo.output_components;
  return true;
}

// Multiplies two fractions scaled to 0..255, rounding to nearest: 255 and 255 give 255, while 128
// and 128 give (16384 + 127) / 255 = 64.
uint8_t Product(uint32_t a, uint32_t b) { return static_cast<uint8_t>((a * b + 127) / 255); }

void ConvertRow(const uint8_t* source, const DecodeHeader& header, uint8_t* bgr) {
  for (uint32_t x = 0; x < header.width; ++x, bgr += 3) {
    switch (header.components) {
      case 1:
        bgr[0] = bgr[1] = bgr[2] = source[0];
        source += 1;
        break;
      case 3:
        bgr[0] = source[2];
        bgr[1] = source[1];
        bgr[2] = source[0];
        source += 3;
        break;
      // Reached with 4 components only, because DecodeJpeg rejects other counts before any row is
      // read.
      default: {
        // Light left after the ink: (1 - c)(1 - k) per channel.
        const bool inverted = header.ink == InkPolarity::kInverted;
        const auto light = [inverted](uint8_t stored) -> uint32_t {
          return inverted ? stored : 255u - stored;
        };
        const uint32_t key = light(source[3]);
        bgr[0] = Product(light(source[2]), key);
        bgr[1] = Product(light(source[1]), key);
        bgr[2] = Product(light(source[0]), key);
        source += 4;
        break;
      }
    }
  }
}

bool ReadRowsStage(Decompressor* d, const DecodeHeader* header, uint8_t* rowBuffer,
                   PixelImage* image) {
  // Set again because the frame of the earlier stage has returned, and jumping into it would be
  // undefined.
  if (setjmp(d->trap.jump)) return false;
  while (d->cinfo.output_scanline < d->cinfo.output_height) {
    // Taken before the read, which advances output_scanline.
    const uint32_t y = d->cinfo.output_scanline;
    JSAMPROW row = rowBuffer;
    if (jpeg_read_scanlines(&d->cinfo, &row, 1) != 1) return false;
    ConvertRow(rowBuffer, *header, image->row(y));
  }
  // Reads on to the end-of-image marker, so data that stops just after the last row also sets the
  // truncated flag.
  jpeg_finish_decompress(&d->cinfo);
  return true;
}

// --- Writing ------------------------------------------------------------------

// Destination manager appending to a ByteSink through a fixed chunk.
struct SinkDestination {
  jpeg_destination_mgr base;  // first member: libjpeg hands back a pointer to it
  ByteSink* sink;
  JOCTET chunk[16384];
};

SinkDestination* DestinationOf(j_compress_ptr cinfo) {
  return reinterpret_cast<SinkDestination*>(cinfo->dest);
}

// Leaves through error_exit, so it does not return to its caller and CompressStage ends with
// false.
void FailOutOfMemory(j_compress_ptr cinfo) {
  cinfo->err->msg_code = JERR_OUT_OF_MEMORY;
  cinfo->err->error_exit(reinterpret_cast<j_common_ptr>(cinfo));
}

// Serves both as the initial setup and as the reset after each full chunk.
void StartChunk(j_compress_ptr cinfo) {
  SinkDestination* destination = DestinationOf(cinfo);
  destination->base.next_output_byte = destination->chunk;
  destination->base.free_in_buffer = sizeof destination->chunk;
}

boolean FlushFullChunk(j_compress_ptr cinfo) {
  SinkDestination* destination = DestinationOf(cinfo);
  // Writes the whole chunk and ignores free_in_buffer, because libjpeg does not keep that field
  // current when it calls this function.
  if (!destination->sink->Append(destination->chunk, sizeof destination->chunk)) {
    FailOutOfMemory(cinfo);
  }
  StartChunk(cinfo);
  return TRUE;
}

void FlushLastChunk(j_compress_ptr cinfo) {
  SinkDestination* destination = DestinationOf(cinfo);
  // Here free_in_buffer is exact: with 16000 of 16384 bytes free, 384 are appended.
  const size_t used = sizeof destination->chunk - destination->base.free_in_buffer;
  if (!destination->sink->Append(destination->chunk, used)) FailOutOfMemory(cinfo);
}

struct Compressor {
  jpeg_compress_struct cinfo;
  ErrorTrap trap;
  SinkDestination destination;
  explicit Compressor(ByteSink* sink) {
    std::memset(&cinfo, 0, sizeof cinfo);
    std::memset(&destination, 0, sizeof destination);
    InstallTrap(trap);
    cinfo.err = &trap.base;
    destination.base.init_destination = StartChunk;
    destination.base.empty_output_buffer = FlushFullChunk;
    destination.base.term_destination = FlushLastChunk;
    destination.sink = sink;
  }
  ~Compressor() { jpeg_destroy_compress(&cinfo); }
  Compressor(const Compressor&) = delete;
  Compressor& operator=(const Compressor&) = delete;
};

struct EncodeSettings {
  int quality;
  JpegSampling sampling;
};

// The JFIF field has 16 bits, so 70000 is stored as 65535 instead of wrapping to 4464. The caller
// passes positive values only.
UINT16 JfifDensity(int32_t dotsPerInch) {
  return static_cast<UINT16>(dotsPerInch > 0xFFFF ? 0xFFFF : dotsPerInch);
}

// `rowBuffer` must hold 3 bytes per pixel of one row; it keeps the swapped copy so that the image
// stays unchanged.
bool CompressStage(Compressor* c, const PixelImage* image, const EncodeSettings* settings,
                   uint8_t* rowBuffer) {
  if (setjmp(c->trap.jump)) return false;
  jpeg_create_compress(&c->cinfo);
  // Must follow jpeg_create_compress, which zeroes the structure except for its error manager and
  // client data.
  c->cinfo.dest = &c->destination.base;
  c->cinfo.image_width = image->width;
  c->cinfo.image_height = image->height;
  c->cinfo.input_components = 3;
  c->cinfo.in_color_space = JCS_RGB;
  // Needs in_color_space set beforehand, and resets quality, sampling and density, so the settings
  // below must come after it.
  jpeg_set_defaults(&c->cinfo);
  jpeg_set_quality(&c->cinfo, settings->quality, TRUE);

  c->cinfo.comp_info[0].h_samp_factor = settings->sampling.lumaHorizontal;
  c->cinfo.comp_info[0].v_samp_factor = settings->sampling.lumaVertical;
  for (int chroma = 1; chroma < 3; ++chroma) {
    c->cinfo.comp_info[chroma].h_samp_factor = 1;
    c->cinfo.comp_info[chroma].v_samp_factor = 1;
  }
  c->cinfo.write_JFIF_header = TRUE;
  // Otherwise the default density unit 0 remains, which DecodeJpeg reads back as resolution 0.
  if (image->xResolution > 0 && image->yResolution > 0) {
    c->cinfo.density_unit = 1;
    c->cinfo.X_density = JfifDensity(image->xResolution);
    c->cinfo.Y_density = JfifDensity(image->yResolution);
  }

  jpeg_start_compress(&c->cinfo, TRUE);
  while (c->cinfo.next_scanline < c->cinfo.image_height) {
    const uint8_t* bgr = image->row(c->cinfo.next_scanline);
    for (uint32_t x = 0; x < image->width; ++x) {
      rowBuffer[3 * x + 0] = bgr[3 * x + 2];
      rowBuffer[3 * x + 1] = bgr[3 * x + 1];
      rowBuffer[3 * x + 2] = bgr[3 * x + 0];
    }
    JSAMPROW row = rowBuffer;
    jpeg_write_scanlines(&c->cinfo, &row, 1);
  }
  jpeg_finish_compress(&c->cinfo);
  return true;
}

}  // namespace

// Tests the start-of-image marker and the first byte of the next marker. The size is checked
// before any byte is read, so short or empty data gives false.
bool HasJpegSignature(const uint8_t* data, size_t size) {
  return data != nullptr && size >= 3 && data[0] == 0xFF && data[1] == 0xD8 && data[2] == 0xFF;
}

// On failure the image may already be resized and partly filled, so its pixels count only with
// kOk.
CodecStatus DecodeJpeg(const uint8_t* data, size_t size, PixelImage& image) {
  try {
    // jpeg_mem_src takes an unsigned long, which has 32 bits on some platforms; a larger size
    // would be cut off silently.
    if (!HasJpegSignature(data, size) || size > std::numeric_limits<unsigned long>::max()) {
      return CodecStatus::kCorrupt;
    }
    Decompressor decompressor;
    DecodeHeader header{};
    if (!StartDecodeStage(&decompressor, data, size, &header)) {
      return StatusOfFailure(decompressor.trap);
    }
    if (header.components != 1 && header.components != 3 && header.components != 4) {
      return CodecStatus::kCorrupt;
    }
    if (!AllocatePixels(image, header.width, header.height)) return CodecStatus::kNoMemory;
    image.xResolution = header.xResolution;
    image.yResolution = header.yResolution;
    std::vector<uint8_t> rowBuffer(size_t{header.width} * header.components);
    if (!ReadRowsStage(&decompressor, &header, rowBuffer.data(), &image)) {
      return StatusOfFailure(decompressor.trap);
    }
    // Checked last, because libjpeg completes a shortened image without a fatal error.
    return decompressor.trap.truncated ? CodecStatus::kCorrupt : CodecStatus::kOk;
  } catch (const std::bad_alloc&) {
    return CodecStatus::kNoMemory;
  } catch (const std::length_error&) {
    return CodecStatus::kNoMemory;
  }
}

// `encoded` is replaced only on success; after a failure it keeps its former contents. An image
// without width or height is refused as corrupt.
CodecStatus EncodeJpeg(const PixelImage& image, int libjpegQuality, JpegSampling sampling,
                       std::vector<uint8_t>& encoded) {
  try {
    if (image.width == 0 || image.height == 0) return CodecStatus::kCorrupt;
    ByteSink sink;
    Compressor compressor(&sink);
    std::vector<uint8_t> rowBuffer(image.rowBytes());
    const EncodeSettings settings{libjpegQuality, sampling};
    if (!CompressStage(&compressor, &image, &settings, rowBuffer.data())) {
      return sink.outOfMemory() ? CodecStatus::kNoMemory : StatusOfFailure(compressor.trap);
    }
    encoded = std::move(sink.bytes());
    return CodecStatus::kOk;
  } catch (const std::bad_alloc&) {
    return CodecStatus::kNoMemory;
  } catch (const std::length_error&) {
    return CodecStatus::kNoMemory;
  }
}

}  // namespace hostkit
