#include "engine/platform/render/PageRenderer.h"

#include <cairo.h>

#include <cmath>
#include <memory>
#include <string>

#include "engine/platform/render/Device.h"
#include "engine/platform/render/Interpreter.h"
#include "engine/platform/render/Markup.h"

namespace pexolt::render {
namespace {

struct SurfaceDeleter {
  void operator()(cairo_surface_t* surface) const { cairo_surface_destroy(surface); }
};
struct ContextDeleter {
  void operator()(cairo_t* cr) const { cairo_destroy(cr); }
};

void CheckTarget(const RenderTarget& target, const RenderLimits& limits) {
  if (target.argb32 == nullptr || target.width <= 0 || target.height <= 0) {
    throw RenderError("the render target has no pixels");
  }
  if (target.stride < cairo_format_stride_for_width(CAIRO_FORMAT_ARGB32, target.width) || target.stride % 4 != 0) {
    throw RenderError("the render target's stride is too small for its width");
  }
  if (static_cast<uint64_t>(target.width) * static_cast<uint64_t>(target.height) > limits.maxTargetPixels) {
    throw RenderError("the render target has more than " + std::to_string(limits.maxTargetPixels) + " pixels");
  }
  if (!std::isfinite(target.scaleX) || !std::isfinite(target.scaleY) || !(target.scaleX > 0) ||
      !(target.scaleY > 0)) {
    throw RenderError("the render target's scale is not a positive number");
  }
}

}  // namespace

void RenderFixedPage(const xps::FixedPage& page, const PartReader& parts, const RenderTarget& target,
                     const RenderLimits& limits) {
  CheckTarget(target, limits);
  const xml::Element& root = page.Root();
  if (!IsXps(root, "FixedPage")) throw RenderError(page.Uri().str() + ": the root element is not a FixedPage");
  CheckMustUnderstand(root);

  const std::unique_ptr<cairo_surface_t, SurfaceDeleter> surface(cairo_image_surface_create_for_data(
      target.argb32, CAIRO_FORMAT_ARGB32, target.width, target.height, target.stride));
  if (cairo_surface_status(surface.get()) != CAIRO_STATUS_SUCCESS) {
    throw RenderError(std::string("cannot draw into the target: ") +
                      cairo_status_to_string(cairo_surface_status(surface.get())));
  }
  const std::unique_ptr<cairo_t, ContextDeleter> cr(cairo_create(surface.get()));
  if (cairo_status(cr.get()) != CAIRO_STATUS_SUCCESS) {
    throw RenderError(std::string("cannot draw into the target: ") + cairo_status_to_string(cairo_status(cr.get())));
  }

  interp::PageContext context(parts, page.Uri(), limits);
  {
    CairoDevice device(cr.get());
    const interp::DrawTarget pageTarget{device, Matrix::Scaling(target.scaleX, target.scaleY), 0};
    interp::DrawChildren(context, pageTarget, root);
  }
  cairo_surface_flush(surface.get());
  if (cairo_status(cr.get()) != CAIRO_STATUS_SUCCESS) {
    throw RenderError(std::string("drawing the page failed: ") + cairo_status_to_string(cairo_status(cr.get())));
  }
}

}  // namespace pexolt::render
