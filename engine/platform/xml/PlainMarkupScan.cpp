// SPDX-License-Identifier: Apache-2.0
#include "engine/platform/xml/PlainMarkupScan.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>

#include "engine/platform/xml/CharacterRules.h"
#include "engine/platform/xml/Document.h"

namespace pexolt::xml {
namespace {

constexpr std::string_view kXmlnsNamespace = "http://www.w3.org/2000/xmlns/";

// Byte classes. "Plain" bytes need no look: ASCII, not a control character,
// and not one that starts markup or a reference where they stand.
enum : uint8_t {
  kPlainText = 1,   // in character data
  kPlainValue = 2,  // in an attribute value (either quote is still looked at)
  kNameStart = 4,   // first byte of a name part: letter or '_'
  kNameByte = 8,    // letters, digits, '_', '-', '.'; not ':'
  kSpace = 16,      // the white space of XML
};

constexpr std::array<uint8_t, 256> MakeClasses() {
  std::array<uint8_t, 256> classes{};
  for (int c = 0x20; c < 0x7F; ++c) {
    if (c != '<' && c != '&' && c != ']') classes[c] |= kPlainText;
    if (c != '<' && c != '&' && c != '"' && c != '\'') classes[c] |= kPlainValue;
    const bool letter = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
    if (letter || c == '_') classes[c] |= kNameStart | kNameByte;
    if ((c >= '0' && c <= '9') || c == '-' || c == '.') classes[c] |= kNameByte;
  }
  for (int c : {'\t', '\n', '\r'}) classes[c] |= kPlainText | kPlainValue;
  for (int c : {' ', '\t', '\n', '\r'}) classes[c] |= kSpace;
  return classes;
}

constexpr std::array<uint8_t, 256> kClasses = MakeClasses();

bool Is(unsigned char byte, uint8_t kind) { return (kClasses[byte] & kind) != 0; }

bool StartsWithXmlIgnoringCase(std::string_view name) {
  return name.size() >= 3 && (name[0] | 0x20) == 'x' && (name[1] | 0x20) == 'm' && (name[2] | 0x20) == 'l';
}

// A name as written: `prefix` empty when it has no colon.
struct WrittenName {
  std::string_view whole;
  std::string_view prefix;
  std::string_view local;
};

struct WrittenAttribute {
  WrittenName name;
  std::string_view value;  // as written, between the quotes
  bool has_reference;
};

struct Declaration {
  std::string_view prefix;
  uint32_t depth;
};

// Line ends become LF and every white space character a space, as an
// attribute value with no reference reads.
std::string NormalizedValue(std::string_view written) {
  std::string value;
  value.reserve(written.size());
  for (size_t i = 0; i < written.size(); ++i) {
    const char c = written[i];
    if (c == '\r' && i + 1 < written.size() && written[i + 1] == '\n') continue;
    value.push_back(c == '\t' || c == '\n' || c == '\r' ? ' ' : c);
  }
  return value;
}

// One scan. Every step returns false for "not sure".
class Scan {
 public:
  Scan(std::string_view bytes, const ReaderSettings& settings) : in_(bytes), settings_(settings) {}

  std::optional<PlainRoot> Run() {
    if (in_.empty() || in_.size() > settings_.max_input_bytes) return std::nullopt;
    if (in_.substr(0, 3) == "\xEF\xBB\xBF") pos_ = 3;
    if (Ahead("<?") && !XmlDeclaration()) return std::nullopt;
    if (!Miscellany()) return std::nullopt;
    if (!(Peek(0) == '<' && Is(Peek(1), kNameStart))) return std::nullopt;
    if (!Elements()) return std::nullopt;
    if (!Miscellany() || pos_ != in_.size()) return std::nullopt;
    return std::move(root_);
  }

 private:
  unsigned char Peek(size_t ahead) const {
    return pos_ + ahead < in_.size() ? static_cast<unsigned char>(in_[pos_ + ahead]) : 0;
  }
  bool Ahead(std::string_view text) const { return in_.compare(pos_, text.size(), text) == 0; }
  void SkipSpace() {
    while (Is(Peek(0), kSpace)) ++pos_;
  }
  bool Expect(std::string_view text) {
    if (!Ahead(text)) return false;
    pos_ += text.size();
    return true;
  }

  // A character at pos_ that is not plain ASCII: well-formed UTF-8 of an
  // XML character that is not a control character.
  bool OtherCharacter() {
    char32_t c = 0;
    const size_t length = DecodeUtf8(in_, pos_, c);
    if (length < 2 || !IsXmlChar(c) || c <= 0x9F) return false;
    pos_ += length;
    return true;
  }

  // `<?xml version="1.0" encoding="UTF-8" standalone="yes"?>`, encoding and
  // standalone optional, at the start.
  bool XmlDeclaration() {
    if (!Expect("<?xml") || !Is(Peek(0), kSpace)) return false;
    SkipSpace();
    std::string_view value;
    if (!Expect("version") || !PseudoValue(value) || value != "1.0") return false;
    bool spaced = Is(Peek(0), kSpace);
    SkipSpace();
    if (spaced && Ahead("encoding")) {
      pos_ += 8;
      if (!PseudoValue(value) || !EqualsIgnoringAsciiCase(value, "utf-8")) return false;
      spaced = Is(Peek(0), kSpace);
      SkipSpace();
    }
    if (spaced && Ahead("standalone")) {
      pos_ += 10;
      if (!PseudoValue(value) || (value != "yes" && value != "no")) return false;
      SkipSpace();
    }
    return Expect("?>");
  }

  // `= "value"` of the declaration; the value is taken as plain ASCII.
  bool PseudoValue(std::string_view& value) {
    SkipSpace();
    if (!Expect("=")) return false;
    SkipSpace();
    const unsigned char quote = Peek(0);
    if (quote != '"' && quote != '\'') return false;
    const size_t start = ++pos_;
    while (Is(Peek(0), kNameByte)) ++pos_;
    if (Peek(0) != quote) return false;
    value = in_.substr(start, pos_ - start);
    ++pos_;
    return true;
  }

  // White space and comments, before or after the root.
  bool Miscellany() {
    for (;;) {
      SkipSpace();
      if (!Ahead("<!--")) return true;
      if (!Comment()) return false;
    }
  }

  bool Comment() {
    pos_ += 4;
    for (;;) {
      const unsigned char byte = Peek(0);
      if (byte == '-') {
        if (Peek(1) == '-') {
          if (Peek(2) != '>') return false;
          pos_ += 3;
          return true;
        }
        ++pos_;
      } else if (Is(byte, kPlainText) || byte == '<' || byte == '&' || byte == ']') {
        ++pos_;
      } else if (byte < 0x80 || !OtherCharacter()) {
        return false;  // a control character, the end of the input, or bad UTF-8
      }
    }
  }

  // `&lt;` and the other four, or a character reference to an XML character.
  bool Reference() {
    ++pos_;
    if (Peek(0) == '#') {
      ++pos_;
      const bool hex = Peek(0) == 'x';
      if (hex) ++pos_;
      uint32_t value = 0;
      size_t digits = 0;
      for (;; ++digits, ++pos_) {
        const unsigned char c = Peek(0);
        uint32_t digit;
        if (c >= '0' && c <= '9') {
          digit = c - '0';
        } else if (hex && (c | 0x20) >= 'a' && (c | 0x20) <= 'f') {
          digit = (c | 0x20) - 'a' + 10;
        } else {
          break;
        }
        value = value * (hex ? 16 : 10) + digit;
        if (value > 0x10FFFF) return false;
      }
      return digits > 0 && Expect(";") && IsXmlChar(static_cast<char32_t>(value));
    }
    for (std::string_view name : {"lt;", "gt;", "amp;", "apos;", "quot;"}) {
      if (Expect(name)) return true;
    }
    return false;
  }

  // An ASCII name with at most one colon, which has a name part on each side.
  bool Name(WrittenName& name) {
    const size_t start = pos_;
    if (!Is(Peek(0), kNameStart)) return false;
    while (Is(Peek(0), kNameByte)) ++pos_;
    size_t colon = std::string_view::npos;
    if (Peek(0) == ':') {
      colon = pos_++;
      if (!Is(Peek(0), kNameStart)) return false;
      while (Is(Peek(0), kNameByte)) ++pos_;
    }
    const unsigned char next = Peek(0);
    if (next == ':' || next >= 0x80) return false;
    name.whole = in_.substr(start, pos_ - start);
    if (colon == std::string_view::npos) {
      name.prefix = {};
      name.local = name.whole;
    } else {
      name.prefix = in_.substr(start, colon - start);
      name.local = in_.substr(colon + 1, pos_ - colon - 1);
    }
    return true;
  }

  bool AttributeValue(WrittenAttribute& attribute) {
    const unsigned char quote = Peek(0);
    if (quote != '"' && quote != '\'') return false;
    const size_t start = ++pos_;
    attribute.has_reference = false;
    for (;;) {
      while (Is(Peek(0), kPlainValue)) ++pos_;
      const unsigned char byte = Peek(0);
      if (byte == quote) break;
      if (byte == '"' || byte == '\'') {
        ++pos_;
      } else if (byte == '&') {
        attribute.has_reference = true;
        if (!Reference()) return false;
      } else if (byte < 0x80 || !OtherCharacter()) {
        return false;  // '<', a control character, the end, bad UTF-8
      }
    }
    attribute.value = in_.substr(start, pos_ - start);
    ++pos_;
    return true;
  }

  bool IsDeclared(std::string_view prefix) const {
    return std::any_of(declared_.rbegin(), declared_.rend(),
                       [&](const Declaration& d) { return d.prefix == prefix; });
  }

  // The names of one tag's attributes must differ as written; two prefixed
  // ones may still name the same attribute through two prefixes, which is
  // left to the reader when their local names are the same.
  bool AttributesDistinct() {
    const size_t count = attributes_.size();
    if (count <= 32) {
      for (size_t i = 0; i < count; ++i) {
        for (size_t j = i + 1; j < count; ++j) {
          const WrittenName& a = attributes_[i].name;
          const WrittenName& b = attributes_[j].name;
          if (a.whole == b.whole) return false;
          if (!a.prefix.empty() && !b.prefix.empty() && a.prefix != "xmlns" && b.prefix != "xmlns" &&
              a.local == b.local) {
            return false;
          }
        }
      }
      return true;
    }
    names_.clear();
    locals_.clear();
    for (const WrittenAttribute& a : attributes_) {
      names_.push_back(a.name.whole);
      if (!a.name.prefix.empty() && a.name.prefix != "xmlns") locals_.push_back(a.name.local);
    }
    for (std::vector<std::string_view>* list : {&names_, &locals_}) {
      std::sort(list->begin(), list->end());
      if (std::adjacent_find(list->begin(), list->end()) != list->end()) return false;
    }
    return true;
  }

  // The tag's namespace declarations, taken into scope at `depth`.
  bool Declarations(uint32_t depth) {
    for (const WrittenAttribute& a : attributes_) {
      const bool isDefault = a.name.prefix.empty() && a.name.local == "xmlns";
      if (!isDefault && a.name.prefix != "xmlns") continue;
      if (a.has_reference || a.value == kXmlNamespace || a.value == kXmlnsNamespace) return false;
      if (isDefault) continue;
      if (a.value.empty() || StartsWithXmlIgnoringCase(a.name.local)) return false;
      declared_.push_back(Declaration{a.name.local, depth});
    }
    return true;
  }

  bool PrefixesBound(const WrittenName& element) const {
    if (!element.prefix.empty() && !IsDeclared(element.prefix)) return false;
    for (const WrittenAttribute& a : attributes_) {
      const std::string_view prefix = a.name.prefix;
      if (prefix.empty() || prefix == "xmlns" || prefix == "xml") continue;
      if (!IsDeclared(prefix)) return false;
    }
    return true;
  }

  bool KeepRoot(const WrittenName& element) {
    root_.local_name = element.local;
    for (const WrittenAttribute& a : attributes_) {
      if (a.has_reference) return false;
      const WrittenName& name = a.name;
      if (name.prefix.empty() && name.local == "xmlns") {
        if (element.prefix.empty()) root_.namespace_uri = NormalizedValue(a.value);
      } else if (name.prefix == "xmlns") {
        if (name.local == element.prefix) root_.namespace_uri = NormalizedValue(a.value);
      } else if (name.prefix.empty()) {
        root_.attributes.emplace_back(name.local, NormalizedValue(a.value));
      }
    }
    return true;
  }

  // A start tag at pos_ ('<' and a name start); `empty` tells `<a/>`.
  bool StartTag(bool& empty) {
    ++pos_;
    WrittenName element;
    if (!Name(element)) return false;
    attributes_.clear();
    for (;;) {
      const bool spaced = Is(Peek(0), kSpace);
      SkipSpace();
      if (Peek(0) == '>' || Ahead("/>")) break;
      if (!spaced) return false;
      WrittenAttribute attribute;
      if (!Name(attribute.name)) return false;
      SkipSpace();
      if (!Expect("=")) return false;
      SkipSpace();
      if (!AttributeValue(attribute)) return false;
      attributes_.push_back(attribute);
    }
    empty = Peek(0) == '/';
    pos_ += empty ? 2 : 1;

    const uint32_t depth = static_cast<uint32_t>(open_.size()) + 1;
    if (depth > settings_.max_depth || ++elements_ > settings_.max_elements) return false;
    if (element.prefix == "xml" || element.prefix == "xmlns" || element.local == "xmlns") return false;
    if (!AttributesDistinct() || !Declarations(depth) || !PrefixesBound(element)) return false;
    if (depth == 1 && !KeepRoot(element)) return false;
    if (empty) {
      CloseScope(depth);
    } else {
      open_.push_back(element.whole);
    }
    return true;
  }

  // `</name>` at pos_, closing the innermost open element.
  bool EndTag() {
    pos_ += 2;
    WrittenName name;
    if (!Name(name) || name.whole != open_.back()) return false;
    SkipSpace();
    if (!Expect(">")) return false;
    CloseScope(static_cast<uint32_t>(open_.size()));
    open_.pop_back();
    return true;
  }

  void CloseScope(uint32_t depth) {
    while (!declared_.empty() && declared_.back().depth >= depth) declared_.pop_back();
  }

  // The root element and everything in it.
  bool Elements() {
    bool empty = false;
    if (!StartTag(empty)) return false;
    if (empty) return true;
    while (!open_.empty()) {
      while (Is(Peek(0), kPlainText)) ++pos_;
      const unsigned char byte = Peek(0);
      if (byte == '<') {
        const unsigned char next = Peek(1);
        if (next == '/') {
          if (!EndTag()) return false;
        } else if (Is(next, kNameStart)) {
          if (!StartTag(empty)) return false;
        } else if (Ahead("<!--")) {
          if (!Comment()) return false;
        } else {
          return false;  // CDATA, a processing instruction, or a stray '<'
        }
      } else if (byte == '&') {
        if (!Reference()) return false;
      } else if (byte == ']') {
        if (Ahead("]]>")) return false;
        ++pos_;
      } else if (byte < 0x80 || !OtherCharacter()) {
        return false;  // a control character, the end of the input, or bad UTF-8
      }
    }
    return true;
  }

  std::string_view in_;
  const ReaderSettings& settings_;
  size_t pos_ = 0;
  size_t elements_ = 0;
  std::vector<std::string_view> open_;  // names of the open elements, as written
  std::vector<Declaration> declared_;
  std::vector<WrittenAttribute> attributes_;  // of the tag being read
  std::vector<std::string_view> names_;
  std::vector<std::string_view> locals_;
  PlainRoot root_;
};

}  // namespace

const std::string* PlainRoot::FindAttribute(std::string_view name) const {
  for (const auto& [attribute, value] : attributes) {
    if (attribute == name) return &value;
  }
  return nullptr;
}

std::optional<PlainRoot> ScanPlainMarkup(std::string_view bytes, const ReaderSettings& settings) {
  Scan scan(bytes, settings);
  return scan.Run();
}

}  // namespace pexolt::xml
