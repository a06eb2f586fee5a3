// SPDX-License-Identifier: Apache-2.0
// The worker behind CreateXPSStreamPages with four arguments: writes a new
// XPS file of one fixed document holding the pages of an existing file with
// the page of a single-page file inserted before a given page.
#pragma once

#include <cstdint>
#include <memory>

#include "engine/XpsUtility.h"
#include "engine/platform/package/Package.h"
#include "engine/platform/xps/VisualsCollator.h"
#include "engine/platform/xps/XpsDocument.h"

namespace pexolt {

class CreateXPSpages : public XpsUtility {
 public:
  static constexpr int kDefaultError = -5;

  CreateXPSpages() : XpsUtility(kDefaultError) {}

  // Creates m_targetDocument (replacing any file there) and writes every
  // page of m_origDocument through a visuals collator, the first page of
  // m_morvaDocument before page m_pageNumber (pages counted over all fixed
  // documents), or after the last page when m_pageNumber is one past it.
  // A page that cannot be loaded or written is left out. 1 on success;
  // throws when m_origDocument cannot be read, or m_morvaDocument when its
  // page is due, or the target cannot be written; the target is then removed.
  int DoWork() override;

  // The caller's strings, read on the worker thread while the caller waits.
  const char16_t* m_targetDocument = nullptr;
  const char16_t* m_morvaDocument = nullptr;
  const char16_t* m_origDocument = nullptr;
  int32_t m_pageNumber = 0;

  // The page walk over origDocument, writing each page through vxpsd.
  static void AddXPSDocument(const char16_t* morvaDocument, const char16_t* origDocument, int32_t pageNumber,
                             xps::VisualsCollator& vxpsd);
  // Loads the page that pageContent names; 1, or -5 when it cannot be read.
  static int32_t GetXpsFixedPage(std::unique_ptr<xps::FixedPage>& fixedPage, const xps::PageContent& pageContent);
  // Writes a loaded page of source through vxpsd with a print ticket of its
  // size; 1, or -5 when it cannot be written.
  static int32_t AddXpsFixedPage(const package::Package& source, const xps::FixedPage& fixedPage,
                                 xps::VisualsCollator& vxpsd);

 private:
  // Writes the first page of the first document of morvaDocument.
  static void AddMorvaPage(const char16_t* morvaDocument, xps::VisualsCollator& vxpsd);
};

}  // namespace pexolt
