// SPDX-License-Identifier: Apache-2.0
// The parts a fixed page draws with: font parts (Glyphs FontUri) and image
// parts (ImageBrush ImageSource, a ColorConvertedBitmap's image), each once,
// in the order the markup first names them.
#pragma once

#include <string>
#include <vector>

#include "engine/platform/xps/XpsDocument.h"

namespace pexolt::render::pages {

struct PageParts {
  std::vector<std::string> fonts;   // part names, as "/Resources/font.odttf"
  std::vector<std::string> images;
};

// Reads the page's own markup (remote resource dictionaries are not opened).
PageParts ListPageParts(const xps::FixedPage& page);

}  // namespace pexolt::render::pages
