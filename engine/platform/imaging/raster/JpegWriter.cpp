// SPDX-License-Identifier: Apache-2.0
#include <cstdio>
#include <cstdlib>

#include <jpeglib.h>

#include <cmath>
#include <csetjmp>

#include "engine/platform/imaging/raster/RasterWriters.h"

namespace pexolt::imaging::raster {
namespace {

// Compresses a gray or RGB raster into an in-memory JPEG with libjpeg and returns it as a vector.
// EncodeJpeg checks the channel count and holds the output buffer, while Encode drives the library
// row by row. A fatal library error leaves through OnError's longjmp and becomes a false return
// from Encode, which EncodeJpeg turns into an EncodeError.
struct ErrorJump {
  jpeg_error_mgr manager;
  std::jmp_buf jump;
};

// The cast relies on `manager` being the first member of ErrorJump, as info->err points at it.
// libjpeg expects error_exit not to return.
void OnError(j_common_ptr info) { std::longjmp(reinterpret_cast<ErrorJump*>(info->err)->jump, 1); }

// As with libpng, the longjmp stays within plain C data.
bool Encode(const Raster& raster, int quality, unsigned char** buffer, unsigned long* size) {
  jpeg_compress_struct info{};
  ErrorJump error{};
  info.err = jpeg_std_error(&error.manager);
  error.manager.error_exit = OnError;
  if (setjmp(error.jump)) {
    jpeg_destroy_compress(&info);
    return false;
  }
  jpeg_create_compress(&info);
  jpeg_mem_dest(&info, buffer, size);
  info.image_width = static_cast<JDIMENSION>(raster.width);
  info.image_height = static_cast<JDIMENSION>(raster.height);
  info.input_components = raster.channels;
  info.in_color_space = raster.channels == 1 ? JCS_GRAYSCALE : JCS_RGB;
  // Picks its defaults from in_color_space, so that is set first; quality and density come after,
  // or they would be reset.
  jpeg_set_defaults(&info);
  jpeg_set_quality(&info, quality, TRUE);
  info.density_unit = 1;
  info.X_density = static_cast<UINT16>(std::lround(raster.xResolution));
  info.Y_density = static_cast<UINT16>(std::lround(raster.yResolution));
  jpeg_start_compress(&info, TRUE);
  while (info.next_scanline < info.image_height) {
    JSAMPROW row = const_cast<JSAMPROW>(raster.Row(static_cast<int>(info.next_scanline)));
    jpeg_write_scanlines(&info, &row, 1);
  }
  jpeg_finish_compress(&info);
  jpeg_destroy_compress(&info);
  return true;
}

}  // namespace

std::vector<uint8_t> EncodeJpeg(const Raster& raster, int quality) {
  if (raster.channels != 1 && raster.channels != 3) throw EncodeError{"JPEG holds no alpha channel"};
  // Null makes jpeg_mem_dest allocate with malloc, hence std::free below.
  unsigned char* buffer = nullptr;
  unsigned long size = 0;
  const bool done = Encode(raster, quality, &buffer, &size);
  std::vector<uint8_t> out;
  if (done && buffer != nullptr) out.assign(buffer, buffer + size);
  std::free(buffer);
  if (!done) throw EncodeError{"libjpeg refused the page"};
  return out;
}

}  // namespace pexolt::imaging::raster
