// SPDX-License-Identifier: Apache-2.0
// A ZIP entry's data exactly as stored (compressed, with its size, CRC and
// method), so it can move from one archive to another without being
// inflated and deflated again.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "engine/platform/package/ZipArchive.h"

namespace pexolt::package {

struct RawEntry {
  std::string stored_bytes;  // the data as it lies in the archive
  uint64_t size = 0;         // inflated size
  uint32_t crc = 0;
  uint16_t method = ZIP_CM_STORE;  // ZIP_CM_STORE or ZIP_CM_DEFLATE
};

// The CRC-32 of data, as ZIP entries carry it.
uint32_t Crc32(std::string_view data);

// Reads entry index of archive as stored. nullopt when it cannot be moved as
// is (encrypted, or a method other than store and deflate); throws
// PackageError TooLarge past limit, Corrupt when reading fails.
std::optional<RawEntry> ReadRawEntry(const ZipHandle& archive, uint64_t index, uint64_t limit, const std::string& part_name);

// The inflated content, checked against size and CRC; bounded like ReadEntries.
std::string InflateRawEntry(const RawEntry& entry, uint64_t limit, const std::string& part_name);

// A libzip source that hands entry to zip_close as already-compressed data,
// which libzip then writes without recompressing. nullptr on failure (the
// error is set in archive).
zip_source_t* CreateRawEntrySource(const ZipHandle& archive, std::shared_ptr<const RawEntry> entry);

}  // namespace pexolt::package
