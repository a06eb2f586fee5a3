// SPDX-License-Identifier: Apache-2.0
#include "engine/XpsInfo.h"

#include <cmath>
#include <memory>

#include "engine/PageSizes.h"
#include "engine/XpsInterop.h"
#include "engine/platform/xps/SourceDocument.h"

namespace pexolt {
namespace {

// Page sizes come back as whole units, truncated toward zero; a size that no
// 32-bit integer holds is reported as unusable (0).
int32_t TruncatedUnits(double value) {
  if (!(std::fabs(value) < 2147483648.0)) return 0;
  return static_cast<int32_t>(value);
}

}  // namespace

int XpsInfo::DoWork() {
  const xps::SourceDocument source(m_pszFile);
  std::unique_ptr<xps::FixedDocumentSequence> sequence = source.FindSequence();
  if (!sequence) return -9;
  // Every page is loaded, not only the requested one; the size of the
  // requested page is written even when a later page fails.
  const PageSizeList pages = LoadPageSizes(*sequence, PageParsingHelpers());
  if (m_pageNumber >= 1 && static_cast<size_t>(m_pageNumber) <= pages.sizes.size()) {
    const PageSize& size = pages.sizes[static_cast<size_t>(m_pageNumber) - 1];
    *m_pImageWidth = TruncatedUnits(size.width);
    *m_pImageHeight = TruncatedUnits(size.height);
  }
  if (!pages.complete) return -9;
  *m_pTotalPages = static_cast<int32_t>(pages.sizes.size());
  return 1;
}

int32_t XpsInteropGetPageInfo(const char16_t* pszFile, int32_t nPageNumber, int32_t* pnWidth,
                              int32_t* pnHeight, int32_t* pnTotalPages) {
  if (pszFile == nullptr) return -13;
  auto worker = std::make_shared<XpsInfo>(pnWidth, pnHeight, pnTotalPages);
  worker->m_pszFile = pszFile;
  worker->m_pageNumber = nPageNumber;
  return worker->Run();
}

}  // namespace pexolt
