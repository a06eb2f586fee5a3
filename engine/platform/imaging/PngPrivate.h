// SPDX-License-Identifier: Apache-2.0
// What this project's own PNG writers and readers share: the engine's page
// encoder (PngEncoder.cpp), the host kit's encoder and its parallel decoder
// (hostkit/PngBands.h). Header-only, so that the host kit needs no more of
// this library: the signature, big-endian fields, and the private chunk that
// tells a decoder where the independently compressed bands of a page start.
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

namespace pexolt::imaging::png {

inline constexpr uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};

inline void PutBigEndian32(uint32_t value, uint8_t* out) {
  out[0] = static_cast<uint8_t>(value >> 24);
  out[1] = static_cast<uint8_t>(value >> 16);
  out[2] = static_cast<uint8_t>(value >> 8);
  out[3] = static_cast<uint8_t>(value);
}

inline uint32_t BigEndian32(const uint8_t* in) {
  return uint32_t{in[0]} << 24 | uint32_t{in[1]} << 16 | uint32_t{in[2]} << 8 | in[3];
}

// --- The band layout chunk

inline constexpr char kBandChunkType[5] = "pxBN";
inline constexpr uint8_t kBandLayoutVersion = 1;
inline constexpr size_t kBandChunkLength = 9;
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
inline void WriteBandLayout(const BandLayout& layout, uint8_t out[kBandChunkLength]) {
  out[0] = kBandLayoutVersion;
  PutBigEndian32(layout.rowsPerBand, out + 1);
  PutBigEndian32(layout.bandCount, out + 5);
}

// Reads the chunk's data; false for a length or version this layout is not.
inline bool ReadBandLayout(const uint8_t* data, size_t length, BandLayout& layout) {
  if (length != kBandChunkLength || data[0] != kBandLayoutVersion) return false;
  layout.rowsPerBand = BigEndian32(data + 1);
  layout.bandCount = BigEndian32(data + 5);
  return true;
}

}  // namespace pexolt::imaging::png
