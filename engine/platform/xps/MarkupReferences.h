// SPDX-License-Identifier: Apache-2.0
// References from XPS markup (a fixed page, a resource dictionary) to other
// parts, found in the raw text so that the markup can be edited in place:
// when a reference is rewritten, only the characters of that reference
// change and every other byte of the part stays as it was.
//
// What counts as a reference, in any element and at any depth:
//   ImageSource="uri"                          an image
//   ImageSource="{ColorConvertedBitmap i p}"   an image and a colour profile
//   FontUri="uri#face"                         a font
//   <ResourceDictionary Source="uri">          a remote resource dictionary
//   any="ContextColor uri c,c,c..."            a colour profile, in any attribute
// Only attributes written without a prefix take part (the XPS attributes
// are in no namespace); markup-extension values such as "{StaticResource x}"
// name no part.
//
// The markup may be UTF-8 or UTF-16 (either byte order, with or without a
// byte-order mark); the edited text keeps its encoding.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace pexolt::xps {

enum class ReferenceKind { Image, ColorProfile, Font, ResourceDictionary };

enum class MarkupEncoding { Utf8, Utf16LittleEndian, Utf16BigEndian };

// A reference's place in the raw text, in code units, and the quote
// character of the attribute holding it.
struct MarkupSpan {
  size_t begin;
  size_t end;
  char quote;
};

struct MarkupReference {
  ReferenceKind kind;
  // The reference as the attribute value says it after XML decoding, UTF-8.
  std::string uri;
};

class MarkupReferences {
 public:
  // Scans the markup and checks the scan against the XML parser's reading of
  // the same text (the two must find the same references in the same
  // order). Throws xml::XmlError for markup that is not well-formed and
  // XpsError when the raw text cannot be scanned with certainty.
  static MarkupReferences Scan(std::string markup);

  // In document order.
  const std::vector<MarkupReference>& References() const { return references_; }

  // Returns the new reference text for a reference, or nullopt to keep it.
  using Relocation = std::function<std::optional<std::string>(const MarkupReference&)>;

  // The markup with each reference that relocate replaces written anew, in
  // the markup's encoding and escaped for its attribute's quotes. When the
  // new text is the old one with something in front of it, only that prefix
  // is inserted, so the old characters (character references included) stay.
  std::string Rewritten(const Relocation& relocate) const;

 private:
  MarkupReferences() = default;

  std::string markup_;
  MarkupEncoding encoding_ = MarkupEncoding::Utf8;
  std::vector<MarkupReference> references_;
  // Where each reference lies in the raw text, in code units of the encoding.
  std::vector<MarkupSpan> spans_;
};

}  // namespace pexolt::xps
