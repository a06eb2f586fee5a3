// SPDX-License-Identifier: Apache-2.0
// UTF-16 <-> UTF-8 conversion for names crossing from the engine (UTF-16) to
// the operating system (UTF-8 bytes).
#pragma once

#include <string>
#include <string_view>

namespace pexolt::os {

// Surrogate pairs become one 4-byte sequence. An unpaired surrogate becomes a
// 3-byte sequence of its own (WTF-8), so that any UTF-16 name survives the way
// there and back.
std::string ToUtf8(std::u16string_view text);

// The way back: 3-byte sequences of surrogates (as ToUtf8 writes them) give
// back the surrogate unit. Every maximal ill-formed subsequence (stray
// continuation byte, truncated or overlong sequence, value above U+10FFFF)
// becomes one U+FFFD.
std::u16string ToUtf16(std::string_view text);

// Appends one code point (surrogates included, as above) in UTF-8.
void AppendUtf8(std::string& out, char32_t code);

}  // namespace pexolt::os
