// SPDX-License-Identifier: Apache-2.0
// Writes an XML document as UTF-8 into a string, byte for byte deterministic:
// no indentation, attributes in call order, double-quoted attribute values.
//
// Escaping: in text & < > and CR (a raw CR would read back as LF); in
// attribute values & < > " and tab, LF, CR as character references, so they
// survive attribute-value normalisation. Names must be XML Names, and text and
// values may hold only characters XML 1.0 allows, as well-formed UTF-8;
// anything else throws std::invalid_argument. Calls out of order (an
// attribute after content, a second root, closing what is not open) throw
// std::logic_error. A refused call leaves the output unchanged.
//
// Namespace declarations are ordinary attributes: Attribute("xmlns", uri),
// Attribute("xmlns:p", uri).
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace pexolt::xml {

// The one escaping of this code base, for markup written by hand as well as
// by the Writer. An attribute value to stand between `quote`s (" or '): & <
// > and the quote as entities, tab, LF and CR as character references, so
// that they survive attribute-value normalisation.
void AppendEscapedAttribute(std::string& out, std::string_view value, char quote = '"');
// Text content: & < > as entities and CR as a character reference (a raw
// CR would read back as LF).
void AppendEscapedText(std::string& out, std::string_view text);

class Writer {
 public:
  // <?xml version="1.0" encoding="utf-8"?>, only as the very first output.
  void WriteDeclaration();
  void StartElement(std::string_view name);
  // Only between StartElement and the element's first content.
  void Attribute(std::string_view name, std::string_view value);
  // Empty text writes nothing.
  void Text(std::string_view text);
  // Closes the innermost open element; one without content is written <a/>.
  void EndElement();

  size_t OpenElementCount() const { return open_name_ends_.size(); }
  // The finished document; the root element must have been closed. The
  // writer starts over empty afterwards.
  std::string Finish();

 private:
  enum class State { kEmpty, kDeclared, kStartTagOpen, kInContent, kRootClosed };

  void CloseStartTag();
  void RequireName(std::string_view name, const char* what) const;
  std::string_view InnermostOpenName() const;

  std::string out_;
  State state_ = State::kEmpty;
  // Names of the open elements, concatenated; open_name_ends_ marks where each ends.
  std::string open_names_;
  std::vector<size_t> open_name_ends_;
  // Attribute names of the start tag being written (offset, length in out_),
  // to refuse a duplicate.
  std::vector<std::pair<size_t, size_t>> tag_attribute_names_;
};

}  // namespace pexolt::xml
