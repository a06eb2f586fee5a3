// SPDX-License-Identifier: Apache-2.0
#include "engine/SaveXpsPngPage.h"

#include <memory>
#include <stdexcept>

#include "engine/ImagePageFile.h"
#include "engine/XpsInterop.h"
#include "engine/platform/imaging/PngHeader.h"
#include "engine/platform/os/Files.h"
#include "engine/platform/os/Path.h"
#include "engine/platform/package/Package.h"
#include "engine/platform/xps/DocumentWriter.h"

namespace pexolt {
namespace {

// The image is named by an absolute path, as a file URI would need.
std::string LoadImageFile(const std::u16string& path) {
  if (!os::IsAbsolutePath(path)) throw std::runtime_error("the image file name is not an absolute path");
  std::string bytes = os::ReadRegularFile(os::NativePath(path));
  imaging::ReadPngHeader(bytes);  // refuses what is no PNG before anything is written
  return bytes;
}

}  // namespace

int SaveXpsPngPage::DoWork() {
  xps::PageModel page;
  page.image.png_file = LoadImageFile(m_imageFile);
  if (m_bUseImageDPI != 0) {
    // Not rounded; a resolution of 0 makes the size infinite (or undefined),
    // which the document writer refuses.
    page.width = static_cast<double>(m_imageWidth) / m_xDPI * 96;
    page.height = static_cast<double>(m_imageHeight) / m_yDPI * 96;
  } else {
    page.width = m_imageWidth;
    page.height = m_imageHeight;
    page.image.width = static_cast<double>(m_imageWidth);
    page.image.height = static_cast<double>(m_imageHeight);
  }

  ImagePageFile file(m_fileName);
  {
    std::unique_ptr<package::Package> package = package::Package::Open(
        file.TemporaryPath(), package::FileMode::Create, package::FileAccess::ReadWrite, package::FileShare::None);
    xps::XpsDocumentWriter writer(*package);
    writer.Write(page);
    package->Close();
  }
  file.Commit();
  return 1;
}

int32_t XpsInteropSaveXpsPngPage(const char16_t* pszFile, const char16_t* pszImageFile, int32_t imageWidth,
                                 int32_t imageHeight, int32_t xDPI, int32_t yDPI, int32_t bUseImageDPI) {
  return RunImagePageWriter<SaveXpsPngPage>(pszFile, pszImageFile, imageWidth, imageHeight, xDPI, yDPI, bUseImageDPI);
}

}  // namespace pexolt
