// Transforms of fixed-page markup: matrix text, MatrixTransform elements and
// transform-valued properties (RenderTransform, Transform).
#pragma once

#include <string_view>

#include "engine/platform/render/PathData.h"
#include "engine/platform/xml/Document.h"

namespace pexolt::render::interp {

class ResourceResolver;

// "m11,m12,m21,m22,dx,dy"; throws ElementError for anything else.
Matrix ParseMatrixText(std::string_view text);

// The Matrix of a MatrixTransform element (identity when it has none).
Matrix MatrixTransformValue(const xml::Element& matrixTransform);

// The transform in `property` of `owner`: the attribute (matrix text or
// "{StaticResource key}" naming a MatrixTransform) or the property element
// <Owner.property> holding a MatrixTransform. Identity when absent.
Matrix ReadTransformProperty(const xml::Element& owner, std::string_view property, ResourceResolver& resources);

}  // namespace pexolt::render::interp
