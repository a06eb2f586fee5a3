#include "engine/platform/package/PackageXml.h"

#include <expat.h>

#include <algorithm>
#include <cstring>
#include <exception>
#include <memory>

#include "engine/platform/package/PackageError.h"

namespace pexolt::package {
namespace {

constexpr char kNamespaceSeparator = '\x01';

struct ParseState {
  XML_Parser parser = nullptr;
  const std::function<void(const XmlElementStart&)>* on_element = nullptr;
  int depth = 0;
  std::string refusal;              // why parsing was stopped by us
  std::exception_ptr callback_error;  // thrown by on_element, rethrown after parsing
};

void Stop(ParseState* state, std::string why) {
  if (state->refusal.empty()) state->refusal = std::move(why);
  XML_StopParser(state->parser, XML_FALSE);
}

void XMLCALL OnStart(void* data, const XML_Char* name, const XML_Char** attributes) {
  auto* state = static_cast<ParseState*>(data);
  ++state->depth;
  try {
    XmlElementStart element{};
    const std::string_view full(name);
    const size_t separator = full.find(kNamespaceSeparator);
    if (separator == std::string_view::npos) {
      element.local_name = full;
    } else {
      element.namespace_uri = full.substr(0, separator);
      element.local_name = full.substr(separator + 1);
    }
    element.depth = state->depth;
    for (size_t i = 0; attributes[i] != nullptr; i += 2) {
      if (std::strchr(attributes[i], kNamespaceSeparator) != nullptr) continue;
      element.attributes.emplace_back(attributes[i], attributes[i + 1]);
    }
    (*state->on_element)(element);
  } catch (...) {
    // Nothing may unwind through expat's C frames.
    state->callback_error = std::current_exception();
    XML_StopParser(state->parser, XML_FALSE);
  }
}

void XMLCALL OnEnd(void* data, const XML_Char*) { --static_cast<ParseState*>(data)->depth; }

void XMLCALL OnDoctype(void* data, const XML_Char*, const XML_Char*, const XML_Char*, int) {
  Stop(static_cast<ParseState*>(data), "a DOCTYPE is not allowed");
}

void XMLCALL OnEntityDeclaration(void* data, const XML_Char*, int, const XML_Char*, int, const XML_Char*,
                                 const XML_Char*, const XML_Char*, const XML_Char*) {
  Stop(static_cast<ParseState*>(data), "entity declarations are not allowed");
}

bool IsUnicodeEncoding(std::string_view name) {
  auto equals = [&](std::string_view other) {
    if (name.size() != other.size()) return false;
    for (size_t i = 0; i < name.size(); ++i) {
      char c = name[i];
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
      if (c != other[i]) return false;
    }
    return true;
  };
  return equals("utf-8") || equals("utf-16");
}

void XMLCALL OnXmlDeclaration(void* data, const XML_Char*, const XML_Char* encoding, int) {
  if (encoding != nullptr && !IsUnicodeEncoding(encoding)) {
    Stop(static_cast<ParseState*>(data), std::string("encoding \"") + encoding + "\" is not allowed");
  }
}

struct ParserDeleter {
  void operator()(XML_ParserStruct* parser) const { XML_ParserFree(parser); }
};

}  // namespace

const std::string_view* XmlElementStart::Attribute(std::string_view name) const {
  for (const auto& attribute : attributes) {
    if (attribute.first == name) return &attribute.second;
  }
  return nullptr;
}

void ParsePackageXml(std::string_view bytes, const std::string& part_name,
                     const std::function<void(const XmlElementStart&)>& on_element) {
  std::unique_ptr<XML_ParserStruct, ParserDeleter> parser(XML_ParserCreateNS(nullptr, kNamespaceSeparator));
  if (!parser) throw std::bad_alloc();
  ParseState state;
  state.parser = parser.get();
  state.on_element = &on_element;
  XML_SetUserData(parser.get(), &state);
  XML_SetElementHandler(parser.get(), OnStart, OnEnd);
  XML_SetStartDoctypeDeclHandler(parser.get(), OnDoctype);
  XML_SetEntityDeclHandler(parser.get(), OnEntityDeclaration);
  XML_SetXmlDeclHandler(parser.get(), OnXmlDeclaration);
  XML_SetParamEntityParsing(parser.get(), XML_PARAM_ENTITY_PARSING_NEVER);

  // Fed in slices, since XML_Parse takes an int length.
  constexpr size_t kSlice = size_t{1} << 24;
  XML_Status status = XML_STATUS_OK;
  size_t offset = 0;
  do {
    const size_t length = std::min(kSlice, bytes.size() - offset);
    const bool final = offset + length == bytes.size();
    status = XML_Parse(parser.get(), bytes.data() + offset, static_cast<int>(length), final);
    offset += length;
  } while (status == XML_STATUS_OK && offset < bytes.size());

  if (state.callback_error) std::rethrow_exception(state.callback_error);
  if (status != XML_STATUS_OK) {
    const std::string why = !state.refusal.empty() ? state.refusal
                                                   : XML_ErrorString(XML_GetErrorCode(parser.get()));
    throw PackageError(PackageErrorKind::Corrupt,
                       "part " + part_name + " is not well-formed XML (line " +
                           std::to_string(XML_GetCurrentLineNumber(parser.get())) + "): " + why);
  }
}

void AppendEscapedAttribute(std::string& out, std::string_view value) {
  for (const char c : value) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      case '\t': out += "&#x9;"; break;
      case '\n': out += "&#xA;"; break;
      case '\r': out += "&#xD;"; break;
      default: out.push_back(c);
    }
  }
}

}  // namespace pexolt::package
