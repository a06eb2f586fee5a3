// SPDX-License-Identifier: Apache-2.0
// What no export offers, from the engine's own reading of a package: the
// documents and page count, page text, the parts pages use, pages with
// their transparency, and vector output (PDF, SVG). One document is used on one thread.
//
// The engine's reading lives in a module of its own (EngineModule.cpp,
// libpexolt-cli-engine), which pexolt opens the first time one of these is
// called (EngineLibrary.cpp): the commands that never need it (rendering
// through the filter, --version, help) load none of its libraries.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace pexolt::cli {

struct DocumentFacts {
  std::string part;  // the fixed document's part name
  int pages = 0;
};

// Where a page's straight-alpha R G B A pixels go: `height` rows of
// `width` pixels, `rowBytes` apart.
struct RgbaRows {
  uint8_t* first = nullptr;
  int width = 0;
  int height = 0;
  size_t rowBytes = 0;
};

// The parts a page draws with.
struct PageInventory {
  std::vector<std::string> fonts;
  std::vector<std::string> images;
};

class EngineDocument {
 public:
  // Null with the reason in `why` when the package cannot be read (or the
  // engine module cannot be loaded).
  static std::unique_ptr<EngineDocument> Open(const std::string& path, std::string& why);
  virtual ~EngineDocument() = default;
  EngineDocument(const EngineDocument&) = delete;
  EngineDocument& operator=(const EngineDocument&) = delete;

  virtual int PageCount() const = 0;
  virtual const std::vector<DocumentFacts>& Documents() const = 0;

  // The page's text as UTF-8; false with the reason in `why`.
  virtual bool Text(int page, std::string& text, std::string& why) const = 0;
  virtual bool Inventory(int page, PageInventory& inventory, std::string& why) const = 0;
  // Draws the page as the filter's load request does for the same scales
  // (device pixels per 1/96 inch), and stores it with straight alpha in
  // `rows`, every sample set: what the page leaves uncovered (it is
  // truncated to whole pixels) is transparent. False with the reason in `why`.
  virtual bool RenderStraightRgba(int page, double scaleX, double scaleY, const RgbaRows& rows,
                                  std::string& why) const = 0;

 protected:
  EngineDocument() = default;
};

// The engine's page count of a package; nullopt with the reason in `why`.
std::optional<int> EnginePageCount(const std::string& path, std::string& why);

enum class VectorFormat { Pdf, Svg };

struct VectorOptions {
  VectorFormat format = VectorFormat::Pdf;
  int rotate = 0;     // clockwise: 0, 90, 180, 270
  int fitWidth = 0;   // points; 0: the page's own size
  int fitHeight = 0;
};

// Draws `pages` of `input` into one PDF (or one SVG of one page) at `output`
// ("-": standard output). Empty when done, else the failure report; a page
// that cannot be drawn is reported and left out, the others written.
std::string WriteVectorPages(const std::string& input, const std::vector<int>& pages, const std::string& output,
                             const VectorOptions& options);

}  // namespace pexolt::cli
