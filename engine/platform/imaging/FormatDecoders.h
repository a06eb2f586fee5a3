// SPDX-License-Identifier: Apache-2.0
// One decoder per file format, each producing a DecodedRaster. They throw
// ImageError; the caller finishes the pixels (colour management, packing).
#pragma once

#include <optional>
#include <string_view>

#include "engine/platform/imaging/DecodedRaster.h"

namespace pexolt::imaging {

DecodedRaster DecodePng(std::string_view bytes, const DecodeLimits& limits);
// `reduction` (1, 2, 4 or 8) decodes at that fraction of the size, each axis rounded up.
DecodedRaster DecodeJpeg(std::string_view bytes, const DecodeLimits& limits, int reduction = 1);
std::optional<ImageHeader> ReadJpegHeader(std::string_view bytes);
DecodedRaster DecodeTiff(std::string_view bytes, const DecodeLimits& limits);
DecodedRaster DecodeJpegXr(std::string_view bytes, const DecodeLimits& limits);

}  // namespace pexolt::imaging
