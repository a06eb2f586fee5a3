// SPDX-License-Identifier: Apache-2.0
#include "tests/platform/imaging/ImageFixtures.h"

#include <cstdio>

#include <jpeglib.h>
#include <lcms2.h>
#include <png.h>
#include <tiffio.h>

#include <algorithm>
#include <cmath>
#include <csetjmp>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

namespace pexolt::imaging::fixtures {
namespace {

// Packs `count` samples of `bits` each, MSB first for sub-byte depths and in
// the given byte order for 16-bit samples.
void PackSamples(const uint16_t* samples, size_t count, int bits, bool bigEndian16, uint8_t* out) {
  // Samples keep only their low byte here, so callers give values already in the range of the
  // depth.
  if (bits == 8) {
    for (size_t i = 0; i < count; ++i) out[i] = static_cast<uint8_t>(samples[i]);
  } else if (bits == 16) {
    for (size_t i = 0; i < count; ++i) {
      // PNG stores 16-bit samples high byte first. TIFF data is handed to libtiff in the machine's
      // own order, hence the plain copy.
      if (bigEndian16) {
        out[2 * i] = static_cast<uint8_t>(samples[i] >> 8);
        out[2 * i + 1] = static_cast<uint8_t>(samples[i]);
      } else {
        std::memcpy(out + 2 * i, &samples[i], 2);
      }
    }
  } else {
    // The loop below only sets bits, and callers reuse one buffer from row to row, so the old bits
    // must be cleared. The size rounds up: 9 one-bit samples take 2 bytes.
    std::memset(out, 0, (count * bits + 7) / 8);
    for (size_t i = 0; i < count; ++i) {
      const size_t bit = i * bits;
      // With 2 bits per sample, sample 1 starts at bit 2 and is shifted left by 8 - 2 - 2 = 4,
      // just below sample 0. A value too large for its depth would spill into the neighbour before
      // it.
      out[bit / 8] |= static_cast<uint8_t>(samples[i] << (8 - bits - bit % 8));
    }
  }
}

// libpng's write callback; the I/O pointer is the string WritePng passed to png_set_write_fn.
void AppendToString(png_structp png, png_bytep data, size_t length) {
  static_cast<std::string*>(png_get_io_ptr(png))->append(reinterpret_cast<char*>(data), length);
}


}  // namespace

// Takes ownership of `profile` and closes it whether or not saving works, so callers must not use
// or close the handle afterwards. A null handle, which lcms2 returns when creation fails, throws.
std::string SaveProfile(cmsHPROFILE profile) {
  if (profile == nullptr) throw std::runtime_error("lcms2 could not create the profile");
  cmsUInt32Number size = 0;
  // With a null buffer lcms2 only reports the size needed; the second call fills the string.
  cmsSaveProfileToMem(profile, nullptr, &size);
  std::string bytes(size, '\0');
  // The result is kept rather than tested at once, so that the profile is closed before any throw.
  const bool saved = cmsSaveProfileToMem(profile, bytes.data(), &size) != 0;
  cmsCloseProfile(profile);
  if (!saved) throw std::runtime_error("lcms2 could not save the profile");
  return bytes;
}

// Counts samples per pixel as stored. A palette image has one, the index, however many colours its
// entries hold.
int PngChannels(int colorType) {
  switch (colorType) {
    case PNG_COLOR_TYPE_GRAY: return 1;
    case PNG_COLOR_TYPE_GRAY_ALPHA: return 2;
    case PNG_COLOR_TYPE_RGB: return 3;
    case PNG_COLOR_TYPE_RGB_ALPHA: return 4;
    case PNG_COLOR_TYPE_PALETTE: return 1;
  }
  throw std::invalid_argument("bad PNG colour type");
}

std::string WritePng(const PngRecipe& recipe) {
  const int channels = PngChannels(recipe.colorType);
  // Rows are padded to whole bytes: 9 grey pixels of 1 bit give (9 + 7) / 8 = 2 bytes.
  const size_t rowBytes = (static_cast<size_t>(recipe.width) * channels * recipe.bitDepth + 7) / 8;
  std::vector<uint8_t> pixels(rowBytes * recipe.height);
  std::vector<png_bytep> rows(recipe.height);
  for (int y = 0; y < recipe.height; ++y) {
    // The row pointers point into `pixels`, which must not be resized until libpng has written the
    // image.
    rows[y] = pixels.data() + y * rowBytes;
    PackSamples(recipe.samples.data() + static_cast<size_t>(y) * recipe.width * channels,
                static_cast<size_t>(recipe.width) * channels, recipe.bitDepth, true, rows[y]);
  }
  std::vector<png_color> palette;
  for (const Rgb8& entry : recipe.palette) palette.push_back(png_color{entry.r, entry.g, entry.b});
  png_color_16 transparent{};
  if (recipe.transparentColour) {
    const auto& colour = *recipe.transparentColour;
    // One value is a grey level, three are R, G, B; which of them libpng writes depends on the
    // colour type.
    if (colour.size() == 1) transparent.gray = colour[0];
    if (colour.size() == 3) transparent.red = colour[0], transparent.green = colour[1], transparent.blue = colour[2];
  }

  std::string out;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  // libpng reports errors by jumping back here. The vectors and the string are created before this
  // point and nothing with a destructor after it, so a jump skips no destructor and the throw
  // releases them all.
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    throw std::runtime_error("libpng could not write the fixture");
  }
  png_set_write_fn(png, &out, AppendToString, nullptr);
  // The header goes first because libpng consults its colour type and bit depth when the palette
  // and transparency are set.
  png_set_IHDR(png, info, recipe.width, recipe.height, recipe.bitDepth, recipe.colorType,
               recipe.interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  if (!palette.empty()) png_set_PLTE(png, info, palette.data(), static_cast<int>(palette.size()));
  // The list may be shorter than the palette; PNG treats the entries beyond it as opaque.
  if (!recipe.paletteAlpha.empty()) {
    png_set_tRNS(png, info, recipe.paletteAlpha.data(), static_cast<int>(recipe.paletteAlpha.size()), nullptr);
  }
  if (recipe.transparentColour) png_set_tRNS(png, info, nullptr, 0, &transparent);
  // Without a vertical density the horizontal one is used for both, giving square pixels.
  if (recipe.physX) png_set_pHYs(png, info, *recipe.physX, recipe.physY.value_or(*recipe.physX), recipe.physUnit);
  if (!recipe.iccProfile.empty()) {
    png_set_iCCP(png, info, "fixture", PNG_COMPRESSION_TYPE_BASE,
                 reinterpret_cast<png_const_bytep>(recipe.iccProfile.data()),
                 static_cast<png_uint_32>(recipe.iccProfile.size()));
  }
  // Writes the chunks that come before the image data, so the settings above have to be made by
  // now.
  png_write_info(png, info);
  // Takes the whole image at once, and for Adam7 libpng makes all seven passes over the rows
  // itself.
  png_write_image(png, rows.data());
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return out;
}

namespace {
// `manager` must stay the first member: libjpeg knows only a pointer to it, and JpegFixtureFail
// casts that pointer back to the whole struct to reach `jump`.
struct JpegFixtureError {
  jpeg_error_mgr manager;
  std::jmp_buf jump;
};
// libjpeg requires error_exit not to return, and its default version ends the process; the jump
// hands control back to WriteJpeg.
void JpegFixtureFail(j_common_ptr cinfo) {
  std::longjmp(reinterpret_cast<JpegFixtureError*>(cinfo->err)->jump, 1);
}
}  // namespace

std::string WriteJpeg(const JpegRecipe& recipe) {
  jpeg_compress_struct cinfo{};
  JpegFixtureError error{};
  // jpeg_std_error fills in every handler, so the replacement for error_exit has to come after it.
  // Both precede jpeg_create_compress, which can itself report an error.
  cinfo.err = jpeg_std_error(&error.manager);
  error.manager.error_exit = JpegFixtureFail;
  unsigned char* buffer = nullptr;
  unsigned long size = 0;
  // This may run before the compressor or the buffer exists: cinfo was zeroed, which
  // jpeg_destroy_compress accepts, and freeing null does nothing.
  if (setjmp(error.jump)) {
    jpeg_destroy_compress(&cinfo);
    std::free(buffer);
    throw std::runtime_error("libjpeg could not write the fixture");
  }
  jpeg_create_compress(&cinfo);
  jpeg_mem_dest(&cinfo, &buffer, &size);
  cinfo.image_width = recipe.width;
  cinfo.image_height = recipe.height;
  cinfo.input_components = recipe.components;
  // Must be set before jpeg_set_defaults, which derives the stored colour space from it, for
  // example YCbCr from RGB.
  cinfo.in_color_space = recipe.components == 1 ? JCS_GRAYSCALE : recipe.components == 3 ? JCS_RGB : JCS_CMYK;
  jpeg_set_defaults(&cinfo);
  // A negative value keeps libjpeg's choice. The call resets the component table, so the sampling
  // factors are set after it.
  if (recipe.storedColourSpace >= 0) jpeg_set_colorspace(&cinfo, static_cast<J_COLOR_SPACE>(recipe.storedColourSpace));
  jpeg_set_quality(&cinfo, recipe.quality, TRUE);
  // No chroma subsampling, so flat colours survive within a few levels.
  for (int c = 0; c < cinfo.num_components; ++c) {
    cinfo.comp_info[c].h_samp_factor = 1;
    cinfo.comp_info[c].v_samp_factor = 1;
  }
  // Three states: unset leaves libjpeg's choice for the colour space, while true or false forces
  // the marker in or out.
  if (recipe.adobeMarker) cinfo.write_Adobe_marker = *recipe.adobeMarker ? TRUE : FALSE;
  // libjpeg leaves JFIF out where it would mislabel the colour space (RGB, CMYK).
  if (!recipe.jfif) cinfo.write_JFIF_header = FALSE;
  cinfo.density_unit = static_cast<UINT8>(recipe.densityUnit);
  cinfo.X_density = static_cast<UINT16>(recipe.xDensity);
  cinfo.Y_density = static_cast<UINT16>(recipe.yDensity);
  if (recipe.progressive) jpeg_simple_progression(&cinfo);
  // Declared outside the block because cinfo.scan_info points into it until compression ends.
  std::vector<jpeg_scan_info> scans;
  // Builds a progressive script by hand, replacing the one from jpeg_simple_progression if both
  // are asked for. It has 1 + components * 63 * (refinementScans + 1) scans: with three components
  // and 2 refinements, 568.
  if (recipe.refinementScans > 0) {
    // The DC coefficients of all components share one scan at full precision. Progressive JPEG
    // allows such interleaving for DC only, so the AC scans below take one component each.
    jpeg_scan_info dc{};
    dc.comps_in_scan = cinfo.num_components;
    for (int c = 0; c < cinfo.num_components; ++c) dc.component_index[c] = c;
    scans.push_back(dc);
    for (int c = 0; c < cinfo.num_components; ++c) {
      for (int k = 1; k < 64; ++k) {
        jpeg_scan_info first{};
        first.comps_in_scan = 1;
        first.component_index[0] = c;
        first.Ss = first.Se = k;
        // The first scan omits this many low bits and each refinement adds one. With 2, the (Ah,
        // Al) pairs run (0, 2), (2, 1), (1, 0); libjpeg rejects a script in which a scan's Ah
        // differs from the previous Al.
        first.Al = recipe.refinementScans;
        scans.push_back(first);
        for (int bit = recipe.refinementScans; bit > 0; --bit) {
          jpeg_scan_info refine = first;
          refine.Ah = bit;
          refine.Al = bit - 1;
          scans.push_back(refine);
        }
      }
    }
    // Set once the list is complete, since push_back may move its storage.
    cinfo.scan_info = scans.data();
    cinfo.num_scans = static_cast<int>(scans.size());
  }
  jpeg_start_compress(&cinfo, TRUE);
  if (!recipe.iccProfile.empty()) {
    // Allowed only between jpeg_start_compress and the first scanline. libjpeg splits a profile
    // too big for one marker over several.
    jpeg_write_icc_profile(&cinfo, reinterpret_cast<const JOCTET*>(recipe.iccProfile.data()),
                           static_cast<unsigned int>(recipe.iccProfile.size()));
  }
  const size_t rowSamples = static_cast<size_t>(recipe.width) * recipe.components;
  while (cinfo.next_scanline < cinfo.image_height) {
    // libjpeg's row type is not const, but the compressor only reads the samples.
    // jpeg_write_scanlines advances next_scanline, which ends the loop.
    JSAMPROW row = const_cast<JSAMPROW>(recipe.samples.data() + cinfo.next_scanline * rowSamples);
    jpeg_write_scanlines(&cinfo, &row, 1);
  }
  // Finishing flushes the last bytes and sets `buffer` and `size`, so the copy into a string must
  // wait for it. The buffer is malloc'ed by libjpeg and is freed here.
  jpeg_finish_compress(&cinfo);
  jpeg_destroy_compress(&cinfo);
  std::string out(reinterpret_cast<char*>(buffer), size);
  std::free(buffer);
  return out;
}

namespace {
// The file libtiff sees through the callbacks below. `position` may lie beyond the end of `data`
// after a seek.
struct MemoryFile {
  std::string data;
  uint64_t position = 0;
};
tmsize_t MemoryRead(thandle_t handle, void* out, tmsize_t size) {
  auto* file = static_cast<MemoryFile*>(handle);
  // Reading at or past the end yields 0 bytes, which also keeps the subtraction below from
  // wrapping.
  if (file->position >= file->data.size()) return 0;
  const size_t count = std::min<uint64_t>(size, file->data.size() - file->position);
  std::memcpy(out, file->data.data() + file->position, count);
  file->position += count;
  return static_cast<tmsize_t>(count);
}
tmsize_t MemoryWrite(thandle_t handle, void* in, tmsize_t size) {
  auto* file = static_cast<MemoryFile*>(handle);
  // Grows the file only when the write passes its end, so earlier bytes can be overwritten in
  // place. A gap left by a seek is filled with zeros: 4 bytes at position 10 of an 8-byte file
  // make it 14 long.
  if (file->position + size > file->data.size()) file->data.resize(file->position + size);
  std::memcpy(file->data.data() + file->position, in, size);
  file->position += size;
  return size;
}
toff_t MemorySeek(thandle_t handle, toff_t offset, int whence) {
  auto* file = static_cast<MemoryFile*>(handle);
  if (whence == SEEK_SET) file->position = offset;
  if (whence == SEEK_CUR) file->position += offset;
  if (whence == SEEK_END) file->position = file->data.size() + offset;
  return file->position;
}
// Nothing to release: the MemoryFile is a local of WriteTiff, which reads its data after closing.
int MemoryClose(thandle_t) { return 0; }
toff_t MemorySize(thandle_t handle) { return static_cast<MemoryFile*>(handle)->data.size(); }
// Returning 0 says the file cannot be mapped, so libtiff uses the read callback.
int MemoryMap(thandle_t, void**, toff_t*) { return 0; }
void MemoryUnmap(thandle_t, void*, toff_t) {}
}  // namespace

std::string WriteTiff(const TiffRecipe& recipe) {
  MemoryFile file;
  // Mode "w" without a byte-order letter writes in the machine's order, which is what PackSamples
  // produces when bigEndian16 is false.
  TIFF* tiff = TIFFClientOpen("fixture", "w", &file, MemoryRead, MemoryWrite, MemorySeek, MemoryClose,
                              MemorySize, MemoryMap, MemoryUnmap);
  if (tiff == nullptr) throw std::runtime_error("libtiff could not start the fixture");
  TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, recipe.width);
  TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, recipe.height);
  TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, recipe.bitsPerSample);
  TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, recipe.samplesPerPixel);
  TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, recipe.photometric);
  TIFFSetField(tiff, TIFFTAG_PLANARCONFIG, recipe.planarConfig);
  TIFFSetField(tiff, TIFFTAG_COMPRESSION, recipe.compression);
  // The JPEG settings belong to the codec and are known to libtiff only once the compression tag
  // is set.
  if (recipe.compression == COMPRESSION_JPEG) {
    TIFFSetField(tiff, TIFFTAG_JPEGQUALITY, 100);
    // Lets the samples be given as RGB even when the file stores YCbCr; libtiff converts them.
    if (recipe.jpegColourModeRgb) TIFFSetField(tiff, TIFFTAG_JPEGCOLORMODE, JPEGCOLORMODE_RGB);
  }
  if (!recipe.extraSamples.empty()) {
    TIFFSetField(tiff, TIFFTAG_EXTRASAMPLES, static_cast<uint16_t>(recipe.extraSamples.size()),
                 recipe.extraSamples.data());
  }
  if (!recipe.colormap.empty()) {
    // The colormap is three tables in a row, all reds, then greens, then blues. libtiff reads
    // 2^bitsPerSample entries from each, so n must equal that.
    const size_t n = recipe.colormap.size() / 3;
    TIFFSetField(tiff, TIFFTAG_COLORMAP, recipe.colormap.data(), recipe.colormap.data() + n,
                 recipe.colormap.data() + 2 * n);
  }
  if (recipe.xResolution) TIFFSetField(tiff, TIFFTAG_XRESOLUTION, *recipe.xResolution);
  if (recipe.yResolution) TIFFSetField(tiff, TIFFTAG_YRESOLUTION, *recipe.yResolution);
  if (recipe.resolutionUnit) TIFFSetField(tiff, TIFFTAG_RESOLUTIONUNIT, *recipe.resolutionUnit);
  if (!recipe.iccProfile.empty()) {
    TIFFSetField(tiff, TIFFTAG_ICCPROFILE, static_cast<uint32_t>(recipe.iccProfile.size()), recipe.iccProfile.data());
  }

  const bool contig = recipe.planarConfig == PLANARCONFIG_CONTIG;
  // Interleaved RGB is one plane with 3 samples per pixel; separate planes are 3 with 1 sample
  // each. The loops below serve both through these two numbers.
  const int planes = contig ? 1 : recipe.samplesPerPixel;
  const int perPixel = contig ? recipe.samplesPerPixel : 1;
  // Gathers one plane's (or all interleaved) samples of a pixel run. Tile
  // padding repeats the edge pixels, as encoders do, so that lossy JPEG
  // tiles are not smeared by a false edge.
  auto gather = [&](uint32_t x0, uint32_t y0, uint32_t count, int plane, std::vector<uint16_t>& out) {
    out.assign(static_cast<size_t>(count) * perPixel, 0);
    const uint32_t y = std::min(y0, recipe.height - 1);
    for (uint32_t i = 0; i < count; ++i) {
      // With a width of 20 and tiles of 16, the second tile takes columns 16 to 19 and then
      // repeats column 19 twelve times.
      const uint32_t x = std::min(x0 + i, recipe.width - 1);
      const size_t pixel = (static_cast<size_t>(y) * recipe.width + x) * recipe.samplesPerPixel;
      for (int s = 0; s < perPixel; ++s) out[i * perPixel + s] = recipe.samples[pixel + (contig ? s : plane)];
    }
  };
  std::vector<uint16_t> run;
  // Once a write fails, the && skips the rest, and the error is thrown only after TIFFClose has
  // released the handle.
  bool ok = true;
  if (recipe.tiled) {
    // TIFF requires tile sides to be multiples of 16.
    TIFFSetField(tiff, TIFFTAG_TILEWIDTH, recipe.tileSize);
    TIFFSetField(tiff, TIFFTAG_TILELENGTH, recipe.tileSize);
    const size_t tileRowBytes = (static_cast<size_t>(recipe.tileSize) * perPixel * recipe.bitsPerSample + 7) / 8;
    std::vector<uint8_t> tile(tileRowBytes * recipe.tileSize);
    for (int plane = 0; plane < planes; ++plane) {
      for (uint32_t ty = 0; ty < recipe.height; ty += recipe.tileSize) {
        for (uint32_t tx = 0; tx < recipe.width; tx += recipe.tileSize) {
          for (uint32_t r = 0; r < recipe.tileSize; ++r) {
            gather(tx, ty + r, recipe.tileSize, plane, run);
            PackSamples(run.data(), run.size(), recipe.bitsPerSample, false, tile.data() + r * tileRowBytes);
          }
          ok = ok && TIFFWriteTile(tiff, tile.data(), tx, ty, 0, static_cast<uint16_t>(plane)) >= 0;
        }
      }
    }
  } else {
    TIFFSetField(tiff, TIFFTAG_ROWSPERSTRIP, recipe.rowsPerStrip);
    const size_t rowBytes = (static_cast<size_t>(recipe.width) * perPixel * recipe.bitsPerSample + 7) / 8;
    std::vector<uint8_t> row(rowBytes);
    // Planes form the outer loop because scanlines within a plane go to libtiff in order, top to
    // bottom.
    for (int plane = 0; plane < planes; ++plane) {
      for (uint32_t y = 0; y < recipe.height; ++y) {
        gather(0, y, recipe.width, plane, run);
        PackSamples(run.data(), run.size(), recipe.bitsPerSample, false, row.data());
        ok = ok && TIFFWriteScanline(tiff, row.data(), y, static_cast<uint16_t>(plane)) >= 0;
      }
    }
  }
  // Closing writes what is still pending, including the directory, into file.data, so the data is
  // complete only after it.
  TIFFClose(tiff);
  if (!ok) throw std::runtime_error("libtiff could not write the fixture");
  return file.data;
}

std::string SrgbProfile() { return SaveProfile(cmsCreate_sRGBProfile()); }

// White point and primaries are those of sRGB, so only the curve differs: greys stay neutral and
// change level, 128 becoming 188.
std::string LinearRgbProfile() {
  cmsCIExyY white;
  cmsWhitePointFromTemp(&white, 6504);
  const cmsCIExyYTRIPLE primaries = {{0.64, 0.33, 1.0}, {0.30, 0.60, 1.0}, {0.15, 0.06, 1.0}};
  cmsToneCurve* linear = cmsBuildGamma(nullptr, 1.0);
  cmsToneCurve* curves[3] = {linear, linear, linear};
  cmsHPROFILE profile = cmsCreateRGBProfile(&white, &primaries, curves);
  // The profile holds its own copies of the curve, so the one shared by all three channels is
  // freed once.
  cmsFreeToneCurve(linear);
  return SaveProfile(profile);
}

std::string LinearGreyProfile() {
  cmsToneCurve* linear = cmsBuildGamma(nullptr, 1.0);
  cmsHPROFILE profile = cmsCreateGrayProfile(cmsD50_xyY(), linear);
  cmsFreeToneCurve(linear);
  return SaveProfile(profile);
}

namespace {
// Lightness falls evenly from 100 at no black to 0 at full black. C, M and Y are not read, and a
// and b stay 0, so results are neutral. Returning zero would stop the sampling.
int BlackOnlySampler(const cmsUInt16Number in[], cmsUInt16Number out[], void*) {
  const cmsCIELab lab = {100.0 * (1.0 - in[3] / 65535.0), 0.0, 0.0};
  cmsFloat2LabEncoded(out, &lab);
  return TRUE;
}
}  // namespace

std::string BlackOnlyCmykProfile() {
  cmsHPROFILE profile = cmsCreateProfilePlaceholder(nullptr);
  // A version 4 profile makes lcms2 store the pipeline as lutAtoBType, and the sampler's Lab
  // encoding is the version 4 one.
  cmsSetProfileVersion(profile, 4.3);
  cmsSetDeviceClass(profile, cmsSigInputClass);
  cmsSetColorSpace(profile, cmsSigCmykData);
  cmsSetPCS(profile, cmsSigLabData);
  cmsPipeline* pipeline = cmsPipelineAlloc(nullptr, 4, 3);
  // Two grid points per ink, 16 nodes in all, are enough because lightness is linear in K and
  // interpolation reproduces it.
  cmsStage* clut = cmsStageAllocCLut16bit(nullptr, 2, 4, 3, nullptr);
  cmsStageSampleCLut16bit(clut, BlackOnlySampler, nullptr, 0);
  // lutAtoBType stores a CLUT only between A and B curve sets.
  cmsPipelineInsertStage(pipeline, cmsAT_END, cmsStageAllocToneCurves(nullptr, 4, nullptr));
  // The pipeline takes over the stages inserted into it, so freeing it at the end frees them;
  // cmsWriteTag has stored its own copy by then.
  cmsPipelineInsertStage(pipeline, cmsAT_END, clut);
  cmsPipelineInsertStage(pipeline, cmsAT_END, cmsStageAllocToneCurves(nullptr, 3, nullptr));
  cmsWriteTag(profile, cmsSigAToB0Tag, pipeline);
  cmsWriteTag(profile, cmsSigMediaWhitePointTag, cmsD50_XYZ());
  cmsPipelineFree(pipeline);
  return SaveProfile(profile);
}

// Reads the pixel as one native 32-bit word with alpha in the top byte: 0x805E5E5E gives a=128 and
// 94 for each colour. memcpy avoids any alignment demand. Coordinates are not checked, so they
// must lie inside the image.
Argb PixelAt(const Image& image, int x, int y) {
  uint32_t word;
  std::memcpy(&word, image.pixels.data() + static_cast<size_t>(y) * image.stride + static_cast<size_t>(x) * 4, 4);
  return Argb{static_cast<int>(word >> 24), static_cast<int>((word >> 16) & 0xff),
              static_cast<int>((word >> 8) & 0xff), static_cast<int>(word & 0xff)};
}

std::string Describe(const Argb& pixel) {
  char text[64];
  std::snprintf(text, sizeof text, "a=%d r=%d g=%d b=%d", pixel.a, pixel.r, pixel.g, pixel.b);
  return text;
}

::testing::AssertionResult PixelsMatch(const Image& image, const std::function<Argb(int x, int y)>& expected,
                                       int tolerance) {
  // Rows must be packed without padding. This is checked first because PixelAt trusts the stride
  // and size when it computes its offset.
  if (image.stride != image.width * 4 ||
      image.pixels.size() != static_cast<size_t>(image.stride) * static_cast<size_t>(image.height)) {
    return ::testing::AssertionFailure() << "bad buffer: stride " << image.stride << ", " << image.pixels.size()
                                         << " bytes for " << image.width << "x" << image.height;
  }
  int mismatches = 0;
  std::string first;
  for (int y = 0; y < image.height; ++y) {
    for (int x = 0; x < image.width; ++x) {
      const Argb got = PixelAt(image, x, y);
      const Argb want = expected(x, y);
      // A pixel is judged by its worst channel, alpha included.
      const int worst = std::max({std::abs(got.a - want.a), std::abs(got.r - want.r), std::abs(got.g - want.g),
                                  std::abs(got.b - want.b)});
      // The increment runs only for pixels beyond the tolerance, so all of them are counted while
      // only the first is described.
      if (worst > tolerance && mismatches++ == 0) {
        first = "(" + std::to_string(x) + "," + std::to_string(y) + "): got " + Describe(got) + ", want " +
                Describe(want);
      }
    }
  }
  if (mismatches == 0) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << mismatches << " of " << image.width * image.height
                                       << " pixels differ by more than " << tolerance << "; first at " << first;
}

// Rounds to nearest, which tests must match to compare exactly: 188 at alpha 128 is 94.37, so 94.
int Premultiplied(int colour, int alpha) {
  return static_cast<int>(std::lround(colour * alpha / 255.0));
}

}  // namespace pexolt::imaging::fixtures
