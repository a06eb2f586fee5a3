// SPDX-License-Identifier: Apache-2.0
// The tree of a document within the plain subset (see PlainMarkupScan.h),
// built without expat by the quick scan's tokenizer: where it answers, the
// Document is the one the reader builds, in every respect (names, namespaces,
// attribute order and values, declarations, text, lines).
#pragma once

#include <optional>
#include <string_view>

#include "engine/platform/xml/Document.h"
#include "engine/platform/xml/Reader.h"

namespace pexolt::xml {

// nullopt ("not sure") wherever ScanPlainMarkup would say so, and when memory
// runs out; the caller then reads the document with the reader.
std::optional<Document> ParsePlainDocument(std::string_view bytes, const ReaderSettings& settings = {});

}  // namespace pexolt::xml
