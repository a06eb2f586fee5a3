// SPDX-License-Identifier: Apache-2.0
// Coverage of many small opaque rectangles painted in one colour, computed
// here instead of by cairo one fill at a time: markup that draws text or
// images as tens of thousands of rectangles (Ghostscript's XPS writer) spends
// most of its drawing in cairo's per-fill set-up otherwise.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/platform/render/device/CairoHandles.h"
#include "engine/platform/render/device/GradientStrips.h"

namespace pexolt::render::device {

// An axis-aligned box in device pixels (x1 <= x2, y1 <= y2).
struct PixelBox {
  double x1, y1, x2, y2;
};

// An A8 mask over `area` holding the coverage that filling each box in
// turn, anti-aliased, would leave: each pixel's coverage is the area of it
// that a box covers, and boxes combine as painting one over another does
// (1 - (1 - a)(1 - b)), so the mask painted once in the boxes' colour gives
// the pixels that the fills one by one give. Boxes outside `area` are cut
// to it. Null when there is no memory for the mask.
CairoSurface BoxCoverageMask(const std::vector<PixelBox>& boxes, const PixelArea& area);

}  // namespace pexolt::render::device
