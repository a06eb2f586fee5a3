// SPDX-License-Identifier: Apache-2.0
// An existing XPS file opened for reading: its package, shared with other
// readers, and the XPS document over it, for as long as the object lives.
// What info, load and the merges read goes through this one opening.
#pragma once

#include <memory>
#include <string>

#include "engine/platform/package/Package.h"
#include "engine/platform/xps/XpsDocument.h"

namespace pexolt::xps {

class SourceDocument {
 public:
  // path: absolute, UTF-16. Throws XpsError for a relative path, and
  // package::PackageError when the file is missing, is no regular file or no
  // package.
  explicit SourceDocument(const std::u16string& path);
  // Closes the document, then the package, on every path.
  ~SourceDocument();
  SourceDocument(const SourceDocument&) = delete;
  SourceDocument& operator=(const SourceDocument&) = delete;

  const package::Package& Package() const { return *package_; }
  const XpsDocument& Document() const { return document_; }
  // The fixed document sequence; null when the package has none.
  std::unique_ptr<FixedDocumentSequence> FindSequence() const { return document_.GetFixedDocumentSequence(); }
  // The same, but throws XpsError when the package has none.
  std::unique_ptr<FixedDocumentSequence> Sequence() const;

 private:
  std::string uri_;
  std::unique_ptr<package::Package> package_;
  XpsDocument document_;
};

}  // namespace pexolt::xps
