// SPDX-License-Identifier: Apache-2.0
// The central directory of a ZIP file as it is stored: every record's bytes
// and the fields a copy of the archive needs to move its entries around
// without reading them (where each entry starts, its sizes, its CRC).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace pexolt::package {

inline constexpr uint32_t kZip32Limit = 0xFFFFFFFFu;

struct CentralRecord {
  std::string name;           // as stored (CP437 or UTF-8), no conversion
  uint16_t flags = 0;
  uint16_t method = 0;
  uint32_t crc = 0;
  uint64_t compressed_size = 0;
  uint64_t size = 0;
  uint64_t local_offset = 0;  // of the local header, from the start of the file
  std::string bytes;          // the whole record: fixed part, name, extra field, comment
};

struct ZipDirectory {
  std::vector<CentralRecord> records;  // in directory order, which is libzip's index order
  uint64_t directory_offset = 0;       // where the central directory starts
  std::string comment;                 // the archive comment
};

// The fixed fields of the central directory record at `fixed` (its first
// 46 bytes), as stored: no name, no bytes, no Zip64 values.
CentralRecord CentralRecordFields(const char* fixed);

// Reads the central directory of the ZIP file open at fd (file_size bytes),
// Zip64 records included. Throws PackageError(Corrupt) when the end records
// or the directory cannot be found or do not add up, or for an archive that
// spans disks. file_name is for messages.
ZipDirectory ReadZipDirectory(int fd, uint64_t file_size, const std::string& file_name);

// Exactly count bytes of the file open at fd from offset, into out; false
// when the file is shorter or unreadable.
bool ZipReadAt(int fd, uint64_t offset, size_t count, std::string& out);
// The same into count bytes at out.
bool ZipReadInto(int fd, uint64_t offset, size_t count, char* out);

// Little-endian field access into stored ZIP structures.
uint16_t ZipRead16(const char* at);
uint32_t ZipRead32(const char* at);
uint64_t ZipRead64(const char* at);
void ZipPut16(std::string& out, uint16_t value);
void ZipPut32(std::string& out, uint32_t value);
void ZipPut64(std::string& out, uint64_t value);

}  // namespace pexolt::package
