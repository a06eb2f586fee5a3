// SPDX-License-Identifier: Apache-2.0
// The size of every page of a fixed document sequence, each page loaded in
// document order as the info request needs it. Parsing a page costs several
// times reading it, so the documents and the pages' markup are read on the
// calling thread (the package has one reader) and the markup is parsed on
// helper threads; the outcome is as if every page were loaded in turn.
#pragma once

#include <cstddef>
#include <vector>

#include "engine/platform/xps/XpsDocument.h"

namespace pexolt {

struct PageSize {
  double width;   // the FixedPage's Width, in 1/96 inch
  double height;  // the FixedPage's Height
};

struct PageSizeList {
  // Every page in order, up to the first document or page that did not load.
  std::vector<PageSize> sizes;
  // True when every document and every page loaded.
  bool complete = false;
};

// Markup that must wait to be parsed before a helper is asked for: pages are
// read for their size at some 130 MB/s, so this is some 4 ms of work, well
// above what starting and waking a helper costs; a document of a few small
// pages is read on the calling thread alone.
inline constexpr size_t kMarkupBytesWorthAHelper = size_t{512} << 10;

// Loads every page of `sequence`, stopping at the first document or page
// that fails to load; no page after that one is parsed. Parses on at most
// `helpers` threads besides the calling one (fewer if the pool gives fewer),
// asking for one when `bytesWorthAHelper` of markup waits.
PageSizeList LoadPageSizes(const xps::FixedDocumentSequence& sequence, unsigned helpers,
                           size_t bytesWorthAHelper = kMarkupBytesWorthAHelper);

// The helpers that LoadPageSizes is worth giving on this machine.
unsigned PageParsingHelpers();

}  // namespace pexolt
