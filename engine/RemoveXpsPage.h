// SPDX-License-Identifier: Apache-2.0
// The worker behind RemovePagesFromXpsFile: removes one page of an XPS file.
// The file is held for this one writer (os::WriteTarget), the new package is
// written beside it and replaces it whole, so a failure leaves it unchanged.
#pragma once

#include <cstdint>
#include <string>

#include "engine/XpsUtility.h"

namespace pexolt {

class RemoveXpsPage : public XpsUtility {
 public:
  static constexpr int kDefaultError = 0;

  RemoveXpsPage() : XpsUtility(kDefaultError) {}

  // Pages are counted over all fixed documents. The fixed document holding
  // page m_pageToRemove loses its entry and the page part is deleted (its
  // resources stay); that document's markup is written anew, listing the
  // remaining pages by Source alone. For a number no page has, nothing is
  // deleted and the first fixed document's markup is written anew. 1 on
  // success; throws when the file is no XPS package with a fixed document,
  // is refused as a write target, or cannot be replaced.
  int DoWork() override;

  std::u16string m_FileName;
  int32_t m_pageToRemove = 0;
};

}  // namespace pexolt
