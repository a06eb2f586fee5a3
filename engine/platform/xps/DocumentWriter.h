// SPDX-License-Identifier: Apache-2.0
// Serialises a small fixed-page model into an XPS package: one fixed document
// sequence, one fixed document, one page showing one PNG image stretched to
// fill its box at the page origin, with a page print ticket of the page size.
#pragma once

#include <optional>
#include <string>

#include "engine/platform/package/Package.h"

namespace pexolt::xps {

// An image element: the PNG file's bytes and, optionally, its box in 1/96
// inch. Without a box the element takes the image's own size: its pixel size
// at the resolution the PNG stores (pHYs; 96 dpi when it stores none).
struct ImageElement {
  std::string png_file;
  std::optional<double> width;
  std::optional<double> height;
};

// A fixed page of Width x Height (1/96 inch) holding one image element,
// Stretch Fill, at the origin.
struct PageModel {
  double width = 0;
  double height = 0;
  ImageElement image;
};

class XpsDocumentWriter {
 public:
  // package must be open with ReadWrite access and hold no XPS content yet.
  explicit XpsDocumentWriter(package::Package& package) : package_(package) {}

  // Writes the page: the page markup (a Path filled with an ImageBrush whose
  // Viewbox is the image in its own units and whose Viewport is the element
  // box), the PNG bytes unchanged as the image part, the print ticket.
  // Throws std::invalid_argument for a page or element size that is not a
  // finite number >= 0 and for bytes that are not a PNG file with a usable
  // header; package::PackageError from the package.
  void Write(const PageModel& page);

 private:
  package::Package& package_;
};

}  // namespace pexolt::xps
