// SPDX-License-Identifier: Apache-2.0
// Which characters XML 1.0 allows, and strict UTF-8 decoding to check them.
#pragma once

#include <cstddef>
#include <string_view>

namespace pexolt::xml {

// Decodes the UTF-8 sequence starting at text[pos] into code_point and returns
// its length in bytes, or 0 when the bytes there are not well-formed UTF-8
// (stray continuation byte, truncated or overlong sequence, an encoded
// surrogate, a value above U+10FFFF).
size_t DecodeUtf8(std::string_view text, size_t pos, char32_t& code_point);

// Char: tab, LF, CR, U+0020..U+D7FF, U+E000..U+FFFD, U+10000..U+10FFFF.
bool IsXmlChar(char32_t code_point);

// NameStartChar / NameChar of XML 1.0 (fifth edition).
bool IsNameStartChar(char32_t code_point);
bool IsNameChar(char32_t code_point);

// The byte offset of the first malformed UTF-8 sequence or character XML
// does not allow, or npos when all of text may appear in a document.
size_t FindInvalidXmlChar(std::string_view text);

// True when text is well-formed UTF-8 spelling an XML Name.
bool IsXmlName(std::string_view text);

// Equal but for the case of ASCII letters, as encoding names compare.
bool EqualsIgnoringAsciiCase(std::string_view a, std::string_view b);

}  // namespace pexolt::xml
