// SPDX-License-Identifier: Apache-2.0
// Adding documents to the markup of an existing fixed document sequence
// without rewriting it: everything the markup holds (its declaration,
// prefixes, markup-compatibility content, comments) stays byte for byte, and
// the new DocumentReference elements go in before the root's end tag.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "engine/platform/package/PartUri.h"

namespace pexolt::xps {

// markup with a DocumentReference for each of documents (absolute part
// names) after the references it holds, in order, spelled with the root's
// prefix and in the markup's encoding: UTF-8, or UTF-16 of either byte order
// behind a byte order mark. Throws XpsError for markup that cannot take them
// so: a root other than an XPS 1.0 FixedDocumentSequence (the new references
// are XPS 1.0), another encoding, or one its declaration contradicts, an
// empty-element root, a prefix or a document name that is not ASCII, or
// anything but white space after the root; the XML reader's error for markup
// that is not well-formed.
std::string WithDocumentReferences(std::string_view markup, const std::vector<package::PartUri>& documents);

}  // namespace pexolt::xps
