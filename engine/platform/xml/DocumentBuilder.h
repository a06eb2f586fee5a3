// SPDX-License-Identifier: Apache-2.0
// Assembles a Document from parse events in document order. It knows the
// tree's layout; it knows nothing about the parser feeding it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "engine/platform/xml/Document.h"

namespace pexolt::xml {

class DocumentBuilder {
 public:
  DocumentBuilder();

  // Room for this many elements and attributes, when the caller knows bounds.
  void Reserve(size_t elements, size_t attributes);

  // The shared name object for (namespace_uri, local_name).
  const QualifiedName& InternName(std::string_view namespace_uri, std::string_view local_name);

  // Declarations made before the next StartElement are written on it.
  void DeclareNamespace(std::string_view prefix, std::string_view uri);
  void StartElement(const QualifiedName& name, uint32_t line);
  // Attributes of the element just started, before its first child or text.
  void AddAttribute(const QualifiedName& name, std::string_view value);
  void AppendText(std::string_view text);
  void EndElement();

  size_t Depth() const { return open_.size(); }
  size_t ElementCount() const { return storage_->elements.size(); }

  // Requires exactly one root element, closed. The builder is spent afterwards.
  Document Finish();

 private:
  static constexpr uint32_t kNone = UINT32_MAX;

  struct NameKeyHash {
    size_t operator()(const std::pair<std::string_view, std::string_view>& key) const {
      const size_t a = std::hash<std::string_view>()(key.first);
      const size_t b = std::hash<std::string_view>()(key.second);
      return a ^ (b + 0x9e3779b9u + (a << 6) + (a >> 2));
    }
  };

  // Positions in the storage arrays, turned into pointers once they stop growing.
  struct Links {
    uint32_t parent = kNone;
    uint32_t next_sibling = kNone;
    uint32_t first_attribute = 0;
    uint32_t first_declaration = 0;
  };

  struct OpenElement {
    uint32_t index = 0;
    uint32_t last_child = kNone;
  };

  std::unique_ptr<Document::Storage> storage_;
  std::unordered_map<std::pair<std::string_view, std::string_view>, const QualifiedName*, NameKeyHash> names_;
  std::vector<Links> links_;
  std::vector<OpenElement> open_;
  // Character data collected for each open element, indexed by depth; the
  // buffers are reused so a long document does not allocate per element.
  std::vector<std::string> text_by_depth_;
  size_t pending_declarations_ = 0;
  bool root_closed_ = false;
};

}  // namespace pexolt::xml
