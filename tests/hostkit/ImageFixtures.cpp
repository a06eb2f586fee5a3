// SPDX-License-Identifier: Apache-2.0
#include "tests/hostkit/ImageFixtures.h"

#include <gtest/gtest.h>

#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

#include <jpeglib.h>
#include <png.h>

namespace hostkit_test {
namespace {

// --- PNG ----------------------------------------------------------------------

void AppendToBytes(png_structp png, png_bytep data, size_t count) {
  auto* out = static_cast<Bytes*>(png_get_io_ptr(png));
  out->insert(out->end(), data, data + count);
}

// Memory needs no flushing, but the callback is still supplied: given null, a libpng built with
// stdio falls back to flushing the io pointer as a FILE.
void NoFlush(png_structp) {}

struct ReadCursor {
  const Bytes* bytes;
  size_t offset;
};

void ReadFromBytes(png_structp png, png_bytep out, size_t count) {
  auto* cursor = static_cast<ReadCursor*>(png_get_io_ptr(png));
  // Subtracting keeps the test free of overflow, as offset never passes the size. png_error does
  // not return; it jumps back to the setjmp in ReadPngHeaderStage.
  if (count > cursor->bytes->size() - cursor->offset) png_error(png, "truncated");
  std::memcpy(out, cursor->bytes->data() + cursor->offset, count);
  cursor->offset += count;
}

// Packs samples of `bitDepth` bits into PNG rows: sub-byte depths most
// significant bits first, 16 bits big-endian.
Bytes PackRows(const PngImage& image, size_t& rowBytes) {
  const size_t perRow = size_t{image.width} * ChannelsOf(image.colorType);
  // Rounds up to whole bytes: three 4-bit samples are 12 bits, and (12 + 7) / 8 gives 2.
  rowBytes = (perRow * image.bitDepth + 7) / 8;
  Bytes packed(rowBytes * image.height, 0);
  for (uint32_t y = 0; y < image.height; ++y) {
    uint8_t* row = packed.data() + y * rowBytes;
    for (size_t i = 0; i < perRow; ++i) {
      // Samples lie one per element without row padding, so the image must supply perRow * height
      // of them.
      const uint16_t v = image.samples[y * perRow + i];
      if (image.bitDepth == 16) {
        row[2 * i] = static_cast<uint8_t>(v >> 8);
        row[2 * i + 1] = static_cast<uint8_t>(v);
      } else if (image.bitDepth == 8) {
        row[i] = static_cast<uint8_t>(v);
      } else {
        const size_t bit = i * image.bitDepth;
        // For depth 2 and i = 1, bit is 2 and the shift is 4, which puts the sample in bits 5 and
        // 4. The OR relies on the zero-filled buffer and on v fitting the depth; a larger v would
        // spill into its neighbours.
        row[bit / 8] |= static_cast<uint8_t>(v << (8 - image.bitDepth - bit % 8));
      }
    }
  }
  return packed;
}

bool WritePngStage(png_structp png, png_infop info, const PngImage* image, png_bytepp rows,
                   Bytes* out) {
  // libpng reports errors by jumping here, so the calls that can fail must be made while this
  // function is active. The vectors live in EncodePng, outside the jumped-over frames, and are
  // destroyed normally.
  if (setjmp(png_jmpbuf(png))) return false;
  png_set_write_fn(png, out, AppendToBytes, NoFlush);
  png_set_IHDR(png, info, image->width, image->height, image->bitDepth, image->colorType,
               image->interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  if (!image->palette.empty()) {
    // A PNG palette has at most 256 entries, so the image's palette must not be longer.
    png_color entries[256];
    for (size_t i = 0; i < image->palette.size(); ++i) {
      entries[i] = png_color{image->palette[i].red, image->palette[i].green,
                             image->palette[i].blue};
    }
    png_set_PLTE(png, info, entries, static_cast<int>(image->palette.size()));
  }
  if (!image->paletteAlpha.empty()) {
    png_set_tRNS(png, info, image->paletteAlpha.data(),
                 static_cast<int>(image->paletteAlpha.size()), nullptr);
  }
  if (image->transparentSample) {
    png_color_16 colour{};
    const std::vector<uint16_t>& t = *image->transparentSample;
    // One value means a grey sample, otherwise red, green and blue are expected in that order.
    if (t.size() == 1) {
      colour.gray = t[0];
    } else {
      colour.red = t[0], colour.green = t[1], colour.blue = t[2];
    }
    png_set_tRNS(png, info, nullptr, 0, &colour);
  }
  if (image->phys) {
    png_set_pHYs(png, info, image->phys->xPerUnit, image->phys->yPerUnit, image->phys->unit);
  }
  png_write_info(png, info);
  // Takes the complete rows once even for Adam7, because libpng makes the interlace passes itself.
  png_write_image(png, rows);
  png_write_end(png, nullptr);
  return true;
}

bool ReadPngHeaderStage(png_structp png, png_infop info, PngHeader* header) {
  if (setjmp(png_jmpbuf(png))) return false;
  png_read_info(png, info);
  header->width = png_get_image_width(png, info);
  header->height = png_get_image_height(png, info);
  header->colorType = png_get_color_type(png, info);
  header->bitDepth = png_get_bit_depth(png, info);
  header->interlace = png_get_interlace_type(png, info);
  png_uint_32 x = 0;
  png_uint_32 y = 0;
  int unit = 0;
  header->hasPhys = png_get_pHYs(png, info, &x, &y, &unit) != 0;
  // Without a pHYs chunk the three values keep their initial zeros.
  header->phys = PngPhys{x, y, unit};
  return true;
}

// --- JPEG ---------------------------------------------------------------------

struct JpegTrap {
  // Must stay the first member: libjpeg knows only the address of base, and JumpOnJpegError casts
  // it back to the whole trap.
  jpeg_error_mgr base;
  std::jmp_buf jump;
};

void JumpOnJpegError(j_common_ptr cinfo) {
  // An error_exit handler must not return to libjpeg, and the default one ends the process.
  std::longjmp(reinterpret_cast<JpegTrap*>(cinfo->err)->jump, 1);
}

bool EncodeJpegStage(jpeg_compress_struct* cinfo, JpegTrap* trap, const JpegImage* image,
                     unsigned char** buffer, unsigned long* size) {
  // Set before jpeg_create_compress, which can itself report an error.
  if (setjmp(trap->jump)) return false;
  jpeg_create_compress(cinfo);
  jpeg_mem_dest(cinfo, buffer, size);
  cinfo->image_width = image->width;
  cinfo->image_height = image->height;
  switch (image->kind) {
    case JpegKind::kGrey:
      cinfo->input_components = 1, cinfo->in_color_space = JCS_GRAYSCALE;
      break;
    case JpegKind::kYCbCr:
    case JpegKind::kRgb:
      cinfo->input_components = 3, cinfo->in_color_space = JCS_RGB;
      break;
    case JpegKind::kCmyk:
    case JpegKind::kYcck:
      cinfo->input_components = 4, cinfo->in_color_space = JCS_CMYK;
      break;
  }
  // Needs in_color_space, from which it derives the stored colour space: RGB input becomes YCbCr,
  // CMYK stays CMYK. It also resets the other parameters, so the overrides have to follow it.
  jpeg_set_defaults(cinfo);
  if (image->kind == JpegKind::kRgb) jpeg_set_colorspace(cinfo, JCS_RGB);
  if (image->kind == JpegKind::kYcck) jpeg_set_colorspace(cinfo, JCS_YCCK);
  // Quality 100 brings every quantizer step down to 1, leaving mostly rounding loss.
  jpeg_set_quality(cinfo, 100, TRUE);
  // The defaults halve the chroma resolution for YCbCr and YCCK; factors of 1 keep every component
  // at full size.
  for (int c = 0; c < cinfo->num_components; ++c) {
    cinfo->comp_info[c].h_samp_factor = 1;
    cinfo->comp_info[c].v_samp_factor = 1;
  }
  // Only plain CMYK may go without the marker: lacking it, a decoder would take four YCCK
  // components for CMYK.
  if (image->kind == JpegKind::kCmyk) cinfo->write_Adobe_marker = image->adobeMarker;
  // JFIF promises YCbCr (or grey); an RGB file keeps libjpeg's Adobe marker.
  if (image->kind == JpegKind::kGrey || image->kind == JpegKind::kYCbCr) {
    cinfo->write_JFIF_header = image->jfif;
    cinfo->density_unit = static_cast<UINT8>(image->densityUnit);
    cinfo->X_density = image->xDensity;
    cinfo->Y_density = image->yDensity;
  }
  jpeg_start_compress(cinfo, TRUE);
  const size_t rowSize = size_t{image->width} * cinfo->input_components;
  while (cinfo->next_scanline < cinfo->image_height) {
    // libjpeg's row type is not const, though compression only reads the samples.
    // jpeg_write_scanlines advances next_scanline, which ends the loop.
    JSAMPROW row = const_cast<JSAMPROW>(image->samples.data() + cinfo->next_scanline * rowSize);
    jpeg_write_scanlines(cinfo, &row, 1);
  }
  jpeg_finish_compress(cinfo);
  return true;
}

bool ReadJpegHeaderStage(jpeg_decompress_struct* cinfo, JpegTrap* trap, const Bytes* jpeg,
                      JpegHeader* header) {
  if (setjmp(trap->jump)) return false;
  jpeg_create_decompress(cinfo);
  jpeg_mem_src(cinfo, jpeg->data(), static_cast<unsigned long>(jpeg->size()));
  jpeg_read_header(cinfo, TRUE);
  header->components = cinfo->num_components;
  // A fourth component is not recorded, and a grey file leaves the last two entries at zero.
  for (int c = 0; c < 3 && c < cinfo->num_components; ++c) {
    header->hSampling[c] = cinfo->comp_info[c].h_samp_factor;
    header->vSampling[c] = cinfo->comp_info[c].v_samp_factor;
  }
  header->sawJfif = cinfo->saw_JFIF_marker;
  header->densityUnit = cinfo->density_unit;
  header->xDensity = cinfo->X_density;
  header->yDensity = cinfo->Y_density;
  const JQUANT_TBL* luma = cinfo->quant_tbl_ptrs[cinfo->comp_info[0].quant_tbl_no];
  for (int i = 0; i < 64; ++i) header->lumaQuant[i] = luma->quantval[i];
  return true;
}

}  // namespace

// A palette image counts as one channel because its samples are indices. PackRows calls this
// before EncodePng creates any libpng object, so the exception leaves none behind.
int ChannelsOf(int colorType) {
  switch (colorType) {
    case PNG_COLOR_TYPE_GRAY:
    case PNG_COLOR_TYPE_PALETTE: return 1;
    case PNG_COLOR_TYPE_GRAY_ALPHA: return 2;
    case PNG_COLOR_TYPE_RGB: return 3;
    case PNG_COLOR_TYPE_RGB_ALPHA: return 4;
  }
  throw std::invalid_argument("colour type");
}

Bytes EncodePng(const PngImage& image) {
  size_t rowBytes = 0;
  Bytes packed = PackRows(image, rowBytes);
  std::vector<png_bytep> rows(image.height);
  for (uint32_t y = 0; y < image.height; ++y) rows[y] = packed.data() + y * rowBytes;

  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  Bytes out;
  const bool written = WritePngStage(png, info, &image, rows.data(), &out);
  // Runs on success and failure alike, before the throw, so the libpng structures are released
  // either way.
  png_destroy_write_struct(&png, &info);
  if (!written) throw std::runtime_error("libpng refused the test image");
  return out;
}

PngHeader ReadPngHeader(const Bytes& bytes) {
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  ReadCursor cursor{&bytes, 0};
  png_set_read_fn(png, &cursor, ReadFromBytes);
  PngHeader header{};
  const bool read = ReadPngHeaderStage(png, info, &header);
  png_destroy_read_struct(&png, &info, nullptr);
  EXPECT_TRUE(read) << "libpng rejects the written PNG";
  return header;
}

Bytes EncodeJpeg(const JpegImage& image) {
  jpeg_compress_struct cinfo;
  // Zeroing lets jpeg_destroy_compress cope with a failure inside jpeg_create_compress, since it
  // frees only when the memory manager pointer is set.
  std::memset(&cinfo, 0, sizeof cinfo);
  JpegTrap trap;
  cinfo.err = jpeg_std_error(&trap.base);
  trap.base.error_exit = JumpOnJpegError;
  unsigned char* buffer = nullptr;
  unsigned long size = 0;
  const bool encoded = EncodeJpegStage(&cinfo, &trap, &image, &buffer, &size);
  jpeg_destroy_compress(&cinfo);
  // After a failure libjpeg's memory destination may have moved the buffer
  // without telling: it is left alone then.
  if (!encoded) throw std::runtime_error("libjpeg refused the test image");
  // libjpeg allocated the buffer with malloc because it was given a null one, so it is copied and
  // then released with free.
  Bytes out(buffer, buffer + size);
  std::free(buffer);
  return out;
}

JpegHeader ReadJpegHeader(const Bytes& jpeg) {
  jpeg_decompress_struct cinfo;
  std::memset(&cinfo, 0, sizeof cinfo);
  JpegTrap trap;
  cinfo.err = jpeg_std_error(&trap.base);
  trap.base.error_exit = JumpOnJpegError;
  JpegHeader header{};
  const bool read = ReadJpegHeaderStage(&cinfo, &trap, &jpeg, &header);
  jpeg_destroy_decompress(&cinfo);
  EXPECT_TRUE(read) << "libjpeg rejects the written JPEG";
  return header;
}

}  // namespace hostkit_test
