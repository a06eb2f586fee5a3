// SPDX-License-Identifier: Apache-2.0
#include "engine/platform/xps/PackagingWriters.h"

#include <cmath>
#include <stdexcept>
#include <unordered_set>

#include "engine/platform/package/PackageError.h"
#include "engine/platform/xps/SequenceMarkup.h"
#include "engine/platform/xps/XpsError.h"
#include "engine/platform/xps/XpsNames.h"

namespace pexolt::xps {
namespace {

// Builds an XPS package top down and commits it bottom up: the sequence hands out documents, a
// document hands out pages, a page hands out resources. Content stays in memory until the owning
// writer's Commit creates its part. A committed page or document reports its name to its parent,
// whose own Commit turns the collected names into markup. Pages and documents ask up the chain
// whether they are still open, so a parent committed early shuts them. Part names are reserved per
// document when handed out, before the part exists in the package.
constexpr std::string_view kSequencePartName = "/FixedDocumentSequence.fdseq";

// "application/vnd.ms-opentype", "application/vnd.ms-package.obfuscated-opentype",
// "application/font-sfnt", "font/ttf"...
bool IsFontType(std::string_view content_type) {
  // "application/vnd.ms-opentype" has no "font" in it, so both words are looked for. The match is
  // case-sensitive and only picks the folder of a new part; the content type is stored as given.
  return content_type.find("font") != std::string_view::npos ||
         content_type.find("opentype") != std::string_view::npos;
}

void RequireNotCommitted(bool committed, const char* what) {
  if (committed) throw std::logic_error(std::string(what) + " is already committed");
}

// Gives the root one empty child element per part, in the order of sources, which callers keep in
// commit order. An empty list gives a root without children.
std::string MarkupListing(std::string_view root, std::string_view child,
                          const std::vector<package::PartUri>& sources) {
  xml::Writer writer;
  writer.WriteDeclaration();
  writer.StartElement(root);
  writer.Attribute("xmlns", kXps10Namespace);
  for (const package::PartUri& source : sources) {
    writer.StartElement(child);
    writer.Attribute("Source", source.str());
    writer.EndElement();
  }
  writer.EndElement();
  return writer.Finish();
}

}  // namespace

std::string_view ImageContentType(XpsImageType type) {
  switch (type) {
    case XpsImageType::Png: return "image/png";
    case XpsImageType::Jpeg: return "image/jpeg";
    case XpsImageType::Tiff: return "image/tiff";
    case XpsImageType::Wdp: return "image/vnd.ms-photo";
  }
  // Reached only by a value cast from an integer outside the enumeration.
  throw std::invalid_argument("unknown image type");
}

std::string_view ImageExtension(XpsImageType type) {
  switch (type) {
    case XpsImageType::Png: return "png";
    case XpsImageType::Jpeg: return "jpg";
    case XpsImageType::Tiff: return "tif";
    case XpsImageType::Wdp: return "wdp";
  }
  throw std::invalid_argument("unknown image type");
}

std::string PageSizePrintTicket(double width_units, double height_units) {
  // Tested before rounding, because llround has no defined result for NaN or infinity. Zero is
  // accepted.
  if (!std::isfinite(width_units) || !std::isfinite(height_units) || width_units < 0 || height_units < 0) {
    throw std::invalid_argument("print ticket page size must be finite and not negative");
  }
  // An inch is 25400 microns and 96 units, so 816 units (8.5 inches) become 215900 microns.
  constexpr double kMicronsPerUnit = 25400.0 / 96.0;
  const auto microns = [](double units) { return std::to_string(std::llround(units * kMicronsPerUnit)); };

  xml::Writer writer;
  writer.WriteDeclaration();
  writer.StartElement("psf:PrintTicket");
  writer.Attribute("xmlns:psf", "http://schemas.microsoft.com/windows/2003/08/printing/printschemaframework");
  writer.Attribute("xmlns:psk", "http://schemas.microsoft.com/windows/2003/08/printing/printschemakeywords");
  writer.Attribute("xmlns:xsi", "http://www.w3.org/2001/XMLSchema-instance");
  writer.Attribute("xmlns:xsd", "http://www.w3.org/2001/XMLSchema");
  writer.Attribute("version", "1");
  writer.StartElement("psf:Feature");
  writer.Attribute("name", "psk:PageMediaSize");
  writer.StartElement("psf:Option");
  for (const auto& [name, value] : {std::pair{"psk:MediaSizeWidth", microns(width_units)},
                                    std::pair{"psk:MediaSizeHeight", microns(height_units)}}) {
    writer.StartElement("psf:ScoredProperty");
    writer.Attribute("name", name);
    writer.StartElement("psf:Value");
    writer.Attribute("xsi:type", "xsd:integer");
    writer.Text(value);
    writer.EndElement();
    writer.EndElement();
  }
  // Closes Option, Feature and PrintTicket, innermost first.
  writer.EndElement();
  writer.EndElement();
  writer.EndElement();
  return writer.Finish();
}

// ---- ResourceStream, XpsResource ----

void ResourceStream::Write(const void* data, size_t count) {
  // A caller may still hold the reference from GetStream after the resource's Commit; bytes
  // written then could no longer reach the part, so they are refused.
  if (closed_) throw std::logic_error("the resource is committed; its stream is closed");
  bytes_.append(static_cast<const char*>(data), count);
}

// Hands out the same stream on each call, so content written over several calls adds up.
ResourceStream& XpsResource::GetStream() {
  RequireNotCommitted(committed_, "resource");
  return stream_;
}

void XpsResource::Commit() {
  RequireNotCommitted(committed_, "resource");
  // Images carry their own compression; deflating them again gains nothing.
  const bool compress = content_type_.rfind("image/", 0) != 0;
  // The flags below change only once the part is written, so an exception here leaves the resource
  // uncommitted with its bytes still collected.
  package_.CreatePart(uri_, content_type_, compress).Write(stream_.bytes_);
  stream_.closed_ = true;
  // The part holds the content now, so the collected copy is dropped and Bytes() is empty from
  // here on.
  stream_.bytes_ = std::string();
  committed_ = true;
}

// ---- FixedPageWriter ----

FixedPageWriter::FixedPageWriter(FixedDocumentWriter& document, package::PartUri uri, int number)
    : document_(document), uri_(std::move(uri)), number_(number) {
  // Written up front so that the caller starts with the root element. It goes unused when
  // SetMarkup supplies the page.
  xml_.WriteDeclaration();
}

// The page's own flag is tested first, so the message names the innermost writer that is closed.
// Going on to the document and the sequence stops a page from being added to or committed once the
// listing that should name it has been written.
void FixedPageWriter::RequireOpen() const {
  RequireNotCommitted(committed_, "page");
  document_.RequireOpen();
}

void FixedPageWriter::SetMarkup(std::string markup) {
  RequireOpen();
  // Even an empty string counts as given markup, since Commit tests whether a value is present and
  // not its length. A later call replaces an earlier one.
  markup_ = std::move(markup);
}

XpsImage& FixedPageWriter::AddImage(XpsImageType type) {
  RequireOpen();
  const std::string suffix = "." + std::string(ImageExtension(type));
  package::PartUri uri = document_.NextFreeName("Resources/Images", "", suffix);
  // The constructor is private and open to this class as a friend, which make_unique is not. The
  // vector holds pointers, so the returned reference survives further additions.
  resources_.emplace_back(new XpsResource(document_.package_, std::move(uri), std::string(ImageContentType(type))));
  return *resources_.back();
}

XpsResource& FixedPageWriter::AddResource(std::string_view content_type, std::string_view extension) {
  RequireOpen();
  // Checked before a name is asked for, so a refused call uses up no number.
  if (content_type.empty()) throw std::invalid_argument("a resource needs a content type");
  // Without an extension the name has no dot either, as in "/Documents/1/Resources/1".
  const std::string suffix = extension.empty() ? std::string() : "." + std::string(extension);
  package::PartUri uri =
      document_.NextFreeName(IsFontType(content_type) ? "Resources/Fonts" : "Resources", "", suffix);
  resources_.emplace_back(new XpsResource(document_.package_, std::move(uri), std::string(content_type)));
  return *resources_.back();
}

XpsResource& FixedPageWriter::AddResourceAt(const package::PartUri& uri, std::string_view content_type) {
  RequireOpen();
  if (content_type.empty()) throw std::invalid_argument("a resource needs a content type");
  // Throws on a taken name before the resource joins the page, which would otherwise hold a
  // resource that could block its Commit.
  document_.Reserve(uri);
  resources_.emplace_back(new XpsResource(document_.package_, uri, std::string(content_type)));
  return *resources_.back();
}

void FixedPageWriter::AddRelationship(std::string_view type, const package::PartUri& target) {
  RequireOpen();
  // Only collected here, without looking up the target; Commit writes these after the
  // relationships to the page's own resources.
  relationships_.emplace_back(std::string(type), target);
}

void FixedPageWriter::SetPrintTicket(double width_units, double height_units) {
  RequireOpen();
  PageSizePrintTicket(width_units, height_units);  // refuses a size it cannot write, now
  print_ticket_size_ = std::pair{width_units, height_units};
}

void FixedPageWriter::Commit() {
  RequireOpen();
  // The check covers all resources before the page part is created, so a forgotten one leaves the
  // package without a half-written page.
  for (const auto& resource : resources_) {
    if (!resource->Committed()) {
      throw std::logic_error("resource " + resource->Uri().str() + " of page " + uri_.str() +
                             " is not committed");
    }
  }
  // Finish is called only when no markup was given, so markup from SetMarkup is stored whatever
  // state the XML writer is in.
  const std::string markup = markup_ ? *markup_ : xml_.Finish();
  package::Part& part = document_.package_.CreatePart(uri_, kFixedPageContentType);
  part.Write(markup);
  // Each resource made through this page is related to it, whether or not the markup mentions it.
  for (const auto& resource : resources_) {
    part.AddRelationship(kRequiredResourceRelationship, resource->Uri().str());
  }
  for (const auto& [type, target] : relationships_) part.AddRelationship(type, target.str());
  if (print_ticket_size_) {
    // Tickets have their own count, so the number need not match the page's: if page 1 has no
    // ticket and page 2 has one, that one is "Page1_PT.xml".
    const package::PartUri ticket_uri = document_.NextFreeName("Metadata", "Page", "_PT.xml");
    document_.package_.CreatePart(ticket_uri, kPrintTicketContentType)
        .Write(PageSizePrintTicket(print_ticket_size_->first, print_ticket_size_->second));
    part.AddRelationship(kPrintTicketRelationship, ticket_uri.str());
  }
  // Set after the page part, relationships and ticket are written. If one of them throws, the page
  // is not reported and the document does not list it.
  committed_ = true;
  document_.PageCommitted(*this);
}

// ---- FixedDocumentWriter ----

FixedDocumentWriter::FixedDocumentWriter(FixedDocumentSequenceWriter& sequence, package::Package& package,
                                         std::string folder)
    : sequence_(sequence),
      package_(package),
      folder_(std::move(folder)),
      uri_(package::PartUri::Parse(folder_ + "/FixedDocument.fdoc")) {}

void FixedDocumentWriter::RequireOpen() const {
  RequireNotCommitted(committed_, "document");
  sequence_.RequireOpen();
}

void FixedDocumentWriter::Reserve(const package::PartUri& uri) {
  // Looks at the package and at this document's reservations, because a name handed out for an
  // uncommitted resource is not in the package yet.
  if (package_.PartExists(uri) || reserved_names_.count(uri) != 0) {
    throw package::PackageError(package::PackageErrorKind::InvalidOperation, "part name " + uri.str() + " is taken");
  }
  reserved_names_.insert(uri);
}

package::PartUri FixedDocumentWriter::NextFreeName(std::string_view subfolder, std::string_view prefix,
                                               std::string_view suffix) {
  // With an empty prefix the stem ends in the slash, so pages count under "/Documents/1/Pages/",
  // while tickets count under "/Documents/1/Metadata/Page".
  const std::string stem = folder_ + "/" + std::string(subfolder) + "/" + std::string(prefix);
  // One count per folder and prefix, whatever the extension: "1.png", "2.jpg".
  int& next = next_numbers_[stem];
  // A new stem starts at 0 and is raised before use, so the first number tried is 1. If the
  // package already holds "1.png", that number is passed over and "2.png" is returned; numbers
  // passed over are not tried again.
  for (;;) {
    package::PartUri uri = package::PartUri::Parse(stem + std::to_string(++next) + std::string(suffix));
    // The insertion tests and reserves in one step: it reports false for a name already handed
    // out, and the loop goes on.
    if (!package_.PartExists(uri) && reserved_names_.insert(uri).second) return uri;
  }
}

FixedPageWriter& FixedDocumentWriter::AddFixedPage() {
  RequireOpen();
  // Counts the pages added, committed or not, so it can differ from the page's place in the
  // document markup, which follows commit order, and from the number in its part name.
  const int number = static_cast<int>(pages_.size()) + 1;
  package::PartUri uri = NextFreeName("Pages", "", ".fpage");
  pages_.emplace_back(new FixedPageWriter(*this, std::move(uri), number));
  return *pages_.back();
}

void FixedDocumentWriter::PageCommitted(const FixedPageWriter& page) { committed_pages_.push_back(page.Uri()); }

// Pages still uncommitted do not stop this; they are left out, and can no longer be committed
// afterwards because their RequireOpen asks this document.
void FixedDocumentWriter::Commit() {
  RequireOpen();
  package_.CreatePart(uri_, kFixedDocumentContentType)
      .Write(MarkupListing("FixedDocument", "PageContent", committed_pages_));
  committed_ = true;
  sequence_.DocumentCommitted(*this);
}

// ---- FixedDocumentSequenceWriter ----

FixedDocumentSequenceWriter::FixedDocumentSequenceWriter(package::Package& package)
    : package_(package), uri_(package::PartUri::Parse(kSequencePartName)) {
  // Refused at construction, since otherwise the clash would turn up only at Commit, after the
  // documents had been written.
  if (package_.PartExists(uri_)) {
    throw package::PackageError(package::PackageErrorKind::InvalidOperation, "part name " + uri_.str() + " is taken");
  }
}

FixedDocumentSequenceWriter::FixedDocumentSequenceWriter(package::Package& package, package::PartUri uri)
    : package_(package), uri_(std::move(uri)), extends_existing_(true) {}

void FixedDocumentSequenceWriter::RequireOpen() const { RequireNotCommitted(committed_, "document sequence"); }

FixedDocumentWriter& FixedDocumentSequenceWriter::AddFixedDocument() {
  RequireOpen();
  // A folder no part of the package lies in yet.
  std::unordered_set<std::string> used_folders;
  for (const package::PartUri& name : package_.PartNames()) {
    const std::string& normalized = name.Normalized();
    if (normalized.rfind("/documents/", 0) == 0) {
      // "/documents/" is 11 characters long, so the search starts at the folder's own name:
      // "/documents/1/pages/1.fpage" gives "/documents/1". Without a further slash the whole name
      // is taken.
      used_folders.insert(normalized.substr(0, normalized.find('/', 11)));
    }
  }
  // Documents handed out earlier may have no part in the package yet, so their folders are added
  // separately.
  for (const auto& document : documents_) used_folders.insert(package::PartUri::Parse(document->Folder()).Normalized());
  std::string folder;
  do {
    // The number keeps rising across calls. With folders 1 and 2 in the package, the first
    // document gets "/Documents/3" and the next one "/Documents/4".
    folder = "/Documents/" + std::to_string(next_document_number_++);
  } while (used_folders.count(package::PartUri::Parse(folder).Normalized()) != 0);
  documents_.emplace_back(new FixedDocumentWriter(*this, package_, folder));
  return *documents_.back();
}

void FixedDocumentSequenceWriter::DocumentCommitted(const FixedDocumentWriter& document) {
  committed_documents_.push_back(document.Uri());
}

void FixedDocumentSequenceWriter::Commit() {
  RequireOpen();
  if (extends_existing_) {
    package::Part& part = package_.GetPart(uri_);
    // The sequence part and the package relationship to it exist already, so only the markup is
    // written back, with the newly committed documents added.
    part.Write(WithDocumentReferences(part.Read(), committed_documents_));
    committed_ = true;
    return;
  }
  package_.CreatePart(uri_, kFixedDocumentSequenceContentType)
      .Write(MarkupListing("FixedDocumentSequence", "DocumentReference", committed_documents_));
  // This relationship makes the sequence the package's start part, and a reader finds the
  // documents through it.
  package_.AddRelationship(kXps10FixedRepresentation, uri_.str());
  committed_ = true;
}

// ---- XpsPackageWriter ----

XpsPackageWriter::XpsPackageWriter(package::Package& package) : package_(package) {
  if (package_.Access() != package::FileAccess::ReadWrite) {
    throw package::PackageError(package::PackageErrorKind::InvalidOperation, "the package is not open for writing");
  }
}

// Commits nothing: whatever the sequence, its documents and pages still hold uncommitted is
// dropped with them.
XpsPackageWriter::~XpsPackageWriter() = default;

FixedDocumentSequenceWriter& XpsPackageWriter::AddFixedDocumentSequence() {
  // Both ways of getting a sequence fill the same pointer, and Commit does not clear it, so one
  // call to either rules out a second call to both.
  if (sequence_) throw std::logic_error("the package already has a document sequence writer");
  sequence_.reset(new FixedDocumentSequenceWriter(package_));
  return *sequence_;
}

FixedDocumentSequenceWriter& XpsPackageWriter::ExtendFixedDocumentSequence() {
  if (sequence_) throw std::logic_error("the package already has a document sequence writer");
  const package::Relationships& relationships = package_.GetRelationships();
  const std::vector<const package::Relationship*> starts = relationships.ByType(kXps10FixedRepresentation);
  // Exactly one internal XPS 1.0 start part is accepted. With two, or with an OpenXPS one beside
  // it, it would be unclear which sequence the new documents belong to.
  if (starts.size() != 1 || starts.front()->target_mode != package::TargetMode::Internal ||
      !relationships.ByType(kOpenXpsFixedRepresentation).empty()) {
    throw XpsError("the package has no single XPS 1.0 document sequence");
  }
  const package::PartUri uri = relationships.ResolveTarget(*starts.front());
  if (!package_.PartExists(uri) || package_.GetPart(uri).ContentType() != kFixedDocumentSequenceContentType) {
    throw XpsError("the package's document sequence " + uri.str() + " is missing");
  }
  // Refuses now, before any document is written, markup it could not extend.
  WithDocumentReferences(package_.GetPart(uri).Read(), {});
  // Takes the name from the part itself, so the package's own spelling is used and not the
  // relationship's.
  sequence_.reset(new FixedDocumentSequenceWriter(package_, package_.GetPart(uri).Uri()));
  return *sequence_;
}

}  // namespace pexolt::xps
