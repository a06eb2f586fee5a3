// SPDX-License-Identifier: Apache-2.0
#include <tiffio.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <optional>
#include <string>

#include "engine/platform/imaging/ImageError.h"
#include "engine/platform/imaging/TiffLibrary.h"
#include "engine/platform/imaging/raster/RasterWriters.h"

namespace pexolt::imaging::raster {
namespace {

// A growing memory file for libtiff's client interface.
struct MemoryFile {
  std::vector<uint8_t> bytes;
  // Where the next Write lands. Seek may put it past the end of bytes, and the resize in Write
  // then fills the gap with zeros.
  toff_t position = 0;
};

tsize_t ReadNothing(thandle_t, tdata_t, tsize_t) { return 0; }

tsize_t Write(thandle_t handle, tdata_t data, tsize_t size) {
  auto* file = static_cast<MemoryFile*>(handle);
  // Writing inside the file overwrites in place: with 100 bytes held, 8 bytes at position 4 end at
  // 12 and keep the size, while 8 bytes at 96 end at 104 and grow it. libtiff goes back like this
  // to patch offsets it learns late.
  const size_t end = static_cast<size_t>(file->position) + static_cast<size_t>(size);
  if (end > file->bytes.size()) file->bytes.resize(end);
  std::memcpy(file->bytes.data() + file->position, data, static_cast<size_t>(size));
  file->position = end;
  return size;
}

toff_t Seek(thandle_t handle, toff_t offset, int whence) {
  auto* file = static_cast<MemoryFile*>(handle);
  if (whence == SEEK_CUR) offset += file->position;
  if (whence == SEEK_END) offset += file->bytes.size();
  file->position = offset;
  return offset;
}

// The bytes belong to the MemoryFile in EncodeTiff, which still needs them after libtiff has
// closed.
int Close(thandle_t) { return 0; }
toff_t Size(thandle_t handle) { return static_cast<MemoryFile*>(handle)->bytes.size(); }
// Zero tells libtiff that the file cannot be mapped, so it keeps to the other callbacks.
int Map(thandle_t, tdata_t*, toff_t*) { return 0; }
void Unmap(thandle_t, tdata_t, toff_t) {}

// Closing writes the directory.
class TiffCloser {
 public:
  explicit TiffCloser(const TiffLibrary& library) : close_(library.Close) {}
  void operator()(TIFF* tiff) const { close_(tiff); }

 private:
  decltype(&::TIFFClose) close_;
};

}  // namespace

std::vector<uint8_t> EncodeTiff(const Raster& raster) {
  // Declared before tiff and so destroyed after it: the closer calls into the library, and closing
  // writes into file. The optional lets the constructor run inside the try while the library
  // outlives that block.
  std::optional<TiffLibrary> loaded;
  try {
    loaded.emplace();
  } catch (const ImageError& error) {
    throw EncodeError{std::string("libtiff cannot be loaded (") + error.what() + ")"};
  }
  const TiffLibrary& library = *loaded;
  MemoryFile file;
  std::unique_ptr<TIFF, TiffCloser> tiff(
      library.ClientOpen("page", "w", &file, ReadNothing, Write, Seek, Close, Size, Map, Unmap),
      TiffCloser(library));
  if (!tiff) throw EncodeError{"libtiff cannot start a file"};
  TIFF* t = tiff.get();
  const auto set = library.SetField;
  set(t, TIFFTAG_IMAGEWIDTH, static_cast<uint32_t>(raster.width));
  set(t, TIFFTAG_IMAGELENGTH, static_cast<uint32_t>(raster.height));
  set(t, TIFFTAG_SAMPLESPERPIXEL, static_cast<uint16_t>(raster.channels));
  set(t, TIFFTAG_BITSPERSAMPLE, static_cast<uint16_t>(8));
  set(t, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
  set(t, TIFFTAG_PHOTOMETRIC, raster.channels == 1 ? PHOTOMETRIC_MINISBLACK : PHOTOMETRIC_RGB);
  // RGB photometric accounts for three samples, so the fourth has to be declared as an extra one,
  // here as alpha that is not premultiplied.
  if (raster.channels == 4) {
    const uint16_t extra = EXTRASAMPLE_UNASSALPHA;
    set(t, TIFFTAG_EXTRASAMPLES, 1, &extra);
  }
  set(t, TIFFTAG_COMPRESSION, COMPRESSION_ADOBE_DEFLATE);
  set(t, TIFFTAG_RESOLUTIONUNIT, RESUNIT_INCH);
  set(t, TIFFTAG_XRESOLUTION, static_cast<float>(raster.xResolution));
  set(t, TIFFTAG_YRESOLUTION, static_cast<float>(raster.yResolution));
  set(t, TIFFTAG_ROWSPERSTRIP, library.DefaultStripSize(t, 0));
  for (int y = 0; y < raster.height; ++y) {
    if (library.WriteScanline(t, const_cast<uint8_t*>(raster.Row(y)), static_cast<uint32_t>(y), 0) < 0) {
      // Unwinding still closes tiff, while file and library are alive; the partial bytes are
      // dropped.
      throw EncodeError{"libtiff refused a row"};
    }
  }
  // This has to come before the bytes are moved out, because closing still sends data through
  // Write.
  tiff.reset();  // writes the directory
  return std::move(file.bytes);
}

}  // namespace pexolt::imaging::raster
