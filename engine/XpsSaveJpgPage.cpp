#include "engine/XpsSaveJpgPage.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <memory>
#include <stdexcept>

#include "engine/ImagePageFile.h"
#include "engine/XpsInterop.h"
#include "engine/platform/os/Path.h"
#include "engine/platform/package/Package.h"
#include "engine/platform/xps/MarkupNumbers.h"
#include "engine/platform/xps/XpsNames.h"

namespace pexolt {
namespace {

class ReadOnlyFile {
 public:
  explicit ReadOnlyFile(const std::u16string& path)
      : fd_(open(os::NativePath(path).c_str(), O_RDONLY | O_CLOEXEC)) {
    if (fd_ < 0) throw std::runtime_error("the image file cannot be opened");
  }
  ~ReadOnlyFile() { close(fd_); }
  ReadOnlyFile(const ReadOnlyFile&) = delete;
  ReadOnlyFile& operator=(const ReadOnlyFile&) = delete;

  // Up to count bytes; 0 at the end.
  size_t Read(char* buffer, size_t count) {
    for (;;) {
      const ssize_t got = read(fd_, buffer, count);
      if (got >= 0) return static_cast<size_t>(got);
      if (errno != EINTR) throw std::runtime_error("the image file cannot be read");
    }
  }

 private:
  int fd_;
};

}  // namespace

void XpsSaveJpgPage::WriteStream(xps::ResourceStream& stream, const std::u16string& resFile) {
  ReadOnlyFile image(resFile);
  char buffer[1024];
  for (size_t count; (count = image.Read(buffer, sizeof buffer)) != 0;) stream.Write(buffer, count);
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
    pageWidth = xps::WholeUnitText(static_cast<double>(imageWidth) / xDPI * 96);
    pageHeight = xps::WholeUnitText(static_cast<double>(imageHeight) / yDPI * 96);
  } else {
    const double scaleX = xDPI / 96.0;
    const double scaleY = yDPI / 96.0;
    transform = xps::TwoDecimalText(scaleX) + ",0,0," + xps::TwoDecimalText(scaleY) + ",0,0";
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

    if (m_xDPI == 0) m_xDPI = kDefaultDpi;
    if (m_yDPI == 0) m_yDPI = kDefaultDpi;

    WriteStream(image.GetStream(), m_imageFile);
    WritePageContent(pageWriter.XmlWriter(), image, m_imageWidth, m_imageHeight, m_xDPI, m_yDPI,
                     m_bUseImageDPI);

    image.Commit();
    pageWriter.Commit();
    documentWriter.Commit();
    sequenceWriter.Commit();
    package->Close();
  }
  file.Commit();
  return 1;
}

int32_t XpsInteropSaveXpsJpgPage(const char16_t* pszFile, const char16_t* pszImageFile, int32_t imageWidth,
                                 int32_t imageHeight, int32_t xDPI, int32_t yDPI, int32_t bUseImageDPI) {
  return RunImagePageWriter<XpsSaveJpgPage>(pszFile, pszImageFile, imageWidth, imageHeight, xDPI, yDPI, bUseImageDPI);
}

}  // namespace pexolt
