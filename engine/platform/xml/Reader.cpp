#include "engine/platform/xml/Reader.h"

#include <expat.h>

#include <algorithm>
#include <climits>
#include <memory>
#include <new>
#include <optional>
#include <string>

#include "engine/platform/xml/DocumentBuilder.h"

namespace pexolt::xml {
namespace {

// Expat reports a namespaced name as URI, separator, local name. U+0001 may
// not appear in an XML 1.0 document, so it cannot be part of either half.
constexpr XML_Char kNamespaceSeparator = '\x01';

uint32_t ClampToUint32(XML_Size value) {
  return value > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(value);
}

bool EqualsIgnoringAsciiCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; };
           return lower(x) == lower(y);
         });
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

// One parse: expat's callbacks feed the builder. Callbacks run inside C code,
// so none lets an exception out; the first failure is kept, the parser is
// stopped, and the failure is thrown once expat has returned.
class ExpatParse {
 public:
  explicit ExpatParse(const ReaderSettings& settings) : settings_(settings) {}

  Document Run(std::string_view bytes) {
    parser_.reset(XML_ParserCreateNS(nullptr, kNamespaceSeparator));
    if (!parser_) throw XmlError("out of memory creating the XML parser", 0, 0);
    XML_Parser parser = parser_.get();
    XML_SetUserData(parser, this);
    XML_SetParamEntityParsing(parser, XML_PARAM_ENTITY_PARSING_NEVER);
    XML_SetXmlDeclHandler(parser, &OnXmlDeclaration);
    XML_SetStartDoctypeDeclHandler(parser, &OnStartDoctype);
    XML_SetEntityDeclHandler(parser, &OnEntityDeclaration);
    XML_SetNamespaceDeclHandler(parser, &OnStartNamespace, nullptr);
    XML_SetElementHandler(parser, &OnStartElement, &OnEndElement);
    XML_SetCharacterDataHandler(parser, &OnCharacterData);

    // XML_Parse takes an int length; very large inputs go in pieces.
    constexpr size_t kMaxChunk = INT_MAX / 2;
    size_t offset = 0;
    do {
      const size_t length = std::min(kMaxChunk, bytes.size() - offset);
      const bool last = offset + length == bytes.size();
      if (XML_Parse(parser, bytes.data() + offset, static_cast<int>(length), last) != XML_STATUS_OK) {
        if (failure_) throw *failure_;
        throw XmlError(XML_ErrorString(XML_GetErrorCode(parser)), CurrentLine(), CurrentColumn());
      }
      offset += length;
    } while (offset < bytes.size());
    if (failure_) throw *failure_;
    try {
      return builder_.Finish();
    } catch (const std::logic_error& e) {
      throw XmlError(e.what(), CurrentLine(), CurrentColumn());
    }
  }

 private:
  static ExpatParse& Self(void* user_data) { return *static_cast<ExpatParse*>(user_data); }

  uint32_t CurrentLine() const { return ClampToUint32(XML_GetCurrentLineNumber(parser_.get())); }
  // Expat counts columns from 0.
  uint32_t CurrentColumn() const { return ClampToUint32(XML_GetCurrentColumnNumber(parser_.get()) + 1); }

  void Fail(const std::string& reason) {
    if (failure_) return;
    failure_.emplace(reason, CurrentLine(), CurrentColumn());
    XML_StopParser(parser_.get(), XML_FALSE);
  }

  template <typename Step>
  void Guarded(Step&& step) noexcept {
    if (failure_) return;
    try {
      step();
    } catch (const std::bad_alloc&) {
      FailQuietly("out of memory");
    } catch (const std::exception& e) {
      FailQuietly(e.what());
    } catch (...) {
      FailQuietly("unexpected failure while building the XML tree");
    }
  }

  // Recording the failure allocates too; if even that fails, a plain stop
  // still ends the parse with expat's own "parsing aborted".
  void FailQuietly(const char* reason) noexcept {
    try {
      Fail(reason);
    } catch (...) {
      XML_StopParser(parser_.get(), XML_FALSE);
    }
  }

  static void XMLCALL OnXmlDeclaration(void* user_data, const XML_Char*, const XML_Char* encoding, int) {
    ExpatParse& self = Self(user_data);
    self.Guarded([&] {
      if (encoding != nullptr && !IsAllowedEncodingName(encoding)) {
        self.Fail(std::string("encoding \"") + encoding + "\" is not allowed: package XML is UTF-8 or UTF-16");
      }
    });
  }

  static void XMLCALL OnStartDoctype(void* user_data, const XML_Char*, const XML_Char*, const XML_Char*, int) {
    ExpatParse& self = Self(user_data);
    self.Guarded([&] { self.Fail("a DOCTYPE declaration is not allowed in package XML"); });
  }

  static void XMLCALL OnEntityDeclaration(void* user_data, const XML_Char*, int, const XML_Char*, int,
                                          const XML_Char*, const XML_Char*, const XML_Char*, const XML_Char*) {
    ExpatParse& self = Self(user_data);
    self.Guarded([&] { self.Fail("an entity declaration is not allowed in package XML"); });
  }

  static void XMLCALL OnStartNamespace(void* user_data, const XML_Char* prefix, const XML_Char* uri) {
    ExpatParse& self = Self(user_data);
    self.Guarded([&] {
      self.builder_.DeclareNamespace(prefix ? std::string_view(prefix) : std::string_view(),
                                     uri ? std::string_view(uri) : std::string_view());
    });
  }

  static void XMLCALL OnStartElement(void* user_data, const XML_Char* name, const XML_Char** attributes) {
    ExpatParse& self = Self(user_data);
    self.Guarded([&] { self.StartElement(name, attributes); });
  }

  static void XMLCALL OnEndElement(void* user_data, const XML_Char*) {
    ExpatParse& self = Self(user_data);
    self.Guarded([&] { self.builder_.EndElement(); });
  }

  static void XMLCALL OnCharacterData(void* user_data, const XML_Char* text, int length) {
    ExpatParse& self = Self(user_data);
    self.Guarded([&] { self.builder_.AppendText(std::string_view(text, static_cast<size_t>(length))); });
  }

  const QualifiedName& Intern(std::string_view expat_name) {
    const size_t separator = expat_name.find(kNamespaceSeparator);
    if (separator == std::string_view::npos) return builder_.InternName({}, expat_name);
    return builder_.InternName(expat_name.substr(0, separator), expat_name.substr(separator + 1));
  }

  void StartElement(const XML_Char* name, const XML_Char** attributes) {
    if (builder_.Depth() >= settings_.max_depth) {
      Fail("elements are nested deeper than the limit of " + std::to_string(settings_.max_depth));
      return;
    }
    if (builder_.ElementCount() >= settings_.max_elements) {
      Fail("the document has more elements than the limit of " + std::to_string(settings_.max_elements));
      return;
    }
    builder_.StartElement(Intern(name), CurrentLine());
    // Expat lists attributes as name, value pairs in the order of the start tag.
    for (const XML_Char** pair = attributes; pair[0] != nullptr; pair += 2) {
      builder_.AddAttribute(Intern(pair[0]), pair[1]);
    }
  }

  const ReaderSettings& settings_;
  ParserHandle parser_;
  DocumentBuilder builder_;
  std::optional<XmlError> failure_;
};

}  // namespace

Document ParseDocument(std::string_view bytes, const ReaderSettings& settings) {
  if (bytes.empty()) throw XmlError("the document is empty", 0, 0);
  if (bytes.size() > settings.max_input_bytes) {
    throw XmlError("the document's " + std::to_string(bytes.size()) + " bytes exceed the limit of " +
                       std::to_string(settings.max_input_bytes),
                   0, 0);
  }
  ExpatParse parse(settings);
  return parse.Run(bytes);
}

}  // namespace pexolt::xml
