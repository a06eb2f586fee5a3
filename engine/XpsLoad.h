// SPDX-License-Identifier: Apache-2.0
// The worker behind XpsInteropGetXpsPage: renders one page of an XPS file at
// a scale into a PNG file.
#pragma once

#include <cstdint>
#include <string>

#include "engine/XpsUtility.h"

namespace pexolt {

class XpsLoad : public XpsUtility {
 public:
  static constexpr int kDefaultError = -9;

  XpsLoad() : XpsUtility(kDefaultError) {}

  int DoWork() override;

  std::u16string m_pszTempFileName;
  std::u16string m_pszFile;
  double m_XResFactor = 1.0;
  double m_YResFactor = 1.0;
  int32_t m_pageNumber = 0;
};

}  // namespace pexolt
