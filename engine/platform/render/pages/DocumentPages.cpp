// SPDX-License-Identifier: Apache-2.0
#include "engine/platform/render/pages/DocumentPages.h"

#include "engine/platform/os/Path.h"
#include "engine/platform/os/Utf.h"
#include "engine/platform/package/Package.h"
#include "engine/platform/render/PackagePartReader.h"
#include "engine/platform/render/RenderLimits.h"
#include "engine/platform/xps/FileUri.h"
#include "engine/platform/xps/XpsError.h"

namespace pexolt::render::pages {

// Opens a package for reading and keeps it open, so that page markup can be loaded one page at a
// time on request. The constructor goes from the package to its document sequence, then through
// the fixed documents, and flattens their pages into one list. Page() indexes that list and loads
// the markup at that moment, which is why the package and document stay in State until it is
// destroyed.
struct DocumentPages::State {
  std::unique_ptr<package::Package> package;
  std::unique_ptr<xps::XpsDocument> document;
  std::unique_ptr<PackagePartReader> parts;
  std::vector<Document> documents;
  std::vector<xps::PageContent> pages;  // over all documents, in order

  // The document is closed first because it was built on the package. Either can still be null,
  // since a constructor that throws halfway destroys the State it has already made.
  ~State() {
    if (document) document->Close();
    if (package) package->Close();
  }
};

DocumentPages::DocumentPages(const std::string& path) : state_(std::make_unique<State>()) {
  const std::u16string name = os::ToUtf16(path);
  state_->package = package::Package::Open(os::NativePath(name), package::FileMode::Open,
                                           package::FileAccess::Read, package::FileShare::Read);
  state_->document = std::make_unique<xps::XpsDocument>(*state_->package, xps::CompressionOption::Normal,
                                                        xps::FileUriFromAbsolutePath(name));
  const std::unique_ptr<xps::FixedDocumentSequence> sequence = state_->document->GetFixedDocumentSequence();
  if (!sequence) throw xps::XpsError("the package holds no fixed document sequence");
  state_->parts = std::make_unique<PackagePartReader>(*state_->package);
  for (const xps::DocumentReference& reference : sequence->References()) {
    const std::unique_ptr<xps::FixedDocument> document = reference.GetDocument(false);
    // The FixedDocument goes away at the end of the turn; its part name, page count and copies of
    // its page entries are what remain.
    state_->documents.push_back(Document{document->Uri().str(), static_cast<int>(document->Pages().size())});
    // Documents of 3 and 2 pages fill entries 0 to 4, so page 4 is the first page of the second
    // document.
    for (const xps::PageContent& page : document->Pages()) state_->pages.push_back(page);
  }
}

// Defined here because unique_ptr needs the complete State to delete it.
DocumentPages::~DocumentPages() = default;

int DocumentPages::PageCount() const { return static_cast<int>(state_->pages.size()); }

const std::vector<DocumentPages::Document>& DocumentPages::Documents() const { return state_->documents; }

std::unique_ptr<xps::FixedPage> DocumentPages::Page(int number) const {
  // Checked before the cast below, which would turn number 0 into a huge index.
  if (number < 1 || number > PageCount()) throw xps::XpsError("no page " + std::to_string(number));
  return state_->pages[static_cast<size_t>(number - 1)].GetPageRoot(false);
}

const PartReader& DocumentPages::Parts() const { return *state_->parts; }

}  // namespace pexolt::render::pages
