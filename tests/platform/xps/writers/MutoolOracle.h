// SPDX-License-Identifier: Apache-2.0
// MuPDF's mutool as the outside reader of what the writers produce.
#pragma once

#include <string>

#include "tests/platform/xps/writers/ImageFixtures.h"

namespace pexolt::testing {

struct CommandResult {
  int exit_code = -1;
  std::string output;  // stdout and stderr together
};
CommandResult RunCommand(const std::string& command);

// True when "mutool draw" opens the file and draws every page without a
// complaint; otherwise false, with mutool's words in *messages.
bool MutoolDrawsEveryPage(const std::string& xps, std::string* messages);

// "mutool run tests/reference/page-sizes.js": the page count and each page's
// size in 1/96 inch, truncated, e.g. "1 816x1056".
std::string MutoolPageSizes(const std::string& xps);

// Page 1 drawn at 96 dpi into png_path and decoded.
Raster MutoolRenderFirstPage(const std::string& xps, const std::string& png_path);

}  // namespace pexolt::testing
