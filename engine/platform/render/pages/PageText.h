// SPDX-License-Identifier: Apache-2.0
// The text of a fixed page, read from its markup: the UnicodeString of each
// Glyphs element in the order the page holds them (logical order, so a
// right-to-left run reads as written), a line break where the baseline
// moves, a space where a run starts clear of the one before on its line;
// runs that lie wholly off the page are left out.
#pragma once

#include <string>

#include "engine/platform/render/PartReader.h"
#include "engine/platform/xps/XpsDocument.h"

namespace pexolt::render::pages {

// The page's text as UTF-8, ending with a line break when it has any.
// Throws RenderError when the page's markup cannot be walked.
std::string ReadPageText(const xps::FixedPage& page, const PartReader& parts);

}  // namespace pexolt::render::pages
