// The entry point of the fixed-page renderer: a FixedPage drawn into a
// premultiplied ARGB32 raster.
#pragma once

#include <cstdint>

#include "engine/platform/render/PartReader.h"
#include "engine/platform/render/RenderLimits.h"
#include "engine/platform/xps/XpsDocument.h"

namespace pexolt::render {

struct RenderTarget {
  uint8_t* argb32;  // premultiplied, as cairo's CAIRO_FORMAT_ARGB32
  int width;
  int height;
  int stride;       // bytes from one row to the next
  double scaleX;    // device pixels per 1/96 inch
  double scaleY;
};

// Draws the page into the target (premultiplied ARGB32 as cairo's CAIRO_FORMAT_ARGB32, which the caller cleared
// to transparent): user space of the page (1/96 inch) scaled by scaleX, scaleY. Nothing is painted behind
// the page. Throws RenderError (or opc/xml/imaging errors) when the page cannot be drawn.
void RenderFixedPage(const xps::FixedPage& page, const PartReader& parts, const RenderTarget& target,
                     const RenderLimits& limits = {});

}  // namespace pexolt::render
