// SPDX-License-Identifier: Apache-2.0
// A quick well-formedness check of plain UTF-8 markup that builds nothing
// and reports its root element, for callers that want no more of a document
// than that.
//
// It is sure only of a plain subset of XML: UTF-8 (a UTF-8 byte-order mark
// at most), an XML declaration of version 1.0 with no encoding or UTF-8,
// ASCII names with at most one colon, the five predefined entities and
// character references, comments; no DOCTYPE, CDATA section or processing
// instruction, no control character. For anything else, and for anything
// ReadDocument would refuse with the same settings, the answer is "not
// sure" (nullopt); a caller then reads the document with ReadDocument. Where
// the scan answers, ReadDocument reads the document without a failure and
// reports the same root. The rules live in PlainTokenizer.h, which the tree
// read without expat (PlainTree.h) shares.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/platform/xml/Reader.h"

namespace pexolt::xml {

struct PlainRoot {
  std::string_view local_name;
  std::string namespace_uri;  // empty for no namespace
  // The attributes in no namespace, by name, with their values normalized as
  // the reader reports them; namespace declarations are not among them.
  std::vector<std::pair<std::string_view, std::string>> attributes;

  // Null when the root has no such attribute.
  const std::string* FindAttribute(std::string_view name) const;
};

// The root of a well-formed document within the plain subset, or nullopt
// ("not sure"). Views point into bytes.
std::optional<PlainRoot> ScanPlainMarkup(std::string_view bytes, const ReaderSettings& settings = {});

}  // namespace pexolt::xml
