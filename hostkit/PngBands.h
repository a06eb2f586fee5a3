// The fast path for PNGs that say where their independently compressed bands
// start: the pages the filter renders carry a private "pxBN" chunk, and their
// bands are inflated on several cores at once (libdeflate), each unfiltered and
// composited straight into the destination rows.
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

#include "hostkit/PixelImage.h"

namespace hostkit {

enum class BandedStatus {
  kNotBanded,  // no usable band layout: decode through the general path
  kOk,
  kCorrupt,    // a band does not decode as the layout promised; the rows are partial
  kNoMemory,
};

// Decodes an 8-bit RGB or RGBA, non-interlaced PNG with a consistent "pxBN"
// chunk and valid chunk CRCs; anything else is kNotBanded before
// `destination` is touched. Transparency is composited over white exactly as
// the general path does it.
BandedStatus DecodeBandedPng(const uint8_t* data, size_t size, PixelDestination& destination);

}  // namespace hostkit
