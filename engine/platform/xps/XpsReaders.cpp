// SPDX-License-Identifier: Apache-2.0
#include "engine/platform/xps/XpsReaders.h"

#include "engine/platform/package/Package.h"
#include "engine/platform/xps/XpsDocument.h"
#include "engine/platform/xps/XpsError.h"

namespace pexolt::xps {
namespace {

package::PartUri SequencePart(const package::Package& package) {
  std::optional<package::PartUri> uri = FindFixedDocumentSequencePart(package);
  if (!uri) throw XpsError(package.Path() + ": the package holds no fixed document sequence");
  return *uri;
}

}  // namespace

FixedDocumentSequenceReader::FixedDocumentSequenceReader(const package::Package& package)
    : uri_(SequencePart(package)) {
  // XpsDocument takes a mutable package, hence the cast; only structure is read through it here.
  // The document is a local, so what is kept must not point back to it: the readers hold part
  // names and numbers.
  XpsDocument document(const_cast<package::Package&>(package), CompressionOption::Normal, package.Path());
  // SequencePart, run in the initializer list, has already thrown for a package without a start
  // part, the case in which this call gives null.
  const std::unique_ptr<FixedDocumentSequence> sequence = document.GetFixedDocumentSequence();
  for (const DocumentReference& reference : sequence->References()) {
    const std::unique_ptr<FixedDocument> fixedDocument = reference.GetDocument(false);
    std::vector<IXpsFixedPageReader> pages;
    // Restarts for each document: the first page of a second document is 1 again.
    int number = 0;
    for (const PageContent& content : fixedDocument->Pages()) pages.emplace_back(content.Source(), ++number);
    documents_.emplace_back(fixedDocument->Uri(), std::move(pages));
  }
}

}  // namespace pexolt::xps
