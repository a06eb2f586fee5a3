// SPDX-License-Identifier: Apache-2.0
// Owners of one reference to a cairo object each.
#pragma once

#include <cairo.h>

#include <memory>

namespace pexolt::render::device {

// Each deleter gives back one reference, so the cairo object lives on while something else, such
// as a pattern made from a surface, still holds one. unique_ptr does not call its deleter when it
// holds null.
struct CairoSurfaceRelease {
  void operator()(cairo_surface_t* surface) const { cairo_surface_destroy(surface); }
};
struct CairoContextRelease {
  void operator()(cairo_t* cr) const { cairo_destroy(cr); }
};
struct CairoPatternRelease {
  void operator()(cairo_pattern_t* pattern) const { cairo_pattern_destroy(pattern); }
};

using CairoSurface = std::unique_ptr<cairo_surface_t, CairoSurfaceRelease>;
using CairoContext = std::unique_ptr<cairo_t, CairoContextRelease>;
using CairoPattern = std::unique_ptr<cairo_pattern_t, CairoPatternRelease>;

}  // namespace pexolt::render::device
