// SPDX-License-Identifier: Apache-2.0
// The worker behind XpsInteropGetPageInfo: counts the pages of an XPS file and
// reports the size of one page in 1/96 inch.
#pragma once

#include <cstdint>
#include <string>

#include "engine/XpsUtility.h"

namespace pexolt {

class XpsInfo : public XpsUtility {
 public:
  static constexpr int kDefaultError = -9;

  XpsInfo(int32_t* pnWidth, int32_t* pnHeight, int32_t* pnTotalPages)
      : XpsUtility(kDefaultError),
        m_pImageWidth(pnWidth),
        m_pImageHeight(pnHeight),
        m_pTotalPages(pnTotalPages) {}

  int DoWork() override;

  std::u16string m_pszFile;
  int32_t m_pageNumber = 0;
  int32_t* m_pImageWidth;
  int32_t* m_pImageHeight;
  int32_t* m_pTotalPages;
};

}  // namespace pexolt
