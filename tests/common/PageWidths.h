// SPDX-License-Identifier: Apache-2.0
// The widths of a file's pages as the engine reads them, for tests that tell
// pages apart by width.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/XpsInterop.h"
#include "tests/support/WideText.h"

namespace pexolt::testing {

// The widths of the pages in order; {-1} when the file is no readable XPS file.
inline std::vector<int> PageWidths(const std::string& path) {
  std::vector<int> widths;
  int32_t total = -1, width = -1, height = -1;
  if (XpsInteropGetPageInfo(U16(path).c_str(), 0, &width, &height, &total) != 1) return {-1};
  for (int32_t page = 1; page <= total; ++page) {
    width = -1;
    if (XpsInteropGetPageInfo(U16(path).c_str(), page, &width, &height, &total) != 1) return {-1};
    widths.push_back(width);
  }
  return widths;
}

}  // namespace pexolt::testing
