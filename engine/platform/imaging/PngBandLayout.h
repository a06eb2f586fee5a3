// The private PNG chunk that tells a decoder where the independently
// compressed bands of a rendered page start: written by the engine's page
// encoder (PngEncoder.cpp) and by the host kit's encoder, read by the host
// kit's parallel decoder (hostkit/png_bands.h). One definition for all three,
// header-only so that the host kit needs no more of this library.
//
// The "pxBN" chunk (ancillary, private, unsafe to copy), 9 bytes:
//   byte 0     layout version, 1
//   bytes 1-4  rows per band R (big-endian), at least 1
//   bytes 5-8  band count N (big-endian), ceil(height / R)
// It promises that the image data is exactly N + 1 IDAT chunks: chunk k < N
// holds the deflate data of rows [k*R, min(height, (k+1)*R)) - the first one
// after the two-byte zlib header - which refers back to nothing before it,
// whose first row is filtered with None or Sub, and which ends on a byte
// boundary (bands before the last with an empty stored block, the last with
// the final block); chunk N holds the Adler-32.
#pragma once

#include <cstddef>
#include <cstdint>

namespace pexolt::imaging::png_bands {

inline constexpr char kChunkType[5] = "pxBN";
inline constexpr uint8_t kLayoutVersion = 1;
inline constexpr size_t kChunkLength = 9;
// The zlib header the encoders put before the first band: deflate, 32K
// window, FLEVEL 0 (fastest), check bits.
inline constexpr uint8_t kZlibHeader[2] = {0x78, 0x01};

struct BandLayout {
  uint32_t rowsPerBand = 0;
  uint32_t bandCount = 0;
};

// ceil(height / rowsPerBand); rowsPerBand must not be 0.
inline constexpr uint64_t BandCount(uint32_t height, uint32_t rowsPerBand) {
  return (uint64_t{height} + rowsPerBand - 1) / rowsPerBand;
}

// The chunk's data for a layout.
inline void WriteBandLayout(const BandLayout& layout, uint8_t out[kChunkLength]) {
  const auto put = [](uint32_t value, uint8_t* at) {
    at[0] = static_cast<uint8_t>(value >> 24);
    at[1] = static_cast<uint8_t>(value >> 16);
    at[2] = static_cast<uint8_t>(value >> 8);
    at[3] = static_cast<uint8_t>(value);
  };
  out[0] = kLayoutVersion;
  put(layout.rowsPerBand, out + 1);
  put(layout.bandCount, out + 5);
}

// Reads the chunk's data; false for a length or version this layout is not.
inline bool ReadBandLayout(const uint8_t* data, size_t length, BandLayout& layout) {
  if (length != kChunkLength || data[0] != kLayoutVersion) return false;
  const auto get = [](const uint8_t* at) {
    return uint32_t{at[0]} << 24 | uint32_t{at[1]} << 16 | uint32_t{at[2]} << 8 | at[3];
  };
  layout.rowsPerBand = get(data + 1);
  layout.bandCount = get(data + 5);
  return true;
}

}  // namespace pexolt::imaging::png_bands
