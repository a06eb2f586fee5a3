// SPDX-License-Identifier: Apache-2.0
// Parses a whole XML document held in memory into a Document.
//
// Input may be UTF-8 (with or without a byte-order mark) or UTF-16 (LE or BE,
// told by its byte-order mark); an encoding declaration naming anything other
// than UTF-8 or UTF-16 is refused, as OPC requires. Every string in the tree
// is UTF-8.
//
// Package XML may not carry a DTD, so any DOCTYPE is refused outright: no
// entity is ever declared, expanded or loaded from outside.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "engine/platform/xml/Document.h"
#include "engine/platform/xml/XmlError.h"

namespace pexolt::xml {

struct ReaderSettings {
  // Deepest nesting allowed; the root element is at depth 1.
  uint32_t max_depth = 256;
  // Most elements one document may hold (fixed pages with 100k exist).
  size_t max_elements = 4'000'000;
  // Largest input accepted, in bytes.
  size_t max_input_bytes = size_t{256} << 20;
};

// A name as the parser reports it: the namespace URI and the local name
// joined by a separator, or the local name alone for a name in no namespace.
class RawName {
 public:
  static constexpr char kSeparator = '\x01';  // cannot appear in XML 1.0 text

  explicit RawName(std::string_view joined) : joined_(joined) {}
  // Namespace and local name together: equal for equal expanded names.
  std::string_view Joined() const { return joined_; }
  std::string_view NamespaceUri() const;
  std::string_view LocalName() const;
  bool Is(std::string_view namespace_uri, std::string_view local_name) const {
    return NamespaceUri() == namespace_uri && LocalName() == local_name;
  }

 private:
  std::string_view joined_;
};

// One start tag, as a ContentHandler sees it; every view is valid during
// the call only.
class StartTag {
 public:
  // `lineOf(reader)` gives the line of the tag, asked for only when wanted
  // (finding it costs the parser a scan of the input).
  StartTag(const char* name, const char** attributes, uint32_t (*lineOf)(const void*), const void* reader,
           uint32_t depth)
      : name_(name), attributes_(attributes), lineOf_(lineOf), reader_(reader), depth_(depth) {}
  RawName Name() const { return RawName(name_); }
  // Line of the start tag, counting from 1.
  uint32_t Line() const { return lineOf_(reader_); }
  // The root element is at depth 1.
  uint32_t Depth() const { return depth_; }
  // Attributes in the tag's order; the list ends where AttributeName is null.
  const char* AttributeName(size_t i) const { return attributes_[2 * i]; }
  std::string_view AttributeValue(size_t i) const { return attributes_[2 * i + 1]; }
  // The value of the attribute in no namespace called local_name, if any.
  const char* FindAttribute(std::string_view local_name) const;

 private:
  const char* name_;
  const char** attributes_;
  uint32_t (*lineOf_)(const void*);
  const void* reader_;
  uint32_t depth_;
};

// What a document says, in document order.
class ContentHandler {
 public:
  virtual ~ContentHandler() = default;
  // Declarations made on the next start tag, before it.
  virtual void DeclareNamespace(std::string_view /*prefix*/, std::string_view /*uri*/) {}
  virtual void StartElement(const StartTag& tag) = 0;
  virtual void EndElement() {}
  // Character data, in pieces; called only when WantsText().
  virtual void Text(std::string_view /*text*/) {}
  virtual bool WantsText() const { return false; }
};

// Reads a whole document, reporting it to handler. Throws XmlError for an
// empty document, one that is not well-formed, one that uses a DOCTYPE or
// another encoding, or one over a limit of settings; an exception thrown by
// the handler ends the read and passes through unchanged.
void ReadDocument(std::string_view bytes, ContentHandler& handler, const ReaderSettings& settings = {});

// Reads a whole document into a tree. Throws XmlError for everything that
// ReadDocument refuses, and for a failure while building the tree (memory).
// Plain UTF-8 markup (see PlainMarkupScan.h) is read without expat into the
// same tree.
Document ParseDocument(std::string_view bytes, const ReaderSettings& settings = {});

// ParseDocument through expat for every document, plain or not.
Document ParseDocumentWithExpat(std::string_view bytes, const ReaderSettings& settings = {});

}  // namespace pexolt::xml
