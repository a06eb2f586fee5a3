// SPDX-License-Identifier: Apache-2.0
// Strokes of Path elements: the stroke attributes and drawing a path's
// outline with them. Caps cairo lacks (triangles, and start, end and dash
// caps that differ) are built as geometry and painted with the stroke.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/platform/render/device/Device.h"
#include "engine/platform/render/PathData.h"
#include "engine/platform/render/RenderLimits.h"
#include "engine/platform/xml/Document.h"

namespace pexolt::render::interp {

using device::Device;

enum class LineCap : uint8_t { Flat, Round, Square, Triangle };
enum class LineJoin : uint8_t { Miter, Bevel, Round };

struct StrokeSettings {
  double thickness = 1;
  LineCap startCap = LineCap::Flat;
  LineCap endCap = LineCap::Flat;
  LineCap dashCap = LineCap::Flat;
  LineJoin join = LineJoin::Miter;
  double miterLimit = 10;
  std::vector<double> dashArray;  // in multiples of the thickness
  double dashOffset = 0;          // in multiples of the thickness
};

// The Stroke* attributes of a Path. Throws ElementError for malformed values.
StrokeSettings ReadStrokeSettings(const xml::Element& path);

// Strokes `path` (user space mapped by `ctm`) with `paint`, its alpha times
// `alpha`. A zero thickness draws nothing. Throws RenderError when dashing
// would make more pieces than limits.maxPathPoints.
void DrawStroke(Device& device, const PathData& path, const Matrix& ctm, const StrokeSettings& settings,
                cairo_pattern_t* paint, double alpha, const RenderLimits& limits);

// The cap geometry for an end at `at` facing outwards along the unit vector
// `direction`, for a stroke `thickness` wide (nothing for Flat).
void AppendCap(PathData& caps, Point at, Point direction, double thickness, LineCap cap);

}  // namespace pexolt::render::interp
