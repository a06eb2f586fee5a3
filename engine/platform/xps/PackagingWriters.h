// SPDX-License-Identifier: Apache-2.0
// Writers that build an XPS package part by part: a fixed document sequence
// (the package's start part), its fixed documents, their fixed pages, and the
// resources and print tickets of each page.
//
//   XpsPackageWriter package_writer(package);   // package opened ReadWrite
//   FixedDocumentSequenceWriter& sequence = package_writer.AddFixedDocumentSequence();
//   FixedDocumentWriter& document = sequence.AddFixedDocument();
//   FixedPageWriter& page = document.AddFixedPage();
//   XpsResource& image = page.AddImage(XpsImageType::Jpeg);
//   image.GetStream().Write(bytes, count);  ... page.XmlWriter() ...
//   image.Commit(); page.Commit(); document.Commit(); sequence.Commit();
//
// Layout: "/FixedDocumentSequence.fdseq" with the package relationship
// (XPS 1.0 fixed representation); "/Documents/<n>/FixedDocument.fdoc";
// "/Documents/<n>/Pages/<k>.fpage"; resources under
// "/Documents/<n>/Resources/" (images in "Images/<k>.<ext>", fonts in
// "Fonts/<k>.<ext>"); page print tickets "/Documents/<n>/Metadata/Page<k>_PT.xml".
// Numbers are free in the package at the time they are handed out.
//
// Commit writes a writer's part(s), relationships and content types into the
// package (which stores them on its Close). The sequence lists the documents
// committed before it, the document the pages committed before it, each in
// commit order; what is never committed is left out and never written. A
// page's commit needs all its resources committed first. Writers are owned
// by their parent and stay valid as long as the XpsPackageWriter. Misuse
// (committing twice, adding after a commit, committing a page whose resource
// is not committed) throws std::logic_error; packaging errors throw
// package::PackageError.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "engine/platform/package/Package.h"
#include "engine/platform/package/PartUri.h"
#include "engine/platform/xml/Writer.h"

namespace pexolt::xps {

// Image formats of an image resource; Jpeg is 1 as in the framework's numbering.
enum class XpsImageType : int32_t { Png = 0, Jpeg = 1, Tiff = 2, Wdp = 3 };

std::string_view ImageContentType(XpsImageType type);
// File extension of the image part, without the dot.
std::string_view ImageExtension(XpsImageType type);

inline constexpr std::string_view kRequiredResourceRelationship =
    "http://schemas.microsoft.com/xps/2005/06/required-resource";
inline constexpr std::string_view kPrintTicketRelationship =
    "http://schemas.microsoft.com/xps/2005/06/printticket";
inline constexpr std::string_view kPrintTicketContentType =
    "application/vnd.ms-printing.printticket+xml";

// The bytes of a resource, collected until the resource is committed.
class ResourceStream {
 public:
  void Write(const void* data, size_t count);
  void Write(std::string_view bytes) { Write(bytes.data(), bytes.size()); }
  const std::string& Bytes() const { return bytes_; }

 private:
  friend class XpsResource;
  std::string bytes_;
  bool closed_ = false;
};

// A part that a page uses: an image, a font, a resource dictionary...
class XpsResource {
 public:
  XpsResource(const XpsResource&) = delete;
  XpsResource& operator=(const XpsResource&) = delete;

  // The part name, from the package root ("/Documents/1/Resources/Images/1.jpg").
  const package::PartUri& Uri() const { return uri_; }
  const std::string& ContentType() const { return content_type_; }
  // The sink the caller writes the content into, until Commit.
  ResourceStream& GetStream();
  // Creates the part with the bytes written; the stream is closed.
  void Commit();
  bool Committed() const { return committed_; }

 private:
  friend class FixedPageWriter;
  XpsResource(package::Package& package, package::PartUri uri, std::string content_type)
      : package_(package), uri_(std::move(uri)), content_type_(std::move(content_type)) {}

  package::Package& package_;
  package::PartUri uri_;
  std::string content_type_;
  ResourceStream stream_;
  bool committed_ = false;
};
using XpsImage = XpsResource;

class FixedDocumentWriter;

class FixedPageWriter {
 public:
  FixedPageWriter(const FixedPageWriter&) = delete;
  FixedPageWriter& operator=(const FixedPageWriter&) = delete;

  const package::PartUri& Uri() const { return uri_; }
  // Position of the page in its document's pages, 1-based, in order of AddFixedPage.
  int PageNumber() const { return number_; }

  // The page markup; the XML declaration is already written.
  xml::Writer& XmlWriter() { return xml_; }
  // Markup to store as it is, byte for byte, instead of what XmlWriter holds
  // (a page copied from another package).
  void SetMarkup(std::string markup);

  // A new image part of this document's resources, related to this page.
  XpsImage& AddImage(XpsImageType type);
  // Any other resource (fonts go into "Fonts/", the rest into "Resources/").
  XpsResource& AddResource(std::string_view content_type, std::string_view extension);
  // A resource under a name the caller chooses (e.g. an obfuscated font whose
  // name is its key). Throws PackageError(InvalidOperation) when taken.
  XpsResource& AddResourceAt(const package::PartUri& uri, std::string_view content_type);
  // A relationship from the page part to a part the caller writes into the
  // package itself (e.g. with Package::CopyRawEntryFrom); written on Commit.
  void AddRelationship(std::string_view type, const package::PartUri& target);

  // A page-level print ticket whose PageMediaSize is this size in 1/96 inch;
  // written on Commit. A second call replaces the size.
  void SetPrintTicket(double width_units, double height_units);

  // Writes the page part (the XmlWriter's finished document, or the markup
  // given), its relationships to its resources and its print ticket.
  void Commit();
  bool Committed() const { return committed_; }

 private:
  friend class FixedDocumentWriter;
  FixedPageWriter(FixedDocumentWriter& document, package::PartUri uri, int number);
  void RequireOpen() const;

  FixedDocumentWriter& document_;
  package::PartUri uri_;
  int number_;
  xml::Writer xml_;
  std::optional<std::string> markup_;
  std::vector<std::unique_ptr<XpsResource>> resources_;
  std::vector<std::pair<std::string, package::PartUri>> relationships_;
  std::optional<std::pair<double, double>> print_ticket_size_;
  bool committed_ = false;
};

class FixedDocumentSequenceWriter;

class FixedDocumentWriter {
 public:
  FixedDocumentWriter(const FixedDocumentWriter&) = delete;
  FixedDocumentWriter& operator=(const FixedDocumentWriter&) = delete;

  const package::PartUri& Uri() const { return uri_; }
  // The folder of this document's parts, e.g. "/Documents/1".
  const std::string& Folder() const { return folder_; }

  FixedPageWriter& AddFixedPage();
  // Writes the fixed document markup: a PageContent for each committed page.
  void Commit();
  bool Committed() const { return committed_; }

 private:
  friend class FixedDocumentSequenceWriter;
  friend class FixedPageWriter;
  FixedDocumentWriter(FixedDocumentSequenceWriter& sequence, package::Package& package, std::string folder);
  // A part name "<folder>/<subfolder>/<prefix><k><suffix>" that is neither in
  // the package nor handed out before, k counting from 1; reserved.
  package::PartUri NextFreeName(std::string_view subfolder, std::string_view prefix, std::string_view suffix);
  // Throws PackageError(InvalidOperation) when the name is in the package or handed out.
  void Reserve(const package::PartUri& uri);
  void PageCommitted(const FixedPageWriter& page);
  void RequireOpen() const;

  FixedDocumentSequenceWriter& sequence_;
  package::Package& package_;
  std::string folder_;
  package::PartUri uri_;
  std::vector<std::unique_ptr<FixedPageWriter>> pages_;
  std::vector<package::PartUri> committed_pages_;
  std::unordered_set<package::PartUri, package::PartUriHash> reserved_names_;
  // Next number to try, by folder and prefix.
  std::unordered_map<std::string, int> next_numbers_;
  bool committed_ = false;
};

class FixedDocumentSequenceWriter {
 public:
  FixedDocumentSequenceWriter(const FixedDocumentSequenceWriter&) = delete;
  FixedDocumentSequenceWriter& operator=(const FixedDocumentSequenceWriter&) = delete;

  const package::PartUri& Uri() const { return uri_; }

  FixedDocumentWriter& AddFixedDocument();
  // Writes the sequence markup (a DocumentReference for each committed
  // document) and the package's fixed-representation relationship to it; for
  // a sequence the package had, adds those references to its markup instead.
  void Commit();
  bool Committed() const { return committed_; }

 private:
  friend class XpsPackageWriter;
  friend class FixedDocumentWriter;
  explicit FixedDocumentSequenceWriter(package::Package& package);
  // The package's own sequence, at uri.
  FixedDocumentSequenceWriter(package::Package& package, package::PartUri uri);
  void DocumentCommitted(const FixedDocumentWriter& document);
  void RequireOpen() const;

  package::Package& package_;
  package::PartUri uri_;
  std::vector<std::unique_ptr<FixedDocumentWriter>> documents_;
  std::vector<package::PartUri> committed_documents_;
  int next_document_number_ = 1;
  bool extends_existing_ = false;
  bool committed_ = false;
};

class XpsPackageWriter {
 public:
  // package must be open with ReadWrite access and outlive this writer.
  explicit XpsPackageWriter(package::Package& package);
  XpsPackageWriter(const XpsPackageWriter&) = delete;
  XpsPackageWriter& operator=(const XpsPackageWriter&) = delete;
  ~XpsPackageWriter();

  // Once per package; a second call throws std::logic_error.
  FixedDocumentSequenceWriter& AddFixedDocumentSequence();
  // Instead of a new sequence, the one the package has, for documents that
  // follow those it lists: its Commit changes nothing of the sequence
  // markup but for the new DocumentReference elements (see SequenceMarkup).
  // Throws XpsError when the package has no XPS 1.0 sequence or its markup
  // cannot take more references so; std::logic_error as AddFixedDocumentSequence.
  FixedDocumentSequenceWriter& ExtendFixedDocumentSequence();

 private:
  package::Package& package_;
  std::unique_ptr<FixedDocumentSequenceWriter> sequence_;
};

// A PrintTicket document with PageMediaSize of the size in 1/96 inch, as microns.
std::string PageSizePrintTicket(double width_units, double height_units);

}  // namespace pexolt::xps
