// SPDX-License-Identifier: Apache-2.0
// Ownership of a libzip archive handle and bounded reading of its entries.
#pragma once

#include <zip.h>

#include <cstdint>
#include <memory>
#include <string>
#include <optional>
#include <utility>
#include <vector>

#include "engine/platform/package/WholeInflate.h"
#include "engine/platform/package/ZipDirectory.h"
#include "engine/platform/package/ZipLibrary.h"

namespace pexolt::package {

// A libzip archive with the library that opened it. Discards (never saves)
// when it goes; saving is an explicit close through zip().
class ZipHandle {
 public:
  ZipHandle() = default;
  ZipHandle(std::shared_ptr<const ZipLibrary> library, zip_t* archive)
      : library_(std::move(library)), archive_(archive) {}
  ~ZipHandle() { reset(); }
  ZipHandle(ZipHandle&& other) noexcept
      : library_(std::move(other.library_)), archive_(std::exchange(other.archive_, nullptr)) {}
  ZipHandle& operator=(ZipHandle&& other) noexcept;
  ZipHandle(const ZipHandle&) = delete;
  ZipHandle& operator=(const ZipHandle&) = delete;

  zip_t* get() const { return archive_; }
  const ZipLibrary& zip() const { return *library_; }
  const std::shared_ptr<const ZipLibrary>& library() const { return library_; }
  explicit operator bool() const { return archive_ != nullptr; }
  void reset();
  // Forgets the archive without discarding it (zip_close freed it).
  void release() { archive_ = nullptr; }

 private:
  std::shared_ptr<const ZipLibrary> library_;
  zip_t* archive_ = nullptr;
};

// The libzip error text of a code, e.g. "Not a zip archive".
std::string ZipErrorText(const ZipLibrary& zip, int code);

// Opens the archive of file_name for reading over descriptor fd (dup'ed,
// the caller keeps fd), loading libzip first. Throws PackageError NotZip,
// Corrupt or Io.
ZipHandle OpenZipForReading(int fd, const std::string& file_name);
// Opens file_name for editing; truncate starts an empty archive. Throws as above.
ZipHandle OpenZipForEditing(const std::string& file_name, bool truncate);

// The archive of a package file as libzip reads it, opened at once or, for a
// file our own directory reader reads (see OpenLater), only if an entry or
// an operation needs libzip after all. One thread at a time.
class ZipArchive {
 public:
  // From now on the archive of the file open at fd (which must outlive this)
  // is opened, with OpenZipForReading, when first asked for.
  void OpenLater(int fd, std::string file_name);
  void Set(ZipHandle handle) { handle_ = std::move(handle); }
  // The archive, opened first if it is not yet. Throws as OpenZipForReading.
  ZipHandle& Get() const;
  // Whether there is an archive, open or to be opened.
  bool Available() const { return static_cast<bool>(handle_) || fd_ >= 0; }
  void Reset();

 private:
  mutable ZipHandle handle_;
  int fd_ = -1;
  std::string file_name_;
};

// Reads the whole content of entries, in order, joined: one entry for a
// plain part, its pieces for an interleaved one. Refuses (PackageError
// TooLarge) when the declared or the actual inflated size passes limit, and
// stops inflating there; data that fails to inflate or check is Corrupt.
// Deflated entries of known sizes are inflated whole, through one
// decompressor and one buffer of compressed bytes reused from part to part;
// with a directory of our own, stored entries are read straight into the
// content; the others stream through libzip. One thread at a time.
class EntryReader {
 public:
  // From now on reads the deflated and stored entries straight from the file open at
  // fd, as `directory` (its records being libzip's entries, in order)
  // places them, instead of through libzip. fd must outlive the reader.
  void UseDirectory(int fd, ZipDirectory directory);

  // part_name is for messages.
  std::string Read(const ZipArchive& archive, const std::vector<uint64_t>& entries, uint64_t limit,
                   const std::string& part_name);
  // For a part of one entry that Read would inflate whole: its compressed
  // bytes, declared size and CRC-32, to be inflated later (WholeInflater),
  // having refused as Read does what it refuses before inflating. nullopt
  // for any other entry, having read nothing.
  struct DeflatedEntry {
    std::string deflated;
    uint64_t size;
    uint32_t crc;
  };
  std::optional<DeflatedEntry> ReadDeflated(const ZipArchive& archive, uint64_t index, uint64_t limit,
                                            const std::string& part_name);
  // For a part of one stored entry that Read takes straight from the file:
  // where its bytes lie, to be read later on any thread (pread), having
  // refused as Read does what it refuses before reading them. nullopt for
  // any other entry.
  struct StoredOnFile {
    int fd;
    uint64_t offset;
    uint64_t size;
    uint32_t crc;
  };
  std::optional<StoredOnFile> LocateStored(const ZipArchive& archive, uint64_t index, uint64_t limit,
                                           const std::string& part_name) const;

 private:
  // What the archive says of one entry.
  struct EntryFacts {
    bool size_known = false;
    bool sized = false;  // size, compressed size, method and CRC known
    uint64_t size = 0;
    uint64_t compressed_size = 0;
    uint32_t crc = 0;
    bool deflated = false;
    bool stored = false;
    bool encrypted = true;
    bool in_directory = false;  // facts from our own reading of the directory
  };
  EntryFacts FactsOf(const ZipArchive& archive, uint64_t index, const std::string& part_name) const;
  static bool InflatesWhole(const EntryFacts& facts);
  // A stored entry found in our own directory: read straight from the file
  // and checked against its CRC-32 here, with no copy through libzip's
  // buffers and no CRC of libzip's (zlib's, several times slower).
  static bool CopiesWhole(const EntryFacts& facts);
  void AppendStored(uint64_t index, const EntryFacts& facts, const std::string& part_name, std::string& content);
  // Where such an entry's bytes start, its local header checked.
  uint64_t StoredDataOffset(uint64_t index, const EntryFacts& facts, const std::string& part_name) const;
  // Fills out with the entry's compressed bytes, from the returned offset on
  // (what lies before it is the local header, left in place).
  size_t ReadCompressed(const ZipArchive& archive, uint64_t index, const EntryFacts& facts, const std::string& part_name,
                        std::string& out) const;

  WholeInflater inflater_;
  std::string deflated_;
  int fd_ = -1;
  std::optional<ZipDirectory> directory_;
};

}  // namespace pexolt::package
