// SPDX-License-Identifier: Apache-2.0
#include "engine/platform/xps/SequenceMarkup.h"

#include "engine/platform/package/PartUri.h"
#include "engine/platform/xml/Reader.h"
#include "engine/platform/xml/Writer.h"
#include "engine/platform/xps/XpsError.h"
#include "engine/platform/xps/XpsNames.h"

namespace pexolt::xps {
namespace {

// Adds DocumentReference elements to a stored sequence by splicing text in front of the root's end
// tag. The encoding is settled first, from the byte order mark and the declaration, and the XML
// reader then checks the markup and its root. The end tag is searched for in a view with one char
// per code unit, and the position found there is scaled back to a byte offset in the stored
// markup. Markup that fails one of these checks ends in an exception before output is built.
constexpr std::string_view kRootName = "FixedDocumentSequence";
constexpr std::string_view kWhiteSpace = " \t\r\n";

bool IsWhiteSpace(std::string_view text) { return text.find_first_not_of(kWhiteSpace) == std::string_view::npos; }

// How the markup's characters are stored: UTF-8, or UTF-16 of either byte
// order behind its byte order mark.
enum class Encoding { Utf8, Utf16Le, Utf16Be };

// The declared encoding's name, lowercase; "" when none is declared.
std::string DeclaredEncoding(std::string_view ascii) {
  if (ascii.substr(0, 5) != "<?xml") return {};
  const std::string_view declaration = ascii.substr(0, ascii.find("?>"));
  const size_t at = declaration.find("encoding");
  if (at == std::string_view::npos) return {};
  const size_t open = declaration.find_first_of("\"'", at);
  // "?" stands for a declaration whose encoding name cannot be picked out. It equals neither
  // accepted name, so the caller refuses the markup instead of taking it as undeclared.
  if (open == std::string_view::npos) return "?";
  const size_t close = declaration.find(declaration[open], open + 1);
  if (close == std::string_view::npos) return "?";
  return package::AsciiLowercase(declaration.substr(open + 1, close - open - 1));
}

// The markup with one char per code unit: ASCII as it is, anything else as
// 0x80, so that positions map back (times the unit size, after the mark).
std::string AsciiView(std::string_view units, Encoding encoding) {
  if (encoding == Encoding::Utf8) return std::string(units);
  // Units start as 0x80 and only ASCII ones are overwritten. The little-endian bytes 3C 00 become
  // '<', while 3C 4E form the unit 0x4E3C and stay 0x80, so half of a wider character is not
  // mistaken for a tag.
  std::string view(units.size() / 2, '\x80');
  for (size_t i = 0; i < view.size(); ++i) {
    const auto first = static_cast<unsigned char>(units[2 * i]);
    const auto second = static_cast<unsigned char>(units[2 * i + 1]);
    const unsigned unit = encoding == Encoding::Utf16Le ? first | second << 8 : first << 8 | second;
    if (unit < 0x80) view[i] = static_cast<char>(unit);
  }
  return view;
}

// ASCII text in the markup's encoding.
std::string Encoded(std::string_view ascii, Encoding encoding) {
  if (encoding == Encoding::Utf8) return std::string(ascii);
  std::string units;
  for (const char c : ascii) {
    units += encoding == Encoding::Utf16Le ? c : '\0';
    units += encoding == Encoding::Utf16Le ? '\0' : c;
  }
  return units;
}

bool IsAscii(std::string_view text) {
  for (const char c : text) {
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  }
  return true;
}

}  // namespace

std::string WithDocumentReferences(std::string_view markup, const std::vector<package::PartUri>& documents) {
  const auto refuse = [](const std::string& why) {
    return XpsError("the document sequence cannot take more documents: " + why);
  };
  Encoding encoding = Encoding::Utf8;
  size_t mark = 0;
  if (markup.substr(0, 2) == "\xFF\xFE" || markup.substr(0, 2) == "\xFE\xFF") {
    encoding = markup[0] == '\xFF' ? Encoding::Utf16Le : Encoding::Utf16Be;
    mark = 2;
    if (markup.size() % 2 != 0) throw refuse("its UTF-16 markup has an odd length");
  } else if (markup.substr(0, 3) == "\xEF\xBB\xBF") {
    mark = 3;
  } else if (markup.size() >= 2 && (markup[0] == '\0' || markup[1] == '\0')) {
    throw refuse("its encoding has no byte order mark");
  }
  const size_t unit = encoding == Encoding::Utf8 ? 1 : 2;
  const std::string view = AsciiView(markup.substr(mark), encoding);
  const std::string declared = DeclaredEncoding(view);
  // No declaration is fine, but a declared name must match what the bytes showed, whatever its
  // case. Even "us-ascii" is refused for one-byte markup.
  if (!declared.empty() && declared != (encoding == Encoding::Utf8 ? "utf-8" : "utf-16")) {
    throw refuse("its declared encoding is " + declared);
  }
  const xml::Document parsed = xml::ParseDocument(markup);
  if (parsed.Root().LocalName() != kRootName || parsed.Root().NamespaceUri() != kXps10Namespace) {
    throw refuse("its root is no XPS 1.0 FixedDocumentSequence");
  }

  // The document is well-formed, so with only white space after the last
  // end tag, that tag closes the root.
  const std::string_view text = view;
  const size_t end_tag = text.rfind("</");
  // In well-formed markup, having no end tag at all means the root is written as
  // <FixedDocumentSequence/>, which leaves no place to insert before.
  if (end_tag == std::string_view::npos) throw refuse("its root is an empty element");
  const size_t close = text.find('>', end_tag);
  if (close == std::string_view::npos || !IsWhiteSpace(text.substr(close + 1))) {
    throw refuse("something follows its root");
  }
  std::string_view name = text.substr(end_tag + 2, close - end_tag - 2);
  // XML allows white space between the name and '>', so it is cut off here.
  name = name.substr(0, name.find_first_of(kWhiteSpace));
  if (name.size() < kRootName.size() || name.substr(name.size() - kRootName.size()) != kRootName) {
    throw refuse("something follows its root");
  }
  // The prefix keeps its colon: "x:FixedDocumentSequence" gives "x:" and new elements named
  // x:DocumentReference. With a default namespace it is empty.
  const std::string_view prefix = name.substr(0, name.size() - kRootName.size());
  if (!prefix.empty() && prefix.back() != ':') throw refuse("something follows its root");
  // The UTF-16 view has lost the real value of wider characters, and Encoded can only widen ASCII,
  // so such a prefix could not be written back.
  if (!IsAscii(prefix)) throw refuse("its prefix is not ASCII");

  // With no documents this stays empty and the markup comes back unchanged, though it has still
  // passed the checks above.
  std::string references;
  for (const package::PartUri& document : documents) {
    xml::Writer element;
    element.StartElement(std::string(prefix) + "DocumentReference");
    element.Attribute("Source", document.str());
    element.EndElement();
    references += element.Finish();
  }
  if (!IsAscii(references)) throw refuse("a new document's name is not ASCII");  // part names are escaped
  // From view position to byte offset: an end tag at unit 100 lies at byte 2 + 100 * 2 = 202 in
  // UTF-16, and at 3 + 100 = 103 in UTF-8 with a mark.
  const size_t at = mark + end_tag * unit;
  std::string extended(markup.substr(0, at));
  extended += Encoded(references, encoding);
  extended += markup.substr(at);
  return extended;
}

}  // namespace pexolt::xps
