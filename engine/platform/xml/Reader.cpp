// SPDX-License-Identifier: Apache-2.0
#include "engine/platform/xml/Reader.h"

#include <expat.h>

#include <algorithm>
#include <exception>
#include <climits>
#include <memory>
#include <new>
#include <optional>
#include <string>

#include "engine/platform/xml/ByteRuns.h"
#include "engine/platform/xml/CharacterRules.h"
#include "engine/platform/xml/DocumentBuilder.h"
#include "engine/platform/xml/PlainTree.h"

namespace pexolt::xml {
namespace {

// Expat reports a namespaced name as URI, separator, local name. U+0001 may
// not appear in an XML 1.0 document, so it cannot be part of either half.
constexpr XML_Char kNamespaceSeparator = RawName::kSeparator;

uint32_t ClampToUint32(XML_Size value) {
  return value > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(value);
}

bool IsAllowedEncodingName(std::string_view name) {
  for (std::string_view allowed : {"utf-8", "utf-16", "utf-16le", "utf-16be"}) {
    if (EqualsIgnoringAsciiCase(name, allowed)) return true;
  }
  return false;
}

struct ParserDeleter {
  void operator()(XML_ParserStruct* parser) const { XML_ParserFree(parser); }
};
using ParserHandle = std::unique_ptr<XML_ParserStruct, ParserDeleter>;

// One read: expat's callbacks feed the handler. Callbacks run inside C code,
// so none lets an exception out; the first failure is kept, the parser is
// stopped, and the failure is thrown once expat has returned.
class ExpatRead {
 public:
  ExpatRead(const ReaderSettings& settings, ContentHandler& handler) : settings_(settings), handler_(handler) {}

  void Run(std::string_view bytes) {
    if (bytes.empty()) throw XmlError("the document is empty", 0, 0);
    if (bytes.size() > settings_.max_input_bytes) {
      throw XmlError("the document's " + std::to_string(bytes.size()) + " bytes exceed the limit of " +
                         std::to_string(settings_.max_input_bytes),
                     0, 0);
    }
    parser_.reset(XML_ParserCreateNS(nullptr, kNamespaceSeparator));
    if (!parser_) throw XmlError("out of memory creating the XML parser", 0, 0);
    input_ = bytes;
    // UTF-16 (told by a byte-order mark or, as expat detects it, a zero in
    // the first two bytes) leaves line counting to expat.
    const auto byte = [&](size_t i) { return i < bytes.size() ? static_cast<unsigned char>(bytes[i]) : 1u; };
    countsOwnLines_ = byte(0) != 0 && byte(1) != 0 && !(byte(0) == 0xFE && byte(1) == 0xFF) &&
                      !(byte(0) == 0xFF && byte(1) == 0xFE);
    XML_Parser parser = parser_.get();
    XML_SetUserData(parser, this);
    XML_SetParamEntityParsing(parser, XML_PARAM_ENTITY_PARSING_NEVER);
    XML_SetXmlDeclHandler(parser, &OnXmlDeclaration);
    XML_SetStartDoctypeDeclHandler(parser, &OnStartDoctype);
    XML_SetEntityDeclHandler(parser, &OnEntityDeclaration);
    XML_SetNamespaceDeclHandler(parser, &OnStartNamespace, nullptr);
    XML_SetElementHandler(parser, &OnStartElement, &OnEndElement);
    if (handler_.WantsText()) XML_SetCharacterDataHandler(parser, &OnCharacterData);

    // XML_Parse takes an int length; very large inputs go in pieces.
    constexpr size_t kMaxChunk = INT_MAX / 2;
    size_t offset = 0;
    do {
      const size_t length = std::min(kMaxChunk, bytes.size() - offset);
      const bool last = offset + length == bytes.size();
      if (XML_Parse(parser, bytes.data() + offset, static_cast<int>(length), last) != XML_STATUS_OK) {
        ThrowIfFailed();
        throw XmlError(XML_ErrorString(XML_GetErrorCode(parser)), CurrentLine(), CurrentColumn());
      }
      offset += length;
    } while (offset < bytes.size());
    ThrowIfFailed();
  }

  uint32_t CurrentLine() const { return ClampToUint32(XML_GetCurrentLineNumber(parser_.get())); }
  // Expat counts columns from 0.
  uint32_t CurrentColumn() const { return ClampToUint32(XML_GetCurrentColumnNumber(parser_.get()) + 1); }

 private:
  static ExpatRead& Self(void* user_data) { return *static_cast<ExpatRead*>(user_data); }
  static uint32_t LineOf(const void* read) { return static_cast<const ExpatRead*>(read)->TagLine(); }

  // The line of the start tag being reported. Expat finds it by walking the
  // input a character at a time; in UTF-8 the line breaks before the tag are
  // counted here as expat counts them (LF, CR LF and a lone CR each end a
  // line), resuming from the previous tag.
  uint32_t TagLine() const {
    const XML_Index index = XML_GetCurrentByteIndex(parser_.get());
    if (!countsOwnLines_ || index < 0 || static_cast<size_t>(index) < linesCountedTo_ ||
        static_cast<size_t>(index) > input_.size()) {
      return CurrentLine();
    }
    const uint64_t lines = linesBefore_ + CountLineEnds(input_, linesCountedTo_, static_cast<size_t>(index));
    linesBefore_ = lines;
    linesCountedTo_ = static_cast<size_t>(index);
    return lines + 1 > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(lines + 1);
  }

  void ThrowIfFailed() {
    if (handlerFailure_) std::rethrow_exception(handlerFailure_);
    if (failure_) throw *failure_;
  }

  void Fail(const std::string& reason) {
    if (failure_ || handlerFailure_) return;
    failure_.emplace(reason, CurrentLine(), CurrentColumn());
    XML_StopParser(parser_.get(), XML_FALSE);
  }

  // The reader's own checks: a failure to record one (memory) still stops
  // the parse, which then ends with expat's own "parsing aborted".
  template <typename Step>
  void Checked(Step&& step) noexcept {
    if (failure_ || handlerFailure_) return;
    try {
      step();
    } catch (...) {
      XML_StopParser(parser_.get(), XML_FALSE);
    }
  }

  // A handler's call: whatever it throws is kept to be thrown as it is.
  template <typename Step>
  void Handled(Step&& step) noexcept {
    if (failure_ || handlerFailure_) return;
    try {
      step();
    } catch (...) {
      handlerFailure_ = std::current_exception();
      XML_StopParser(parser_.get(), XML_FALSE);
    }
  }

  static void XMLCALL OnXmlDeclaration(void* user_data, const XML_Char*, const XML_Char* encoding, int) {
    ExpatRead& self = Self(user_data);
    self.Checked([&] {
      if (encoding != nullptr && !IsAllowedEncodingName(encoding)) {
        self.Fail(std::string("encoding \"") + encoding + "\" is not allowed: package XML is UTF-8 or UTF-16");
      }
    });
  }

  static void XMLCALL OnStartDoctype(void* user_data, const XML_Char*, const XML_Char*, const XML_Char*, int) {
    ExpatRead& self = Self(user_data);
    self.Checked([&] { self.Fail("a DOCTYPE declaration is not allowed in package XML"); });
  }

  static void XMLCALL OnEntityDeclaration(void* user_data, const XML_Char*, int, const XML_Char*, int,
                                          const XML_Char*, const XML_Char*, const XML_Char*, const XML_Char*) {
    ExpatRead& self = Self(user_data);
    self.Checked([&] { self.Fail("an entity declaration is not allowed in package XML"); });
  }

  static void XMLCALL OnStartNamespace(void* user_data, const XML_Char* prefix, const XML_Char* uri) {
    ExpatRead& self = Self(user_data);
    self.Handled([&] {
      self.handler_.DeclareNamespace(prefix ? std::string_view(prefix) : std::string_view(),
                                     uri ? std::string_view(uri) : std::string_view());
    });
  }

  static void XMLCALL OnStartElement(void* user_data, const XML_Char* name, const XML_Char** attributes) {
    ExpatRead& self = Self(user_data);
    if (self.depth_ >= self.settings_.max_depth) {
      self.Checked([&] {
        self.Fail("elements are nested deeper than the limit of " + std::to_string(self.settings_.max_depth));
      });
      return;
    }
    if (self.elements_ >= self.settings_.max_elements) {
      self.Checked([&] {
        self.Fail("the document has more elements than the limit of " + std::to_string(self.settings_.max_elements));
      });
      return;
    }
    ++self.depth_;
    ++self.elements_;
    self.Handled([&] { self.handler_.StartElement(StartTag(name, attributes, &LineOf, &self, self.depth_)); });
  }

  static void XMLCALL OnEndElement(void* user_data, const XML_Char*) {
    ExpatRead& self = Self(user_data);
    --self.depth_;
    self.Handled([&] { self.handler_.EndElement(); });
  }

  static void XMLCALL OnCharacterData(void* user_data, const XML_Char* text, int length) {
    ExpatRead& self = Self(user_data);
    self.Handled([&] { self.handler_.Text(std::string_view(text, static_cast<size_t>(length))); });
  }

  const ReaderSettings& settings_;
  ContentHandler& handler_;
  ParserHandle parser_;
  std::string_view input_;
  bool countsOwnLines_ = false;
  mutable size_t linesCountedTo_ = 0;  // line breaks before this byte are counted
  mutable uint64_t linesBefore_ = 0;
  uint32_t depth_ = 0;
  size_t elements_ = 0;
  std::optional<XmlError> failure_;
  std::exception_ptr handlerFailure_;
};

// Names a document uses again and again, by the parser's joined form, in
// front of the builder's table: a hit costs a comparison of the joined
// bytes instead of splitting and hashing both halves.
class RecentNames {
 public:
  template <typename Intern>
  const QualifiedName& Find(RawName name, Intern&& intern) {
    const std::string_view joined = name.Joined();
    Slot& slot = slots_[SlotOf(joined)];
    if (slot.name != nullptr && slot.joined == joined) return *slot.name;
    const QualifiedName& interned = intern(name);
    slot.joined.assign(joined);
    slot.name = &interned;
    return interned;
  }

 private:
  static constexpr size_t kSlots = 64;  // a power of two
  struct Slot {
    std::string joined;
    const QualifiedName* name = nullptr;
  };
  // From the length and the last bytes, which tell local names apart (the
  // namespace, in front, is mostly the same).
  static size_t SlotOf(std::string_view joined) {
    size_t mix = joined.size();
    const size_t tail = std::min<size_t>(joined.size(), 4);
    for (size_t i = joined.size() - tail; i < joined.size(); ++i) {
      mix = mix * 31 + static_cast<unsigned char>(joined[i]);
    }
    return (mix ^ (mix >> 7)) & (kSlots - 1);
  }

  Slot slots_[kSlots];
};

// Builds the tree; a failure of its own (memory, or a shape the builder
// refuses) becomes an XmlError at the parser's position.
class TreeHandler final : public ContentHandler {
 public:
  void SetRead(const ExpatRead* read) { read_ = read; }

  void DeclareNamespace(std::string_view prefix, std::string_view uri) override {
    Guarded([&] { builder_.DeclareNamespace(prefix, uri); });
  }
  void StartElement(const StartTag& tag) override {
    Guarded([&] {
      builder_.StartElement(Intern(tag.Name()), tag.Line());
      for (size_t i = 0; tag.AttributeName(i) != nullptr; ++i) {
        builder_.AddAttribute(Intern(RawName(tag.AttributeName(i))), tag.AttributeValue(i));
      }
    });
  }
  void EndElement() override {
    Guarded([&] { builder_.EndElement(); });
  }
  void Text(std::string_view text) override {
    Guarded([&] { builder_.AppendText(text); });
  }
  bool WantsText() const override { return true; }

  Document Finish() {
    return Guarded([&] { return builder_.Finish(); });
  }

 private:
  const QualifiedName& Intern(RawName name) {
    return recent_.Find(name, [this](RawName raw) -> const QualifiedName& {
      return builder_.InternName(raw.NamespaceUri(), raw.LocalName());
    });
  }

  template <typename Step>
  auto Guarded(Step&& step) -> decltype(step()) {
    try {
      return step();
    } catch (const std::bad_alloc&) {
      throw XmlError("out of memory", Line(), Column());
    } catch (const XmlError&) {
      throw;
    } catch (const std::exception& e) {
      throw XmlError(e.what(), Line(), Column());
    } catch (...) {
      throw XmlError("unexpected failure while building the XML tree", Line(), Column());
    }
  }
  uint32_t Line() const { return read_ ? read_->CurrentLine() : 0; }
  uint32_t Column() const { return read_ ? read_->CurrentColumn() : 0; }

  DocumentBuilder builder_;
  RecentNames recent_;
  const ExpatRead* read_ = nullptr;
};

}  // namespace

std::string_view RawName::NamespaceUri() const {
  const size_t separator = joined_.find(kSeparator);
  return separator == std::string_view::npos ? std::string_view() : joined_.substr(0, separator);
}

std::string_view RawName::LocalName() const {
  const size_t separator = joined_.find(kSeparator);
  return separator == std::string_view::npos ? joined_ : joined_.substr(separator + 1);
}

const char* StartTag::FindAttribute(std::string_view local_name) const {
  for (size_t i = 0; attributes_[2 * i] != nullptr; ++i) {
    if (std::string_view(attributes_[2 * i]) == local_name) return attributes_[2 * i + 1];
  }
  return nullptr;
}

void ReadDocument(std::string_view bytes, ContentHandler& handler, const ReaderSettings& settings) {
  ExpatRead read(settings, handler);
  read.Run(bytes);
}

Document ParseDocument(std::string_view bytes, const ReaderSettings& settings) {
  if (std::optional<Document> plain = ParsePlainDocument(bytes, settings)) return std::move(*plain);
  return ParseDocumentWithExpat(bytes, settings);
}

Document ParseDocumentWithExpat(std::string_view bytes, const ReaderSettings& settings) {
  TreeHandler tree;
  ExpatRead read(settings, tree);
  tree.SetRead(&read);
  read.Run(bytes);
  return tree.Finish();
}

}  // namespace pexolt::xml
