// SPDX-License-Identifier: Apache-2.0
// The rules of the plain markup subset (see PlainMarkupScan.h), once: a
// tokenizer that checks a whole document and tells a sink what it holds. The
// quick scan's sink keeps the root; the tree's sink builds a Document. Every
// step returns false for "not sure".
//
// A sink provides:
//   static constexpr bool kWantsText;      // character data wanted
//   bool StartTag(const PlainTag& tag);    // false: not sure
//   void EndTag();
//   void Text(std::string_view text);      // character data as read, in pieces
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "engine/platform/xml/ByteRuns.h"
#include "engine/platform/xml/CharacterRules.h"
#include "engine/platform/xml/Document.h"
#include "engine/platform/xml/Reader.h"

namespace pexolt::xml::plain {

inline constexpr std::string_view kXmlnsNamespace = "http://www.w3.org/2000/xmlns/";

// What a name as written is, told once when it is read.
enum class NameKind : uint8_t {
  kUnprefixed,
  kPrefixed,         // with a prefix other than the two below
  kXmlPrefixed,      // xml:...
  kDefaultXmlns,     // xmlns
  kPrefixedXmlns,    // xmlns:...
};

// A name as written: `prefix` empty when it has no colon.
struct WrittenName {
  std::string_view whole;
  std::string_view prefix;
  std::string_view local;
  NameKind kind = NameKind::kUnprefixed;
};

struct WrittenAttribute {
  WrittenName name;
  std::string_view value;  // as written, between the quotes
  bool has_reference = false;
  bool has_white_space = false;  // tab, LF or CR, which normalization turns into spaces
  // Where the value as the reader reports it lies in the tokenizer's decoded
  // values, when it differs from the written one.
  size_t decoded_offset = 0;
  size_t decoded_size = 0;

  bool IsNamespaceDeclaration() const {
    return name.kind == NameKind::kDefaultXmlns || name.kind == NameKind::kPrefixedXmlns;
  }
  // True for a declaration of the default namespace.
  bool DeclaresDefault() const { return name.kind == NameKind::kDefaultXmlns; }
};

// A namespace declaration in scope: prefix empty for the default namespace.
struct Declaration {
  std::string_view prefix;
  std::string_view value;  // as written; never holds a reference
  bool has_white_space;
  uint32_t depth;
};

// The attributes of one tag, in the order written.
class AttributeList {
 public:
  AttributeList(const WrittenAttribute* first, size_t count) : first_(first), count_(count) {}
  const WrittenAttribute* begin() const { return first_; }
  const WrittenAttribute* end() const { return first_ + count_; }
  size_t size() const { return count_; }
  const WrittenAttribute& operator[](size_t i) const { return first_[i]; }

 private:
  const WrittenAttribute* first_;
  size_t count_;
};

// One start tag, as the sink sees it.
struct PlainTag {
  const WrittenName& name;
  AttributeList attributes;
  // Innermost last; this tag's declarations are among them.
  const std::vector<Declaration>& declarations;
  const std::string& decoded;  // see WrittenAttribute::decoded_offset
  uint32_t depth;              // the root is at 1
  size_t offset;               // of the tag's '<' in the input
  bool declares;               // the tag declares a namespace
  // The names are those of the start tag before, as written and in the same
  // order, and neither tag has a prefixed name or declares a namespace.
  bool repeated;

  std::string_view ValueOf(const WrittenAttribute& attribute) const {
    if (attribute.decoded_size == 0 && !attribute.has_reference && !attribute.has_white_space) {
      return attribute.value;
    }
    return std::string_view(decoded).substr(attribute.decoded_offset, attribute.decoded_size);
  }
};

// Line ends become LF and every white space character a space, as an
// attribute value with no reference reads.
inline std::string NormalizedValue(std::string_view written) {
  std::string value;
  value.reserve(written.size());
  for (size_t i = 0; i < written.size(); ++i) {
    const char c = written[i];
    if (c == '\r' && i + 1 < written.size() && written[i + 1] == '\n') continue;
    value.push_back(c == '\t' || c == '\n' || c == '\r' ? ' ' : c);
  }
  return value;
}

// Writes c as UTF-8 to out and returns the number of bytes (1 to 4).
inline size_t EncodeUtf8(char32_t c, char out[4]) {
  if (c < 0x80) {
    out[0] = static_cast<char>(c);
    return 1;
  }
  if (c < 0x800) {
    out[0] = static_cast<char>(0xC0 | (c >> 6));
    out[1] = static_cast<char>(0x80 | (c & 0x3F));
    return 2;
  }
  if (c < 0x10000) {
    out[0] = static_cast<char>(0xE0 | (c >> 12));
    out[1] = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out[2] = static_cast<char>(0x80 | (c & 0x3F));
    return 3;
  }
  out[0] = static_cast<char>(0xF0 | (c >> 18));
  out[1] = static_cast<char>(0x80 | ((c >> 12) & 0x3F));
  out[2] = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
  out[3] = static_cast<char>(0x80 | (c & 0x3F));
  return 4;
}

inline void AppendUtf8(std::string& out, char32_t c) {
  char utf8[4];
  out.append(utf8, EncodeUtf8(c, utf8));
}

// Byte classes for the byte-at-a-time steps.
enum : uint8_t {
  kPlainText = 1,  // in character data or a comment: printable ASCII but '<', '&', ']', or tab, LF, CR
  kNameStart = 4,  // first byte of a name part: letter or '_'
  kNameByte = 8,   // letters, digits, '_', '-', '.'; not ':'
  kSpace = 16,     // the white space of XML
};

constexpr std::array<uint8_t, 256> MakeClasses() {
  std::array<uint8_t, 256> classes{};
  for (int c = 0x20; c < 0x7F; ++c) {
    if (c != '<' && c != '&' && c != ']') classes[c] |= kPlainText;
    const bool letter = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
    if (letter || c == '_') classes[c] |= kNameStart | kNameByte;
    if ((c >= '0' && c <= '9') || c == '-' || c == '.') classes[c] |= kNameByte;
  }
  for (int c : {'\t', '\n', '\r'}) classes[c] |= kPlainText;
  for (int c : {' ', '\t', '\n', '\r'}) classes[c] |= kSpace;
  return classes;
}

inline constexpr std::array<uint8_t, 256> kClasses = MakeClasses();

inline bool Is(unsigned char byte, uint8_t kind) { return (kClasses[byte] & kind) != 0; }

inline uint32_t Load32(const char* p) {
  uint32_t word;
  std::memcpy(&word, p, sizeof word);
  return word;
}

// Short names compare faster in line, four bytes at a time, than through a
// call; the last four bytes may overlap the ones before.
inline bool SameBytes(const char* a, const char* b, size_t size) {
  if (size < 4) {
    for (size_t i = 0; i < size; ++i) {
      if (a[i] != b[i]) return false;
    }
    return true;
  }
  for (size_t i = 0; i + 4 < size; i += 4) {
    if (Load32(a + i) != Load32(b + i)) return false;
  }
  return Load32(a + size - 4) == Load32(b + size - 4);
}

inline bool StartsWithXmlIgnoringCase(std::string_view name) {
  return name.size() >= 3 && (name[0] | 0x20) == 'x' && (name[1] | 0x20) == 'm' && (name[2] | 0x20) == 'l';
}

template <typename Sink>
class Tokenizer {
 public:
  Tokenizer(std::string_view bytes, const ReaderSettings& settings, Sink& sink)
      : in_(bytes), settings_(settings), sink_(sink) {}

  bool Run() {
    if (in_.empty() || in_.size() > settings_.max_input_bytes) return false;
    if (in_.substr(0, 3) == "\xEF\xBB\xBF") pos_ = 3;
    if (Ahead("<?") && !XmlDeclaration()) return false;
    if (!Miscellany()) return false;
    if (!(Peek(0) == '<' && Is(Peek(1), kNameStart))) return false;
    if (!Elements()) return false;
    return Miscellany() && pos_ == in_.size();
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

  // `&lt;` and the other four, or a character reference to an XML character;
  // `decoded` is the character it stands for.
  bool Reference(char32_t& decoded) {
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
      decoded = static_cast<char32_t>(value);
      return digits > 0 && Expect(";") && IsXmlChar(decoded);
    }
    static constexpr std::pair<std::string_view, char> kEntities[] = {
        {"lt;", '<'}, {"gt;", '>'}, {"amp;", '&'}, {"apos;", '\''}, {"quot;", '"'}};
    for (const auto& [name, character] : kEntities) {
      if (Expect(name)) {
        decoded = static_cast<char32_t>(character);
        return true;
      }
    }
    return false;
  }

  // Tag reading keeps its place in a local (a register) and hands it from
  // step to step: pos_ lives in memory, where every step's store and the next
  // step's load of it would lie on the path from one byte to the next.
  unsigned char ByteAt(size_t at) const { return at < in_.size() ? static_cast<unsigned char>(in_[at]) : 0; }
  size_t SpaceSkipped(size_t at) const {
    while (Is(ByteAt(at), kSpace)) ++at;
    return at;
  }

  // The same as NameAt, told where the name read at the same place of the
  // tag before was (`known`): markup repeats its tags, and the bytes compared
  // against that name cost less than reading one. Only an unprefixed name is
  // taken over, and only when the byte after it ends a name for sure.
  size_t RepeatedNameAt(size_t at, const WrittenName& known, WrittenName& name) const {
    const size_t length = known.whole.size();
    if (known.kind == NameKind::kUnprefixed && length != 0 && in_.size() - at > length &&
        SameBytes(in_.data() + at, known.whole.data(), length)) {
      const unsigned char next = static_cast<unsigned char>(in_[at + length]);
      if (!Is(next, kNameByte) && next != ':' && next < 0x80) {
        const std::string_view whole(in_.data() + at, length);
        name.whole = whole;
        name.prefix = {};
        name.local = whole;
        name.kind = NameKind::kUnprefixed;
        return at + length;
      }
    }
    return NameAt(at, name);
  }

  // The name at `at` into `name`, an ASCII name with at most one colon, which
  // has a name part on each side: where it ends, or 0 when no name is there.
  // A store to `name` may alias pos_ or in_ for the compiler, hence the
  // locals, and each field is stored from them once (a string_view read back
  // right after being written in halves would stall the load).
  size_t NameAt(size_t at, WrittenName& name) const {
    const char* const data = in_.data();
    const size_t size = in_.size();
    if (at >= size || !Is(static_cast<unsigned char>(data[at]), kNameStart)) return 0;
    size_t end = SkipNameRun(in_, at + 1);
    size_t colon = std::string_view::npos;
    if (end != size && data[end] == ':') {
      colon = end;
      if (colon + 1 == size || !Is(static_cast<unsigned char>(data[colon + 1]), kNameStart)) return 0;
      end = SkipNameRun(in_, colon + 2);
    }
    if (end != size && (data[end] == ':' || static_cast<unsigned char>(data[end]) >= 0x80)) return 0;
    const std::string_view whole(data + at, end - at);
    if (colon == std::string_view::npos) {
      name.whole = whole;
      name.prefix = {};
      name.local = whole;
      name.kind = whole == "xmlns" ? NameKind::kDefaultXmlns : NameKind::kUnprefixed;
    } else {
      const std::string_view prefix(data + at, colon - at);
      name.whole = whole;
      name.prefix = prefix;
      name.local = std::string_view(data + colon + 1, end - colon - 1);
      name.kind = prefix == "xmlns" ? NameKind::kPrefixedXmlns
                  : prefix == "xml" ? NameKind::kXmlPrefixed
                                    : NameKind::kPrefixed;
    }
    return end;
  }

  // The value as the reader reports it goes to decoded_ once it differs from
  // the written one: references decoded, line ends and white space normalized.
  bool AttributeValue(WrittenAttribute& attribute) {
    const unsigned char quote = Peek(0);
    if (quote != '"' && quote != '\'') return false;
    const size_t start = ++pos_;
    attribute.has_reference = false;
    attribute.has_white_space = false;
    const size_t decoded_start = decoded_.size();
    size_t run = start;  // the written bytes not yet copied to decoded_
    const auto copy_run = [&] { decoded_.append(in_, run, pos_ - run); };
    for (;;) {
      pos_ = SkipValueRun(in_, pos_);
      const unsigned char byte = Peek(0);
      if (byte == quote) break;
      if (byte == '"' || byte == '\'') {
        ++pos_;
      } else if (byte == '\t' || byte == '\n' || byte == '\r') {
        attribute.has_white_space = true;
        copy_run();
        // CR LF reads as one space: the CR goes, the LF becomes the space.
        const bool crlf = byte == '\r' && Peek(1) == '\n';
        if (!crlf) decoded_.push_back(' ');
        run = ++pos_;
      } else if (byte == '&') {
        attribute.has_reference = true;
        copy_run();
        char32_t decoded = 0;
        if (!Reference(decoded)) return false;
        AppendUtf8(decoded_, decoded);
        run = pos_;
      } else if (byte < 0x80 || !OtherCharacter()) {
        return false;  // '<', a control character, the end, bad UTF-8
      }
    }
    attribute.value = in_.substr(start, pos_ - start);
    if (attribute.has_reference || attribute.has_white_space) {
      copy_run();
      attribute.decoded_offset = decoded_start;
      attribute.decoded_size = decoded_.size() - decoded_start;
    } else {
      attribute.decoded_offset = 0;
      attribute.decoded_size = 0;
    }
    ++pos_;
    return true;
  }

  // The quoted value at `at`: where it ends (past the quote), or 0 when it is
  // not one. A value that needs no decoding is read here; others by
  // AttributeValue.
  size_t ValueAt(size_t at, WrittenAttribute& attribute) {
    const unsigned char quote = ByteAt(at);
    if (quote != '"' && quote != '\'') return 0;
    const size_t end = SkipValueRun(in_, at + 1);
    if (ByteAt(end) == quote) {
      attribute.value = std::string_view(in_.data() + at + 1, end - at - 1);
      attribute.has_reference = false;
      attribute.has_white_space = false;
      attribute.decoded_offset = 0;
      attribute.decoded_size = 0;
      return end + 1;
    }
    pos_ = at;
    return AttributeValue(attribute) ? pos_ : 0;
  }

  bool IsDeclared(std::string_view prefix) const {
    return std::any_of(declared_.rbegin(), declared_.rend(),
                       [&](const Declaration& d) { return d.prefix == prefix; });
  }

  // The root's values hold no reference: callers of the quick scan take the
  // root's attributes as the plain case, and a root with references is left
  // to the reader.
  bool RootValuesPlain() const {
    const AttributeList attributes = Attributes();
    return std::none_of(attributes.begin(), attributes.end(),
                        [](const WrittenAttribute& a) { return a.has_reference; });
  }

  // A prefixed name that is not a namespace declaration.
  static bool IsPrefixedAttribute(const WrittenName& name) {
    return name.kind == NameKind::kPrefixed || name.kind == NameKind::kXmlPrefixed;
  }

  // The names of one tag's attributes must differ as written; two prefixed
  // ones may still name the same attribute through two prefixes, which is
  // left to the reader when their local names are the same.
  bool AttributesDistinct() {
    const size_t count = attribute_count_;
    if (count <= 32) {
      for (size_t i = 0; i < count; ++i) {
        for (size_t j = i + 1; j < count; ++j) {
          const WrittenName& a = attributes_[i].name;
          const WrittenName& b = attributes_[j].name;
          if (a.whole == b.whole) return false;
          if (IsPrefixedAttribute(a) && IsPrefixedAttribute(b) && a.local == b.local) {
            return false;
          }
        }
      }
      return true;
    }
    names_.clear();
    locals_.clear();
    for (const WrittenAttribute& a : Attributes()) {
      names_.push_back(a.name.whole);
      if (IsPrefixedAttribute(a.name)) locals_.push_back(a.name.local);
    }
    for (std::vector<std::string_view>* list : {&names_, &locals_}) {
      std::sort(list->begin(), list->end());
      if (std::adjacent_find(list->begin(), list->end()) != list->end()) return false;
    }
    return true;
  }

  // The tag's namespace declarations, taken into scope at `depth`; the
  // default namespace's with an empty prefix.
  bool Declarations(uint32_t depth, bool& declares) {
    declares = false;
    for (const WrittenAttribute& a : Attributes()) {
      if (!a.IsNamespaceDeclaration()) continue;
      if (a.has_reference || a.value == kXmlNamespace || a.value == kXmlnsNamespace) return false;
      const bool isDefault = a.DeclaresDefault();
      if (!isDefault && (a.value.empty() || StartsWithXmlIgnoringCase(a.name.local))) return false;
      declared_.push_back(Declaration{isDefault ? std::string_view() : a.name.local, a.value,
                                      a.has_white_space, depth});
      declares = true;
    }
    return true;
  }

  bool PrefixesBound(const WrittenName& element) const {
    if (!element.prefix.empty() && !IsDeclared(element.prefix)) return false;
    for (const WrittenAttribute& a : Attributes()) {
      if (a.name.kind == NameKind::kPrefixed && !IsDeclared(a.name.prefix)) return false;
    }
    return true;
  }

  AttributeList Attributes() const { return AttributeList(attributes_.data(), attribute_count_); }

  // The names of a tag whose names all have no prefix differ when no two are
  // the same as written; most tags have two or three.
  bool UnprefixedAttributesDistinct() const {
    for (size_t i = 1; i < attribute_count_; ++i) {
      const std::string_view a = attributes_[i].name.whole;
      for (size_t j = 0; j < i; ++j) {
        const std::string_view b = attributes_[j].name.whole;
        if (a.size() == b.size() && SameBytes(a.data(), b.data(), a.size())) {
          return false;
        }
      }
    }
    return true;
  }

  // Where the value starting at `at` ends (at its closing `quote`) when it
  // reads as written: no reference, no tab, LF or CR. 0 otherwise.
  size_t PlainValueEnd(size_t at, unsigned char quote) const {
    for (;;) {
      at = SkipValueRun(in_, at);
      const unsigned char byte = ByteAt(at);
      if (byte == quote) return at;
      if (byte == '"' || byte == '\'') {
        ++at;
      } else if (byte >= 0x80) {
        char32_t c = 0;
        const size_t length = DecodeUtf8(in_, at, c);
        if (length < 2 || !IsXmlChar(c) || c <= 0x9F) return 0;
        at += length;
      } else {
        return 0;  // a reference, white space to normalize, '<', a control, the end
      }
    }
  }

  // A start tag at pos_ written as the tag read last down to every byte
  // around its values (the same names in the same order, spaces, quotes and
  // end), where that tag's names had no prefix and none was `xmlns`. Then
  // the names read and checked for that tag stand for this one as well, and
  // only the values are read, into the attribute slots. Where the tag ends,
  // or 0 when it is not such a tag: the slots' values may then be half
  // taken over, and the tag is read in full.
  size_t RepeatedTagEnd() {
    const char* const data = in_.data();
    size_t at = pos_;
    size_t known = shape_begin_;  // the same place in the tag read last
    for (size_t i = 0; i < attribute_count_; ++i) {
      WrittenAttribute& attribute = attributes_[i];
      const size_t known_value = static_cast<size_t>(attribute.value.data() - data);
      const size_t around = known_value - known;  // up to and with the opening quote
      if (in_.size() - at < around || !SameBytes(data + at, data + known, around)) return 0;
      at += around;
      const size_t value_end = PlainValueEnd(at, static_cast<unsigned char>(data[at - 1]));
      if (value_end == 0) return 0;
      known = known_value + attribute.value.size();
      attribute.value = std::string_view(data + at, value_end - at);
      attribute.has_reference = false;
      attribute.has_white_space = false;
      attribute.decoded_offset = 0;
      attribute.decoded_size = 0;
      at = value_end;
    }
    const size_t rest = shape_end_ - known;  // from the closing quote to '>'
    if (in_.size() - at < rest || !SameBytes(data + at, data + known, rest)) return 0;
    return at + rest;
  }

  // A start tag at pos_ ('<' and a name start), taken as a repetition of the
  // tag before where it is one and read in full otherwise; then the checks
  // that hang on where it stands, its sink call, and the element opened (or
  // closed at once: `empty` tells `<a/>`).
  bool StartTag(bool& empty) {
    const size_t offset = pos_;
    const WrittenName& element = last_element_;
    bool declares = false;
    const size_t end = shape_known_ ? RepeatedTagEnd() : 0;
    const bool repeated = end != 0;
    if (repeated) {
      decoded_.clear();
      empty = in_[end - 2] == '/';
      pos_ = end;
      shape_begin_ = offset;
      shape_end_ = end;
    } else if (!TagRead(empty, declares)) {
      return false;
    }
    const uint32_t depth = static_cast<uint32_t>(open_.size()) + 1;
    if (depth > settings_.max_depth || ++elements_ > settings_.max_elements) return false;
    if (depth == 1 && !RootValuesPlain()) return false;
    if (!sink_.StartTag(PlainTag{element, Attributes(), declared_, decoded_, depth, offset, declares, repeated})) {
      return false;
    }
    if (empty) {
      CloseScope(depth);
      sink_.EndTag();
    } else {
      open_.push_back(element.whole);
    }
    return true;
  }

  // A start tag at pos_ read name by name and checked: its names into
  // last_element_ and attributes_, pos_ past it.
  bool TagRead(bool& empty, bool& declares) {
    const size_t offset = pos_;
    WrittenName& element = last_element_;
    size_t at = RepeatedNameAt(offset + 1, last_element_, element);
    if (at == 0) return false;
    size_t count = 0;
    decoded_.clear();
    // No name of the tag has a prefix nor is `xmlns`: nothing to declare or bind.
    bool unprefixed = element.kind == NameKind::kUnprefixed;
    for (;;) {
      const size_t name = SpaceSkipped(at);
      const unsigned char next = ByteAt(name);
      if (next == '>' || (next == '/' && ByteAt(name + 1) == '>')) {
        at = name;
        break;
      }
      if (name == at) return false;  // no space before the name
      // Filled in place, in a slot kept from tag to tag: every field is set
      // below before the sink sees it, and until then the slot holds the name
      // read at this place of the tag before.
      if (count == attributes_.size()) attributes_.emplace_back();
      WrittenAttribute& attribute = attributes_[count++];
      at = RepeatedNameAt(name, attribute.name, attribute.name);
      if (at == 0) return false;
      unprefixed = unprefixed && attribute.name.kind == NameKind::kUnprefixed;
      // `a="` as most markup writes it, with no space around the '='.
      if (ByteAt(at) != '=') at = SpaceSkipped(at);
      if (ByteAt(at) != '=') return false;
      ++at;
      const unsigned char quote = ByteAt(at);
      if (quote != '"' && quote != '\'') at = SpaceSkipped(at);
      at = ValueAt(at, attribute);
      if (at == 0) return false;
    }
    attribute_count_ = count;
    empty = ByteAt(at) == '/';
    pos_ = at + (empty ? 2 : 1);

    const uint32_t depth = static_cast<uint32_t>(open_.size()) + 1;
    if (unprefixed) {
      // An unprefixed element name is never `xmlns` (that is kDefaultXmlns).
      if (!UnprefixedAttributesDistinct()) return false;
    } else {
      if (element.kind != NameKind::kUnprefixed && element.kind != NameKind::kPrefixed) return false;
      if (element.local == "xmlns") return false;
      if (!AttributesDistinct() || !Declarations(depth, declares) || !PrefixesBound(element)) return false;
    }
    // Whether the next tag may be taken as this one's repetition.
    shape_known_ = unprefixed;
    shape_begin_ = offset;
    shape_end_ = pos_;
    return true;
  }

  // `</name>` at pos_, closing the innermost open element. The open name is
  // a name already, so the bytes match it and end there when the byte after
  // them can neither go on a name nor be ':' (the name reader refuses a
  // second colon; a byte from 0x80 up fails at '>' below).
  bool EndTag() {
    const size_t at = pos_ + 2;
    const std::string_view open = open_.back();
    if (in_.size() - at < open.size() || !SameBytes(in_.data() + at, open.data(), open.size())) {
      return false;
    }
    const unsigned char next = ByteAt(at + open.size());
    if (Is(next, kNameByte) || next == ':') return false;
    const size_t close = SpaceSkipped(at + open.size());
    if (ByteAt(close) != '>') return false;
    pos_ = close + 1;
    CloseScope(static_cast<uint32_t>(open_.size()));
    open_.pop_back();
    sink_.EndTag();
    return true;
  }

  void CloseScope(uint32_t depth) {
    while (!declared_.empty() && declared_.back().depth >= depth) declared_.pop_back();
  }

  void Text(size_t from, size_t to) {
    if constexpr (Sink::kWantsText) {
      if (to > from) sink_.Text(in_.substr(from, to - from));
    }
  }

  // The root element and everything in it. Character data goes to the sink
  // as read: line ends as LF, references decoded.
  bool Elements() {
    bool empty = false;
    if (!StartTag(empty)) return false;
    if (empty) return true;
    while (!open_.empty()) {
      const size_t run = pos_;
      size_t at = run;
      unsigned char byte;
      for (;;) {
        // Most markup has a line end and some indent between tags, where
        // the wide run costs more than the look at each byte. A CR is one
        // more such byte when no text is wanted (it only turns into a LF).
        for (;;) {
          const unsigned char space = ByteAt(at);
          if (!(space == '\n' || space == ' ' || space == '\t' || (!Sink::kWantsText && space == '\r'))) break;
          ++at;
        }
        if (ByteAt(at) != '<') at = SkipTextRun(in_, at);
        byte = ByteAt(at);
        if (byte == '\t' || byte == '\n') {
          ++at;
        } else if (byte == ']') {
          if (in_.compare(at, 3, "]]>") == 0) return false;
          ++at;
        } else if (byte >= 0x80) {
          pos_ = at;
          if (!OtherCharacter()) return false;  // bad UTF-8
          at = pos_;
        } else {
          break;
        }
      }
      pos_ = at;
      Text(run, pos_);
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
        char32_t decoded = 0;
        if (!Reference(decoded)) return false;
        if constexpr (Sink::kWantsText) {
          char utf8[4];
          sink_.Text(std::string_view(utf8, EncodeUtf8(decoded, utf8)));
        }
      } else if (byte == '\r') {
        // CR LF reads as LF (the LF starts the next run), a lone CR as LF.
        ++pos_;
        if constexpr (Sink::kWantsText) {
          if (Peek(0) != '\n') sink_.Text("\n");
        }
      } else {
        return false;  // a control character or the end of the input
      }
    }
    return true;
  }

  std::string_view in_;
  const ReaderSettings& settings_;
  Sink& sink_;
  size_t pos_ = 0;
  size_t elements_ = 0;
  std::vector<std::string_view> open_;  // names of the open elements, as written
  std::vector<Declaration> declared_;
  std::vector<WrittenAttribute> attributes_;  // the first attribute_count_ are the tag's being read
  size_t attribute_count_ = 0;
  WrittenName last_element_;  // the name of the start tag read last
  // Where the start tag read last lies, when none of its names has a prefix
  // or is `xmlns` (shape_known_); its values are in attributes_.
  bool shape_known_ = false;
  size_t shape_begin_ = 0;
  size_t shape_end_ = 0;
  std::string decoded_;                       // values of the tag being read, as reported
  std::vector<std::string_view> names_;
  std::vector<std::string_view> locals_;
};

}  // namespace pexolt::xml::plain
