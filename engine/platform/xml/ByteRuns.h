// SPDX-License-Identifier: Apache-2.0
// The inner loops of reading markup, many bytes at a time: how far a run of
// bytes that needs no closer look goes, and how many lines a stretch ends.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace pexolt::xml {

// The offset of the first byte at or after pos in character data that needs a
// look: anything but printable ASCII (so controls, tab, LF, CR, DEL and every
// byte of a multi-byte character), '<', '&' or ']'. in.size() when none.
size_t SkipTextRun(std::string_view in, size_t pos);

// The same in an attribute value, where '<', '&' and both quotes need a look.
size_t SkipValueRun(std::string_view in, size_t pos);

// The line ends in in[from, to) as expat counts them: every LF, and every CR
// not followed by LF (the byte after `to` is looked at for a CR just before it).
uint64_t CountLineEnds(std::string_view in, size_t from, size_t to);

// How many '<' and how many quote characters (either kind) in holds: bounds
// on the elements and attributes of a document, to size a tree up front.
struct MarkupBounds {
  size_t angle_brackets = 0;
  size_t quotes = 0;
};
MarkupBounds CountMarkupBounds(std::string_view in);

}  // namespace pexolt::xml
