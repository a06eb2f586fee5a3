// SPDX-License-Identifier: Apache-2.0
// Painting with cairo's linear and radial gradients from images of them made
// here. pixman's gradient fetchers, as the 32-bit system library is built
// (x87 arithmetic, a change of rounding mode for every float converted to
// an integer), take over 100 ns a pixel, ten to twenty times what the same
// code takes in a 64-bit build: an A4 radial gradient at 300 dpi took 1.1 s.
// Here each pixel is its gradient position looked up in a table of colours,
// sampled at pixel centres as pixman samples it, within a level of pixman's
// colours and within a quarter pixel of its hard stops.
//
// Painting goes strip by strip, each strip clipped and painted from its own
// image, so that a page-sized gradient never needs a page-sized image.
#pragma once

#include <cairo.h>

#include <functional>

namespace pexolt::render::device {

// Device pixels [x0, x1) x [y0, y1).
struct PixelArea {
  int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  bool Empty() const { return x1 <= x0 || y1 <= y0; }
};

// The pixels of cr's clip (whole pixels, rounded out) that a device-space
// box [x1, x2] x [y1, y2] can reach; a box with a coordinate that is not
// finite bounds nothing, and the area is the clip's.
PixelArea ClippedArea(cairo_t* cr, double x1, double y1, double x2, double y2);
// Every pixel of cr's clip.
PixelArea ClipArea(cairo_t* cr);

// Whether `pattern` is a gradient that is painted from images here: a
// linear or radial gradient with at least one stop, an invertible matrix
// and extend pad, repeat or reflect.
bool PaintsFromImages(cairo_pattern_t* pattern);

// Calls paint(source) to paint with `pattern`, where cr's CTM is the
// identity and `area` holds every pixel the painting can change. A gradient
// that PaintsFromImages is given as images of itself, one per strip of
// `area`, with cr clipped to that strip; any other pattern is given as it
// is, once. paint must set the source it is given and paint; it runs within
// cairo_save/cairo_restore, so it must not rely on the current path.
void PaintWithPattern(cairo_t* cr, cairo_pattern_t* pattern, const PixelArea& area,
                      const std::function<void(cairo_pattern_t* source)>& paint);

// An image of `gradient` over `area`, placed at those device pixels (a
// surface pattern); PaintsFromImages(gradient) must hold. The caller owns
// the reference. Exposed for tests.
cairo_pattern_t* GradientImage(cairo_pattern_t* gradient, const PixelArea& area);

}  // namespace pexolt::render::device
