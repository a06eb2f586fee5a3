// SPDX-License-Identifier: Apache-2.0
#include "engine/platform/xps/MarkupReferences.h"

#include <algorithm>
#include <string_view>

#include "engine/platform/os/Utf.h"
#include "engine/platform/xml/Reader.h"
#include "engine/platform/xml/Writer.h"
#include "engine/platform/xps/XpsError.h"

namespace pexolt::xps {
namespace {

// ---- Classifying attribute values (decoded, UTF-8) ----

struct Token {
  ReferenceKind kind;
  size_t begin;  // in the decoded value
  // One past the last byte, so end - begin is the length.
  size_t end;
};

// Takes char32_t so that bytes and UTF-16 units can share one test.
bool IsXmlSpace(char32_t c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

size_t SkipSpaces(std::string_view text, size_t at) {
  while (at < text.size() && IsXmlSpace(static_cast<unsigned char>(text[at]))) ++at;
  return at;
}

// Stops at white space, at a character in stops or at the end of the text. A result equal to `at`
// means an empty token, which callers take as no reference.
size_t SkipToken(std::string_view text, size_t at, std::string_view stops) {
  while (at < text.size() && !IsXmlSpace(static_cast<unsigned char>(text[at])) &&
         stops.find(text[at]) == std::string_view::npos) {
    ++at;
  }
  return at;
}

// Requires white space after the word, so a longer word that merely begins the same way is not
// matched. `at` may equal the text's size, as after SkipSpaces on a blank value, but must not
// exceed it.
bool StartsWithWord(std::string_view text, size_t at, std::string_view word) {
  return text.compare(at, word.size(), word) == 0 && at + word.size() < text.size() &&
         IsXmlSpace(static_cast<unsigned char>(text[at + word.size()]));
}

// The whole value, without the white space around it, when it is not a
// markup extension ("{StaticResource x}").
void AddWholeValue(std::vector<Token>& tokens, ReferenceKind kind, std::string_view value) {
  const size_t begin = SkipSpaces(value, 0);
  // A blank value yields no token; testing for the end first keeps value[begin] in range.
  if (begin == value.size() || value[begin] == '{') return;
  size_t end = value.size();
  while (end > begin && IsXmlSpace(static_cast<unsigned char>(value[end - 1]))) --end;
  tokens.push_back({kind, begin, end});
}

// "{ColorConvertedBitmap image profile}": the image, then the profile.
void AddColorConvertedBitmap(std::vector<Token>& tokens, std::string_view value) {
  constexpr std::string_view kExtension = "{ColorConvertedBitmap";
  size_t at = SkipSpaces(value, 0);
  if (!StartsWithWord(value, at, kExtension)) return;
  at += kExtension.size();
  // The order of the kinds is the order of the operands. In "{ColorConvertedBitmap a.png b.icc}"
  // the keyword takes 21 bytes, the image is 22 to 27 and the profile 28 to 33; the stop "}" keeps
  // the brace out of the profile.
  for (ReferenceKind kind : {ReferenceKind::Image, ReferenceKind::ColorProfile}) {
    at = SkipSpaces(value, at);
    const size_t end = SkipToken(value, at, "}");
    // A missing operand ends the search but keeps what was found, so a value with an image and no
    // profile still reports the image.
    if (end == at) return;
    tokens.push_back({kind, at, end});
    at = end;
  }
}

// "ContextColor profile channel,channel,...": the profile.
void AddContextColorProfile(std::vector<Token>& tokens, std::string_view value) {
  constexpr std::string_view kKeyword = "ContextColor";
  size_t at = SkipSpaces(value, 0);
  if (!StartsWithWord(value, at, kKeyword)) return;
  at = SkipSpaces(value, at + kKeyword.size());
  // With no stop characters only white space ends the profile: in "ContextColor p.icc 1.0,0.5" it
  // is bytes 13 to 18, and the channels are left alone.
  const size_t end = SkipToken(value, at, "");
  if (end != at) tokens.push_back({ReferenceKind::ColorProfile, at, end});
}

// Lets the raw scan, which sees "p:ResourceDictionary", compare the same local name that the
// parser reports.
std::string_view LocalPart(std::string_view qualified_name) {
  const size_t colon = qualified_name.find(':');
  return colon == std::string_view::npos ? qualified_name : qualified_name.substr(colon + 1);
}

// References in one attribute written without a prefix.
std::vector<Token> ReferencesInAttribute(std::string_view element_local_name, std::string_view attribute,
                                         std::string_view value) {
  std::vector<Token> tokens;
  if (attribute == "ImageSource") {
    // A brace anywhere selects the extension reader, which yields nothing for other extensions
    // such as "{StaticResource x}".
    if (value.find('{') == std::string_view::npos) {
      AddWholeValue(tokens, ReferenceKind::Image, value);
    } else {
      AddColorConvertedBitmap(tokens, value);
    }
  } else if (attribute == "FontUri") {
    AddWholeValue(tokens, ReferenceKind::Font, value);
  } else if (attribute == "Source" && element_local_name == "ResourceDictionary") {
    // Source counts only on a ResourceDictionary; on another element it is treated like an
    // ordinary attribute by the last branch.
    AddWholeValue(tokens, ReferenceKind::ResourceDictionary, value);
  } else {
    // Colours can stand in many attributes, so the value's leading keyword decides here and not
    // the attribute's name.
    AddContextColorProfile(tokens, value);
  }
  return tokens;
}

// ---- Raw text in code units ----


[[noreturn]] void Unscannable(const std::string& why) {
  // Being noreturn, this can end value-returning functions such as EntityValue and After without a
  // return statement.
  throw XpsError("markup cannot be scanned for references: " + why);
}

template <typename Char>
std::string ToUtf8Text(std::basic_string_view<Char> units) {
  // Single-byte text is taken to be UTF-8 already and copied unchanged; only UTF-16 units are
  // converted.
  if constexpr (sizeof(Char) == 1) {
    return std::string(units);
  } else {
    return os::ToUtf8(units);
  }
}

// An attribute value after XML decoding (references replaced, white space
// normalised as a parser does), with the raw offset every byte came from.
struct DecodedValue {
  std::string text;
  // Maps a decoded position back to the raw text: "a&amp;b" decodes to "a&b" with offsets 0, 1, 6
  // and 7. The closing entry gives a token that ends with the value a raw end as well.
  std::vector<size_t> raw_offsets;  // one per byte of text, then the raw length
};

template <typename Char>
char32_t EntityValue(std::basic_string_view<Char> name) {
  // Only the five entities predefined by XML and character references are resolved; another name
  // throws, since its replacement text is not known here.
  const std::string text = ToUtf8Text(name);
  if (text == "lt") return '<';
  if (text == "gt") return '>';
  if (text == "amp") return '&';
  if (text == "apos") return '\'';
  if (text == "quot") return '"';
  if (text.size() >= 2 && text[0] == '#') {
    // Only a lowercase x marks hexadecimal, as in XML; with "#X41" the X is then refused as a
    // decimal digit.
    const bool hex = text[1] == 'x';
    const std::string digits = text.substr(hex ? 2 : 1);
    // Eight digits at most keep the sum within 32 bits: the largest values are 99999999 in decimal
    // and FFFFFFFF in hexadecimal. The Unicode limit is checked after the loop.
    if (digits.empty() || digits.size() > 8) Unscannable("bad character reference &" + text + ";");
    char32_t value = 0;
    for (char digit : digits) {
      int d;
      if (digit >= '0' && digit <= '9') d = digit - '0';
      else if (hex && digit >= 'a' && digit <= 'f') d = digit - 'a' + 10;
      else if (hex && digit >= 'A' && digit <= 'F') d = digit - 'A' + 10;
      else Unscannable("bad character reference &" + text + ";");
      // For "#x41" this gives 4, then 4 * 16 + 1 = 65, the letter A.
      value = value * (hex ? 16 : 10) + static_cast<char32_t>(d);
    }
    if (value > 0x10FFFF) Unscannable("bad character reference &" + text + ";");
    return value;
  }
  Unscannable("unknown entity &" + text + ";");
}

template <typename Char>
DecodedValue DecodeAttributeValue(std::basic_string_view<Char> raw) {
  DecodedValue decoded;
  const auto append = [&decoded](char32_t code, size_t from) {
    const size_t before = decoded.text.size();
    os::AppendUtf8(decoded.text, code);
    // One character can become several UTF-8 bytes, and all of them point at the same raw start:
    // "&#233;" at offset 10 adds two bytes and the offset 10 twice.
    decoded.raw_offsets.insert(decoded.raw_offsets.end(), decoded.text.size() - before, from);
  };
  size_t i = 0;
  while (i < raw.size()) {
    // A byte above 0x7F may turn into a large value where char is signed. That does no harm, as
    // single-byte text compares the unit only with ASCII and copies the byte itself from raw[i].
    const char32_t unit = raw[i];
    if (unit == '&') {
      const size_t semicolon = raw.find(Char(';'), i);
      if (semicolon == std::basic_string_view<Char>::npos) Unscannable("an unterminated entity reference");
      // The result is appended without white space normalisation, so "&#10;" stays a line feed
      // while a literal one becomes a space.
      append(EntityValue(raw.substr(i + 1, semicolon - i - 1)), i);
      i = semicolon + 1;
    } else if (unit == '\r' || unit == '\n' || unit == '\t') {
      // A parser turns CR LF into one line feed, and every line feed and tab into a space.
      append(' ', i);
      i += (unit == '\r' && i + 1 < raw.size() && raw[i + 1] == '\n') ? 2 : 1;
    } else if constexpr (sizeof(Char) == 1) {
      // UTF-8 sequences are copied byte by byte, each byte with its own offset, so they need no
      // decoding.
      decoded.text.push_back(static_cast<char>(raw[i]));
      decoded.raw_offsets.push_back(i);
      ++i;
    } else {
      char32_t code = unit;
      size_t length = 1;
      if (unit >= 0xD800 && unit <= 0xDBFF && i + 1 < raw.size() && raw[i + 1] >= 0xDC00 && raw[i + 1] <= 0xDFFF) {
        // A surrogate pair is joined before encoding: D83D DE00 gives 0x10000 + (0x3D << 10) +
        // 0x200 = 0x1F600, and both units are consumed.
        code = 0x10000 + ((unit - 0xD800) << 10) + (static_cast<char32_t>(raw[i + 1]) - 0xDC00);
        length = 2;
      }
      append(code, i);
      i += length;
    }
  }
  decoded.raw_offsets.push_back(raw.size());
  return decoded;
}

struct RawReference {
  MarkupReference reference;
  MarkupSpan span;
};

template <typename Char>
class RawScanner {
 public:
  // Keeps only a view, so the scanned string must outlive the scanner.
  explicit RawScanner(std::basic_string_view<Char> text) : text_(text) {}

  // Jumps from one '<' to the next and collects references in document order, which the comparison
  // with the parser's list relies on. Comments, CDATA sections and processing instructions are
  // stepped over whole, so tags quoted inside them are not scanned.
  std::vector<RawReference> Scan() {
    std::vector<RawReference> found;
    size_t at = 0;
    while ((at = text_.find(Char('<'), at)) != View::npos) {
      // Comments and CDATA sections also begin with "<!", so they must be tested before the
      // general case, which would end them at their first '>'.
      if (StartsWith(at, "<!--")) {
        // Searching after the four opening characters keeps the opening dashes from counting as
        // part of the "-->".
        at = After(at + 4, "-->");
      } else if (StartsWith(at, "<![CDATA[")) {
        at = After(at + 9, "]]>");
      } else if (StartsWith(at, "<?")) {
        at = After(at + 2, "?>");
      } else if (StartsWith(at, "</") || StartsWith(at, "<!")) {
        at = After(at + 2, ">");
      } else {
        at = StartTag(at + 1, found);
      }
    }
    return found;
  }

 private:
  using View = std::basic_string_view<Char>;

  static bool IsSpace(Char c) { return IsXmlSpace(static_cast<char32_t>(c)); }

  bool StartsWith(size_t at, std::string_view ascii) const {
    // Callers pass a position no greater than the text's size, otherwise this unsigned subtraction
    // would wrap round.
    if (text_.size() - at < ascii.size()) return false;
    for (size_t i = 0; i < ascii.size(); ++i) {
      if (text_[at + i] != static_cast<Char>(ascii[i])) return false;
    }
    return true;
  }

  // The position after the next occurrence of ascii from at.
  size_t After(size_t at, std::string_view ascii) const {
    for (; at < text_.size(); ++at) {
      if (StartsWith(at, ascii)) return at + ascii.size();
    }
    // Reaching the end throws instead of returning the size, so an unclosed construct cannot pass
    // for a finished scan.
    Unscannable("\"" + std::string(ascii) + "\" is missing");
  }

  size_t SkipSpaces(size_t at) const {
    while (at < text_.size() && IsSpace(text_[at])) ++at;
    return at;
  }

  size_t NameEnd(size_t at) const {
    // Stopping at '/' and '>' separates the name from the tag's end in "<Path/>", and stopping at
    // '=' separates an attribute's name from its value.
    while (at < text_.size() && !IsSpace(text_[at]) && text_[at] != '=' && text_[at] != '>' && text_[at] != '/') {
      ++at;
    }
    return at;
  }

  // Reads the start tag whose name begins at `at`; returns the position after it.
  size_t StartTag(size_t at, std::vector<RawReference>& found) const {
    const size_t name_end = NameEnd(at);
    if (name_end == at) Unscannable("a start tag without a name");
    const std::string element = ToUtf8Text(text_.substr(at, name_end - at));
    at = name_end;
    // One round handles one attribute; the loop leaves only at "> " or "/>", or by throwing when
    // the tag is malformed.
    for (;;) {
      at = SkipSpaces(at);
      if (at >= text_.size()) Unscannable("an unterminated start tag");
      if (text_[at] == '>') return at + 1;
      if (text_[at] == '/') {
        if (!StartsWith(at, "/>")) Unscannable("a stray '/' in a start tag");
        return at + 2;
      }
      const size_t attribute_end = NameEnd(at);
      if (attribute_end == at) Unscannable("an attribute without a name");
      const std::string attribute = ToUtf8Text(text_.substr(at, attribute_end - at));
      at = SkipSpaces(attribute_end);
      if (at >= text_.size() || text_[at] != '=') Unscannable("an attribute without a value");
      at = SkipSpaces(at + 1);
      if (at >= text_.size() || (text_[at] != '"' && text_[at] != '\'')) Unscannable("an unquoted attribute value");
      const Char quote = text_[at];
      const size_t value_begin = at + 1;
      // Only the opening kind of quote ends the value, so the other quote, '>' and '/' may stand
      // inside it without ending the value or the tag.
      const size_t value_end = text_.find(quote, value_begin);
      if (value_end == View::npos) Unscannable("an unterminated attribute value");
      at = value_end + 1;
      // Prefixed attributes are passed over, just as ParsedReferences passes over those in a
      // namespace; if only one side did so, the two lists would differ.
      if (attribute.find(':') != std::string::npos || attribute == "xmlns") continue;
      const DecodedValue value = DecodeAttributeValue(text_.substr(value_begin, value_end - value_begin));
      for (const Token& token : ReferencesInAttribute(LocalPart(element), attribute, value.text)) {
        // Token positions are in the decoded value and are mapped to raw ones before value_begin
        // is added. For " a&amp;b.png" starting at 50, the decoded token 1 to 8 becomes the raw
        // span 51 to 62. The uri stays decoded, and the quote is kept for escaping later.
        found.push_back({{token.kind, value.text.substr(token.begin, token.end - token.begin)},
                         {value_begin + value.raw_offsets[token.begin], value_begin + value.raw_offsets[token.end],
                          static_cast<char>(quote)}});
      }
    }
  }

  View text_;
};

// ---- Encodings ----

// By the byte-order mark, else by the first character: markup starts with
// '<', and in UTF-16 one of its two bytes is then zero.
MarkupEncoding DetectEncoding(std::string_view bytes) {
  using namespace std::string_view_literals;
  if (bytes.substr(0, 2) == "\xFF\xFE"sv) return MarkupEncoding::Utf16LittleEndian;
  if (bytes.substr(0, 2) == "\xFE\xFF"sv) return MarkupEncoding::Utf16BigEndian;
  // Without a byte-order mark, "<" followed by a zero byte means little endian and the reverse
  // order big endian; the size test keeps both indexes in range.
  if (bytes.size() >= 2 && bytes[0] == '<' && bytes[1] == '\0') return MarkupEncoding::Utf16LittleEndian;
  if (bytes.size() >= 2 && bytes[0] == '\0' && bytes[1] == '<') return MarkupEncoding::Utf16BigEndian;
  // A UTF-8 byte-order mark also ends up here. It needs no special step, since the scan starts at
  // the first '<' and spans count the mark's bytes.
  return MarkupEncoding::Utf8;
}

std::u16string Utf16Units(std::string_view bytes, MarkupEncoding encoding) {
  if (bytes.size() % 2 != 0) Unscannable("UTF-16 markup of an odd byte count");
  // A byte-order mark stays as the first unit, so spans count it and Utf16Bytes writes it back.
  std::u16string units(bytes.size() / 2, u'\0');
  const bool little = encoding == MarkupEncoding::Utf16LittleEndian;
  for (size_t i = 0; i < units.size(); ++i) {
    const auto first = static_cast<unsigned char>(bytes[2 * i]);
    const auto second = static_cast<unsigned char>(bytes[2 * i + 1]);
    // The bytes 3C 00 give 0x003C when little endian; big endian gets the same unit from 00 3C.
    units[i] = static_cast<char16_t>(little ? (second << 8 | first) : (first << 8 | second));
  }
  return units;
}

// The inverse of Utf16Units for the same encoding, so units that no edit touched come back as the
// same bytes.
std::string Utf16Bytes(std::u16string_view units, MarkupEncoding encoding) {
  std::string bytes;
  bytes.reserve(units.size() * 2);
  const bool little = encoding == MarkupEncoding::Utf16LittleEndian;
  for (char16_t unit : units) {
    const char high = static_cast<char>(unit >> 8);
    const char low = static_cast<char>(unit & 0xFF);
    bytes.push_back(little ? low : high);
    bytes.push_back(little ? high : low);
  }
  return bytes;
}

// ---- What the parser reads ----

std::vector<MarkupReference> ParsedReferences(const std::string& markup) {
  const xml::Document document = xml::ParseDocument(markup);
  std::vector<MarkupReference> found;
  for (const xml::Element& element : document.ElementsInDocumentOrder()) {
    for (const xml::Attribute& attribute : element.Attributes()) {
      // An attribute without a prefix is in no namespace, so this keeps the ones whose names
      // ReferencesInAttribute can judge.
      if (!attribute.NamespaceUri().empty()) continue;
      const std::string_view value = attribute.Value();
      for (const Token& token : ReferencesInAttribute(element.LocalName(), attribute.LocalName(), value)) {
        found.push_back({token.kind, std::string(value.substr(token.begin, token.end - token.begin))});
      }
    }
  }
  return found;
}

bool SameReferences(const std::vector<MarkupReference>& a, const std::vector<MarkupReference>& b) {
  // Given both end iterators, equal also returns false when the counts differ; order matters too,
  // as position i of one list is compared with position i of the other.
  return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](const MarkupReference& x, const MarkupReference& y) {
    return x.kind == y.kind && x.uri == y.uri;
  });
}

// ---- Editing ----

std::string EscapedForAttribute(std::string_view text, char quote) {
  // The quote has to be the one around the value in the markup, or a quote in the new text could
  // end the value early.
  std::string escaped;
  xml::AppendEscapedAttribute(escaped, text, quote);
  return escaped;
}

struct Edit {
  // Counted in code units of the text being edited, bytes for UTF-8 and 16-bit units for UTF-16.
  // Equal begin and end make a pure insertion.
  size_t begin;
  size_t end;
  std::string replacement;  // UTF-8, escaped
};

template <typename Char>
void ApplyEdits(std::basic_string<Char>& text, const std::vector<Edit>& edits) {
  // Spans never overlap and come in document order: apply from the back.
  for (auto edit = edits.rbegin(); edit != edits.rend(); ++edit) {
    // Going backwards, a change of length moves only text behind the edit, so the offsets of the
    // edits still to come stay valid.
    if constexpr (sizeof(Char) == 1) {
      text.replace(edit->begin, edit->end - edit->begin, edit->replacement);
    } else {
      text.replace(edit->begin, edit->end - edit->begin, os::ToUtf16(edit->replacement));
    }
  }
}

}  // namespace

MarkupReferences MarkupReferences::Scan(std::string markup) {
  // Parsing first refuses markup that is not well-formed, so the raw scan
  // below only ever meets well-formed text.
  const std::vector<MarkupReference> parsed = ParsedReferences(markup);
  // From here the raw text is read a second time, because the parser's list gives kinds and values
  // but not the positions that Rewritten needs.
  MarkupReferences result;
  result.encoding_ = DetectEncoding(markup);
  std::vector<RawReference> raw;
  if (result.encoding_ == MarkupEncoding::Utf8) {
    raw = RawScanner<char>(markup).Scan();
  } else {
    // The units need a named variable, as the scanner only views them. The spans found are then in
    // 16-bit units and not in bytes of the markup.
    const std::u16string units = Utf16Units(markup, result.encoding_);
    raw = RawScanner<char16_t>(units).Scan();
  }
  for (RawReference& found : raw) {
    // References and spans are filled together, so index i in one belongs to index i in the other;
    // Rewritten depends on that.
    result.references_.push_back(std::move(found.reference));
    result.spans_.push_back(found.span);
  }
  // Both readings must agree in kind, value and order. A difference means a span could point at
  // the wrong text, so the scan throws before an edit can use it.
  if (!SameReferences(parsed, result.references_)) {
    Unscannable("the raw text and the parsed markup disagree");
  }
  // Moved last, since the scans above read the string; spans are offsets, not pointers, and stay
  // valid after the move.
  result.markup_ = std::move(markup);
  return result;
}

// Asks relocate once per reference in document order and gathers the edits before touching a copy
// of the text, so the object can be rewritten again with another relocation.
std::string MarkupReferences::Rewritten(const Relocation& relocate) const {
  std::vector<Edit> edits;
  for (size_t i = 0; i < references_.size(); ++i) {
    const std::string& old_text = references_[i].uri;
    std::optional<std::string> new_text = relocate(references_[i]);
    // No answer or an unchanged one makes no edit, which leaves the reference's raw spelling as it
    // was.
    if (!new_text || *new_text == old_text) continue;
    const MarkupSpan& span = spans_[i];
    // True when the new text merely puts something in front of the old: "/p/a.png" for "a.png" is
    // 8 against 5 characters, and its tail from 3 matches.
    const bool prefixed = new_text->size() > old_text.size() &&
                          new_text->compare(new_text->size() - old_text.size(), old_text.size(), old_text) == 0;
    if (prefixed) {
      const std::string_view prefix = std::string_view(*new_text).substr(0, new_text->size() - old_text.size());
      // Only the prefix is inserted, so the old reference keeps its raw spelling, such as a
      // character reference that escaping anew might write differently.
      edits.push_back({span.begin, span.begin, EscapedForAttribute(prefix, span.quote)});
    } else {
      edits.push_back({span.begin, span.end, EscapedForAttribute(*new_text, span.quote)});
    }
  }
  // Without edits the stored markup is returned as it is, with no conversion to UTF-16 and back.
  if (edits.empty()) return markup_;
  if (encoding_ == MarkupEncoding::Utf8) {
    std::string text = markup_;
    ApplyEdits(text, edits);
    return text;
  }
  // The spans were measured in these units during the scan, so the markup must be converted the
  // same way before they apply.
  std::u16string units = Utf16Units(markup_, encoding_);
  ApplyEdits(units, edits);
  return Utf16Bytes(units, encoding_);
}

}  // namespace pexolt::xps
