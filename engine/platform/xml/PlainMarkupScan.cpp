// SPDX-License-Identifier: Apache-2.0
#include "engine/platform/xml/PlainMarkupScan.h"

#include "engine/platform/xml/PlainTokenizer.h"

namespace pexolt::xml {
namespace {

// Keeps the root's name, namespace and attributes in no namespace; wants
// no text.
class RootSink {
 public:
  static constexpr bool kWantsText = false;

  // Only the tag at depth 1 is kept. For <p:a xmlns:p="u" xmlns:q="v" id="1"> the result is local
  // name a, namespace u and the attribute id.
  bool StartTag(const plain::PlainTag& tag) {
    if (tag.depth != 1) return true;
    root_.local_name = tag.name.local;
    for (const plain::WrittenAttribute& a : tag.attributes) {
      const plain::WrittenName& name = a.name;
      const std::string_view value = tag.ValueOf(a);
      if (a.DeclaresDefault()) {
        if (tag.name.prefix.empty()) root_.namespace_uri = value;
      } else if (name.kind == plain::NameKind::kPrefixedXmlns) {
        // Declarations for other prefixes are dropped here and do not become attributes.
        if (name.local == tag.name.prefix) root_.namespace_uri = value;
      } else if (name.prefix.empty()) {
        root_.attributes.emplace_back(name.local, value);
      }
    }
    return true;
  }
  void EndTag() {}
  void Text(std::string_view) {}

  // Moves the result out, so it is meant to be called once, after the run.
  PlainRoot TakeRoot() { return std::move(root_); }

 private:
  PlainRoot root_;
};

}  // namespace

// Returns the first match or null. The pointer leads into attributes and holds only while that
// list is unchanged.
const std::string* PlainRoot::FindAttribute(std::string_view name) const {
  for (const auto& [attribute, value] : attributes) {
    if (attribute == name) return &value;
  }
  return nullptr;
}

// When the tokenizer's run fails, whatever the sink had gathered is discarded, so a caller never
// sees a partly filled root.
std::optional<PlainRoot> ScanPlainMarkup(std::string_view bytes, const ReaderSettings& settings) {
  RootSink sink;
  plain::Tokenizer<RootSink> tokenizer(bytes, settings, sink);
  if (!tokenizer.Run()) return std::nullopt;
  return sink.TakeRoot();
}

}  // namespace pexolt::xml
