// SPDX-License-Identifier: Apache-2.0
// Opening a package for reading without libzip: the central directory of a
// ZIP file in the plain form that ordinary writers make, read only where we
// are sure libzip would read the same archive from it, with the same
// entries, in the same order, under the same names.
//
// Plain means: one end record, at the very end of the file (no archive
// comment), and no other end record signature where libzip looks for one;
// no Zip64 records and no field that would call for them; one disk; a
// directory that ends where the end record starts and holds exactly the
// records it counts; every record stored or deflated, not encrypted, with
// sizes our own entry reader takes (EntryReader), its local header before
// the directory, no comment, a well-formed extra field without the blocks
// that change what libzip makes of the entry (Zip64, Unicode name or
// comment, AES), and a non-empty name of printable ASCII or valid UTF-8,
// which libzip hands out as stored (no CP437 conversion).
//
// Every other file, damaged or not, is libzip's to open (and to refuse).
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "engine/platform/package/ZipDirectory.h"

namespace pexolt::package {

// The directory of the ZIP file open at fd (file_size bytes) when it is
// plain as above; nullopt for any other file, or when reading fails.
std::optional<ZipDirectory> ReadPlainZipDirectory(int fd, uint64_t file_size);

// Whether libzip hands out a name stored so as it is: printable ASCII, or
// valid UTF-8 with no control characters.
bool IsPlainZipName(std::string_view name);

}  // namespace pexolt::package
