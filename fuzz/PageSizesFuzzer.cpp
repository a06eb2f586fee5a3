// SPDX-License-Identifier: Apache-2.0
// The info request's page loading with the parsing spread over helper
// threads, against the same pages loaded one after another: the sizes, where
// the list ends and whether it is complete must be the same.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <exception>
#include <memory>
#include <vector>

#include "engine/PageSizes.h"
#include "engine/platform/package/Package.h"
#include "engine/platform/xps/XpsDocument.h"
#include "fuzz/FuzzSupport.h"

namespace {

// Every page in turn up to the first document or page that does not load.
pexolt::PageSizeList LoadInTurn(const pexolt::xps::FixedDocumentSequence& sequence) {
  pexolt::PageSizeList list;
  try {
    for (const pexolt::xps::DocumentReference& reference : sequence.References()) {
      const std::unique_ptr<pexolt::xps::FixedDocument> document = reference.GetDocument(false);
      for (const pexolt::xps::PageContent& content : document->Pages()) {
        const std::unique_ptr<pexolt::xps::FixedPage> page = content.GetPageRoot(false);
        list.sizes.push_back({page->Width(), page->Height()});
      }
    }
    list.complete = true;
  } catch (const std::exception&) {
  }
  return list;
}

bool Same(const pexolt::PageSizeList& a, const pexolt::PageSizeList& b) {
  if (a.complete != b.complete || a.sizes.size() != b.sizes.size()) return false;
  for (size_t i = 0; i < a.sizes.size(); ++i) {
    if (a.sizes[i].width != b.sizes[i].width || a.sizes[i].height != b.sizes[i].height) return false;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  pexolt::fuzz::ReadFuzzedPackage(data, size, "input.xps", [](pexolt::package::Package& package) {
    using pexolt::xps::CompressionOption;
    pexolt::xps::XpsDocument document(package, CompressionOption::Normal, "file:///fuzz.xps");
    const std::unique_ptr<pexolt::xps::FixedDocumentSequence> sequence = document.GetFixedDocumentSequence();
    if (!sequence) return;
    const pexolt::PageSizeList inTurn = LoadInTurn(*sequence);
    for (const unsigned helpers : {0u, 3u}) {
      if (!Same(pexolt::LoadPageSizes(*sequence, helpers, 0), inTurn)) std::abort();
    }
  });
  return 0;
}
