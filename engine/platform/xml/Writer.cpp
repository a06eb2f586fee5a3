// SPDX-License-Identifier: Apache-2.0
#include "engine/platform/xml/Writer.h"

#include <stdexcept>
#include <utility>

#include "engine/platform/xml/CharacterRules.h"

namespace pexolt::xml {

namespace {

void AppendEscaped(std::string& out, std::string_view text, bool in_attribute, char quote) {
  size_t run_start = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    const char* replacement = nullptr;
    switch (c) {
      case '&': replacement = "&amp;"; break;
      case '<': replacement = "&lt;"; break;
      case '>': replacement = "&gt;"; break;
      case '\r': replacement = "&#xD;"; break;
      case '\t': replacement = in_attribute ? "&#x9;" : nullptr; break;
      case '\n': replacement = in_attribute ? "&#xA;" : nullptr; break;
      default:
        if (in_attribute && c == quote) replacement = quote == '"' ? "&quot;" : "&apos;";
        break;
    }
    if (replacement == nullptr) continue;
    out.append(text, run_start, i - run_start);
    out += replacement;
    run_start = i + 1;
  }
  out.append(text, run_start, text.size() - run_start);
}

}  // namespace

void AppendEscapedAttribute(std::string& out, std::string_view value, char quote) {
  AppendEscaped(out, value, true, quote);
}

void AppendEscapedText(std::string& out, std::string_view text) { AppendEscaped(out, text, false, '\0'); }
namespace {

std::string Hex(unsigned value) {
  static const char kDigits[] = "0123456789ABCDEF";
  std::string text;
  do {
    text.insert(text.begin(), kDigits[value & 0xF]);
    value >>= 4;
  } while (value != 0);
  return text;
}

void RequireXmlChars(std::string_view text, const char* where) {
  const size_t offset = FindInvalidXmlChar(text);
  if (offset == std::string_view::npos) return;
  char32_t code_point = 0;
  const std::string found = DecodeUtf8(text, offset, code_point) != 0
                                ? "character U+" + Hex(static_cast<unsigned>(code_point))
                                : "malformed UTF-8 byte 0x" + Hex(static_cast<unsigned char>(text[offset]));
  throw std::invalid_argument("XML writer: " + found + " at byte " + std::to_string(offset) + " of " + where +
                              " is not allowed in XML 1.0");
}

}  // namespace

void Writer::WriteDeclaration() {
  if (state_ != State::kEmpty) throw std::logic_error("XML writer: the declaration must come first");
  out_ += "<?xml version=\"1.0\" encoding=\"utf-8\"?>";
  state_ = State::kDeclared;
}

void Writer::StartElement(std::string_view name) {
  if (state_ == State::kRootClosed) throw std::logic_error("XML writer: a document has one root element");
  RequireName(name, "element");
  if (state_ == State::kStartTagOpen) CloseStartTag();
  out_ += '<';
  out_ += name;
  open_names_ += name;
  open_name_ends_.push_back(open_names_.size());
  tag_attribute_names_.clear();
  state_ = State::kStartTagOpen;
}

void Writer::Attribute(std::string_view name, std::string_view value) {
  if (state_ != State::kStartTagOpen) {
    throw std::logic_error("XML writer: attribute \"" + std::string(name) + "\" must come before content");
  }
  RequireName(name, "attribute");
  for (const auto& [offset, length] : tag_attribute_names_) {
    if (std::string_view(out_).substr(offset, length) == name) {
      throw std::invalid_argument("XML writer: attribute \"" + std::string(name) + "\" is already written");
    }
  }
  RequireXmlChars(value, "an attribute value");
  out_ += ' ';
  const size_t name_offset = out_.size();
  out_ += name;
  out_ += "=\"";
  AppendEscapedAttribute(out_, value);
  out_ += '"';
  tag_attribute_names_.emplace_back(name_offset, name.size());
}

void Writer::Text(std::string_view text) {
  if (state_ != State::kStartTagOpen && state_ != State::kInContent) {
    throw std::logic_error("XML writer: text must be inside an element");
  }
  if (text.empty()) return;
  RequireXmlChars(text, "text");
  if (state_ == State::kStartTagOpen) CloseStartTag();
  AppendEscapedText(out_, text);
}

void Writer::EndElement() {
  if (open_name_ends_.empty()) throw std::logic_error("XML writer: no element is open");
  if (state_ == State::kStartTagOpen) {
    out_ += "/>";
  } else {
    out_ += "</";
    out_ += InnermostOpenName();
    out_ += '>';
  }
  open_name_ends_.pop_back();
  open_names_.resize(open_name_ends_.empty() ? 0 : open_name_ends_.back());
  state_ = open_name_ends_.empty() ? State::kRootClosed : State::kInContent;
}

std::string Writer::Finish() {
  if (state_ != State::kRootClosed) throw std::logic_error("XML writer: the root element is not closed");
  std::string document = std::move(out_);
  *this = Writer();
  return document;
}

void Writer::CloseStartTag() {
  out_ += '>';
  tag_attribute_names_.clear();
  state_ = State::kInContent;
}

void Writer::RequireName(std::string_view name, const char* what) const {
  if (!IsXmlName(name)) {
    throw std::invalid_argument(std::string("XML writer: \"") + std::string(name) + "\" is not a valid " + what +
                                " name");
  }
}

std::string_view Writer::InnermostOpenName() const {
  const size_t end = open_name_ends_.back();
  const size_t begin = open_name_ends_.size() > 1 ? open_name_ends_[open_name_ends_.size() - 2] : 0;
  return std::string_view(open_names_).substr(begin, end - begin);
}


}  // namespace pexolt::xml
