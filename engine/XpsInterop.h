// SPDX-License-Identifier: Apache-2.0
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

// Renders page nPageNumber at the given scales (dots per inch / 96) into a
// PNG file; nBitsPerPixel has no effect. 1 also when the page does not exist,
// in which case the PNG file is not touched.
int32_t XpsInteropGetXpsPage(const char16_t* pszFile, const char16_t* pszTempFileName, int32_t nPageNumber,
                             int32_t nBitsPerPixel, double xResFactor, double yResFactor);

// Writes a one-page XPS file showing a JPEG file (bytes copied unchanged); a
// resolution of 0 is taken as 150. The file is replaced only on success.
int32_t XpsInteropSaveXpsJpgPage(const char16_t* pszFile, const char16_t* pszImageFile, int32_t imageWidth,
                                 int32_t imageHeight, int32_t xDPI, int32_t yDPI, int32_t bUseImageDPI);

// Writes a one-page XPS file showing a PNG file, through the document writer;
// with bUseImageDPI nonzero a resolution of 0 fails (-9). The file is replaced
// only on success.
int32_t XpsInteropSaveXpsPngPage(const char16_t* pszFile, const char16_t* pszImageFile, int32_t imageWidth,
                                 int32_t imageHeight, int32_t xDPI, int32_t yDPI, int32_t bUseImageDPI);

// Removes page pageToRemove, counted over all fixed documents, from an XPS
// file in place, rewriting the markup of the fixed document that held it; a
// number that no page has removes nothing and rewrites the first document's.
int32_t RemovePagesFromXpsFile(const char16_t* pszFile, int32_t pageToRemove);

// Writes a new XPS file of one fixed document: the pages of origDocument with
// the page of morvaDocument before page pageNumber (after the last page for
// one past it; nowhere for other numbers out of range).
int32_t CreateXPSStreamPages(const char16_t* targetDocument, const char16_t* morvaDocument,
                             const char16_t* origDocument, int32_t pageNumber);

// Writes a new XPS file holding the fixed documents of sourceDocument, then
// those of morvaDocument, each page copied as it is; a missing file is skipped.
int32_t CreateXPSStreamPages(const char16_t* targetDocument, const char16_t* morvaDocument,
                             const char16_t* sourceDocument);

}  // namespace pexolt
