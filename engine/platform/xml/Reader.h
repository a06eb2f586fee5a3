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

// Throws XmlError for an empty document, one that is not well-formed, one
// that uses a DOCTYPE or another encoding, or one over a limit of settings.
Document ParseDocument(std::string_view bytes, const ReaderSettings& settings = {});

}  // namespace pexolt::xml
