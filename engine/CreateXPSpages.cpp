// SPDX-License-Identifier: Apache-2.0
#include "engine/CreateXPSpages.h"

#include <string>

#include "engine/MergeFiles.h"
#include "engine/XpsInterop.h"
#include "engine/platform/xps/XpsError.h"

namespace pexolt {

// Walks the pages of the original file across all its fixed documents and writes them through one
// collator, putting in the single-page file's page when the count reaches the requested number.
// Loading or writing a page reports failure as -5, and the walk goes on without that page.
// Failures to open a file or read a document are thrown instead, and pass through WriteNewPackage,
// which discards the new package.
int32_t CreateXPSpages::GetXpsFixedPage(std::unique_ptr<xps::FixedPage>& fixedPage,
                                        const xps::PageContent& pageContent) {
  try {
    fixedPage = pageContent.GetPageRoot(false);
    return 1;
  } catch (...) {
    return -5;
  }
}

int32_t CreateXPSpages::AddXpsFixedPage(const package::Package& source, const xps::FixedPage& fixedPage,
                                        xps::VisualsCollator& vxpsd) {
  try {
    vxpsd.Write(source, fixedPage.Uri(), {fixedPage.Width(), fixedPage.Height()});
    return 1;
  } catch (...) {
    return -5;
  }
}

void CreateXPSpages::AddMorvaPage(const char16_t* morvaDocument, xps::VisualsCollator& vxpsd) {
  const xps::SourceDocument morva(MergePath(morvaDocument));
  const std::unique_ptr<xps::FixedDocumentSequence> sequence = morva.Sequence();
  // Unlike a page that fails to load, an empty file here ends the whole operation.
  if (sequence->References().empty()) throw xps::XpsError("the single-page file holds no fixed document");
  const std::unique_ptr<xps::FixedDocument> document = sequence->References().front().GetDocument(false);
  if (document->Pages().empty()) throw xps::XpsError("the single-page file holds no page");
  std::unique_ptr<xps::FixedPage> page;
  if (GetXpsFixedPage(page, document->Pages().front()) == 1) AddXpsFixedPage(morva.Package(), *page, vxpsd);
}

void CreateXPSpages::AddXPSDocument(const char16_t* morvaDocument, const char16_t* origDocument,
                                    int32_t pageNumber, xps::VisualsCollator& vxpsd) {
  const xps::SourceDocument orig(MergePath(origDocument));
  const std::unique_ptr<xps::FixedDocumentSequence> sequence = orig.Sequence();
  // Wider than pageNumber, so that adding one to the count after the loop cannot overflow.
  int64_t counter = 0;
  for (const xps::DocumentReference& reference : sequence->References()) {
    const std::unique_ptr<xps::FixedDocument> document = reference.GetDocument(false);
    for (const xps::PageContent& content : document->Pages()) {
      // Counted before the page is loaded, so a page that gets left out still holds its number and
      // the insertion point does not shift.
      ++counter;
      // With three pages and pageNumber 2, the order is page 1, the inserted page, page 2, page 3.
      // With pageNumber 4 nothing matches here and the test after the loop appends it. For 0 or 5
      // neither test matches, so the inserted file is not even opened.
      if (counter == pageNumber) AddMorvaPage(morvaDocument, vxpsd);
      std::unique_ptr<xps::FixedPage> page;
      if (GetXpsFixedPage(page, content) == 1) AddXpsFixedPage(orig.Package(), *page, vxpsd);
    }
  }
  // Inserting before the page one past the last is appending.
  if (counter + 1 == pageNumber) AddMorvaPage(morvaDocument, vxpsd);
}

int CreateXPSpages::DoWork() {
  const std::u16string target = MergePath(m_targetDocument);
  // Runs before the package is created, while the sources are still untouched.
  RequireTargetApart(target, {m_origDocument, m_morvaDocument});
  WriteNewPackage(target, [this](package::Package& package) {
    xps::VisualsCollator collator(package);
    // The whole walk is one batch; if it throws, EndBatchWrite is not reached and the package is
    // thrown away.
    collator.BeginBatchWrite();
    AddXPSDocument(m_morvaDocument, m_origDocument, m_pageNumber, collator);
    collator.EndBatchWrite();
  });
  return 1;
}

int32_t CreateXPSStreamPages(const char16_t* targetDocument, const char16_t* morvaDocument,
                             const char16_t* origDocument, int32_t pageNumber) {
  auto worker = std::make_shared<CreateXPSpages>();
  worker->m_targetDocument = targetDocument;
  worker->m_morvaDocument = morvaDocument;
  worker->m_origDocument = origDocument;
  worker->m_pageNumber = pageNumber;
  return worker->Run();
}

}  // namespace pexolt
