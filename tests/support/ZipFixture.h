// SPDX-License-Identifier: Apache-2.0
// Builds ZIP archives for tests from literal entries (name, bytes, stored or
// deflated), independently of the code under test: ordinary archives through
// libzip, and with Zip64 records or a forged size by a small writer of our
// own that follows the ZIP APPNOTE.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace pexolt::testing {

enum class ZipMethod { Stored, Deflated };

class ZipFixture {
 public:
  // Entries are written in the order added (but see ContentTypesLast).
  // level: 1 (fastest) to 9 (best); 0 for zlib's default.
  ZipFixture& Add(std::string name, std::string bytes, ZipMethod method = ZipMethod::Deflated, int level = 0);
  // A deflated entry whose headers claim declared_size as its inflated
  // size, whatever the data really inflates to (a ZIP bomb's trick).
  ZipFixture& AddWithDeclaredSize(std::string name, std::string bytes, uint64_t declared_size);
  // A deflated entry given as raw deflate data with the size and CRC-32 its
  // headers state (see RepeatedDeflate: data far larger than the test could
  // hold once inflated).
  ZipFixture& AddDeflatedData(std::string name, std::string deflated, uint64_t declared_size, uint32_t crc);
  // Every entry with Zip64 extra fields, plus the Zip64 end records.
  ZipFixture& Zip64(bool on = true);
  // Writes with our own writer even without Zip64 or forged sizes, e.g. for
  // two entries of one name, which libzip refuses to make.
  ZipFixture& ByHand(bool on = true);
  // Moves an entry named "[Content_Types].xml" behind all others.
  ZipFixture& ContentTypesLast(bool on = true);
  // Writes by hand with a data descriptor after each entry's data (flag bit
  // 3), the local header's CRC and sizes left 0, as streaming writers do.
  ZipFixture& DataDescriptors(bool on = true);
  // Writes by hand with these bytes before the first entry (a
  // self-extracting stub's place); offsets count from the file's start.
  ZipFixture& Prefix(std::string bytes);

  std::string Bytes() const;
  void WriteTo(const std::string& path) const;

 private:
  struct Entry {
    std::string name;
    std::string bytes;
    ZipMethod method;
    int level;
    std::optional<uint64_t> declared_size;
    bool predeflated = false;  // bytes are raw deflate data, crc as given
    uint32_t crc = 0;
  };
  std::vector<Entry> OrderedEntries() const;
  std::string BuildWithLibzip() const;
  std::string BuildByHand() const;

  std::vector<Entry> entries_;
  bool zip64_ = false;
  bool by_hand_ = false;
  bool content_types_last_ = false;
  bool data_descriptors_ = false;
  std::string prefix_;
};

// Raw deflate data of head, then `count` copies of `unit`, then tail, made
// without ever holding the inflated bytes: `unit` is deflated once and its
// blocks repeated. inflated_size and crc describe the whole inflated content.
struct RepeatedDeflate {
  std::string deflated;
  uint64_t inflated_size = 0;
  uint32_t crc = 0;
};
RepeatedDeflate DeflateRepeated(const std::string& head, const std::string& unit, uint64_t count,
                                const std::string& tail);

// Reading archives back the same independent way, to check what was saved.
struct ZipEntryInfo {
  std::string name;
  uint64_t size;
  uint64_t compressed_size;
  bool deflated;
};
// Throws std::runtime_error if path is no readable ZIP.
std::vector<ZipEntryInfo> ListZipEntries(const std::string& path);
// The inflated content of the named entry; throws if absent.
std::string ReadZipEntry(const std::string& path, const std::string& name);
// The entry's data as stored (compressed).
std::string ReadStoredZipEntry(const std::string& path, const std::string& name);

// The whole file, or a file made of these bytes.
std::string ReadFileBytes(const std::string& path);
void WriteFileBytes(const std::string& path, const std::string& bytes);

}  // namespace pexolt::testing
