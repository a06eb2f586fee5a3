// SPDX-License-Identifier: Apache-2.0
#include "engine/platform/package/PackageXml.h"

#include <cstdint>

#include "engine/platform/package/PackageError.h"
#include "engine/platform/xml/Reader.h"

namespace pexolt::package {
namespace {

// Hands every start tag to on_element with its unqualified attributes.
class ElementStarts final : public xml::ContentHandler {
 public:
  explicit ElementStarts(const std::function<void(const XmlElementStart&)>& on_element) : on_element_(on_element) {}

  void StartElement(const xml::StartTag& tag) override {
    element_.namespace_uri = tag.Name().NamespaceUri();
    element_.local_name = tag.Name().LocalName();
    element_.depth = static_cast<int>(tag.Depth());
    element_.attributes.clear();  // the vector is reused from tag to tag
    for (size_t i = 0; tag.AttributeName(i) != nullptr; ++i) {
      const std::string_view name = tag.AttributeName(i);
      if (name.find(xml::RawName::kSeparator) != std::string_view::npos) continue;
      element_.attributes.emplace_back(name, tag.AttributeValue(i));
    }
    on_element_(element_);
  }

 private:
  const std::function<void(const XmlElementStart&)>& on_element_;
  XmlElementStart element_{};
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
  // Only the reader's refusals are bounded here: these documents are small
  // and nothing of their shape is limited beyond well-formedness.
  xml::ReaderSettings settings;
  settings.max_depth = UINT32_MAX;
  settings.max_elements = SIZE_MAX;
  settings.max_input_bytes = SIZE_MAX;
  ElementStarts starts(on_element);
  try {
    xml::ReadDocument(bytes, starts, settings);
  } catch (const xml::XmlError& error) {
    throw PackageError(PackageErrorKind::Corrupt, "part " + part_name + " is not well-formed XML (line " +
                                                      std::to_string(error.Line()) + "): " + error.Reason());
  }
}

}  // namespace pexolt::package
