// SPDX-License-Identifier: Apache-2.0
#include "engine/platform/xps/SourceDocument.h"

#include "engine/platform/os/Path.h"
#include "engine/platform/xps/FileUri.h"
#include "engine/platform/xps/XpsError.h"

namespace pexolt::xps {

// Opens an XPS package for reading and lays an XpsDocument over it. Members are initialised in the
// order the class declares them, and document_ needs both others: it refers to the package that
// package_ has just opened and takes its URI from uri_.
SourceDocument::SourceDocument(const std::u16string& path)
    : uri_(FileUriFromAbsolutePath(path)),
      package_(package::Package::Open(os::NativePath(path), package::FileMode::Open, package::FileAccess::Read,
                                      package::FileShare::Read)),
      document_(*package_, CompressionOption::Normal, uri_) {}

SourceDocument::~SourceDocument() {
  document_.Close();
  package_->Close();
}

std::unique_ptr<FixedDocumentSequence> SourceDocument::Sequence() const {
  std::unique_ptr<FixedDocumentSequence> sequence = FindSequence();
  if (!sequence) throw XpsError(package_->Path() + " holds no fixed document sequence");
  return sequence;
}

}  // namespace pexolt::xps
