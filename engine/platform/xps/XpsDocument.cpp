// SPDX-License-Identifier: Apache-2.0
#include "engine/platform/xps/XpsDocument.h"

#include <charconv>
#include <cmath>
#include <optional>
#include <string>

#include "engine/platform/package/Package.h"
#include "engine/platform/xml/PlainMarkupScan.h"
#include "engine/platform/xml/Reader.h"
#include "engine/platform/xps/XpsError.h"
#include "engine/platform/xps/XpsNames.h"

namespace pexolt::xps {
namespace {

// The root of structure markup, which must be `localName` in an XPS namespace.
xml::Document ParseStructureMarkup(std::string_view bytes, const package::PartUri& uri, std::string_view localName) {
  xml::Document markup = xml::ParseDocument(bytes);
  const xml::Element& root = markup.Root();
  if (root.LocalName() != localName || !IsXpsNamespace(root.NamespaceUri())) {
    throw XpsError(uri.str() + ": the root element is not a " + std::string(localName));
  }
  return markup;
}

xml::Document ParseStructurePart(const package::Package& package, const package::PartUri& uri,
                                 std::string_view localName) {
  return ParseStructureMarkup(package.GetPart(uri).Read(), uri, localName);
}

// The Source attribute of a child element, resolved against the part holding it.
package::PartUri SourceOf(const xml::Element& element, const package::PartUri& holder) {
  const xml::Attribute* source = element.FindAttribute("Source");
  if (source == nullptr || source->Value().empty()) {
    throw XpsError(holder.str() + ": a " + std::string(element.LocalName()) + " on line " +
                   std::to_string(element.Line()) + " has no Source");
  }
  // A relative Source counts from the holder's folder: "Pages/1.fpage" in
  // "/Documents/1/FixedDocument.fdoc" means "/Documents/1/Pages/1.fpage".
  return package::ResolvePartUri(holder, source->Value());
}

std::string_view Trim(std::string_view text) {
  const auto first = text.find_first_not_of(" \t\r\n");
  // Text of blanks only becomes an empty view, which DimensionValue turns into nullopt.
  if (first == std::string_view::npos) return {};
  const auto last = text.find_last_not_of(" \t\r\n");
  return text.substr(first, last - first + 1);
}

// A page dimension as written: blanks around it and a leading '+' allowed,
// nullopt for anything but a finite number.
std::optional<double> DimensionValue(std::string_view written) {
  std::string_view text = Trim(written);
  // std::from_chars accepts a leading '-' but no '+', so the plus is dropped first. It skips no
  // blanks either, so "+ 5" is still refused.
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  double value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // The whole text must be used up: "816px" stops at the 'p' and fails. "1e999" fails as out of
  // range, and "inf" and "nan", which from_chars does parse, are caught by isfinite. The sign is
  // not looked at, so zero and negative numbers pass.
  if (error != std::errc() || end != text.data() + text.size() || text.empty() || !std::isfinite(value)) {
    return std::nullopt;
  }
  return value;
}

// `written` null when the root has no such attribute.
double PageDimension(const std::string_view* written, std::string_view name, const package::PartUri& uri) {
  // A null pointer is a missing attribute, while an empty value goes on and is reported as not a
  // number, so the two cases get different messages.
  if (written == nullptr) throw XpsError(uri.str() + ": the FixedPage has no " + std::string(name));
  const std::optional<double> value = DimensionValue(*written);
  if (!value) {
    throw XpsError(uri.str() + ": the FixedPage " + std::string(name) + " '" + std::string(*written) +
                   "' is not a number");
  }
  return *value;
}

double PageDimension(const xml::Element& root, std::string_view name, const package::PartUri& uri) {
  const xml::Attribute* attribute = root.FindAttribute(name);
  const std::string_view value = attribute != nullptr ? attribute->Value() : std::string_view();
  return PageDimension(attribute != nullptr ? &value : nullptr, name, uri);
}

// Keeps the root's name and its Width and Height; the rest of the markup is
// only read through, for the reader's checks.
class PageSizeScan final : public xml::ContentHandler {
 public:
  void StartElement(const xml::StartTag& tag) override {
    // Depth 1 is the root. Elements below it can have a Width and Height of their own, which must
    // not replace the page's.
    if (tag.Depth() != 1) return;
    rootIsFixedPage = tag.Name().LocalName() == "FixedPage" && IsXpsNamespace(tag.Name().NamespaceUri());
    // Assigning to the std::string copies the characters, so the value can still be used once this
    // callback has returned.
    if (const char* value = tag.FindAttribute("Width")) width = value;
    if (const char* value = tag.FindAttribute("Height")) height = value;
  }

  bool rootIsFixedPage = false;
  std::optional<std::string> width;
  std::optional<std::string> height;
};

}  // namespace

std::optional<FixedPage::Size> FixedPage::ScanSize(std::string_view bytes) {
  // Nullopt from here means only that this scan did not settle the size, not that the page is bad.
  // It throws no error of its own, so ReadSize can follow up with ParseSize. Both go through
  // DimensionValue and so read the same text as the same number.
  const std::optional<xml::PlainRoot> root = xml::ScanPlainMarkup(bytes);
  if (!root || root->local_name != "FixedPage" || !IsXpsNamespace(root->namespace_uri)) return std::nullopt;
  const std::string* width = root->FindAttribute("Width");
  const std::string* height = root->FindAttribute("Height");
  if (width == nullptr || height == nullptr) return std::nullopt;
  const std::optional<double> widthValue = DimensionValue(*width);
  const std::optional<double> heightValue = DimensionValue(*height);
  if (!widthValue || !heightValue) return std::nullopt;
  return Size{*widthValue, *heightValue};
}

FixedPage::Size FixedPage::ParseSize(const package::PartUri& uri, std::string_view bytes) {
  PageSizeScan scan;
  // Reads to the end of the markup even though the root's tag comes first, so an error further
  // down still throws before a size is returned.
  xml::ReadDocument(bytes, scan);
  if (!scan.rootIsFixedPage) throw XpsError(uri.str() + ": the root element is not a FixedPage");
  // PageDimension takes a pointer to a string_view, hence these views of the strings in scan,
  // which lives until the return.
  const std::optional<std::string_view> width = scan.width;
  const std::optional<std::string_view> height = scan.height;
  return Size{PageDimension(width ? &*width : nullptr, "Width", uri),
              PageDimension(height ? &*height : nullptr, "Height", uri)};
}

FixedPage::Size FixedPage::ReadSize(const package::PartUri& uri, std::string_view bytes) {
  // A page with Width="wide" makes the scan give up. ParseSize then reads the same bytes again and
  // throws the error that names the part and the attribute.
  if (const std::optional<Size> size = ScanSize(bytes)) return *size;
  return ParseSize(uri, bytes);
}

FixedPage::FixedPage(package::PartUri uri, xml::Document markup, double width, double height)
    : uri_(std::move(uri)), markup_(std::move(markup)), width_(width), height_(height) {}

std::unique_ptr<FixedPage> FixedPage::Parse(const package::PartUri& uri, std::string_view bytes) {
  xml::Document markup = ParseStructureMarkup(bytes, uri, "FixedPage");
  // Both dimensions are taken before the markup is moved into the page, because Root() refers into
  // it.
  const double width = PageDimension(markup.Root(), "Width", uri);
  const double height = PageDimension(markup.Root(), "Height", uri);
  return std::make_unique<FixedPage>(uri, std::move(markup), width, height);
}

std::string PageContent::ReadMarkup() const { return package_->GetPart(source_).Read(); }

package::StoredContent PageContent::ReadStoredMarkup() const { return package_->GetPart(source_).ReadStored(); }

// Nothing is kept between calls: each one reads and parses the part again, and the caller owns the
// page it gets.
std::unique_ptr<FixedPage> PageContent::GetPageRoot(bool) const { return FixedPage::Parse(source_, ReadMarkup()); }

std::unique_ptr<FixedDocument> DocumentReference::GetDocument(bool) const {
  const xml::Document markup = ParseStructurePart(*package_, source_, "FixedDocument");
  std::vector<PageContent> pages;
  // Pages keep the order of the markup, and other child elements are passed over. Only the names
  // are resolved here, so a page part that is missing or malformed shows up when that page is
  // read. A PageContent without a Source, however, fails the whole document.
  for (const xml::Element& child : markup.Root().Children()) {
    if (child.LocalName() == "PageContent" && IsXpsNamespace(child.NamespaceUri())) {
      pages.emplace_back(*package_, SourceOf(child, source_));
    }
  }
  return std::make_unique<FixedDocument>(source_, std::move(pages));
}

// The package is held by pointer and not owned, so it must outlive this object.
XpsDocument::XpsDocument(package::Package& package, CompressionOption compression, std::string uri)
    : package_(&package), compression_(compression), uri_(std::move(uri)) {}

std::optional<package::PartUri> FindFixedDocumentSequencePart(const package::Package& package) {
  const package::Relationships& relationships = package.GetRelationships();
  // The order of the two types is the preference: a package with both relationships yields the XPS
  // 1.0 one. Within a type the first internal target wins, and external ones are skipped because
  // they name no part of this package.
  for (std::string_view type : {kXps10FixedRepresentation, kOpenXpsFixedRepresentation}) {
    for (const package::Relationship* relationship : relationships.ByType(type)) {
      if (relationship->target_mode == package::TargetMode::Internal) {
        return relationships.ResolveTarget(*relationship);
      }
    }
  }
  return std::nullopt;
}

std::unique_ptr<FixedDocumentSequence> XpsDocument::GetFixedDocumentSequence() const {
  VerifyAccess();
  if (closed_) throw XpsError("the document is closed");
  const std::optional<package::PartUri> uri = FindFixedDocumentSequencePart(*package_);
  // Null means only that no internal relationship names a sequence. One that is named but has
  // malformed markup or another root throws instead.
  if (!uri) return nullptr;
  const xml::Document markup = ParseStructurePart(*package_, *uri, "FixedDocumentSequence");
  std::vector<DocumentReference> references;
  // As in GetDocument, the documents are named but not opened, and the references keep the
  // markup's order.
  for (const xml::Element& child : markup.Root().Children()) {
    if (child.LocalName() == "DocumentReference" && IsXpsNamespace(child.NamespaceUri())) {
      references.emplace_back(*package_, SourceOf(child, *uri));
    }
  }
  return std::make_unique<FixedDocumentSequence>(*uri, std::move(references));
}

// Only later GetFixedDocumentSequence calls are stopped. The package stays open for its owner to
// close, and references already handed out read through their own pointer to it.
void XpsDocument::Close() { closed_ = true; }

}  // namespace pexolt::xps
