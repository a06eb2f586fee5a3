// SPDX-License-Identifier: Apache-2.0
// JPEG through libjpeg(-turbo). Errors longjmp from the library's error
// handler back into the step that was running; those steps hold no objects
// with destructors, everything owning memory lives in DecodeJpeg's frame.
#include <cstdio>  // jpeglib.h needs FILE and size_t declared first

#include <jerror.h>
#include <jpeglib.h>

#include <climits>
#include <csetjmp>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <stdexcept>
#include <vector>

#include "engine/platform/imaging/FormatDecoders.h"
#include "engine/platform/imaging/ImageError.h"

namespace pexolt::imaging {
namespace {

// A progressive file may declare any number of scans, each one a full pass
// over the coefficients; real encoders use a dozen or so.
constexpr int kMaxScans = 1000;

struct JpegState {
  jpeg_decompress_struct cinfo{};
  jpeg_error_mgr errorManager{};
  jpeg_progress_mgr progress{};
  std::jmp_buf jump;
  char message[JMSG_LENGTH_MAX] = "";
  bool created = false;
  JOCTET* iccData = nullptr;  // malloc'ed by jpeg_read_icc_profile
  unsigned int iccLength = 0;
};

JpegState* StateOf(j_common_ptr cinfo) {
  return static_cast<JpegState*>(cinfo->client_data);
}

[[noreturn]] void FailWith(j_common_ptr cinfo, const char* message) {
  JpegState* state = StateOf(cinfo);
  std::snprintf(state->message, sizeof state->message, "%s", message);
  std::longjmp(state->jump, 1);
}

void OnJpegError(j_common_ptr cinfo) {
  char message[JMSG_LENGTH_MAX];
  (*cinfo->err->format_message)(cinfo, message);
  FailWith(cinfo, message);
}

// Warnings about damaged entropy data are tolerated, as every viewer does;
// running out of data is not: libjpeg would pad the rest of the image grey.
void OnJpegMessage(j_common_ptr cinfo, int level) {
  if (level < 0 && cinfo->err->msg_code == JWRN_JPEG_EOF) FailWith(cinfo, "unexpected end of JPEG data");
}

void OnJpegProgress(j_common_ptr cinfo) {
  auto* dinfo = reinterpret_cast<j_decompress_ptr>(cinfo);
  if (dinfo->input_scan_number > kMaxScans) FailWith(cinfo, "too many progressive scans");
}

bool CreateAndReadHeader(JpegState* state, std::string_view bytes) {
  j_decompress_ptr cinfo = &state->cinfo;
  cinfo->err = jpeg_std_error(&state->errorManager);
  state->errorManager.error_exit = OnJpegError;
  state->errorManager.emit_message = OnJpegMessage;
  cinfo->client_data = state;
  if (setjmp(state->jump)) return false;
  jpeg_create_decompress(cinfo);
  state->created = true;
  cinfo->client_data = state;  // jpeg_create_decompress clears the struct's other fields
  state->progress.progress_monitor = OnJpegProgress;
  cinfo->progress = &state->progress;
  jpeg_mem_src(cinfo, reinterpret_cast<const unsigned char*>(bytes.data()),
               static_cast<unsigned long>(bytes.size()));
  jpeg_save_markers(cinfo, JPEG_APP0 + 2, 0xFFFF);  // ICC_PROFILE chunks
  jpeg_read_header(cinfo, TRUE);
  if (!jpeg_read_icc_profile(cinfo, &state->iccData, &state->iccLength)) {
    state->iccData = nullptr;
    state->iccLength = 0;
  }
  return true;
}

bool ReadScanlines(JpegState* state, JSAMPARRAY rows, JDIMENSION height, size_t memoryBound) {
  j_decompress_ptr cinfo = &state->cinfo;
  if (setjmp(state->jump)) return false;
  cinfo->mem->max_memory_to_use = static_cast<long>(memoryBound);
  jpeg_start_decompress(cinfo);
  if (cinfo->output_height != height || cinfo->output_components != 4) {
    FailWith(reinterpret_cast<j_common_ptr>(cinfo), "unexpected JPEG output layout");
  }
  while (cinfo->output_scanline < height) {
    const JDIMENSION done = cinfo->output_scanline;
    if (jpeg_read_scanlines(cinfo, rows + done, height - done) == 0) {
      FailWith(reinterpret_cast<j_common_ptr>(cinfo), "JPEG decoder made no progress");
    }
  }
  return true;
}

// The output size at 1/reduction of the image, as libjpeg's scaled inverse
// DCT gives it (each axis rounded up).
bool ScaleOutput(JpegState* state, int reduction) {
  j_decompress_ptr cinfo = &state->cinfo;
  if (setjmp(state->jump)) return false;
  cinfo->scale_num = 1;
  cinfo->scale_denom = static_cast<unsigned int>(reduction);
  jpeg_calc_output_dimensions(cinfo);
  return true;
}

class JpegHandle {
 public:
  JpegHandle() = default;
  ~JpegHandle() {
    std::free(state.iccData);
    if (state.created) jpeg_destroy_decompress(&state.cinfo);
  }
  JpegHandle(const JpegHandle&) = delete;
  JpegHandle& operator=(const JpegHandle&) = delete;
  JpegState state;
};

ImageError Failure(const JpegState& state) {
  return ImageError(ImageErrorKind::Corrupt, std::string("corrupt JPEG: ") + state.message);
}

double JfifDpi(const jpeg_decompress_struct& cinfo, UINT16 density) {
  if (!cinfo.saw_JFIF_marker) return 0;
  switch (cinfo.density_unit) {
    case 1: return density;         // dots per inch
    case 2: return density * 2.54;  // dots per centimetre
    default: return 0;              // aspect ratio only
  }
}

}  // namespace

std::optional<ImageHeader> ReadJpegHeader(std::string_view bytes) {
  JpegHandle handle;
  JpegState& state = handle.state;
  if (!CreateAndReadHeader(&state, bytes)) return std::nullopt;
  const jpeg_decompress_struct& cinfo = state.cinfo;
  if (cinfo.image_width == 0 || cinfo.image_height == 0 || cinfo.image_width > INT_MAX ||
      cinfo.image_height > INT_MAX) {
    return std::nullopt;
  }
  ImageHeader header;
  header.width = static_cast<int>(cinfo.image_width);
  header.height = static_cast<int>(cinfo.image_height);
  header.dpiX = DpiOrDefault(JfifDpi(cinfo, cinfo.X_density));
  header.dpiY = DpiOrDefault(JfifDpi(cinfo, cinfo.Y_density));
  return header;
}

DecodedRaster DecodeJpeg(std::string_view bytes, const DecodeLimits& limits, int reduction) {
  JpegHandle handle;
  JpegState& state = handle.state;
  if (!CreateAndReadHeader(&state, bytes)) throw Failure(state);
  jpeg_decompress_struct& cinfo = state.cinfo;
  if (reduction != 1 && reduction != 2 && reduction != 4 && reduction != 8) {
    throw std::invalid_argument("a JPEG is reduced by 1, 2, 4 or 8");
  }

  DecodedRaster raster;
  switch (cinfo.jpeg_color_space) {
    case JCS_GRAYSCALE:
      raster.model = ColorModel::Gray;
      raster.layout = SampleLayout::RgbaStraight;
      cinfo.out_color_space = JCS_EXT_RGBA;
      break;
    case JCS_YCbCr:
    case JCS_RGB:
      raster.model = ColorModel::Rgb;
      raster.layout = SampleLayout::RgbaStraight;
      cinfo.out_color_space = JCS_EXT_RGBA;
      break;
    case JCS_CMYK:
    case JCS_YCCK:
      raster.model = ColorModel::Cmyk;
      raster.layout = SampleLayout::Cmyk;
      cinfo.out_color_space = JCS_CMYK;
      break;
    default:
      throw ImageError(ImageErrorKind::Corrupt, "unsupported JPEG colour space (" +
                                                    std::to_string(cinfo.num_components) + " components)");
  }

  Image& image = raster.image;
  // The bounds hold for the image the file declares, whatever size it is decoded at.
  CheckPixelBounds(cinfo.image_width, cinfo.image_height, limits, "JPEG");
  if (!ScaleOutput(&state, reduction)) throw Failure(state);
  AllocatePixels(image, cinfo.output_width, cinfo.output_height, limits, "JPEG");
  // A reduced image keeps its size in inches: fewer pixels at a lower resolution.
  image.dpiX = DpiOrDefault(JfifDpi(cinfo, cinfo.X_density)) * cinfo.output_width / cinfo.image_width;
  image.dpiY = DpiOrDefault(JfifDpi(cinfo, cinfo.Y_density)) * cinfo.output_height / cinfo.image_height;
  if (state.iccData != nullptr) {
    image.iccProfile.assign(reinterpret_cast<const char*>(state.iccData), state.iccLength);
  }

  std::vector<JSAMPROW> rows(static_cast<size_t>(image.height));
  for (size_t y = 0; y < rows.size(); ++y) rows[y] = image.pixels.data() + y * image.stride;
  // Progressive files keep every component's coefficients (2 bytes a sample)
  // for the whole image; allow four full-resolution components plus tables.
  const uint64_t pixelCount = static_cast<uint64_t>(cinfo.image_width) * cinfo.image_height;
  const uint64_t wanted = pixelCount * 8 + (uint64_t{16} << 20);
  const uint64_t ceiling = static_cast<uint64_t>(LONG_MAX) / 2;
  const size_t memoryBound = static_cast<size_t>(wanted < ceiling ? wanted : ceiling);
  if (!ReadScanlines(&state, rows.data(), static_cast<JDIMENSION>(image.height), memoryBound)) {
    throw Failure(state);
  }

  // Adobe's encoders store CMYK with 0 meaning full ink; the APP14 marker is
  // how such files are recognised.
  if (raster.layout == SampleLayout::Cmyk && cinfo.saw_Adobe_marker) {
    for (uint8_t& sample : image.pixels) sample = static_cast<uint8_t>(255 - sample);
  }
  return raster;
}

}  // namespace pexolt::imaging
