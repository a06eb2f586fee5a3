// SPDX-License-Identifier: Apache-2.0
// The vector entry of the renderer: a fixed page drawn on any cairo context,
// for PDF and SVG surfaces, with its glyph runs kept as text.
#pragma once

#include <cairo.h>

#include "engine/platform/render/PartReader.h"
#include "engine/platform/render/PathData.h"
#include "engine/platform/render/RenderLimits.h"
#include "engine/platform/xps/XpsDocument.h"

namespace pexolt::render::pages {

// Draws the page into `cr`, the page's user space (1/96 inch) mapped to the
// surface by `pageToSurface`; `surfaceWidth` x `surfaceHeight` is the page's
// extent on the surface. Nothing is painted behind the page. Runs on a
// thread of its own with the stack the page walk needs. Throws RenderError
// (or package/xml/imaging errors) when the page cannot be drawn.
void DrawFixedPageVector(const xps::FixedPage& page, const PartReader& parts, cairo_t* cr,
                         const Matrix& pageToSurface, double surfaceWidth, double surfaceHeight,
                         const RenderLimits& limits = {});

}  // namespace pexolt::render::pages
