// SPDX-License-Identifier: Apache-2.0
// The entry point of the fixed-page renderer: a FixedPage drawn into a
// premultiplied ARGB32 raster.
#pragma once

#include <cstddef>

#include <cstdint>

#include "engine/platform/render/PartReader.h"
#include "engine/platform/render/RenderLimits.h"
#include "engine/platform/render/RenderReport.h"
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

// The raster a page is drawn into at these scales: each axis the scale times
// the page's units, truncated toward zero (the last fraction of a pixel is cut
// off). Throws RenderError when an axis is less than a pixel or the raster
// would pass the limits' pixel bound.
struct RasterSize {
  int width;
  int height;
};
RasterSize PageRasterSize(const xps::FixedPage& page, double scaleX, double scaleY, const RenderLimits& limits);

// Draws the page into the target (premultiplied ARGB32 as cairo's CAIRO_FORMAT_ARGB32, which the caller cleared
// to transparent): user space of the page (1/96 inch) scaled by scaleX, scaleY. Nothing is painted behind
// the page. An element with a bad value is left out and reported; throws RenderError (or package/xml/imaging
// errors) when the page cannot be drawn (README.md).
// A large page is drawn in horizontal bands on several threads (PlannedBands); `parts` must then allow
// reads from other threads while this call runs, one at a time (the calls are serialised here).
RenderReport RenderFixedPage(const xps::FixedPage& page, const PartReader& parts, const RenderTarget& target,
                             const RenderLimits& limits = {});

// As RenderFixedPage, in `bands` horizontal bands of (nearly) equal height, drawn by the calling thread
// and by as many of the process's helper threads as are free (thread::HelperPool); 1 draws the page in
// one piece on the calling thread. The pixels
// are the same whatever the number of bands, and so is the report. `bands` is clamped to 1 .. the target's height.
RenderReport RenderFixedPageInBands(const xps::FixedPage& page, const PartReader& parts, const RenderTarget& target,
                                    const RenderLimits& limits, int bands);

// The bands RenderFixedPage uses for a target and a page of `elements`
// markup elements on a machine of `cores`: one for a small page, a page of
// few elements or one of many elements against its pixels, else two, each
// large enough to be worth its thread.
int PlannedBands(int width, int height, size_t elements, unsigned cores);
// The same on this machine.
int PlannedBands(int width, int height, size_t elements = 0);

}  // namespace pexolt::render
