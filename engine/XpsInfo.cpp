#include "engine/XpsInfo.h"

#include <cmath>
#include <memory>

#include "engine/PageSizes.h"
#include "engine/XpsInterop.h"
#include "engine/platform/os/Path.h"
#include "engine/platform/package/Package.h"
#include "engine/platform/xps/FileUri.h"
#include "engine/platform/xps/XpsDocument.h"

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
  const std::string uri = xps::FileUriFromAbsolutePath(m_pszFile);
  std::unique_ptr<package::Package> package =
      package::Package::Open(os::NativePath(m_pszFile), package::FileMode::Open, package::FileAccess::Read,
                         package::FileShare::Read);
  xps::XpsDocument document(*package, xps::CompressionOption::Normal, uri);
  try {
    std::unique_ptr<xps::FixedDocumentSequence> sequence = document.GetFixedDocumentSequence();
    if (!sequence) {
      document.Close();
      package->Close();
      return -9;
    }
    // Every page is loaded, not only the requested one; the size of the
    // requested page is written even when a later page fails.
    const PageSizeList pages = LoadPageSizes(*sequence, PageParsingHelpers());
    if (m_pageNumber >= 1 && static_cast<size_t>(m_pageNumber) <= pages.sizes.size()) {
      const PageSize& size = pages.sizes[static_cast<size_t>(m_pageNumber) - 1];
      *m_pImageWidth = TruncatedUnits(size.width);
      *m_pImageHeight = TruncatedUnits(size.height);
    }
    if (!pages.complete) {
      document.Close();
      package->Close();
      return -9;
    }
    *m_pTotalPages = static_cast<int32_t>(pages.sizes.size());
    document.Close();
    package->Close();
    return 1;
  } catch (...) {
    document.Close();
    package->Close();
    return -9;
  }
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
