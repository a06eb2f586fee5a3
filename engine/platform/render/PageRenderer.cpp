// SPDX-License-Identifier: Apache-2.0
#include "engine/platform/render/PageRenderer.h"

#include <cairo.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <exception>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "engine/platform/render/device/CairoHandles.h"
#include "engine/platform/render/device/Device.h"
#include "engine/platform/render/brushes/ImageCache.h"
#include "engine/platform/render/interp/Interpreter.h"
#include "engine/platform/render/Markup.h"
#include "engine/platform/thread/HelperPool.h"

namespace pexolt::render {
namespace {

using brushes::DecodedImages;
using device::CairoContext;
using device::CairoDevice;
using device::CairoSurface;
using device::DeviceRect;
using device::HeldFills;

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

// The parts as the bands of one page read them: each part is read from the
// package once (libzip allows one reader at a time) and its bytes are kept
// for the other bands, which would otherwise inflate fonts and images again.
class SharedPartReader final : public PartReader {
 public:
  explicit SharedPartReader(const PartReader& parts) : parts_(parts) {}

  std::string Read(const package::PartUri& part) const override {
    const std::lock_guard<std::mutex> lock(mutex_);
    auto found = bytes_.find(part.Normalized());
    if (found == bytes_.end()) found = bytes_.emplace(part.Normalized(), parts_.Read(part)).first;
    return found->second;
  }

  bool Exists(const package::PartUri& part) const override {
    const std::lock_guard<std::mutex> lock(mutex_);
    if (bytes_.count(part.Normalized()) != 0) return true;
    return parts_.Exists(part);
  }

 private:
  const PartReader& parts_;
  mutable std::mutex mutex_;
  mutable std::map<std::string, std::string> bytes_;
};

// Rows [top, bottom) of the target.
struct Band {
  int top;
  int bottom;
};

// Interprets the whole page into one band: a cairo surface over the whole
// target, clipped to the band's rows. Every band sees the page in the same
// device space and pixel grid as a page drawn in one piece (gradients and
// image transforms are evaluated at the same coordinates), and cairo writes
// nothing outside a pixel-aligned clip, so the bands' threads never touch
// one another's rows.
SkippedElements DrawBand(const xps::FixedPage& page, const PartReader& parts, const RenderTarget& target,
                         const RenderLimits& limits, Band band, DecodedImages* sharedImages,
                         glyphs::SharedFontBytes* sharedFonts) {
  const CairoSurface surface(cairo_image_surface_create_for_data(
      target.argb32, CAIRO_FORMAT_ARGB32, target.width, target.height, target.stride));
  if (cairo_surface_status(surface.get()) != CAIRO_STATUS_SUCCESS) {
    throw RenderError(std::string("cannot draw into the target: ") +
                      cairo_status_to_string(cairo_surface_status(surface.get())));
  }
  const CairoContext cr(cairo_create(surface.get()));
  if (cairo_status(cr.get()) != CAIRO_STATUS_SUCCESS) {
    throw RenderError(std::string("cannot draw into the target: ") + cairo_status_to_string(cairo_status(cr.get())));
  }
  const bool wholePage = band.top == 0 && band.bottom == target.height;
  if (!wholePage) {
    cairo_rectangle(cr.get(), 0, band.top, target.width, band.bottom - band.top);
    cairo_clip(cr.get());
  }

  interp::PageContext context(parts, page.Uri(), limits, sharedImages, sharedFonts);
  context.page = DeviceRect{0, 0, static_cast<double>(target.width), static_cast<double>(target.height)};
  if (!wholePage) {
    context.band = DeviceRect{0, static_cast<double>(band.top), static_cast<double>(target.width),
                              static_cast<double>(band.bottom)};
  }
  {
    // Nothing but the device draws on the band's context.
    CairoDevice device(cr.get(), &context.glyphMasks, HeldFills::kWhileTheDeviceLives);
    const interp::DrawTarget pageTarget{device, Matrix::Scaling(target.scaleX, target.scaleY), 0};
    interp::DrawChildren(context, pageTarget, page.Root());
  }
  cairo_surface_flush(surface.get());
  if (cairo_status(cr.get()) != CAIRO_STATUS_SUCCESS) {
    throw RenderError(std::string("drawing the page failed: ") + cairo_status_to_string(cairo_status(cr.get())));
  }
  return std::move(context.skipped);
}

}  // namespace

RasterSize PageRasterSize(const xps::FixedPage& page, double scaleX, double scaleY, const RenderLimits& limits) {
  const auto extent = [&](double scale, double units, const char* axis) {
    const double pixels = scale * units;
    if (!(pixels >= 1.0)) throw RenderError(std::string("the page is less than a pixel ") + axis);
    if (pixels > static_cast<double>(limits.maxTargetPixels)) {
      throw RenderError(std::string("the page is too many pixels ") + axis);
    }
    return static_cast<int>(pixels);
  };
  const RasterSize size{extent(scaleX, page.Width(), "wide"), extent(scaleY, page.Height(), "high")};
  if (static_cast<uint64_t>(size.width) * static_cast<uint64_t>(size.height) > limits.maxTargetPixels) {
    throw RenderError("the page raster would exceed the pixel bound");
  }
  return size;
}

int PlannedBands(int width, int height, size_t elements, unsigned cores) {
  // Each band walks the whole page again, loads its own fonts and glyph
  // masks and makes its own cairo state, while cairo culls what lies outside
  // its rows: a band costs processor time on every page and saves wall time
  // only where drawing, not walking, is the work. Measured page by page on
  // the corpus (renderer alone, two bands against one piece), with glyph
  // masks scan-converted by FreeType: at 150 dpi, forms of 150-550 text
  // runs and paths (10,000-14,000 pixels an element) drew in 18-27% less
  // wall time for 40-55% more processor time, pages of 40 text runs in 5-10%
  // less for 50-60% more, pages of tens of thousands of small paths slower
  // for twice the processor time; at 300 dpi the same forms (16,000-57,000
  // pixels an element) drew in 30-42% less wall time for 9-23% more. The
  // goals weigh processor time at least as much as wall time (the wall time
  // goal is 0.7 of the reference's), so a band must save more wall time
  // than 0.7 of the processor time it adds: the forms at 300 dpi do, none of
  // the pages at 150 dpi does. Four bands took 3.7 times the processor time
  // of one piece over the corpus at 150 dpi and 2.9 times at 300, for no
  // wall time gained beyond two bands.
  //
  // So a page is drawn in two bands when it has at least kFewestElements
  // elements, at least kPixelsPerElement pixels in each band for each of
  // them (fewer, and the walk is most of the drawing), and two bands' worth
  // of pixels.
  constexpr double kPixelsPerBand = 0.5 * 1024.0 * 1024.0;
  constexpr double kPixelsPerElement = 7500;
  constexpr size_t kFewestElements = 100;
  constexpr int kMostBands = 2;
  constexpr int kFewestRowsPerBand = 64;
  if (elements < kFewestElements) return 1;
  const double pixels = static_cast<double>(width) * static_cast<double>(height);
  const int bands = static_cast<int>(std::min<double>({static_cast<double>(std::max(1u, cores)),
                                                       static_cast<double>(kMostBands),
                                                       std::floor(pixels / kPixelsPerBand),
                                                       std::floor(pixels / (static_cast<double>(elements) * kPixelsPerElement)),
                                                       std::floor(height / static_cast<double>(kFewestRowsPerBand))}));
  return std::max(1, bands);
}

int PlannedBands(int width, int height, size_t elements) {
  return PlannedBands(width, height, elements, std::thread::hardware_concurrency());
}

RenderReport RenderFixedPage(const xps::FixedPage& page, const PartReader& parts, const RenderTarget& target,
                             const RenderLimits& limits) {
  CheckTarget(target, limits);
  return RenderFixedPageInBands(page, parts, target, limits,
                                PlannedBands(target.width, target.height, page.Markup().ElementCount()));
}

RenderReport RenderFixedPageInBands(const xps::FixedPage& page, const PartReader& parts, const RenderTarget& target,
                                    const RenderLimits& limits, int bands) {
  CheckTarget(target, limits);
  const xml::Element& root = page.Root();
  if (!IsXps(root, "FixedPage")) throw RenderError(page.Uri().str() + ": the root element is not a FixedPage");
  CheckMustUnderstand(root);

  bands = std::clamp(bands, 1, target.height);
  if (bands == 1) return DrawBand(page, parts, target, limits, Band{0, target.height}, nullptr, nullptr).Report();

  // The page's markup is read-only and shared; each band has its own cairo
  // context, FreeType faces and colour transforms. Parts, decoded images and
  // font bytes are shared.
  const SharedPartReader sharedParts(parts);
  DecodedImages sharedImages;
  glyphs::SharedFontBytes sharedFonts;
  std::vector<Band> plan;
  for (int i = 0; i < bands; ++i) {
    plan.push_back(Band{static_cast<int>(static_cast<int64_t>(target.height) * i / bands),
                        static_cast<int>(static_cast<int64_t>(target.height) * (i + 1) / bands)});
  }
  // Bands are claimed in order by the calling thread and by the helpers
  // that the pool gives; the calling thread draws whatever no helper took.
  std::vector<std::exception_ptr> failures(plan.size());
  std::vector<SkippedElements> skipped(plan.size());
  std::atomic<size_t> next{0};
  auto drawClaimed = [&] {
    for (size_t i = next++; i < plan.size(); i = next++) {
      try {
        skipped[i] = DrawBand(page, sharedParts, target, limits, plan[i], &sharedImages, &sharedFonts);
      } catch (...) {
        failures[i] = std::current_exception();
      }
    }
  };
  {
    thread::HelperGroup helpers(drawClaimed);
    helpers.Offer(plan.size() - 1);
    drawClaimed();
  }  // waits for the bands the helpers took
  for (const std::exception_ptr& failure : failures) {
    if (failure) std::rethrow_exception(failure);
  }
  // A band leaves out what it draws and what another band draws for it
  // (glyph runs outside its rows): together they leave out what one piece does.
  for (size_t i = 1; i < skipped.size(); ++i) skipped[0].Merge(skipped[i]);
  return skipped[0].Report();
}

}  // namespace pexolt::render
