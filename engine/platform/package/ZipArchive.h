// SPDX-License-Identifier: Apache-2.0
// Ownership of a libzip archive handle and bounded reading of its entries.
#pragma once

#include <zip.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/platform/package/WholeInflate.h"

namespace pexolt::package {

struct ZipDiscarder {
  void operator()(zip_t* archive) const { zip_discard(archive); }
};
// Discards (never saves) when it goes; saving is an explicit zip_close.
using ZipHandle = std::unique_ptr<zip_t, ZipDiscarder>;

// The libzip error text of a code, e.g. "Not a zip archive".
std::string ZipErrorText(int code);

// Opens the archive of file_name for reading over descriptor fd (dup'ed,
// the caller keeps fd). Throws PackageError NotZip, Corrupt or Io.
ZipHandle OpenZipForReading(int fd, const std::string& file_name);
// Opens file_name for editing; truncate starts an empty archive. Throws as above.
ZipHandle OpenZipForEditing(const std::string& file_name, bool truncate);

// Reads the whole content of entries, in order, joined: one entry for a
// plain part, its pieces for an interleaved one. Refuses (PackageError
// TooLarge) when the declared or the actual inflated size passes limit, and
// stops inflating there; data that fails to inflate or check is Corrupt.
// Deflated entries of known sizes are inflated whole, through one
// decompressor and one buffer of compressed bytes reused from part to part;
// the others stream through libzip. One thread at a time.
class EntryReader {
 public:
  // part_name is for messages.
  std::string Read(zip_t* archive, const std::vector<uint64_t>& entries, uint64_t limit,
                   const std::string& part_name);

 private:
  // Appends the entry's compressed bytes, inflated whole, to content.
  void AppendWhole(zip_t* archive, uint64_t index, const zip_stat_t& stat, const std::string& part_name,
                   std::string& content);

  WholeInflater inflater_;
  std::string deflated_;
};

}  // namespace pexolt::package
