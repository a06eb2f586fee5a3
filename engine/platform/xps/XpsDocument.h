// SPDX-License-Identifier: Apache-2.0
// Reading the fixed-document structure of an XPS package: the sequence, its
// document references, each document's page contents, and the fixed pages.
// Both XPS 1.0 and OpenXPS markup are read. Every reference resolves against
// the part that holds it.
//
// The objects below read the package they came from when asked; they must not
// outlive the XpsDocument (and so the package) they belong to.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/platform/package/PartUri.h"
#include "engine/platform/package/StoredContent.h"
#include "engine/platform/thread/DispatcherObject.h"
#include "engine/platform/xml/Document.h"

namespace pexolt::package {
class Package;
}

namespace pexolt::xps {

enum class CompressionOption { NotCompressed, Normal, Maximum, Fast, SuperFast };

class FixedDocument;
class FixedDocumentSequence;
class FixedPage;

// A fixed page, parsed whole.
class FixedPage {
 public:
  FixedPage(package::PartUri uri, xml::Document markup, double width, double height);
  // Parses the markup of the page part `uri`; touches no package, so pages
  // read on one thread can be parsed on others. Throws as GetPageRoot does.
  static std::unique_ptr<FixedPage> Parse(const package::PartUri& uri, std::string_view bytes);

  struct Size {
    double width;   // 1/96 inch
    double height;
  };
  // The page's Width and Height, the markup read through without a tree:
  // fails exactly where Parse fails (short of running out of memory) and
  // gives the sizes Parse gives.
  static Size ReadSize(const package::PartUri& uri, std::string_view bytes);
  // ReadSize's two ways. ScanSize: a quick scan that is sure only of plain
  // well-formed markup and of a good size; nullopt otherwise ("not sure").
  // Where it gives a size, ParseSize gives the same one. ParseSize: the
  // markup read through by the XML reader, failing as Parse fails.
  static std::optional<Size> ScanSize(std::string_view bytes);
  static Size ParseSize(const package::PartUri& uri, std::string_view bytes);

  const package::PartUri& Uri() const { return uri_; }
  // In 1/96 inch.
  double Width() const { return width_; }
  double Height() const { return height_; }
  const xml::Element& Root() const { return markup_.Root(); }
  const xml::Document& Markup() const { return markup_; }

 private:
  package::PartUri uri_;
  xml::Document markup_;
  double width_;
  double height_;
};

class PageContent {
 public:
  PageContent(const package::Package& package, package::PartUri source)
      : package_(&package), source_(std::move(source)) {}

  const package::PartUri& Source() const { return source_; }
  // Reads and parses the page. Throws for a missing part, markup that is not
  // well-formed, a root other than FixedPage, or a missing or bad size.
  std::unique_ptr<FixedPage> GetPageRoot(bool forceReload) const;
  // The page part's bytes as they stand (GetPageRoot is FixedPage::Parse of
  // them). Throws for a missing or unreadable part.
  std::string ReadMarkup() const;
  // The same bytes as stored, to be inflated on another thread; throws for
  // a missing part and for what ReadMarkup refuses before inflating.
  package::StoredContent ReadStoredMarkup() const;

 private:
  const package::Package* package_;
  package::PartUri source_;
};

class FixedDocument {
 public:
  FixedDocument(package::PartUri uri, std::vector<PageContent> pages)
      : uri_(std::move(uri)), pages_(std::move(pages)) {}

  const package::PartUri& Uri() const { return uri_; }
  const std::vector<PageContent>& Pages() const { return pages_; }

 private:
  package::PartUri uri_;
  std::vector<PageContent> pages_;
};

class DocumentReference {
 public:
  DocumentReference(const package::Package& package, package::PartUri source)
      : package_(&package), source_(std::move(source)) {}

  const package::PartUri& Source() const { return source_; }
  // Reads the fixed document. Throws when it is missing or malformed.
  std::unique_ptr<FixedDocument> GetDocument(bool forceReload) const;

 private:
  const package::Package* package_;
  package::PartUri source_;
};

class FixedDocumentSequence {
 public:
  FixedDocumentSequence(package::PartUri uri, std::vector<DocumentReference> references)
      : uri_(std::move(uri)), references_(std::move(references)) {}

  const package::PartUri& Uri() const { return uri_; }
  const std::vector<DocumentReference>& References() const { return references_; }

 private:
  package::PartUri uri_;
  std::vector<DocumentReference> references_;
};

class XpsDocument : public thread::DispatcherObject {
 public:
  // The package stays the caller's; it must outlive the document.
  XpsDocument(package::Package& package, CompressionOption compression, std::string uri);
  XpsDocument(const XpsDocument&) = delete;
  XpsDocument& operator=(const XpsDocument&) = delete;

  const std::string& Uri() const { return uri_; }
  package::Package& Package() const { return *package_; }
  CompressionOption Compression() const { return compression_; }

  // The sequence that the package's start part names, or null when the
  // package has none. Throws when the named part is missing or malformed.
  std::unique_ptr<FixedDocumentSequence> GetFixedDocumentSequence() const;

  // Ends the document's use of the package; the package itself stays open.
  void Close();

 private:
  package::Package* package_;
  CompressionOption compression_;
  std::string uri_;
  bool closed_ = false;
};

// The start part of a package: the target of its fixed-representation
// relationship (XPS 1.0 or OpenXPS), or nullopt.
std::optional<package::PartUri> FindFixedDocumentSequencePart(const package::Package& package);

}  // namespace pexolt::xps
