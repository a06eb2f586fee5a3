// SPDX-License-Identifier: Apache-2.0
// file: URIs for absolute paths, as a document's own URI.
#pragma once

#include <string>

namespace pexolt::xps {

// "file:///a%20b/c.xps" for "/a b/c.xps"; bytes outside the unreserved set
// and '/' are percent-encoded from the UTF-8 name. Throws XpsError for a path
// that is not absolute.
std::string FileUriFromAbsolutePath(const std::u16string& path);

}  // namespace pexolt::xps
