// SPDX-License-Identifier: Apache-2.0
// The reader view of a package's fixed documents, for editing in place: each
// fixed document with its part name, each page with its part name and its
// 1-based position within its document. Nothing here parses a page.
#pragma once

#include <vector>

#include "engine/platform/package/PartUri.h"

namespace pexolt::package {
class Package;
}

namespace pexolt::xps {

class IXpsFixedPageReader {
 public:
  IXpsFixedPageReader(package::PartUri uri, int pageNumber) : uri_(std::move(uri)), pageNumber_(pageNumber) {}
  const package::PartUri& Uri() const { return uri_; }
  int PageNumber() const { return pageNumber_; }

 private:
  package::PartUri uri_;
  int pageNumber_;
};

class IXpsFixedDocumentReader {
 public:
  IXpsFixedDocumentReader(package::PartUri uri, std::vector<IXpsFixedPageReader> pages)
      : uri_(std::move(uri)), pages_(std::move(pages)) {}
  const package::PartUri& Uri() const { return uri_; }
  const std::vector<IXpsFixedPageReader>& FixedPages() const { return pages_; }

 private:
  package::PartUri uri_;
  std::vector<IXpsFixedPageReader> pages_;
};

class FixedDocumentSequenceReader {
 public:
  // Reads the sequence and its documents' page lists. Throws XpsError when the
  // package has no fixed document sequence, or a structure part is missing or
  // malformed.
  explicit FixedDocumentSequenceReader(const package::Package& package);
  const package::PartUri& Uri() const { return uri_; }
  const std::vector<IXpsFixedDocumentReader>& FixedDocuments() const { return documents_; }

 private:
  package::PartUri uri_;
  std::vector<IXpsFixedDocumentReader> documents_;
};

}  // namespace pexolt::xps
