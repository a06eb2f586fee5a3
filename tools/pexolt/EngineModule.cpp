// SPDX-License-Identifier: Apache-2.0
// The engine module: EngineDocument.h over the engine's own reading of a
// package (engine/platform/render/pages), with cairo's PDF and SVG surfaces,
// and the engine's page renderer for pages that keep their transparency.
#include "tools/pexolt/EngineDocument.h"

#include <cairo-pdf.h>
#include <cairo-svg.h>
#include <cairo.h>

#include <algorithm>
#include <cstring>
#include <exception>
#include <filesystem>

#include "engine/platform/imaging/StraightRgba.h"
#include "engine/platform/render/PageRenderer.h"
#include "engine/platform/render/RenderLimits.h"
#include "engine/platform/render/pages/DocumentPages.h"
#include "engine/platform/render/pages/PageInventory.h"
#include "engine/platform/render/pages/PageText.h"
#include "engine/platform/render/pages/VectorPage.h"
#include "tools/pexolt/EngineEntries.h"
#include "tools/pexolt/OutputFile.h"

namespace pexolt::cli {
namespace {

// Opens a package through the engine's page reader and answers for its page count, documents,
// text, parts and straight-alpha pixels, or draws chosen pages into one PDF or SVG. Callers reach
// it through a table of two entries, one giving a document object, the other opening the same kind
// of object itself to write vector pages. Standard exceptions from the reader and renderers are
// caught on this side and turned into one-line reasons. Vector output gathers in memory while
// cairo draws, and goes to its destination only after the surface is finished and at least one
// page was drawn.
std::string Absolute(const std::string& path) {
  return std::filesystem::absolute(path).lexically_normal().string();
}

// What an engine failure says, as one line.
std::string Why(const std::exception& error) {
  // Kept to one line because WriteVectorPages joins its page failures with newlines, one report to
  // a line.
  std::string words = error.what();
  for (char& c : words) {
    if (c == '\n' || c == '\r') c = ' ';
  }
  return "cannot be read: " + words;
}

cairo_status_t AppendToBytes(void* closure, const unsigned char* data, unsigned int length) {
  auto* bytes = static_cast<std::vector<uint8_t>*>(closure);
  // Cairo hands its output over in pieces, in order; the closure is the vector that
  // WriteVectorPages owns.
  bytes->insert(bytes->end(), data, data + length);
  return CAIRO_STATUS_SUCCESS;
}

// Where a page lands on its surface: its size there (points) and the matrix
// from the page's 1/96 inch, scaled to fit and turned clockwise.
struct Placement {
  double width;
  double height;
  render::Matrix matrix;
};

// Without a fit, a 816 x 1056 page scales by 0.75 to 612 x 792 points; turned by 90 it lands on a
// 792 x 612 surface, its top left corner at (792, 0) and its bottom left at (0, 0). An angle other
// than 90, 180 or 270 leaves the page unturned.
Placement PlacePage(double pageWidth, double pageHeight, const VectorOptions& options) {
  double s = 72.0 / 96.0;
  if (options.fitWidth > 0 || options.fitHeight > 0) {
    // The box applies to the page as turned, so a quarter turn swaps the sides before they are
    // compared.
    const bool quarter = options.rotate == 90 || options.rotate == 270;
    const double w = (quarter ? pageHeight : pageWidth), h = (quarter ? pageWidth : pageHeight);
    double fit = 1e300;
    if (options.fitWidth > 0) fit = std::min(fit, options.fitWidth / w);
    if (options.fitHeight > 0) fit = std::min(fit, options.fitHeight / h);
    // The smaller ratio wins and replaces the 0.75, so a page may also grow. A 816 x 1056 page in
    // a 300 x 300 box takes 300 / 1056, about 0.284, and becomes about 232 x 300 points.
    s = fit;
  }
  const double w = pageWidth * s, h = pageHeight * s;
  switch (options.rotate) {
    case 90: return {h, w, render::Matrix{0, s, -s, 0, h, 0}};
    case 180: return {w, h, render::Matrix{-s, 0, 0, -s, w, h}};
    case 270: return {h, w, render::Matrix{0, -s, s, 0, 0, w}};
    default: return {w, h, render::Matrix{s, 0, 0, s, 0, 0}};
  }
}

// Owns a cairo surface.
struct SurfaceHandle {
  cairo_surface_t* surface;
  ~SurfaceHandle() { cairo_surface_destroy(surface); }
};
struct ContextHandle {
  cairo_t* cr;
  ~ContextHandle() { cairo_destroy(cr); }
};

// Draws the page into a recording of its own first, so that a page that
// fails halfway leaves nothing on the output; then plays it onto `cr`.
bool DrawPage(const render::pages::DocumentPages& document, int number, const VectorOptions& options, cairo_t* cr,
              cairo_surface_t* surface, std::string& why) {
  try {
    const std::unique_ptr<xps::FixedPage> page = document.Page(number);
    const Placement place = PlacePage(page->Width(), page->Height(), options);
    const cairo_rectangle_t extent{0, 0, place.width, place.height};
    const SurfaceHandle recording{cairo_recording_surface_create(CAIRO_CONTENT_COLOR_ALPHA, &extent)};
    {
      const ContextHandle pageCr{cairo_create(recording.surface)};
      render::pages::DrawFixedPageVector(*page, document.Parts(), pageCr.cr, place.matrix, place.width, place.height);
    }
    // The size must be set before anything is drawn on the current PDF page. It replaces the 612 x
    // 792 the surface was created with, or the size of the page before.
    if (options.format == VectorFormat::Pdf) cairo_pdf_surface_set_size(surface, place.width, place.height);
    // Played at the origin without a transform: the recording already holds the scaled and turned
    // page.
    cairo_set_source_surface(cr, recording.surface, 0, 0);
    cairo_paint(cr);
    cairo_show_page(cr);
    return true;
  } catch (const std::exception& error) {
    why = Why(error);
    return false;
  }
}

// Draws the page into a transparent premultiplied raster of the size the
// load request gives it for these scales, under the same limits, then
// copies it into `rows` with straight alpha.
void RenderPageAsStraightRgba(const xps::FixedPage& page, const render::PartReader& parts, double scaleX,
                              double scaleY, const RgbaRows& rows) {
  const render::RenderLimits limits;
  const auto [width, height] = render::PageRasterSize(page, scaleX, scaleY, limits);
  const size_t stride = static_cast<size_t>(width) * 4;
  // The raster has the page's own size, which may differ from the caller's rows; the copy below
  // crops or pads.
  std::vector<uint8_t> argb(stride * static_cast<size_t>(height));  // zero: transparent
  const render::RenderTarget target{argb.data(), width, height, static_cast<int>(stride), scaleX, scaleY};
  render::RenderFixedPage(page, parts, target, limits);

  const int coveredWidth = std::min(width, rows.width);
  const int coveredHeight = std::min(height, rows.height);
  const size_t rowBytes = static_cast<size_t>(rows.width) * 4;
  for (int y = 0; y < rows.height; ++y) {
    uint8_t* out = rows.first + static_cast<size_t>(y) * rows.rowBytes;
    // Rows below the raster count as covered by nothing and are cleared whole.
    const int covered = y < coveredHeight ? coveredWidth : 0;
    if (covered > 0) imaging::StraightRgbaRow(argb.data() + static_cast<size_t>(y) * stride, out, covered);
    // Clears the rest of the row: with 799 pixels covered of 800, the last 4 bytes. Padding
    // between the pixels and the next row is not touched.
    std::memset(out + static_cast<size_t>(covered) * 4, 0, rowBytes - static_cast<size_t>(covered) * 4);
  }
}

class PagesDocument final : public EngineDocument {
 public:
  explicit PagesDocument(const std::string& path)
      : pages_(std::make_unique<render::pages::DocumentPages>(Absolute(path))) {
    // Copied once, so that Documents() can return a reference that lasts as long as this object.
    for (const auto& document : pages_->Documents()) documents_.push_back(DocumentFacts{document.part, document.pages});
  }

  int PageCount() const override { return pages_->PageCount(); }
  const std::vector<DocumentFacts>& Documents() const override { return documents_; }

  bool Text(int page, std::string& text, std::string& why) const override {
    try {
      // Assigned only once the whole text is read, so a failure leaves the caller's string as it
      // was.
      text = render::pages::ReadPageText(*pages_->Page(page), pages_->Parts());
      return true;
    } catch (const std::exception& error) {
      why = Why(error);
      return false;
    }
  }

  bool Inventory(int page, PageInventory& inventory, std::string& why) const override {
    try {
      const render::pages::PageParts parts = render::pages::ListPageParts(*pages_->Page(page));
      inventory.fonts = parts.fonts;
      inventory.images = parts.images;
      return true;
    } catch (const std::exception& error) {
      why = Why(error);
      return false;
    }
  }

  bool RenderStraightRgba(int page, double scaleX, double scaleY, const RgbaRows& rows,
                          std::string& why) const override {
    try {
      // Rows are written only after the page is fully rendered, so a page that fails to parse or
      // render leaves them untouched.
      RenderPageAsStraightRgba(*pages_->Page(page), pages_->Parts(), scaleX, scaleY, rows);
      return true;
    } catch (const std::exception& error) {
      why = Why(error);
      return false;
    }
  }

  const render::pages::DocumentPages& Pages() const { return *pages_; }

 private:
  std::unique_ptr<render::pages::DocumentPages> pages_;
  std::vector<DocumentFacts> documents_;
};

// Gives the concrete type, since WriteVectorPages needs Pages(), which EngineDocument does not
// offer. The constructor reports failure by throwing, which ends here as null and a reason.
std::unique_ptr<PagesDocument> OpenPages(const std::string& path, std::string& why) {
  try {
    return std::make_unique<PagesDocument>(path);
  } catch (const std::exception& error) {
    why = Why(error);
    return nullptr;
  }
}

std::unique_ptr<EngineDocument> Open(const std::string& path, std::string& why) { return OpenPages(path, why); }

std::string WriteVectorPages(const std::string& input, const std::vector<int>& pages, const std::string& output,
                             const VectorOptions& options) {
  std::string why;
  const std::unique_ptr<PagesDocument> document = OpenPages(input, why);
  if (!document) return input + ": " + why;
  // Declared outside the block below because the surfaces write into it until they are destroyed.
  std::vector<uint8_t> bytes;
  std::string failures;
  int drawn = 0;
  {
    // The first page's size opens the surface; a PDF takes each page's own.
    const SurfaceHandle surface{options.format == VectorFormat::Pdf
                                    ? cairo_pdf_surface_create_for_stream(AppendToBytes, &bytes, 612, 792)
                                    : nullptr};
    // Null for SVG until the branch below creates its surface; cairo_surface_destroy accepts null.
    cairo_surface_t* target = surface.surface;
    SurfaceHandle svg{nullptr};
    if (options.format == VectorFormat::Svg) {
      try {
        // An SVG surface takes its size at creation, so the first page is opened here to be
        // measured and again by DrawPage.
        const std::unique_ptr<xps::FixedPage> page = document->Pages().Page(pages.front());
        const Placement place = PlacePage(page->Width(), page->Height(), options);
        svg.surface = cairo_svg_surface_create_for_stream(AppendToBytes, &bytes, place.width, place.height);
        target = svg.surface;
      } catch (const std::exception& error) {
        return input + ": page " + std::to_string(pages.front()) + ": " + Why(error);
      }
    }
    if (options.format == VectorFormat::Pdf) {
      cairo_pdf_surface_set_metadata(target, CAIRO_PDF_METADATA_TITLE,
                                     std::filesystem::path(input).filename().string().c_str());
    }
    // Declared after both surfaces, so it is destroyed before them.
    const ContextHandle cr{cairo_create(target)};
    // Pages come out in the order given, and a number listed twice is drawn twice.
    for (int number : pages) {
      if (DrawPage(document->Pages(), number, options, cr.cr, target, why)) {
        ++drawn;
      } else {
        failures += (failures.empty() ? "" : "\n") + input + ": page " + std::to_string(number) + ": " + why;
      }
    }
    // Finishing flushes what cairo still holds into `bytes`, so the status is checked afterwards
    // and the bytes are complete before they are written.
    cairo_surface_finish(target);
    if (cairo_surface_status(target) != CAIRO_STATUS_SUCCESS) {
      return "cannot write " + output + ": " + cairo_status_to_string(cairo_surface_status(target));
    }
  }
  // With no page drawn, the output is never opened or replaced.
  if (drawn == 0) return failures;
  // A write problem is added after the page failures, not put in their place.
  if (auto problem = WriteOutput(output, bytes)) return failures + (failures.empty() ? "" : "\n") + *problem;
  return failures;
}

// The order must match the fields of EngineEntries. Both names mean the functions of this unnamed
// namespace, not the functions in EngineDocument.h that call through this table.
constexpr EngineEntries kEntries{Open, WriteVectorPages};

}  // namespace
}  // namespace pexolt::cli

// C linkage keeps the name unmangled, so dlsym finds it by kEngineEntriesSymbol; the two must
// change together. The table is static and stays valid while the module is loaded.
extern "C" __attribute__((visibility("default"))) const pexolt::cli::EngineEntries* pexoltCliEngineEntries() {
  return &pexolt::cli::kEntries;
}
