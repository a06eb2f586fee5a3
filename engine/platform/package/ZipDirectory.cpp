// SPDX-License-Identifier: Apache-2.0
#include "engine/platform/package/ZipDirectory.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "engine/platform/package/PackageError.h"
#include "engine/platform/package/ZipRecords.h"

namespace pexolt::package {

// out gets its full length before the read, so after false it holds count bytes that are not all
// from the file.
bool ZipReadAt(int fd, uint64_t offset, size_t count, std::string& out) {
  out.resize(count);
  return ZipReadInto(fd, offset, count, out.data());
}

bool ZipReadInto(int fd, uint64_t offset, size_t count, char* out) {
  size_t done = 0;
  while (done < count) {
    // pread takes its position as an argument and leaves the descriptor's file offset alone. That
    // matters because a dup'ed descriptor, such as the one libzip gets, shares that offset.
    const ssize_t got = ::pread(fd, out + done, count - done, static_cast<off_t>(offset + done));
    if (got < 0 && errno == EINTR) continue;
    // Zero means the file ended before count bytes, which is a failure here just like a read
    // error. A count of 0 succeeds without reading.
    if (got <= 0) return false;
    done += static_cast<size_t>(got);
  }
  return true;
}

namespace {

// Takes the values a record keeps in its Zip64 extra field in place of the
// 32-bit ones that say so (0xFFFFFFFF).
bool ApplyZip64Extra(const char* extra, size_t length, CentralRecord& record, bool size32, bool csize32,
                     bool offset32) {
  size_t at = 0;
  // Each block is a 2-byte id, a 2-byte length and that many bytes of data. Blocks with other ids
  // are skipped, and a remainder of fewer than 4 bytes is ignored.
  while (at + 4 <= length) {
    const uint16_t id = ZipRead16(extra + at);
    const uint16_t block = ZipRead16(extra + at + 2);
    if (at + 4 + block > length) return false;
    if (id == kZip64ExtraId) {
      const char* field = extra + at + 4;
      size_t left = block;
      // The field holds only the values whose 32-bit form is at the limit, in this fixed order. If
      // only offset32 is set, the first 8 bytes are the offset; if size32 is set too, they are the
      // size and the offset follows.
      for (auto [wanted, value] : {std::pair{size32, &record.size}, std::pair{csize32, &record.compressed_size},
                                   std::pair{offset32, &record.local_offset}}) {
        if (!wanted) continue;
        if (left < 8) return false;
        *value = ZipRead64(field);
        field += 8;
        left -= 8;
      }
      return true;
    }
    at += 4 + block;
  }
  // Without a Zip64 block the record is sound only if none of its values pointed to one.
  return !size32 && !csize32 && !offset32;
}

}  // namespace

uint16_t ZipRead16(const char* at) {
  // Plain char may be signed, and a byte such as 0xFF would then spread its sign over the higher
  // bits. The low byte comes first: 0x34 0x12 reads as 0x1234.
  const auto* b = reinterpret_cast<const unsigned char*>(at);
  return static_cast<uint16_t>(b[0] | b[1] << 8);
}

uint32_t ZipRead32(const char* at) {
  const auto* b = reinterpret_cast<const unsigned char*>(at);
  // Each byte is widened before the shift, since a byte of 0x80 or more shifted by 24 would not
  // fit a signed int.
  return uint32_t{b[0]} | uint32_t{b[1]} << 8 | uint32_t{b[2]} << 16 | uint32_t{b[3]} << 24;
}

uint64_t ZipRead64(const char* at) { return uint64_t{ZipRead32(at)} | uint64_t{ZipRead32(at + 4)} << 32; }

// Writes the low byte first, so that ZipRead16 gets the same value back; the wider forms below
// build on it in the same order.
void ZipPut16(std::string& out, uint16_t value) {
  out.push_back(static_cast<char>(value & 0xFF));
  out.push_back(static_cast<char>(value >> 8));
}

void ZipPut32(std::string& out, uint32_t value) {
  ZipPut16(out, static_cast<uint16_t>(value & 0xFFFF));
  ZipPut16(out, static_cast<uint16_t>(value >> 16));
}

void ZipPut64(std::string& out, uint64_t value) {
  ZipPut32(out, static_cast<uint32_t>(value & 0xFFFFFFFFu));
  ZipPut32(out, static_cast<uint32_t>(value >> 32));
}

// fixed must point at kCentralSize readable bytes whose signature the caller has checked. Sizes
// and offset may still be the 32-bit limit standing for a Zip64 value, and name and bytes are left
// empty; ReadZipDirectory completes them.
CentralRecord CentralRecordFields(const char* fixed) {
  CentralRecord record;
  record.flags = ZipRead16(fixed + 8);
  record.method = ZipRead16(fixed + 10);
  record.crc = ZipRead32(fixed + 16);
  record.compressed_size = ZipRead32(fixed + 20);
  record.size = ZipRead32(fixed + 24);
  record.local_offset = ZipRead32(fixed + 42);
  return record;
}

// Finds the end record, lets a Zip64 record override its values, checks that the directory lies
// within the file and then parses it record by record. Any inconsistency throws Corrupt; no
// partial directory is returned.
ZipDirectory ReadZipDirectory(int fd, uint64_t file_size, const std::string& file_name) {
  const auto corrupt = [&](const std::string& why) {
    return PackageError(PackageErrorKind::Corrupt, "ZIP archive " + file_name + " is damaged: " + why);
  };

  // The end record sits in the last 22 bytes plus at most a 64 KiB comment.
  const uint64_t tail_size = std::min<uint64_t>(file_size, kEndSize + 0xFFFF);
  std::string tail;
  if (tail_size < kEndSize || !ZipReadAt(fd, file_size - tail_size, static_cast<size_t>(tail_size), tail)) {
    throw corrupt("it has no end of central directory record");
  }
  size_t end_at = std::string::npos;
  // Searches backwards, so the last fitting record wins. A tail of 100 bytes is tried from
  // position 78 down to 0. The comment length must fit in what follows, which passes over
  // signature bytes that merely happen to occur near the end.
  for (size_t i = tail.size() - kEndSize + 1; i-- > 0;) {
    if (ZipRead32(tail.data() + i) == kEndSignature && i + kEndSize + ZipRead16(tail.data() + i + 20) <= tail.size()) {
      end_at = i;
      break;
    }
  }
  if (end_at == std::string::npos) throw corrupt("it has no end of central directory record");
  const char* end = tail.data() + end_at;
  const uint64_t end_offset = file_size - tail_size + end_at;

  ZipDirectory directory;
  directory.comment = tail.substr(end_at + kEndSize, ZipRead16(end + 20));
  if (ZipRead16(end + 4) != 0 || ZipRead16(end + 6) != 0) throw corrupt("it spans several disks");
  uint64_t count = ZipRead16(end + 10);
  uint64_t directory_size = ZipRead32(end + 12);
  directory.directory_offset = ZipRead32(end + 16);
  // The directory must end by here: at the end record or, in a Zip64 archive, at the Zip64 end
  // record that comes before it.
  uint64_t directory_end = end_offset;

  std::string locator;
  // The locator sits directly before the end record; the size test first keeps the subtraction
  // from wrapping. If it is there, the Zip64 values replace all three taken above, whether or not
  // those were at their limits.
  if (end_offset >= kZip64LocatorSize && ZipReadAt(fd, end_offset - kZip64LocatorSize, kZip64LocatorSize, locator) &&
      ZipRead32(locator.data()) == kZip64LocatorSignature) {
    const uint64_t record_offset = ZipRead64(locator.data() + 8);
    std::string record;
    if (record_offset > end_offset - kZip64LocatorSize || !ZipReadAt(fd, record_offset, kZip64EndSize, record) ||
        ZipRead32(record.data()) != kZip64EndSignature) {
      throw corrupt("its Zip64 end of central directory record is missing");
    }
    if (ZipRead32(record.data() + 16) != 0 || ZipRead32(record.data() + 20) != 0) {
      throw corrupt("it spans several disks");
    }
    count = ZipRead64(record.data() + 32);
    directory_size = ZipRead64(record.data() + 40);
    directory.directory_offset = ZipRead64(record.data() + 48);
    directory_end = record_offset;
  }
  // Written as a subtraction because offset plus size, both 64-bit values from the file, could
  // wrap.
  if (directory.directory_offset > directory_end || directory_size > directory_end - directory.directory_offset) {
    throw corrupt("its central directory lies outside the file");
  }
  // Every record takes at least 46 bytes: a count beyond that is a lie.
  if (count > directory_size / kCentralSize) throw corrupt("its central directory is shorter than its entry count");

  std::string stored;
  if (!ZipReadAt(fd, directory.directory_offset, static_cast<size_t>(directory_size), stored)) {
    throw corrupt("its central directory cannot be read");
  }
  // count has been bounded by the directory's size, so this cannot be made to reserve much more
  // than the file justifies: 460 bytes allow at most 10 records.
  directory.records.reserve(static_cast<size_t>(count));
  size_t at = 0;
  for (uint64_t i = 0; i < count; ++i) {
    if (at + kCentralSize > stored.size() || ZipRead32(stored.data() + at) != kCentralSignature) {
      throw corrupt("central directory record " + std::to_string(i) + " is missing");
    }
    const char* fixed = stored.data() + at;
    const size_t name_length = ZipRead16(fixed + 28);
    const size_t extra_length = ZipRead16(fixed + 30);
    const size_t comment_length = ZipRead16(fixed + 32);
    const size_t length = kCentralSize + name_length + extra_length + comment_length;
    if (at + length > stored.size()) throw corrupt("central directory record " + std::to_string(i) + " is cut off");
    // 0xFFFF is accepted because it marks a disk number kept in the Zip64 field.
    if (ZipRead16(fixed + 34) != 0 && ZipRead16(fixed + 34) != 0xFFFF) throw corrupt("it spans several disks");

    CentralRecord record = CentralRecordFields(fixed);
    record.name.assign(fixed + kCentralSize, name_length);
    // The three comparisons are made before the call, so they see the 32-bit values and not the
    // ones it writes into record.
    if (!ApplyZip64Extra(fixed + kCentralSize + name_length, extra_length, record, record.size == kZip32Limit,
                         record.compressed_size == kZip32Limit, record.local_offset == kZip32Limit)) {
      throw corrupt("the Zip64 field of entry " + record.name + " is damaged");
    }
    // EntryReader relies on this: it measures the room for an entry's data from local_offset up to
    // directory_offset.
    if (record.local_offset >= directory.directory_offset) {
      throw corrupt("entry " + record.name + " starts past the entries");
    }
    // The whole record is kept as it stands, with name, extra field and comment; ReadCompressed
    // takes the extra field's length from it.
    record.bytes.assign(fixed, length);
    directory.records.push_back(std::move(record));
    // Steps over the variable parts as well, to the next signature. Records are stored in file
    // order, so a record's position in the vector is its entry index.
    at += length;
  }
  return directory;
}

}  // namespace pexolt::package
