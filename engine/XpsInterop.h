// The engine's entry functions. Each builds one worker, runs it on a thread of
// its own and returns its result: 1 for success, otherwise a failure code.
// Paths are zero-terminated UTF-16 and must be absolute.
#pragma once

#include <cstdint>

namespace pexolt {

// Counts the pages of an XPS file and reports the size of page nPageNumber in
// 1/96 inch. Width and height are written only when the page exists; the count
// only when every page was read. -13 for a null path.
int32_t XpsInteropGetPageInfo(const char16_t* pszFile, int32_t nPageNumber, int32_t* pnWidth,
                              int32_t* pnHeight, int32_t* pnTotalPages);

}  // namespace pexolt
