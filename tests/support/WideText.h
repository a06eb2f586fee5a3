// SPDX-License-Identifier: Apache-2.0
// Test file names and paths (ASCII) as the UTF-16 text the entry functions take.
#pragma once

#include <string>
#include <string_view>

namespace pexolt::testing {

inline std::u16string U16(std::string_view ascii) { return std::u16string(ascii.begin(), ascii.end()); }

}  // namespace pexolt::testing
