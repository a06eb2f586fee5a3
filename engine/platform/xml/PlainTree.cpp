// SPDX-License-Identifier: Apache-2.0
#include "engine/platform/xml/PlainTree.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <new>
#include <string>
#include <vector>

#include "engine/platform/xml/ByteRuns.h"
#include "engine/platform/xml/DocumentBuilder.h"
#include "engine/platform/xml/PlainTokenizer.h"

namespace pexolt::xml {
namespace {

// Names as written, mapped to their interned names while the namespace
// bindings they were resolved under hold. Each set of bindings has its own
// number (an epoch): a tag that declares a namespace starts a new one, its end
// tag returns to the one before. An unprefixed attribute name is in no
// namespace under every binding, so it is kept under epoch 0.
class WrittenNames {
 public:
  const QualifiedName* Find(std::string_view written, bool attribute, uint32_t epoch) const {
    const Slot& slot = slots_[SlotOf(written, attribute)];
    if (slot.name != nullptr && slot.epoch == epoch && slot.attribute == attribute && slot.written == written) {
      return slot.name;
    }
    return nullptr;
  }
  void Keep(std::string_view written, bool attribute, uint32_t epoch, const QualifiedName& name) {
    slots_[SlotOf(written, attribute)] = Slot{written, epoch, attribute, &name};
  }

 private:
  static constexpr size_t kSlots = 512;  // a power of two
  struct Slot {
    std::string_view written;
    uint32_t epoch = 0;
    bool attribute = false;
    const QualifiedName* name = nullptr;
  };
  // From the length, the first and the last two bytes: enough to tell apart
  // the few dozen names a page uses.
  static size_t SlotOf(std::string_view written, bool attribute) {
    const size_t n = written.size();
    size_t mix = n * 131 + static_cast<unsigned char>(written[0]);
    mix = mix * 31 + static_cast<unsigned char>(written[n - 1]);
    mix = mix * 31 + static_cast<unsigned char>(written[n > 1 ? n - 2 : 0]);
    mix = mix * 2 + (attribute ? 1 : 0);
    return (mix ^ (mix >> 9)) & (kSlots - 1);
  }

  std::array<Slot, kSlots> slots_{};
};

class TreeSink {
 public:
  static constexpr bool kWantsText = true;

  TreeSink(std::string_view in, const ReaderSettings& settings) : in_(in) {
    // Every element starts with '<' and takes 4 bytes at least (`<a/>`);
    // every attribute has two quotes and takes 5 bytes (` a=""`).
    const MarkupBounds bounds = CountMarkupBounds(in);
    builder_.Reserve(std::min({bounds.angle_brackets, in.size() / 4, settings.max_elements}),
                     std::min(bounds.quotes / 2, in.size() / 5));
  }

  bool StartTag(const plain::PlainTag& tag) {
    if (tag.repeated && repeated_epoch_ == epoch_) {
      // Under the same bindings the names resolve as they did for the tag before.
      builder_.StartElement(*tag_names_[0], LineAt(tag.offset));
      for (size_t i = 0; i < tag.attributes.size(); ++i) {
        builder_.AddAttribute(*tag_names_[i + 1], tag.ValueOf(tag.attributes[i]));
      }
      depth_ = tag.depth;
      return true;
    }
    if (tag.declares) {
      scopes_.push_back(Scope{tag.depth, epoch_});
      epoch_ = ++last_epoch_;
    }
    for (const plain::WrittenAttribute& a : tag.attributes) {
      if (!tag.declares) break;
      if (!a.IsNamespaceDeclaration()) continue;
      builder_.DeclareNamespace(a.DeclaresDefault() ? std::string_view() : a.name.local,
                                Uri(a.value, a.has_white_space));
    }
    tag_names_.clear();
    tag_names_.push_back(&Intern(tag.name, false, tag));
    builder_.StartElement(*tag_names_.back(), LineAt(tag.offset));
    for (const plain::WrittenAttribute& a : tag.attributes) {
      if (a.IsNamespaceDeclaration()) continue;
      tag_names_.push_back(&Intern(a.name, true, tag));
      builder_.AddAttribute(*tag_names_.back(), tag.ValueOf(a));
    }
    // A tag that declares has names that are no attributes; it is never repeated.
    repeated_epoch_ = tag.declares ? kNoEpoch : epoch_;
    depth_ = tag.depth;
    return true;
  }

  void EndTag() {
    builder_.EndElement();
    if (!scopes_.empty() && scopes_.back().depth == depth_) {
      epoch_ = scopes_.back().epoch;
      scopes_.pop_back();
    }
    --depth_;
  }

  void Text(std::string_view text) { builder_.AppendText(text); }

  Document Finish() { return builder_.Finish(); }

 private:
  struct Scope {
    uint32_t depth;
    uint32_t epoch;  // in force outside the scope
  };

  // A declared value as the reader reports it (declarations hold no reference).
  std::string_view Uri(std::string_view written, bool has_white_space) {
    if (!has_white_space) return written;
    uri_ = plain::NormalizedValue(written);
    return uri_;
  }

  // The namespace a prefix stands for at this tag; "" for the default one
  // when none is declared or it is undeclared.
  std::string_view NamespaceOf(std::string_view prefix, const plain::PlainTag& tag) {
    for (auto d = tag.declarations.rbegin(); d != tag.declarations.rend(); ++d) {
      if (d->prefix == prefix) return Uri(d->value, d->has_white_space);
    }
    return {};  // only the default namespace can be undeclared here
  }

  const QualifiedName& Intern(const plain::WrittenName& name, bool attribute, const plain::PlainTag& tag) {
    const bool unbound = attribute && name.prefix.empty();
    const uint32_t epoch = unbound ? 0 : epoch_;
    if (const QualifiedName* known = names_.Find(name.whole, attribute, epoch)) return *known;
    const std::string_view uri = unbound                                       ? std::string_view()
                                 : name.kind == plain::NameKind::kXmlPrefixed ? kXmlNamespace
                                                                              : NamespaceOf(name.prefix, tag);
    const QualifiedName& interned = builder_.InternName(uri, name.local);
    names_.Keep(name.whole, attribute, epoch, interned);
    return interned;
  }

  // The line of the byte at offset, counting from 1, as the reader counts it.
  uint32_t LineAt(size_t offset) {
    lines_ += CountLineEnds(in_, counted_to_, offset);
    counted_to_ = offset;
    return lines_ + 1 > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(lines_ + 1);
  }

  static constexpr uint32_t kNoEpoch = UINT32_MAX;

  std::string_view in_;
  DocumentBuilder builder_;
  // The interned names of the start tag read last, element first, and the
  // bindings they were resolved under (kNoEpoch: not to be taken over).
  std::vector<const QualifiedName*> tag_names_;
  uint32_t repeated_epoch_ = kNoEpoch;
  WrittenNames names_;
  std::vector<Scope> scopes_;
  uint32_t epoch_ = 1;
  uint32_t last_epoch_ = 1;
  uint32_t depth_ = 0;
  std::string uri_;
  size_t counted_to_ = 0;
  uint64_t lines_ = 0;
};

}  // namespace

std::optional<Document> ParsePlainDocument(std::string_view bytes, const ReaderSettings& settings) {
  try {
    TreeSink sink(bytes, settings);
    plain::Tokenizer<TreeSink> tokenizer(bytes, settings, sink);
    if (!tokenizer.Run()) return std::nullopt;
    return sink.Finish();
  } catch (const std::bad_alloc&) {
    return std::nullopt;
  }
}

}  // namespace pexolt::xml
