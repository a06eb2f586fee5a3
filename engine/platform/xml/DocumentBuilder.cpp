// SPDX-License-Identifier: Apache-2.0
#include "engine/platform/xml/DocumentBuilder.h"

#include <stdexcept>

namespace pexolt::xml {
namespace {

// True for empty text as well; EndElement tests for that separately.
bool IsXmlWhitespaceOnly(std::string_view text) {
  for (char c : text) {
    if (c != ' ' && c != '\t' && c != '\n' && c != '\r') return false;
  }
  return true;
}

// More than an eighth of the capacity unused.
template <typename T>
void TrimIfMostlyUnused(std::vector<T>& items) {
  // With a capacity of 80, 70 items leave 10 unused and stay put, while 69 leave 11 and are
  // trimmed. Trimming may move the items, so no pointer into the array may be held across it.
  if (items.capacity() - items.size() > items.capacity() / 8) items.shrink_to_fit();
}

}  // namespace

DocumentBuilder::DocumentBuilder() : storage_(std::make_unique<Document::Storage>()) {}

// links_ runs parallel to the elements, one entry for each, so it gets the same room.
void DocumentBuilder::Reserve(size_t elements, size_t attributes) {
  storage_->elements.reserve(elements);
  links_.reserve(elements);
  storage_->attributes.reserve(attributes);
}

// The lookup uses the caller's views, but a new entry is keyed by the copies in the arena, so the
// map does not depend on the caller's strings. The names sit in a deque, whose elements stay in
// place as it grows, so returned references stay good.
const QualifiedName& DocumentBuilder::InternName(std::string_view namespace_uri, std::string_view local_name) {
  auto found = names_.find({namespace_uri, local_name});
  if (found != names_.end()) return *found->second;
  QualifiedName& name = storage_->names.emplace_back(
      QualifiedName{storage_->strings.Store(namespace_uri), storage_->strings.Store(local_name)});
  names_.emplace(std::make_pair(name.namespace_uri, name.local_name), &name);
  return name;
}

void DocumentBuilder::DeclareNamespace(std::string_view prefix, std::string_view uri) {
  storage_->declarations.push_back({storage_->strings.Store(prefix), storage_->strings.Store(uri)});
  ++pending_declarations_;
}

// The arrays may move while they grow, so relations are kept as indices in links_ until Finish.
// The name is the exception: its address is kept, so it must live as long as the Document, as the
// ones from InternName do.
void DocumentBuilder::StartElement(const QualifiedName& name, uint32_t line) {
  if (open_.empty() && root_closed_) throw std::logic_error("XML tree: a second root element");
  auto& elements = storage_->elements;
  const auto index = static_cast<uint32_t>(elements.size());
  Element& element = elements.emplace_back(ElementKey());
  element.name_ = &name;
  element.line_ = line;
  element.declaration_count_ = static_cast<uint32_t>(pending_declarations_);

  Links& links = links_.emplace_back();
  links.first_attribute = static_cast<uint32_t>(storage_->attributes.size());
  // The pending declarations are the last ones in the array: with 5 stored and 2 pending, this
  // element's begin at 3.
  links.first_declaration = static_cast<uint32_t>(storage_->declarations.size() - pending_declarations_);
  pending_declarations_ = 0;

  if (!open_.empty()) {
    OpenElement& parent = open_.back();
    links.parent = parent.index;
    ++elements[parent.index].child_count_;
    // The previous child learns its next sibling only now, when that sibling starts.
    if (parent.last_child != kNone) links_[parent.last_child].next_sibling = index;
    parent.last_child = index;
  }
  // Filled in place: a braced temporary would be stored in halves and
  // copied whole, which the load of the copy waits on.
  OpenElement& open = open_.emplace_back();
  open.index = index;
  // Buffers are added only when a new depth is reached. One used before was cleared by EndElement,
  // so the new element starts with empty text.
  if (text_by_depth_.size() < open_.size()) text_by_depth_.emplace_back();
}

void DocumentBuilder::AddAttribute(const QualifiedName& name, std::string_view value) {
  if (open_.empty()) throw std::logic_error("XML tree: an attribute outside an element");
  Element& element = storage_->elements[open_.back().index];
  // An element knows its attributes as a first position and a count, so they must lie side by
  // side. One added after a child had started could land behind the child's own.
  if (element.child_count_ != 0 || !text_by_depth_[open_.size() - 1].empty()) {
    throw std::logic_error("XML tree: an attribute after content");
  }
  storage_->attributes.emplace_back(name, storage_->strings.Store(value));
  ++element.attribute_count_;
}

void DocumentBuilder::AppendText(std::string_view text) {
  if (open_.empty()) return;  // only whitespace can stand outside the root
  text_by_depth_[open_.size() - 1].append(text);
}

// Stores the text gathered at this depth, unless it is only whitespace around child elements. In
// <a> <b> </b></a>, b keeps its space and a's is dropped.
void DocumentBuilder::EndElement() {
  if (open_.empty()) throw std::logic_error("XML tree: an end tag without a start tag");
  std::string& text = text_by_depth_[open_.size() - 1];
  Element& element = storage_->elements[open_.back().index];
  if (!text.empty() && !(element.child_count_ != 0 && IsXmlWhitespaceOnly(text))) {
    element.text_ = storage_->strings.Store(text);
  }
  // Must follow the Store above, and must happen even when the text was dropped, or the next
  // element at this depth would inherit it.
  text.clear();
  open_.pop_back();
  // From here StartElement refuses another root and Finish can succeed.
  if (open_.empty()) root_closed_ = true;
}

// Turns the indices in links_ into pointers and hands the storage over. The order matters: trim
// first, then take addresses, then change the arrays no more.
Document DocumentBuilder::Finish() {
  if (!root_closed_ || !open_.empty()) throw std::logic_error("XML tree: no complete root element");
  // Growth (or a reserve) may have left much of an array unused; the tree
  // lives on while a page renders, so trim before the addresses are fixed,
  // unless little would be gained for the copy.
  TrimIfMostlyUnused(storage_->elements);
  TrimIfMostlyUnused(storage_->attributes);
  TrimIfMostlyUnused(storage_->declarations);
  auto& elements = storage_->elements;
  const Attribute* attributes = storage_->attributes.data();
  const NamespaceDeclaration* declarations = storage_->declarations.data();
  for (size_t i = 0; i < elements.size(); ++i) {
    Element& element = elements[i];
    const Links& links = links_[i];
    if (links.parent != kNone) element.parent_ = &elements[links.parent];
    if (links.next_sibling != kNone) element.next_sibling_ = &elements[links.next_sibling];
    // Elements are stored in start-tag order, so a first child directly follows its parent.
    if (element.child_count_ != 0) element.first_child_ = &elements[i + 1];
    // Left null when there are none, as first_attribute then merely marks where the array stood at
    // the start tag.
    if (element.attribute_count_ != 0) element.attributes_ = attributes + links.first_attribute;
    if (element.declaration_count_ != 0) element.declarations_ = declarations + links.first_declaration;
  }
  links_ = {};
  // The keys and values point into the storage that is about to leave the builder.
  names_ = {};
  // Moves the pointer to the storage, not the arrays, so the addresses set above stay valid.
  return Document(std::move(storage_));
}

}  // namespace pexolt::xml
