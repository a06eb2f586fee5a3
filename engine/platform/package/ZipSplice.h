// SPDX-License-Identifier: Apache-2.0
// Writes a changed copy of a ZIP archive without unpacking it: the entries
// that stay are copied byte for byte (local header, data, data descriptor),
// in as few large copies as the layout allows, new entries follow them, and
// a new central directory lists both. Nothing is inflated or checked again,
// so an unchanged entry costs what copying its bytes costs.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/platform/package/ZipDirectory.h"

struct z_stream_s;

namespace pexolt::package {

// An entry to add, its data as it goes into the archive.
struct ZipEntryData {
  std::string name;  // UTF-8
  uint16_t method;   // 0 stored, 8 deflated
  uint32_t crc;      // of the uncompressed content
  uint64_t size;     // uncompressed
  std::string_view stored;
};

// Writes to out_fd (an empty file open for writing, at offset 0) the archive
// open at source_fd, whose directory is `directory`, less the entries whose
// flag in `dropped` (parallel to directory.records) is set, followed by
// `added`, then the central directory and end records (Zip64 ones when the
// counts or offsets need them). The stored records of kept entries change
// only in their local header offset; the archive comment is kept. Throws
// PackageError: Corrupt when entries overlap or a kept entry's local header
// does not match its record, Io when reading or writing fails. file_name is
// for messages.
void SpliceZip(int source_fd, const ZipDirectory& directory, const std::vector<bool>& dropped,
               const std::vector<ZipEntryData>& added, int out_fd, const std::string& file_name);

// Compresses entry contents as ZIP entries store them (raw deflate), one
// stream for all of them, whose state is set up once and sized for the
// largest content: a window past that gains nothing, and the full state
// (a few hundred KiB) costs more to map and touch than small parts take
// to compress.
class ZipDeflater {
 public:
  explicit ZipDeflater(size_t largest_content);
  ~ZipDeflater();
  ZipDeflater(const ZipDeflater&) = delete;
  ZipDeflater& operator=(const ZipDeflater&) = delete;

  std::string Deflate(std::string_view content);

 private:
  std::unique_ptr<z_stream_s> stream_;
};

}  // namespace pexolt::package
