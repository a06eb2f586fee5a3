// SPDX-License-Identifier: Apache-2.0
#include "engine/platform/package/PlainZipDirectory.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "engine/platform/package/WholeInflate.h"
#include "engine/platform/xml/CharacterRules.h"
#include "engine/platform/package/ZipRecords.h"

namespace pexolt::package {
namespace {

constexpr uint16_t kStoredMethod = 0;
constexpr uint16_t kDeflatedMethod = 8;
// General purpose flags: traditional and strong encryption.
constexpr uint16_t kEncryptionFlags = 0x0001 | 0x0040;
// Extra blocks that change what libzip makes of an entry: Zip64 sizes,
// Info-ZIP's Unicode path and comment, WinZip's AES.
constexpr uint16_t kMeaningfulExtraIds[] = {kZip64ExtraId, 0x7075, 0x6375, 0x9901};

// libzip looks for the end record in the file's last bytes: those that the
// largest comment, the end record and the Zip64 locator before it can take.
constexpr uint64_t kEndSearchBytes = 0xFFFF + kEndSize + kZip64LocatorSize;

bool IsPlainExtraField(const char* extra, size_t length) {
  size_t at = 0;
  while (at < length) {
    if (length - at < 4) return false;
    const uint16_t id = ZipRead16(extra + at);
    const size_t block = ZipRead16(extra + at + 2);
    if (length - at - 4 < block) return false;
    if (std::find(std::begin(kMeaningfulExtraIds), std::end(kMeaningfulExtraIds), id) !=
        std::end(kMeaningfulExtraIds)) {
      return false;
    }
    at += 4 + block;
  }
  return true;
}

// Sizes EntryReader reads itself: a stored entry as long as its data, a
// deflated one it inflates whole.
bool IsReadWhole(uint16_t method, uint64_t size, uint64_t compressed_size) {
  if (method == kStoredMethod) return size == compressed_size;
  return method == kDeflatedMethod && FitsWholeInflate(size, compressed_size);
}

// The number of times the end record's signature occurs in bytes.
size_t CountEndSignatures(const std::string& bytes) {
  size_t count = 0;
  const char signature[4] = {'P', 'K', 5, 6};
  for (size_t at = bytes.find(signature, 0, 4); at != std::string::npos; at = bytes.find(signature, at + 1, 4)) {
    ++count;
  }
  return count;
}

}  // namespace

bool IsPlainZipName(std::string_view name) {
  // Well-formed UTF-8 is a subset of what libzip guesses to be UTF-8; its
  // ASCII takes tab, CR and LF and DEL too, which are left to it here.
  size_t at = 0;
  while (at < name.size()) {
    char32_t code_point = 0;
    const size_t length = xml::DecodeUtf8(name, at, code_point);
    if (length == 0 || code_point < 0x20 || code_point == 0x7F) return false;
    at += length;
  }
  return true;
}

std::optional<ZipDirectory> ReadPlainZipDirectory(int fd, uint64_t file_size) {
  if (file_size < kEndSize) return std::nullopt;
  const uint64_t tail_size = std::min<uint64_t>(file_size, kEndSearchBytes);
  const uint64_t tail_offset = file_size - tail_size;
  std::string tail;
  if (!ZipReadAt(fd, tail_offset, static_cast<size_t>(tail_size), tail)) return std::nullopt;

  // The one end record, with no comment behind it.
  const size_t end_at = tail.size() - kEndSize;
  const char* end = tail.data() + end_at;
  if (ZipRead32(end) != kEndSignature || CountEndSignatures(tail) != 1) return std::nullopt;
  const uint64_t end_offset = tail_offset + end_at;
  // Nor a Zip64 locator in front of it (the tail holds that place whenever
  // the file has one).
  if (end_at >= kZip64LocatorSize && ZipRead32(end - kZip64LocatorSize) == kZip64LocatorSignature) {
    return std::nullopt;
  }
  const uint16_t this_disk = ZipRead16(end + 4);
  const uint16_t directory_disk = ZipRead16(end + 6);
  const uint16_t count_here = ZipRead16(end + 8);
  const uint16_t count = ZipRead16(end + 10);
  const uint32_t directory_size = ZipRead32(end + 12);
  const uint32_t directory_offset = ZipRead32(end + 16);
  const uint16_t comment_length = ZipRead16(end + 20);
  if (this_disk != 0 || directory_disk != 0 || count_here != count || count == 0 || count == 0xFFFF ||
      directory_size == kZip32Limit || directory_offset == kZip32Limit || comment_length != 0) {
    return std::nullopt;
  }
  if (uint64_t{directory_offset} + directory_size != end_offset) return std::nullopt;
  if (directory_size / kCentralSize < count) return std::nullopt;

  std::string stored;
  if (directory_offset >= tail_offset) {
    stored = tail.substr(static_cast<size_t>(directory_offset - tail_offset), directory_size);
  } else if (!ZipReadAt(fd, directory_offset, directory_size, stored)) {
    return std::nullopt;
  }

  ZipDirectory directory;
  directory.directory_offset = directory_offset;
  directory.records.reserve(count);
  size_t at = 0;
  for (uint32_t i = 0; i < count; ++i) {
    if (stored.size() - at < kCentralSize) return std::nullopt;
    const char* fixed = stored.data() + at;
    if (ZipRead32(fixed) != kCentralSignature) return std::nullopt;
    const size_t name_length = ZipRead16(fixed + 28);
    const size_t extra_length = ZipRead16(fixed + 30);
    const size_t comment = ZipRead16(fixed + 32);
    const size_t length = kCentralSize + name_length + extra_length;
    if (comment != 0 || name_length == 0 || stored.size() - at < length) return std::nullopt;

    CentralRecord record = CentralRecordFields(fixed);
    const uint16_t disk = ZipRead16(fixed + 34);
    if ((record.flags & kEncryptionFlags) != 0 || disk != 0 || record.compressed_size == kZip32Limit ||
        record.size == kZip32Limit || record.local_offset == kZip32Limit ||
        record.local_offset >= directory_offset || !IsReadWhole(record.method, record.size, record.compressed_size)) {
      return std::nullopt;
    }
    record.name.assign(fixed + kCentralSize, name_length);
    if (!IsPlainZipName(record.name) || !IsPlainExtraField(fixed + kCentralSize + name_length, extra_length)) {
      return std::nullopt;
    }
    record.bytes.assign(fixed, length);
    directory.records.push_back(std::move(record));
    at += length;
  }
  if (at != stored.size()) return std::nullopt;
  return directory;
}

}  // namespace pexolt::package
