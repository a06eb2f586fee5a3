// SPDX-License-Identifier: Apache-2.0
// The quick scan of page markup against the XML reader, on one page's bytes:
// wherever the scan is sure, the reader must read the document without a
// failure and report the same root (name, namespace, attributes in no
// namespace), and a size the scan gives must be the reader's size. The tree
// read without expat must answer exactly where the scan does, and its whole
// tree must be the one expat builds (with the default bounds and tight ones).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <exception>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/platform/package/PartUri.h"
#include "engine/platform/xml/PlainMarkupScan.h"
#include "engine/platform/xml/PlainTree.h"
#include "engine/platform/xml/Reader.h"
#include "engine/platform/xps/XpsDocument.h"

namespace {

// The root as the reader reports it.
class RootCapture final : public pexolt::xml::ContentHandler {
 public:
  void StartElement(const pexolt::xml::StartTag& tag) override {
    if (tag.Depth() != 1) return;
    local = tag.Name().LocalName();
    ns = tag.Name().NamespaceUri();
    for (size_t i = 0; tag.AttributeName(i) != nullptr; ++i) {
      const std::string_view name = tag.AttributeName(i);
      if (name.find(pexolt::xml::RawName::kSeparator) != std::string_view::npos) continue;
      attributes.emplace_back(std::string(name), std::string(tag.AttributeValue(i)));
    }
  }

  std::string local;
  std::string ns;
  std::vector<std::pair<std::string, std::string>> attributes;
};

bool SameRoot(const pexolt::xml::PlainRoot& scanned, const RootCapture& read) {
  if (scanned.local_name != read.local || scanned.namespace_uri != read.ns) return false;
  if (scanned.attributes.size() != read.attributes.size()) return false;
  for (size_t i = 0; i < read.attributes.size(); ++i) {
    if (scanned.attributes[i].first != read.attributes[i].first ||
        scanned.attributes[i].second != read.attributes[i].second) {
      return false;
    }
  }
  return true;
}

bool SameName(const pexolt::xml::QualifiedName& a, const pexolt::xml::QualifiedName& b) {
  return a.namespace_uri == b.namespace_uri && a.local_name == b.local_name;
}

// Every observable property of the two subtrees.
bool SameElement(const pexolt::xml::Element& a, const pexolt::xml::Element& b) {
  if (!SameName(a.Name(), b.Name()) || a.Line() != b.Line() || a.Text() != b.Text() ||
      a.ChildCount() != b.ChildCount() || a.Attributes().size() != b.Attributes().size() ||
      a.NamespaceDeclarations().size() != b.NamespaceDeclarations().size()) {
    return false;
  }
  for (size_t i = 0; i < a.Attributes().size(); ++i) {
    if (!SameName(a.Attributes()[i].Name(), b.Attributes()[i].Name()) ||
        a.Attributes()[i].Value() != b.Attributes()[i].Value()) {
      return false;
    }
  }
  for (size_t i = 0; i < a.NamespaceDeclarations().size(); ++i) {
    const auto& x = a.NamespaceDeclarations()[i];
    const auto& y = b.NamespaceDeclarations()[i];
    if (x.prefix != y.prefix || x.uri != y.uri || a.LookupNamespace(x.prefix) != b.LookupNamespace(x.prefix)) {
      return false;
    }
  }
  if (a.LookupNamespace("") != b.LookupNamespace("")) return false;
  auto child = b.Children().begin();
  for (const pexolt::xml::Element& mine : a.Children()) {
    if (mine.Parent() != &a || !SameElement(mine, *child)) return false;
    ++child;
  }
  return true;
}

// Where the tree read without expat answers, expat must build the same tree.
void CheckPlainTree(std::string_view bytes, const pexolt::xml::ReaderSettings& settings, bool scanned) {
  const std::optional<pexolt::xml::Document> plain = pexolt::xml::ParsePlainDocument(bytes, settings);
  if (scanned != plain.has_value()) std::abort();  // the scan and the tree disagree on the rules
  if (!plain) return;
  std::optional<pexolt::xml::Document> expat;
  try {
    expat.emplace(pexolt::xml::ParseDocumentWithExpat(bytes, settings));
  } catch (const std::exception&) {
    std::abort();  // the tree answered for a document expat refuses
  }
  if (plain->ElementCount() != expat->ElementCount() || !SameElement(plain->Root(), expat->Root())) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const std::optional<pexolt::xml::PlainRoot> root = pexolt::xml::ScanPlainMarkup(bytes);
  if (root) {
    RootCapture read;
    try {
      pexolt::xml::ReadDocument(bytes, read);
    } catch (const std::exception&) {
      std::abort();  // the scan was sure of a document the reader refuses
    }
    if (!SameRoot(*root, read)) std::abort();
  }
  CheckPlainTree(bytes, {}, root.has_value());
  pexolt::xml::ReaderSettings tight;
  tight.max_depth = 4;
  tight.max_elements = 16;
  tight.max_input_bytes = 4096;
  CheckPlainTree(bytes, tight, pexolt::xml::ScanPlainMarkup(bytes, tight).has_value());
  const std::optional<pexolt::xps::FixedPage::Size> scanned = pexolt::xps::FixedPage::ScanSize(bytes);
  if (scanned) {
    if (!root) std::abort();
    const auto uri = pexolt::package::PartUri::Parse("/Documents/1/Pages/1.fpage");
    std::optional<pexolt::xps::FixedPage::Size> parsed;
    try {
      parsed = pexolt::xps::FixedPage::ParseSize(uri, bytes);
    } catch (const std::exception&) {
    }
    // Bitwise equal: the same digits read the same way.
    if (!parsed || parsed->width != scanned->width || parsed->height != scanned->height) std::abort();
  }
  return 0;
}
