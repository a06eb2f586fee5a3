// SPDX-License-Identifier: Apache-2.0
#include "engine/platform/package/ZipSplice.h"

#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <ctime>
#include <numeric>
#include <stdexcept>

#include "engine/platform/package/PackageError.h"
#include "engine/platform/package/ZipRecords.h"

namespace pexolt::package {
namespace {

// An extra block that only pads, with the ID Android's zipalign gives it;
// readers skip blocks they do not know.
constexpr uint16_t kAlignmentExtraId = 0xD935;
constexpr uint64_t kPageSize = 4096;
constexpr uint16_t kVersionDeflate = 20;
constexpr uint16_t kVersionZip64 = 45;
constexpr uint16_t kMadeByUnix = 3 << 8;
constexpr uint16_t kFlagUtf8 = 1 << 11;
constexpr uint16_t kFlagDataDescriptor = 1 << 3;
constexpr uint32_t kRegularFileAttributes = 0100644u << 16;

PackageError IoError(const std::string& file_name) {
  return PackageError(PackageErrorKind::Io, "cannot write ZIP archive " + file_name);
}

void WriteAll(int fd, const char* data, size_t count, const std::string& file_name) {
  while (count > 0) {
    const ssize_t done = ::write(fd, data, count);
    if (done < 0 && errno == EINTR) continue;
    if (done <= 0) throw IoError(file_name);
    data += done;
    count -= static_cast<size_t>(done);
  }
}

// Copies count bytes from offset of source to the current position of out:
// in the kernel where it can, through a buffer where it cannot.
void CopyRange(int source, uint64_t offset, uint64_t count, int out, const std::string& file_name) {
  loff_t from = static_cast<loff_t>(offset);
  while (count > 0) {
    const ssize_t done = ::copy_file_range(source, &from, out, nullptr, static_cast<size_t>(std::min<uint64_t>(count, 1u << 30)), 0);
    if (done > 0) {
      count -= static_cast<uint64_t>(done);
      continue;
    }
    if (done < 0 && errno == EINTR) continue;
    if (done == 0) throw PackageError(PackageErrorKind::Corrupt, "ZIP archive " + file_name + " is shorter than its directory says");
    if (errno != EXDEV && errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP && errno != EBADF) {
      throw IoError(file_name);
    }
    break;  // no kernel copy between these files: copy the rest by hand
  }
  std::string buffer(static_cast<size_t>(std::min<uint64_t>(count, 1u << 20)), '\0');
  while (count > 0) {
    const size_t want = static_cast<size_t>(std::min<uint64_t>(count, buffer.size()));
    const ssize_t got = ::pread(source, buffer.data(), want, static_cast<off_t>(from));
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) throw PackageError(PackageErrorKind::Corrupt, "ZIP archive " + file_name + " is shorter than its directory says");
    WriteAll(out, buffer.data(), static_cast<size_t>(got), file_name);
    from += got;
    count -= static_cast<uint64_t>(got);
  }
}

bool IsAscii(std::string_view text) {
  return std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

// The present moment as a DOS date and time, as ZIP headers keep it.
std::pair<uint16_t, uint16_t> DosNow() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  if (local.tm_year < 80) return {0, (1 << 5) | 1};
  const auto time = static_cast<uint16_t>(local.tm_hour << 11 | local.tm_min << 5 | local.tm_sec / 2);
  const auto date = static_cast<uint16_t>((local.tm_year - 80) << 9 | (local.tm_mon + 1) << 5 | local.tm_mday);
  return {time, date};
}

// Whether a local header says what its directory record says, as strict
// readers (libzip's consistency check) compare them: method, time and date,
// a needed version no higher, and the CRC and sizes unless a data
// descriptor carries them (or Zip64 fields, which the 32-bit ones defer to).
bool LocalHeaderAgrees(const std::string& local, const CentralRecord& record) {
  const char* central = record.bytes.data();
  if (ZipRead16(local.data() + 4) > ZipRead16(central + 6) || ZipRead16(local.data() + 8) != ZipRead16(central + 10) ||
      ZipRead16(local.data() + 10) != ZipRead16(central + 12) || ZipRead16(local.data() + 12) != ZipRead16(central + 14)) {
    return false;
  }
  if ((ZipRead16(local.data() + 6) & kFlagDataDescriptor) != 0) return true;
  if (ZipRead32(local.data() + 14) != record.crc) return false;
  const uint32_t compressed = ZipRead32(local.data() + 18);
  const uint32_t size = ZipRead32(local.data() + 22);
  if (compressed == kZip32Limit || size == kZip32Limit) return true;
  return compressed == record.compressed_size && size == record.size;
}

// A stored directory record with its local header offset changed.
std::string Relocated(const CentralRecord& record, uint64_t offset) {
  std::string bytes = record.bytes;
  const bool offset_in_extra = ZipRead32(bytes.data() + 42) == kZip32Limit;
  if (!offset_in_extra && offset < kZip32Limit) {
    std::string field;
    ZipPut32(field, static_cast<uint32_t>(offset));
    bytes.replace(42, 4, field);
    return bytes;
  }
  // The offset goes into the Zip64 field: rebuild that field, the other
  // extra blocks as they were.
  const size_t name_length = ZipRead16(bytes.data() + 28);
  const size_t extra_length = ZipRead16(bytes.data() + 30);
  const std::string extra = bytes.substr(kCentralSize + name_length, extra_length);
  std::string kept;
  for (size_t at = 0; at + 4 <= extra.size();) {
    const size_t block = ZipRead16(extra.data() + at + 2);
    if (ZipRead16(extra.data() + at) != kZip64ExtraId) kept.append(extra, at, std::min(4 + block, extra.size() - at));
    at += 4 + block;
  }
  std::string zip64;
  if (ZipRead32(bytes.data() + 24) == kZip32Limit) ZipPut64(zip64, record.size);
  if (ZipRead32(bytes.data() + 20) == kZip32Limit) ZipPut64(zip64, record.compressed_size);
  ZipPut64(zip64, offset);
  if (ZipRead16(bytes.data() + 34) == 0xFFFF) ZipPut32(zip64, 0);
  std::string block;
  ZipPut16(block, kZip64ExtraId);
  ZipPut16(block, static_cast<uint16_t>(zip64.size()));
  block += zip64;
  const std::string new_extra = block + kept;
  if (new_extra.size() > 0xFFFF) throw std::length_error("a ZIP extra field is too long");

  std::string fixed = bytes.substr(0, kCentralSize);
  std::string field;
  ZipPut32(field, kZip32Limit);
  fixed.replace(42, 4, field);
  field.clear();
  ZipPut16(field, static_cast<uint16_t>(new_extra.size()));
  fixed.replace(30, 2, field);
  if (ZipRead16(fixed.data() + 6) < kVersionZip64) {
    field.clear();
    ZipPut16(field, kVersionZip64);
    fixed.replace(6, 2, field);
  }
  return fixed + bytes.substr(kCentralSize, name_length) + new_extra +
         bytes.substr(kCentralSize + name_length + extra_length);
}

// The run of fields a new entry's local header and its directory record
// both hold, from the version needed to the extra field's length; sizes64
// defers the sizes to the Zip64 extra block.
void PutSharedHeaderFields(const ZipEntryData& entry, uint16_t version, uint16_t flags,
                           std::pair<uint16_t, uint16_t> when, bool sizes64, size_t extra_size, std::string& out) {
  ZipPut16(out, version);
  ZipPut16(out, flags);
  ZipPut16(out, entry.method);
  ZipPut16(out, when.first);
  ZipPut16(out, when.second);
  ZipPut32(out, entry.crc);
  ZipPut32(out, sizes64 ? kZip32Limit : static_cast<uint32_t>(entry.stored.size()));
  ZipPut32(out, sizes64 ? kZip32Limit : static_cast<uint32_t>(entry.size));
  ZipPut16(out, static_cast<uint16_t>(entry.name.size()));
  ZipPut16(out, static_cast<uint16_t>(extra_size));
}

// The local header and the directory record of a new entry at offset; the
// local header's extra field gets `padding` bytes (0, or at least 4) of an
// alignment block.
void AppendNewEntry(const ZipEntryData& entry, uint64_t offset, std::pair<uint16_t, uint16_t> when,
                    size_t padding, std::string& local, std::string& central) {
  if (entry.name.size() > 0xFFFF) throw std::length_error("a ZIP entry name is too long");
  const uint64_t compressed = entry.stored.size();
  const bool sizes64 = entry.size >= kZip32Limit || compressed >= kZip32Limit;
  const bool offset64 = offset >= kZip32Limit;
  const uint16_t version = sizes64 || offset64 ? kVersionZip64 : kVersionDeflate;
  const uint16_t flags = IsAscii(entry.name) ? 0 : kFlagUtf8;

  std::string local_extra;
  if (sizes64) {
    ZipPut16(local_extra, kZip64ExtraId);
    ZipPut16(local_extra, 16);
    ZipPut64(local_extra, entry.size);
    ZipPut64(local_extra, compressed);
  }
  if (padding > 0) {
    ZipPut16(local_extra, kAlignmentExtraId);
    ZipPut16(local_extra, static_cast<uint16_t>(padding - 4));
    local_extra.append(padding - 4, '\0');
  }
  ZipPut32(local, kLocalSignature);
  PutSharedHeaderFields(entry, version, flags, when, sizes64, local_extra.size(), local);
  local += entry.name;
  local += local_extra;
  local += entry.stored;

  std::string central_extra;
  if (sizes64 || offset64) {
    std::string fields;
    if (sizes64) {
      ZipPut64(fields, entry.size);
      ZipPut64(fields, compressed);
    }
    if (offset64) ZipPut64(fields, offset);
    ZipPut16(central_extra, kZip64ExtraId);
    ZipPut16(central_extra, static_cast<uint16_t>(fields.size()));
    central_extra += fields;
  }
  ZipPut32(central, kCentralSignature);
  ZipPut16(central, kMadeByUnix | version);
  PutSharedHeaderFields(entry, version, flags, when, sizes64, central_extra.size(), central);
  ZipPut16(central, 0);  // comment
  ZipPut16(central, 0);  // disk
  ZipPut16(central, 0);  // internal attributes
  ZipPut32(central, kRegularFileAttributes);
  ZipPut32(central, offset64 ? kZip32Limit : static_cast<uint32_t>(offset));
  central += entry.name;
  central += central_extra;
}

void AppendEndRecords(uint64_t count, uint64_t directory_offset, uint64_t directory_size,
                      const std::string& comment, std::string& out) {
  const bool zip64 = count >= 0xFFFF || directory_offset >= kZip32Limit || directory_size >= kZip32Limit;
  if (zip64) {
    const uint64_t record_offset = directory_offset + directory_size;
    ZipPut32(out, kZip64EndSignature);
    ZipPut64(out, 44);  // the record's size after this field
    ZipPut16(out, kMadeByUnix | kVersionZip64);
    ZipPut16(out, kVersionZip64);
    ZipPut32(out, 0);
    ZipPut32(out, 0);
    ZipPut64(out, count);
    ZipPut64(out, count);
    ZipPut64(out, directory_size);
    ZipPut64(out, directory_offset);
    ZipPut32(out, kZip64LocatorSignature);
    ZipPut32(out, 0);
    ZipPut64(out, record_offset);
    ZipPut32(out, 1);
  }
  ZipPut32(out, kEndSignature);
  ZipPut16(out, 0);
  ZipPut16(out, 0);
  ZipPut16(out, zip64 ? 0xFFFF : static_cast<uint16_t>(count));
  ZipPut16(out, zip64 ? 0xFFFF : static_cast<uint16_t>(count));
  ZipPut32(out, zip64 ? kZip32Limit : static_cast<uint32_t>(directory_size));
  ZipPut32(out, zip64 ? kZip32Limit : static_cast<uint32_t>(directory_offset));
  ZipPut16(out, static_cast<uint16_t>(comment.size()));
  out += comment;
}

}  // namespace

void SpliceZip(int source_fd, const ZipDirectory& directory, const std::vector<bool>& dropped,
               const std::vector<ZipEntryData>& added, int out_fd, const std::string& file_name) {
  const std::vector<CentralRecord>& records = directory.records;
  if (dropped.size() != records.size()) throw std::invalid_argument("one drop flag per ZIP entry");
  const auto corrupt = [&](const std::string& why) {
    return PackageError(PackageErrorKind::Corrupt, "ZIP archive " + file_name + " is damaged: " + why);
  };

  // An entry reaches from its local header to the next entry's, the last
  // one to the central directory: whatever lies between (a data descriptor,
  // padding) moves with the entry before it. Kept entries that follow each
  // other form one range, copied at once.
  std::vector<size_t> order(records.size());
  std::iota(order.begin(), order.end(), size_t{0});
  std::sort(order.begin(), order.end(),
            [&](size_t a, size_t b) { return records[a].local_offset < records[b].local_offset; });
  struct Range {
    uint64_t start;
    uint64_t end;
  };
  std::vector<Range> ranges;
  // Data before the first entry (a self-extracting stub, say) stays in front.
  const uint64_t first_entry = order.empty() ? directory.directory_offset : records[order.front()].local_offset;
  if (first_entry > 0) ranges.push_back({0, first_entry});
  std::vector<size_t> range_of(records.size(), 0);
  std::string header;
  for (size_t k = 0; k < order.size(); ++k) {
    const CentralRecord& record = records[order[k]];
    const uint64_t start = record.local_offset;
    const uint64_t end = k + 1 < order.size() ? records[order[k + 1]].local_offset : directory.directory_offset;
    if (end <= start) throw corrupt("entries " + record.name + " and " + records[order[k + 1]].name + " overlap");
    if (dropped[order[k]]) continue;

    // The local header must be the one the record describes: copying bytes
    // unread is only safe where they are what the directory says.
    const size_t header_size = kLocalSize + record.name.size();
    header.resize(header_size);
    if (end - start < header_size ||
        ::pread(source_fd, header.data(), header_size, static_cast<off_t>(start)) != static_cast<ssize_t>(header_size) ||
        ZipRead32(header.data()) != kLocalSignature || ZipRead16(header.data() + 26) != record.name.size() ||
        header.compare(kLocalSize, std::string::npos, record.name) != 0 || !LocalHeaderAgrees(header, record)) {
      throw corrupt("the local header of entry " + record.name + " does not match the directory");
    }
    const uint64_t data_start = start + kLocalSize + record.name.size() + ZipRead16(header.data() + 28);
    if (data_start > end || record.compressed_size > end - data_start) {
      throw corrupt("entry " + record.name + " runs into the next one");
    }
    if (ranges.empty() || ranges.back().end != start) ranges.push_back({start, end});
    ranges.back().end = end;
    range_of[order[k]] = ranges.size() - 1;
  }

  // The new entries go where the first dropped entries were when those lead
  // the archive, the last of them padded so that the kept bytes after them
  // keep their place within a page: the kernel copies page-aligned ranges
  // much faster. Otherwise they follow the kept entries.
  const auto when = DosNow();
  const bool added_in_front = first_entry == 0 && !order.empty() && dropped[order.front()] && !added.empty() &&
                              !ranges.empty();
  std::string front;
  std::vector<uint64_t> added_offsets;
  if (added_in_front) {
    std::string unused;
    for (size_t i = 0; i < added.size(); ++i) {
      const size_t before = front.size();
      AppendNewEntry(added[i], before, when, 0, front, unused);
      if (i + 1 == added.size()) {
        size_t padding = static_cast<size_t>((ranges.front().start + kPageSize - front.size() % kPageSize) % kPageSize);
        if (padding > 0 && padding < 4) padding += kPageSize;
        front.resize(before);
        AppendNewEntry(added[i], before, when, padding, front, unused);
      }
      added_offsets.push_back(before);
    }
  }

  WriteAll(out_fd, front.data(), front.size(), file_name);
  uint64_t written = front.size();
  std::vector<uint64_t> range_offsets;
  for (const Range& range : ranges) {
    range_offsets.push_back(written);
    CopyRange(source_fd, range.start, range.end - range.start, out_fd, file_name);
    written += range.end - range.start;
  }

  std::string tail;
  if (!added_in_front) {
    std::string unused;
    for (const ZipEntryData& entry : added) {
      added_offsets.push_back(written + tail.size());
      AppendNewEntry(entry, written + tail.size(), when, 0, tail, unused);
    }
  }
  const uint64_t directory_offset = written + tail.size();
  std::string central;
  uint64_t count = 0;
  for (size_t i = 0; i < added.size(); ++i) {
    std::string unused;
    AppendNewEntry(added[i], added_offsets[i], when, 0, unused, central);
    ++count;
  }
  for (size_t i = 0; i < records.size(); ++i) {
    if (dropped[i]) continue;
    const Range& range = ranges[range_of[i]];
    const uint64_t offset = range_offsets[range_of[i]] + (records[i].local_offset - range.start);
    central += offset == records[i].local_offset ? records[i].bytes : Relocated(records[i], offset);
    ++count;
  }
  const uint64_t directory_size = central.size();
  tail += central;
  AppendEndRecords(count, directory_offset, directory_size, directory.comment, tail);
  WriteAll(out_fd, tail.data(), tail.size(), file_name);
}

ZipDeflater::ZipDeflater(size_t largest_content) : stream_(std::make_unique<z_stream>()) {
  int window_bits = 9;  // the smallest window raw deflate takes
  while (window_bits < MAX_WBITS && (size_t{1} << window_bits) < largest_content) ++window_bits;
  const int memory_level = std::max(1, window_bits - 7);
  if (deflateInit2(stream_.get(), Z_DEFAULT_COMPRESSION, Z_DEFLATED, -window_bits, memory_level,
                   Z_DEFAULT_STRATEGY) != Z_OK) {
    throw std::bad_alloc();
  }
}

ZipDeflater::~ZipDeflater() { deflateEnd(stream_.get()); }

std::string ZipDeflater::Deflate(std::string_view content) {
  z_stream& stream = *stream_;
  if (deflateReset(&stream) != Z_OK) throw std::runtime_error("deflate failed");
  std::string out;
  out.resize(static_cast<size_t>(deflateBound(&stream, static_cast<uLong>(std::min<size_t>(content.size(), 1u << 30)))));
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(content.data()));
  stream.next_out = reinterpret_cast<Bytef*>(out.data());
  size_t in_left = content.size();
  int status = Z_OK;
  while (status == Z_OK) {
    const size_t slice = std::min<size_t>(in_left, 1u << 30);
    stream.avail_in = static_cast<uInt>(slice);
    if (stream.avail_out == 0 || out.size() - stream.total_out < 64) {
      const size_t used = static_cast<size_t>(stream.total_out);
      out.resize(out.size() + out.size() / 2 + 64);
      stream.next_out = reinterpret_cast<Bytef*>(out.data() + used);
    }
    stream.avail_out = static_cast<uInt>(std::min<size_t>(out.size() - stream.total_out, 1u << 30));
    const uInt before = stream.avail_in;
    status = deflate(&stream, slice == in_left ? Z_FINISH : Z_NO_FLUSH);
    in_left -= before - stream.avail_in;
  }
  if (status != Z_STREAM_END) throw std::runtime_error("deflate failed");
  out.resize(static_cast<size_t>(stream.total_out));
  return out;
}

}  // namespace pexolt::package
