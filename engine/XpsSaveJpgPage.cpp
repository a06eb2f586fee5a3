// SPDX-License-Identifier: Apache-2.0
#include "engine/XpsSaveJpgPage.h"

#include <memory>
#include <stdexcept>

#include "engine/ImagePageFile.h"
#include "engine/XpsInterop.h"
#include "engine/platform/os/Files.h"
#include "engine/platform/os/Path.h"
#include "engine/platform/package/Package.h"
#include "engine/platform/xps/MarkupNumbers.h"
#include "engine/platform/xps/XpsNames.h"

namespace pexolt {

// Builds a one-page XPS package around a JPEG. DoWork opens a package at a temporary path and
// nests one sequence, one document, one page and one image resource in it. WriteStream fills the
// resource with the file's bytes, and WritePageContent writes markup that refers to it by URI. The
// writers are then committed and the package closed before the finished file takes the target's
// place.
void XpsSaveJpgPage::WriteStream(xps::ResourceStream& stream, const std::u16string& resFile) {
  const std::string image = os::ReadRegularFile(os::NativePath(resFile));
  stream.Write(image.data(), image.size());
}

void XpsSaveJpgPage::WritePageContent(xml::Writer& xmlWriter, const xps::XpsImage& res, int32_t imageWidth,
                                      int32_t imageHeight, int32_t xDPI, int32_t yDPI, int32_t bUseImageDPI) {
  const std::string w = std::to_string(imageWidth);
  const std::string h = std::to_string(imageHeight);
  std::string pageWidth = w;
  std::string pageHeight = h;
  std::string box = "0,0," + w + "," + h;
  std::string transform;
  if (bUseImageDPI != 0) {
    // The cast keeps the division in floating point: 300 pixels at 150 dpi give 300 / 150 * 96 =
    // 192 units, while 100 / 150 in integers would already be 0.
    pageWidth = xps::WholeUnitText(static_cast<double>(imageWidth) / xDPI * 96);
    pageHeight = xps::WholeUnitText(static_cast<double>(imageHeight) / yDPI * 96);
  } else {
    const double scaleX = xDPI / 96.0;
    const double scaleY = yDPI / 96.0;
    transform = xps::TwoDecimalText(scaleX) + ",0,0," + xps::TwoDecimalText(scaleY) + ",0,0";
    // The box shrinks by the factor that the transform enlarges it: at 144 dpi the scale is 1.5,
    // so 300 pixels give a box 200 wide, which the brush stretches back to 300, the width of the
    // path.
    box = "0,0," + xps::TwoDecimalText(imageWidth / scaleX) + "," + xps::TwoDecimalText(imageHeight / scaleY);
  }

  xmlWriter.StartElement("FixedPage");
  xmlWriter.Attribute("xmlns", xps::kXps10Namespace);
  xmlWriter.Attribute("Width", pageWidth);
  xmlWriter.Attribute("Height", pageHeight);
  xmlWriter.Attribute("xml:lang", "en-US");
  xmlWriter.StartElement("Canvas");
  xmlWriter.StartElement("Path");
  xmlWriter.Attribute("Data", "M 0,0 L " + w + ",0 " + w + "," + h + " 0," + h + " z");
  xmlWriter.StartElement("Path.Fill");
  xmlWriter.StartElement("ImageBrush");
  xmlWriter.Attribute("ImageSource", res.Uri().str());
  // With bUseImageDPI set, transform is still empty, so the attribute is left out.
  if (bUseImageDPI == 0) xmlWriter.Attribute("Transform", transform);
  xmlWriter.Attribute("Viewbox", box);
  xmlWriter.Attribute("ViewboxUnits", "Absolute");
  xmlWriter.Attribute("Viewport", box);
  xmlWriter.Attribute("ViewportUnits", "Absolute");
  xmlWriter.EndElement();  // ImageBrush
  xmlWriter.EndElement();  // Path.Fill
  xmlWriter.EndElement();  // Path
  xmlWriter.EndElement();  // Canvas
  xmlWriter.EndElement();  // FixedPage
}

int XpsSaveJpgPage::DoWork() {
  // Written beside the target and moved over it once complete, in place of
  // deleting the old file first.
  ImagePageFile file(m_fileName);
  {
    std::unique_ptr<package::Package> package = package::Package::Open(
        file.TemporaryPath(), package::FileMode::Create, package::FileAccess::ReadWrite, package::FileShare::None);
    xps::XpsPackageWriter packageWriter(*package);
    xps::FixedDocumentSequenceWriter& sequenceWriter = packageWriter.AddFixedDocumentSequence();
    xps::FixedDocumentWriter& documentWriter = sequenceWriter.AddFixedDocument();
    xps::FixedPageWriter& pageWriter = documentWriter.AddFixedPage();
    xps::XpsImage& image = pageWriter.AddImage(xps::XpsImageType::Jpeg);

    // Must come before WritePageContent, which divides by both values or by scales made from them.
    if (m_xDPI == 0) m_xDPI = kDefaultDpi;
    if (m_yDPI == 0) m_yDPI = kDefaultDpi;

    WriteStream(image.GetStream(), m_imageFile);
    WritePageContent(pageWriter.XmlWriter(), image, m_imageWidth, m_imageHeight, m_xDPI, m_yDPI,
                     m_bUseImageDPI);

    // Innermost first: each part is finished before the one that contains it, and the package is
    // closed last.
    image.Commit();
    pageWriter.Commit();
    documentWriter.Commit();
    sequenceWriter.Commit();
    package->Close();
  }
  // Runs after the block has ended, so the package, opened with FileShare::None, is already closed
  // and destroyed.
  file.Commit();
  return 1;
}

int32_t XpsInteropSaveXpsJpgPage(const char16_t* pszFile, const char16_t* pszImageFile, int32_t imageWidth,
                                 int32_t imageHeight, int32_t xDPI, int32_t yDPI, int32_t bUseImageDPI) {
  return RunImagePageWriter<XpsSaveJpgPage>(pszFile, pszImageFile, imageWidth, imageHeight, xDPI, yDPI, bUseImageDPI);
}

}  // namespace pexolt
