#include "engine/platform/xps/SequenceMarkup.h"

#include "engine/platform/package/PartUri.h"
#include "engine/platform/xml/Reader.h"
#include "engine/platform/xml/Writer.h"
#include "engine/platform/xps/XpsError.h"
#include "engine/platform/xps/XpsNames.h"

namespace pexolt::xps {
namespace {

constexpr std::string_view kRootName = "FixedDocumentSequence";
constexpr std::string_view kWhiteSpace = " \t\r\n";

bool IsWhiteSpace(std::string_view text) { return text.find_first_not_of(kWhiteSpace) == std::string_view::npos; }

// True when the markup is UTF-8: no UTF-16 or UTF-32 byte order or first
// bytes, and a declaration naming no encoding or UTF-8.
bool IsUtf8(std::string_view markup) {
  if (markup.size() >= 2 && (markup[0] == '\0' || markup[1] == '\0')) return false;
  if (markup.size() >= 2 && static_cast<unsigned char>(markup[0]) >= 0xFE) return false;
  if (markup.substr(0, 3) == "\xEF\xBB\xBF") markup.remove_prefix(3);
  if (markup.substr(0, 5) != "<?xml") return true;
  const std::string_view declaration = markup.substr(0, markup.find("?>"));
  const size_t at = declaration.find("encoding");
  if (at == std::string_view::npos) return true;
  const size_t open = declaration.find_first_of("\"'", at);
  if (open == std::string_view::npos) return false;
  const size_t close = declaration.find(declaration[open], open + 1);
  if (close == std::string_view::npos) return false;
  return opc::AsciiLowercase(declaration.substr(open + 1, close - open - 1)) == "utf-8";
}

}  // namespace

std::string WithDocumentReferences(std::string_view markup, const std::vector<opc::PartUri>& documents) {
  const auto refuse = [](const std::string& why) {
    return XpsError("the document sequence cannot take more documents: " + why);
  };
  if (!IsUtf8(markup)) throw refuse("its markup is not UTF-8");
  const xml::Document parsed = xml::ParseDocument(markup);
  if (parsed.Root().LocalName() != kRootName || parsed.Root().NamespaceUri() != kXps10Namespace) {
    throw refuse("its root is no XPS 1.0 FixedDocumentSequence");
  }

  // The document is well-formed, so with only white space after the last
  // end tag, that tag closes the root.
  const size_t end_tag = markup.rfind("</");
  if (end_tag == std::string_view::npos) throw refuse("its root is an empty element");
  const size_t close = markup.find('>', end_tag);
  if (close == std::string_view::npos || !IsWhiteSpace(markup.substr(close + 1))) {
    throw refuse("something follows its root");
  }
  std::string_view name = markup.substr(end_tag + 2, close - end_tag - 2);
  name = name.substr(0, name.find_first_of(kWhiteSpace));
  if (name.size() < kRootName.size() || name.substr(name.size() - kRootName.size()) != kRootName) {
    throw refuse("something follows its root");
  }
  const std::string_view prefix = name.substr(0, name.size() - kRootName.size());
  if (!prefix.empty() && prefix.back() != ':') throw refuse("something follows its root");

  std::string references;
  for (const opc::PartUri& document : documents) {
    xml::Writer element;
    element.StartElement(std::string(prefix) + "DocumentReference");
    element.Attribute("Source", document.str());
    element.EndElement();
    references += element.Finish();
  }
  std::string extended(markup.substr(0, end_tag));
  extended += references;
  extended += markup.substr(end_tag);
  return extended;
}

}  // namespace pexolt::xps
