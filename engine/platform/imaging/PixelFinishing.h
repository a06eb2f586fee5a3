// SPDX-License-Identifier: Apache-2.0
// Turns a decoder's working layout into premultiplied native ARGB32 in
// place, applying the source profile on the way.
#pragma once

#include <cstdint>
#include <string_view>

#include "engine/platform/imaging/Compositing.h"
#include "engine/platform/imaging/DecodedRaster.h"

namespace pexolt::imaging {

// Converts from `overrideProfile` when it is not empty, else from the
// embedded raster.image.iccProfile. Without a usable profile the colours are
// left as they are, except that CMYK always becomes RGB (naively then).
Image FinishPixels(DecodedRaster&& raster, std::string_view overrideProfile);

}  // namespace pexolt::imaging
