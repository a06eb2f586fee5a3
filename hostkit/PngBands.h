// SPDX-License-Identifier: Apache-2.0
// The fast path for PNGs that say where their independently compressed bands
// start: the pages the filter renders carry a private "pxBN" chunk (its
// layout and what it promises: engine/platform/imaging/PngPrivate.h), and
// their bands are inflated on several cores at once (libdeflate), each
// unfiltered and composited straight into the destination rows.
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
