// One decoder per file format, each producing a DecodedRaster. They throw
// ImageError; the caller finishes the pixels (colour management, packing).
#pragma once

#include <string_view>

#include "engine/platform/imaging/DecodedRaster.h"

namespace pexolt::imaging {

DecodedRaster DecodePng(std::string_view bytes, const DecodeLimits& limits);
DecodedRaster DecodeJpeg(std::string_view bytes, const DecodeLimits& limits);
DecodedRaster DecodeTiff(std::string_view bytes, const DecodeLimits& limits);

}  // namespace pexolt::imaging
