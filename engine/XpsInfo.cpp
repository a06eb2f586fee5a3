#include "engine/XpsInfo.h"

#include <cmath>
#include <memory>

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
  std::unique_ptr<opc::Package> package =
      opc::Package::Open(os::NativePath(m_pszFile), opc::FileMode::Open, opc::FileAccess::Read,
                         opc::FileShare::Read);
  xps::XpsDocument document(*package, xps::CompressionOption::Normal, uri);
  try {
    std::unique_ptr<xps::FixedDocumentSequence> sequence = document.GetFixedDocumentSequence();
    if (!sequence) {
      document.Close();
      package->Close();
      return -9;
    }
    int32_t counter = 0;
    for (const xps::DocumentReference& reference : sequence->References()) {
      std::unique_ptr<xps::FixedDocument> fixedDocument = reference.GetDocument(false);
      for (const xps::PageContent& content : fixedDocument->Pages()) {
        std::unique_ptr<xps::FixedPage> page = content.GetPageRoot(false);
        const double width = page->Width();
        const double height = page->Height();
        ++counter;
        if (counter == m_pageNumber) {
          *m_pImageWidth = TruncatedUnits(width);
          *m_pImageHeight = TruncatedUnits(height);
        }
      }
    }
    *m_pTotalPages = counter;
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
