// SPDX-License-Identifier: Apache-2.0
// An immutable, namespace-resolved XML tree. A Document owns all of its
// elements, attributes and strings in a few contiguous arrays; elements and
// attributes hand out views into it, valid while the Document lives (moving a
// Document keeps them valid).
//
// Text content: each element keeps the concatenation of its own character data
// (CDATA included, descendants' text not), exactly as parsed. Whitespace-only
// character data in an element that has child elements is layout, not content,
// and is dropped; in a leaf element it is kept. Mixed content therefore comes
// through as one concatenated string per element, without the positions of
// the text runs relative to the children.
//
// Namespace declarations (xmlns, xmlns:p) are not attributes: each element
// lists the ones written on it, and LookupNamespace resolves a prefix in scope
// (needed for attribute values that name prefixes, such as mc:Ignorable).
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <iterator>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "engine/platform/xml/StringArena.h"

namespace pexolt::xml {

// The namespace the xml: prefix is bound to (xml:lang, xml:space).
inline constexpr std::string_view kXmlNamespace = "http://www.w3.org/XML/1998/namespace";

class DocumentBuilder;

// A contiguous run of items owned by a Document.
template <typename T>
class Span {
 public:
  Span() = default;
  Span(const T* data, size_t size) : data_(data), size_(size) {}
  const T* begin() const { return data_; }
  const T* end() const { return data_ + size_; }
  size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  const T& operator[](size_t i) const { return data_[i]; }

 private:
  const T* data_ = nullptr;
  size_t size_ = 0;
};

// An expanded name. namespace_uri is empty for names in no namespace. Names
// are interned per document: all uses of one name share one object.
struct QualifiedName {
  std::string_view namespace_uri;
  std::string_view local_name;
};

class Attribute {
 public:
  Attribute(const QualifiedName& name, std::string_view value) : name_(&name), value_(value) {}

  std::string_view NamespaceUri() const { return name_->namespace_uri; }
  std::string_view LocalName() const { return name_->local_name; }
  const QualifiedName& Name() const { return *name_; }
  std::string_view Value() const { return value_; }
  bool Is(std::string_view namespace_uri, std::string_view local_name) const {
    return name_->local_name == local_name && name_->namespace_uri == namespace_uri;
  }

 private:
  const QualifiedName* name_;
  std::string_view value_;
};

// One xmlns or xmlns:prefix attribute. prefix is empty for the default
// namespace; uri is empty when the default namespace is undeclared (xmlns="").
struct NamespaceDeclaration {
  std::string_view prefix;
  std::string_view uri;
};

// Lets only the builder create elements while std::vector can still hold them.
class ElementKey {
  friend class DocumentBuilder;
  ElementKey() {}  // user-provided, so the key is no aggregate anyone could brace-initialise
};

class Element {
 public:
  class ChildIterator {
   public:
    using iterator_category = std::forward_iterator_tag;
    using value_type = Element;
    using difference_type = std::ptrdiff_t;
    using pointer = const Element*;
    using reference = const Element&;

    explicit ChildIterator(const Element* current = nullptr) : current_(current) {}
    reference operator*() const { return *current_; }
    pointer operator->() const { return current_; }
    ChildIterator& operator++() {
      current_ = current_->next_sibling_;
      return *this;
    }
    ChildIterator operator++(int) {
      ChildIterator before = *this;
      ++*this;
      return before;
    }
    bool operator==(const ChildIterator& other) const { return current_ == other.current_; }
    bool operator!=(const ChildIterator& other) const { return current_ != other.current_; }

   private:
    const Element* current_;
  };

  class ChildRange {
   public:
    explicit ChildRange(const Element* first) : first_(first) {}
    ChildIterator begin() const { return ChildIterator(first_); }
    ChildIterator end() const { return ChildIterator(); }

   private:
    const Element* first_;
  };

  explicit Element(ElementKey) {}

  std::string_view NamespaceUri() const { return name_->namespace_uri; }
  std::string_view LocalName() const { return name_->local_name; }
  const QualifiedName& Name() const { return *name_; }
  bool Is(std::string_view namespace_uri, std::string_view local_name) const {
    return name_->local_name == local_name && name_->namespace_uri == namespace_uri;
  }

  // Line of the start tag, counting from 1.
  uint32_t Line() const { return line_; }

  const Element* Parent() const { return parent_; }
  const Element* FirstChild() const { return first_child_; }
  const Element* NextSibling() const { return next_sibling_; }
  size_t ChildCount() const { return child_count_; }
  ChildRange Children() const { return ChildRange(first_child_); }
  // The first child element with this name, or null.
  const Element* FindChild(std::string_view namespace_uri, std::string_view local_name) const;

  // In document order.
  Span<Attribute> Attributes() const { return {attributes_, attribute_count_}; }
  const Attribute* FindAttribute(std::string_view namespace_uri, std::string_view local_name) const;
  // An attribute in no namespace (written without a prefix).
  const Attribute* FindAttribute(std::string_view local_name) const { return FindAttribute({}, local_name); }

  std::string_view Text() const { return text_; }

  Span<NamespaceDeclaration> NamespaceDeclarations() const { return {declarations_, declaration_count_}; }
  // The namespace a prefix is bound to here ("" for the default namespace):
  // empty when the default namespace is not declared, nullopt for an unbound
  // prefix.
  std::optional<std::string_view> LookupNamespace(std::string_view prefix) const;

 private:
  friend class DocumentBuilder;

  const QualifiedName* name_ = nullptr;
  const Element* parent_ = nullptr;
  const Element* first_child_ = nullptr;
  const Element* next_sibling_ = nullptr;
  const Attribute* attributes_ = nullptr;
  const NamespaceDeclaration* declarations_ = nullptr;
  std::string_view text_;
  uint32_t attribute_count_ = 0;
  uint32_t declaration_count_ = 0;
  uint32_t child_count_ = 0;
  uint32_t line_ = 0;
};

class Document {
 public:
  Document(Document&&) noexcept = default;
  Document& operator=(Document&&) noexcept = default;
  Document(const Document&) = delete;
  Document& operator=(const Document&) = delete;
  ~Document() = default;

  const Element& Root() const { return storage_->elements.front(); }
  size_t ElementCount() const { return storage_->elements.size(); }
  // Every element, in the order their start tags appear.
  Span<Element> ElementsInDocumentOrder() const {
    return {storage_->elements.data(), storage_->elements.size()};
  }

 private:
  friend class DocumentBuilder;

  struct Storage {
    StringArena strings;
    std::deque<QualifiedName> names;
    std::vector<Element> elements;
    std::vector<Attribute> attributes;
    std::vector<NamespaceDeclaration> declarations;
  };

  explicit Document(std::unique_ptr<Storage> storage) : storage_(std::move(storage)) {}

  std::unique_ptr<Storage> storage_;
};

}  // namespace pexolt::xml
