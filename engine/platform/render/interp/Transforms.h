// SPDX-License-Identifier: Apache-2.0
// Transforms of fixed-page markup: matrix text, MatrixTransform elements and
// transform-valued properties (RenderTransform, Transform): the one reader
// of each, for the page walk and the brushes alike.
#pragma once

#include <string_view>

#include "engine/platform/render/PathData.h"
#include "engine/platform/render/ResourceLookup.h"
#include "engine/platform/xml/Document.h"

namespace pexolt::render::interp {

// "m11,m12,m21,m22,dx,dy"; throws ElementError naming `what` for anything else.
Matrix ParseMatrixText(std::string_view text, std::string_view what = "a matrix");

// The Matrix of a MatrixTransform element (identity when it has none);
// throws ElementError for an element that is no MatrixTransform.
Matrix MatrixTransformValue(const xml::Element& matrixTransform);

// The transform in `property` of `owner`: the attribute (matrix text or
// "{StaticResource key}" naming a MatrixTransform) or the property element
// <Owner.property> holding a MatrixTransform. Identity when absent or when
// the property element is empty.
Matrix ReadTransformProperty(const xml::Element& owner, std::string_view property, ResourceLookup& resources);

}  // namespace pexolt::render::interp
