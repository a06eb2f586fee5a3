// File names arrive as zero-terminated UTF-16; POSIX wants bytes.
#pragma once

#include <string>

namespace orvane {

// UTF-8 of a zero-terminated UTF-16 name. Surrogate pairs become 4-byte
// sequences; an unpaired surrogate keeps its own 3-byte form (WTF-8), so two
// different names never map to the same bytes.
std::string Utf16NameToUtf8(const char16_t* name);

}  // namespace orvane
