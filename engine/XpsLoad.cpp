// SPDX-License-Identifier: Apache-2.0
#include "engine/XpsLoad.h"

#include <cmath>
#include <cstdlib>
#include <new>
#include <memory>
#include <vector>

#include "engine/XpsInterop.h"
#include "engine/platform/imaging/PngEncoder.h"
#include "engine/platform/os/Path.h"
#include "engine/platform/os/ZeroedPages.h"
#include "engine/platform/render/PackagePartReader.h"
#include "engine/platform/render/PageRenderer.h"
#include "engine/platform/render/PartReader.h"
#include "engine/platform/render/RenderLimits.h"
#include "engine/platform/xps/SourceDocument.h"
#include "engine/platform/xps/XpsError.h"

namespace pexolt {
namespace {

void RenderPageToPng(const xps::FixedPage& page, const render::PartReader& parts, double scaleX, double scaleY,
                     const std::u16string& pngFile) {
  const render::RenderLimits limits;
  const auto [width, height] = render::PageRasterSize(page, scaleX, scaleY, limits);
  const int stride = width * 4;
  // Nothing is painted behind the page: untouched pixels stay transparent.
  const os::ZeroedPages pixelBlock(static_cast<size_t>(stride) * static_cast<size_t>(height));
  uint8_t* const pixels = pixelBlock.data();
  const render::RenderTarget target{pixels, width, height, stride, scaleX, scaleY};
  render::RenderFixedPage(page, parts, target, limits);
  // Composited over white as RGB: the host's decoder makes a 24-bit bitmap
  // of it, byte for byte the one it makes of the straight-alpha form, from a
  // quarter fewer bytes. No host gets transparency through this file.
  imaging::EncodePngToFile(os::NativePath(pngFile), pixels, width, height, stride, scaleX * 96.0,
                           scaleY * 96.0, imaging::PngPixels::kRgbOverWhite);
}

}  // namespace

int XpsLoad::DoWork() {
  const xps::SourceDocument source(m_pszFile);
  const std::unique_ptr<xps::FixedDocumentSequence> sequence = source.Sequence();
  const render::PackagePartReader parts(source.Package());
  // Documents are read only up to the one holding the page: nothing after
  // it changes what is drawn.
  int32_t pagesBefore = 0;
  for (const xps::DocumentReference& reference : sequence->References()) {
    if (m_pageNumber <= pagesBefore) break;
    const std::unique_ptr<xps::FixedDocument> fixedDocument = reference.GetDocument(false);
    const std::vector<xps::PageContent>& pages = fixedDocument->Pages();
    if (m_pageNumber - pagesBefore <= static_cast<int64_t>(pages.size())) {
      const xps::PageContent& content = pages[static_cast<size_t>(m_pageNumber - pagesBefore - 1)];
      const std::unique_ptr<xps::FixedPage> page = content.GetPageRoot(false);
      RenderPageToPng(*page, parts, m_XResFactor, m_YResFactor, m_pszTempFileName);
      break;
    }
    pagesBefore += static_cast<int32_t>(pages.size());
  }
  return 1;
}

int32_t XpsInteropGetXpsPage(const char16_t* pszFile, const char16_t* pszTempFileName, int32_t nPageNumber,
                             int32_t /*nBitsPerPixel*/, double xResFactor, double yResFactor) {
  auto worker = std::make_shared<XpsLoad>();
  worker->m_pszTempFileName = pszTempFileName;
  worker->m_pszFile = pszFile;
  worker->m_XResFactor = xResFactor;
  worker->m_YResFactor = yResFactor;
  worker->m_pageNumber = nPageNumber;
  return worker->Run();
}

}  // namespace pexolt
