// SPDX-License-Identifier: Apache-2.0
#include "engine/platform/xps/DocumentWriter.h"

#include <cmath>
#include <stdexcept>

#include "engine/platform/xps/MarkupNumbers.h"
#include "engine/platform/xps/PackagingWriters.h"
#include "engine/platform/imaging/PngHeader.h"
#include "engine/platform/xps/XpsNames.h"

namespace pexolt::xps {
namespace {

// The comparison with 0 alone would let NaN through, so isfinite comes first; zero passes.
// ShortestText would refuse NaN and infinity too, but it accepts negative sizes, which are stopped
// here.
void RequireSize(double value, const char* what) {
  if (!std::isfinite(value) || value < 0) {
    throw std::invalid_argument(std::string(what) + " must be a finite number >= 0");
  }
}

// Gives the brush's Viewbox and Viewport one form with its origin at 0,0: 816 by 1056 becomes
// "0,0,816,1056".
std::string Box(double width, double height) {
  return "0,0," + ShortestText(width) + "," + ShortestText(height);
}

// Runs from the origin along the top edge, down and back, and z closes it: 200 by 100 gives "M 0,0
// L 200,0 200,100 0,100 z".
std::string RectangleData(double width, double height) {
  const std::string w = ShortestText(width);
  const std::string h = ShortestText(height);
  return "M 0,0 L " + w + ",0 " + w + "," + h + " 0," + h + " z";
}

}  // namespace

// The size checks and the PNG header read come before the package writer exists, so a refused
// model adds nothing to the package.
void XpsDocumentWriter::Write(const PageModel& page) {
  RequireSize(page.width, "page width");
  RequireSize(page.height, "page height");
  if (page.image.width) RequireSize(*page.image.width, "image width");
  if (page.image.height) RequireSize(*page.image.height, "image height");
  const imaging::PngHeader png = imaging::ReadPngHeader(page.image.png_file);

  // The image in its own units (1/96 inch at its stored resolution): the
  // brush's Viewbox, and the element's box when it was given none.
  const double own_width = png.width * 96.0 / png.dpi_x;
  // The axes use their own resolution: 600 by 600 pixels at 300 by 150 dpi measure 192 by 384.
  const double own_height = png.height * 96.0 / png.dpi_y;
  // Width and height fall back separately, so giving only one leaves the other at the image's own
  // size, without scaling it in proportion.
  const double box_width = page.image.width.value_or(own_width);
  const double box_height = page.image.height.value_or(own_height);

  XpsPackageWriter package_writer(package_);
  FixedDocumentSequenceWriter& sequence = package_writer.AddFixedDocumentSequence();
  FixedDocumentWriter& document = sequence.AddFixedDocument();
  FixedPageWriter& page_writer = document.AddFixedPage();
  XpsImage& image = page_writer.AddImage(XpsImageType::Png);
  // The image part is added before the markup because ImageSource below needs its Uri.
  image.GetStream().Write(page.image.png_file);

  xml::Writer& markup = page_writer.XmlWriter();
  // The markup writer takes attributes only until an element's first content, so an element's
  // attributes must precede the next StartElement.
  markup.StartElement("FixedPage");
  markup.Attribute("xmlns", kXps10Namespace);
  markup.Attribute("Width", ShortestText(page.width));
  markup.Attribute("Height", ShortestText(page.height));
  markup.Attribute("xml:lang", "und");
  markup.StartElement("Path");
  markup.Attribute("Data", RectangleData(box_width, box_height));
  markup.StartElement("Path.Fill");
  markup.StartElement("ImageBrush");
  markup.Attribute("ImageSource", image.Uri().str());
  markup.Attribute("Viewbox", Box(own_width, own_height));
  markup.Attribute("ViewboxUnits", "Absolute");
  markup.Attribute("Viewport", Box(box_width, box_height));
  markup.Attribute("ViewportUnits", "Absolute");
  markup.EndElement();  // ImageBrush
  markup.EndElement();  // Path.Fill
  markup.EndElement();  // Path
  markup.EndElement();  // FixedPage
  page_writer.SetPrintTicket(page.width, page.height);

  // Commits run from the innermost writer outwards, the reverse of the order in which the writers
  // were obtained.
  image.Commit();
  page_writer.Commit();
  document.Commit();
  sequence.Commit();
}

}  // namespace pexolt::xps
