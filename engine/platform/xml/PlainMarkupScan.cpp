// SPDX-License-Identifier: Apache-2.0
#include "engine/platform/xml/PlainMarkupScan.h"

#include "engine/platform/xml/PlainTokenizer.h"

namespace pexolt::xml {
namespace {

// Keeps the root's name, namespace and attributes in no namespace; wants
// no content.
class RootSink {
 public:
  static constexpr bool kWantsContent = false;

  bool StartTag(const plain::PlainTag& tag) {
    if (tag.depth != 1) return true;
    root_.local_name = tag.name.local;
    for (const plain::WrittenAttribute& a : tag.attributes) {
      if (a.has_reference) return false;
      const plain::WrittenName& name = a.name;
      if (a.DeclaresDefault()) {
        if (tag.name.prefix.empty()) root_.namespace_uri = plain::NormalizedValue(a.value);
      } else if (name.kind == plain::NameKind::kPrefixedXmlns) {
        if (name.local == tag.name.prefix) root_.namespace_uri = plain::NormalizedValue(a.value);
      } else if (name.prefix.empty()) {
        root_.attributes.emplace_back(name.local, plain::NormalizedValue(a.value));
      }
    }
    return true;
  }
  void EndTag() {}
  void Text(std::string_view) {}

  PlainRoot TakeRoot() { return std::move(root_); }

 private:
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
  RootSink sink;
  plain::Tokenizer<RootSink> tokenizer(bytes, settings, sink);
  if (!tokenizer.Run()) return std::nullopt;
  return sink.TakeRoot();
}

}  // namespace pexolt::xml
