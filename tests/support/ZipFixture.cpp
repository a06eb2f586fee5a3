// SPDX-License-Identifier: Apache-2.0
#include "tests/support/ZipFixture.h"

#include <zip.h>
#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <memory>
#include <sstream>
#include <stdexcept>

namespace pexolt::testing {
namespace {

// Collects named entries and turns them into ZIP bytes by one of two routes, and reads archives
// back for checking. Bytes picks the route: libzip for ordinary archives, or a writer that lays
// out each header field itself when an option or an entry calls for it. Both take their entries
// from OrderedEntries, so the order is the same either way. The inspection functions work on files
// by path and open the archive anew for each call. Failures throw std::runtime_error through Fail.
constexpr const char* kContentTypesName = "[Content_Types].xml";

// zip_discard frees the archive without writing, so an exception on the way never commits a
// half-built one.
struct ZipCloser {
  void operator()(zip_t* archive) const { zip_discard(archive); }
};
struct ZipFileCloser {
  void operator()(zip_file_t* file) const { zip_fclose(file); }
};

[[noreturn]] void Fail(const std::string& what) { throw std::runtime_error("zip fixture: " + what); }

// Raw deflate (no zlib header), as ZIP stores it.
std::string Deflate(const std::string& bytes, int level) {
  z_stream stream{};
  // Level 0 here means zlib's default level, not "no compression". The negative window bits leave
  // out the zlib header and trailer.
  if (deflateInit2(&stream, level == 0 ? Z_DEFAULT_COMPRESSION : level, Z_DEFLATED, -MAX_WBITS, 8,
                   Z_DEFAULT_STRATEGY) != Z_OK) {
    Fail("deflateInit2");
  }
  // deflateBound gives room for the whole output, so the single Z_FINISH call below must end the
  // stream; any other status is a failure.
  std::string out(deflateBound(&stream, bytes.size()), '\0');
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
  stream.avail_in = static_cast<uInt>(bytes.size());
  stream.next_out = reinterpret_cast<Bytef*>(out.data());
  stream.avail_out = static_cast<uInt>(out.size());
  const int status = deflate(&stream, Z_FINISH);
  out.resize(stream.total_out);
  deflateEnd(&stream);
  if (status != Z_STREAM_END) Fail("deflate");
  return out;
}

// ZIP numbers are little-endian: 0x0014 is written as 14 00. Higher bits of the value are dropped.
void Put16(std::string& out, uint32_t value) {
  out.push_back(static_cast<char>(value & 0xFF));
  out.push_back(static_cast<char>((value >> 8) & 0xFF));
}
// Low half first, so 0x04034B50 comes out as 50 4B 03 04, the "PK" signature of a local header.
void Put32(std::string& out, uint32_t value) {
  Put16(out, value & 0xFFFF);
  Put16(out, value >> 16);
}
void Put64(std::string& out, uint64_t value) {
  Put32(out, static_cast<uint32_t>(value & 0xFFFFFFFFu));
  Put32(out, static_cast<uint32_t>(value >> 32));
}

}  // namespace

ZipFixture& ZipFixture::Add(std::string name, std::string bytes, ZipMethod method, int level) {
  entries_.push_back(Entry{std::move(name), std::move(bytes), method, level, std::nullopt});
  return *this;
}

// Only the recorded uncompressed size is replaced; the bytes are still deflated whole and the CRC
// is that of the real bytes. Such an entry makes Bytes build the whole archive by hand.
ZipFixture& ZipFixture::AddWithDeclaredSize(std::string name, std::string bytes, uint64_t declared_size) {
  entries_.push_back(Entry{std::move(name), std::move(bytes), ZipMethod::Deflated, 0, declared_size});
  return *this;
}

// The data must already be raw deflate, as DeflateRepeated makes it. It is stored unchanged, and
// size and CRC are taken from the caller without a check against the data.
ZipFixture& ZipFixture::AddDeflatedData(std::string name, std::string deflated, uint64_t declared_size,
                                        uint32_t crc) {
  Entry entry{std::move(name), std::move(deflated), ZipMethod::Deflated, 0, declared_size};
  entry.predeflated = true;
  entry.crc = crc;
  entries_.push_back(std::move(entry));
  return *this;
}

// A full flush after head and after the unit ends each on a byte boundary
// with an empty dictionary, so the unit's blocks stand alone and may be
// repeated as they are; only the tail's blocks end the stream.
RepeatedDeflate DeflateRepeated(const std::string& head, const std::string& unit, uint64_t count,
                                const std::string& tail) {
  z_stream stream{};
  if (deflateInit2(&stream, 9, Z_DEFLATED, -MAX_WBITS, 9, Z_DEFAULT_STRATEGY) != Z_OK) Fail("deflateInit2");
  // Runs one piece through the shared stream. The 64 spare bytes leave room for the flush marker,
  // which deflateBound does not count.
  auto run = [&stream](const std::string& bytes, int flush) {
    std::string out(deflateBound(&stream, bytes.size()) + 64, '\0');
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
    stream.avail_in = static_cast<uInt>(bytes.size());
    stream.next_out = reinterpret_cast<Bytef*>(out.data());
    stream.avail_out = static_cast<uInt>(out.size());
    const int status = deflate(&stream, flush);
    // Unread input means the output did not fit; going on would lose part of the piece.
    if (stream.avail_in != 0 || (status != Z_OK && status != Z_STREAM_END)) Fail("deflate");
    // Measured from avail_out because total_out adds up over all the calls on this stream.
    out.resize(out.size() - stream.avail_out);
    return out;
  };
  // The three calls must keep this order on the one stream: only the last may finish it, and the
  // unit must start after a full flush so that it refers to nothing in head.
  const std::string head_data = run(head, Z_FULL_FLUSH);
  const std::string unit_data = run(unit, Z_FULL_FLUSH);
  const std::string tail_data = run(tail, Z_FINISH);
  deflateEnd(&stream);

  auto crc_of = [](const std::string& bytes) {
    return crc32(crc32(0L, Z_NULL, 0), reinterpret_cast<const Bytef*>(bytes.data()), static_cast<uInt>(bytes.size()));
  };
  // The units' CRC by doubling; crc32_combine's length is a z_off_t, which
  // bounds the inflated size to 2 GiB on 32-bit builds.
  uLong units_crc = crc32(0L, Z_NULL, 0);
  uint64_t units_length = 0;
  uLong power_crc = crc_of(unit);
  uint64_t power_length = unit.size();
  // Walks the bits of count, with power_crc covering 1, 2, 4... units. For count 5 (binary 101) it
  // takes 1 unit, skips 2, then takes 4, which makes 5. The order of joining does not matter, as
  // the units are all alike.
  for (uint64_t left = count; left != 0; left >>= 1) {
    if (left & 1) {
      units_crc = crc32_combine(units_crc, power_crc, static_cast<z_off_t>(power_length));
      units_length += power_length;
    }
    // The top bit has been used, so a further doubling would serve nothing and only enlarge
    // power_length.
    if (left == 1) break;
    power_crc = crc32_combine(power_crc, power_crc, static_cast<z_off_t>(power_length));
    power_length *= 2;
  }
  RepeatedDeflate result;
  result.deflated.reserve(head_data.size() + unit_data.size() * count + tail_data.size());
  result.deflated = head_data;
  for (uint64_t i = 0; i < count; ++i) result.deflated += unit_data;
  result.deflated += tail_data;
  result.inflated_size = head.size() + units_length + tail.size();
  // The length passed to crc32_combine is that of the second piece, and the pieces must be joined
  // in stream order: head, units, tail.
  uLong crc = crc32_combine(crc_of(head), units_crc, static_cast<z_off_t>(units_length));
  crc = crc32_combine(crc, crc_of(tail), static_cast<z_off_t>(tail.size()));
  result.crc = static_cast<uint32_t>(crc);
  return result;
}

ZipFixture& ZipFixture::Zip64(bool on) {
  zip64_ = on;
  return *this;
}

ZipFixture& ZipFixture::ByHand(bool on) {
  by_hand_ = on;
  return *this;
}

// Affects only entries named exactly [Content_Types].xml; the others keep their order.
ZipFixture& ZipFixture::ContentTypesLast(bool on) {
  content_types_last_ = on;
  return *this;
}

ZipFixture& ZipFixture::DataDescriptors(bool on) {
  data_descriptors_ = on;
  return *this;
}

// The bytes go before the first local header, and the recorded offsets count from the start of the
// prefix, not from its end.
ZipFixture& ZipFixture::Prefix(std::string bytes) {
  prefix_ = std::move(bytes);
  return *this;
}

// A stable split: entries keep the order of adding within each group, and duplicate names are
// kept.
std::vector<ZipFixture::Entry> ZipFixture::OrderedEntries() const {
  std::vector<Entry> ordered;
  std::vector<Entry> content_types;
  for (const Entry& entry : entries_) {
    (content_types_last_ && entry.name == kContentTypesName ? content_types : ordered).push_back(entry);
  }
  ordered.insert(ordered.end(), content_types.begin(), content_types.end());
  return ordered;
}

std::string ZipFixture::Bytes() const {
  // One such option, or a single entry with a declared size or ready deflated data, sends the
  // whole archive to BuildByHand. ByHand(false) therefore does not by itself bring libzip back.
  bool by_hand = zip64_ || by_hand_ || data_descriptors_ || !prefix_.empty();
  for (const Entry& entry : entries_) by_hand = by_hand || entry.declared_size.has_value() || entry.predeflated;
  return by_hand ? BuildByHand() : BuildWithLibzip();
}

void ZipFixture::WriteTo(const std::string& path) const { WriteFileBytes(path, Bytes()); }

std::string ZipFixture::BuildWithLibzip() const {
  // The sources below point into these strings without copying them, and libzip reads them only in
  // zip_close, so this vector must outlive that call.
  const std::vector<Entry> ordered = OrderedEntries();
  zip_error_t error;
  zip_error_init(&error);
  zip_source_t* memory = zip_source_buffer_create(nullptr, 0, 0, &error);
  if (memory == nullptr) Fail("zip_source_buffer_create");
  // The archive takes over one reference and drops it on closing. This extra one keeps the buffer
  // alive so the result can be read afterwards.
  zip_source_keep(memory);
  std::unique_ptr<zip_source_t, decltype(&zip_source_free)> memory_owner(memory, zip_source_free);
  zip_t* archive = zip_open_from_source(memory, ZIP_TRUNCATE, &error);
  if (archive == nullptr) Fail(std::string("zip_open_from_source: ") + zip_error_strerror(&error));
  std::unique_ptr<zip_t, ZipCloser> owner(archive);
  for (const Entry& entry : ordered) {
    zip_source_t* source = zip_source_buffer(archive, entry.bytes.data(), entry.bytes.size(), 0);
    const zip_int64_t index = source ? zip_file_add(archive, entry.name.c_str(), source, ZIP_FL_ENC_UTF_8) : -1;
    if (index < 0) {
      // zip_file_add takes the source over only when it succeeds, so on failure it must be freed
      // here.
      if (source) zip_source_free(source);
      Fail("cannot add " + entry.name + ": " + zip_strerror(archive));
    }
    const int32_t method = entry.method == ZipMethod::Stored ? ZIP_CM_STORE : ZIP_CM_DEFLATE;
    // For deflate, level 0 selects the default level, the same meaning it has in Deflate.
    if (zip_set_file_compression(archive, static_cast<zip_uint64_t>(index), method,
                                 entry.method == ZipMethod::Stored ? 0 : static_cast<zip_uint32_t>(entry.level)) != 0) {
      Fail("cannot set compression of " + entry.name);
    }
  }
  // Compression and writing happen here. On failure the archive still exists, and owner discards
  // it during the throw.
  if (zip_close(archive) != 0) Fail(std::string("zip_close: ") + zip_strerror(archive));
  // A successful zip_close has freed the archive; without the release, owner would free it a
  // second time.
  owner.release();

  if (zip_source_open(memory) != 0) Fail("cannot reopen the built archive");
  zip_source_seek(memory, 0, SEEK_END);
  const zip_int64_t length = zip_source_tell(memory);
  zip_source_seek(memory, 0, SEEK_SET);
  // zip_source_tell gives -1 on error. The clamp then makes an empty string, and the comparison of
  // got with length below fails as it should.
  std::string bytes(static_cast<size_t>(std::max<zip_int64_t>(length, 0)), '\0');
  const zip_int64_t got = zip_source_read(memory, bytes.data(), bytes.size());
  zip_source_close(memory);
  if (got != length) Fail("cannot read the built archive");
  return bytes;
}

// Local headers, central directory and end record as the APPNOTE lays them
// out; with zip64_, sizes and offsets move into Zip64 extra fields (0x0001)
// and the Zip64 end record and locator precede the ordinary end record.
std::string ZipFixture::BuildByHand() const {
  constexpr uint16_t kDosTime = 0;
  constexpr uint16_t kDosDate = (0 << 9) | (1 << 5) | 1;  // 1980-01-01
  // The version needed to extract, times ten: 4.5 for Zip64, 2.0 for deflate.
  const uint16_t version = zip64_ ? 45 : 20;
  std::string out = prefix_;
  std::string central;
  const std::vector<Entry> ordered = OrderedEntries();
  // Bit 11 (0x0800) marks UTF-8 names, bit 3 (0x0008) the data descriptors.
  const uint16_t flags = data_descriptors_ ? 0x0808 : 0x0800;  // names are UTF-8; descriptors follow
  for (const Entry& entry : ordered) {
    const bool stored = entry.method == ZipMethod::Stored;
    const std::string data = stored || entry.predeflated ? entry.bytes : Deflate(entry.bytes, entry.level);
    const uint32_t crc = entry.predeflated ? entry.crc
                                           : static_cast<uint32_t>(crc32(crc32(0L, Z_NULL, 0),
                                                                         reinterpret_cast<const Bytef*>(entry.bytes.data()),
                                                                         static_cast<uInt>(entry.bytes.size())));
    const uint64_t size = entry.declared_size.value_or(entry.bytes.size());
    // Taken before the local header is written and counted from the start of out, prefix included;
    // the central directory repeats it.
    const uint64_t offset = out.size();

    out += std::string("PK\x03\x04", 4);
    Put16(out, version);
    Put16(out, flags);
    // Method 0 is stored, 8 is deflate.
    Put16(out, stored ? 0 : 8);
    Put16(out, kDosTime);
    Put16(out, kDosDate);
    Put32(out, data_descriptors_ ? 0 : crc);
    // All ones send the reader to the Zip64 extra field; zero with a descriptor means the value
    // follows the data.
    Put32(out, zip64_ ? 0xFFFFFFFFu : data_descriptors_ ? 0 : static_cast<uint32_t>(data.size()));
    Put32(out, zip64_ ? 0xFFFFFFFFu : data_descriptors_ ? 0 : static_cast<uint32_t>(size));
    Put16(out, static_cast<uint32_t>(entry.name.size()));
    // 20 bytes: tag 2, length 2 and two sizes of 8 each.
    Put16(out, zip64_ ? 20 : 0);
    out += entry.name;
    if (zip64_) {
      Put16(out, 0x0001);
      Put16(out, 16);
      // The extra field has the uncompressed size first, the reverse of the header fields above.
      Put64(out, data_descriptors_ ? 0 : size);
      Put64(out, data_descriptors_ ? 0 : data.size());
    }
    out += data;
    // Carries the CRC and sizes left at zero in the local header, compressed size first. The sizes
    // take 8 bytes each with Zip64, otherwise 4.
    if (data_descriptors_) {
      out += std::string("PK\x07\x08", 4);
      Put32(out, crc);
      if (zip64_) {
        Put64(out, data.size());
        Put64(out, size);
      } else {
        Put32(out, static_cast<uint32_t>(data.size()));
        Put32(out, static_cast<uint32_t>(size));
      }
    }

    central += std::string("PK\x01\x02", 4);
    Put16(central, (3 << 8) | version);  // made by Unix
    Put16(central, version);
    Put16(central, flags);
    Put16(central, stored ? 0 : 8);
    Put16(central, kDosTime);
    Put16(central, kDosDate);
    // The central directory holds the real CRC and sizes even when the local header left them to a
    // descriptor.
    Put32(central, crc);
    Put32(central, zip64_ ? 0xFFFFFFFFu : static_cast<uint32_t>(data.size()));
    Put32(central, zip64_ ? 0xFFFFFFFFu : static_cast<uint32_t>(size));
    Put16(central, static_cast<uint32_t>(entry.name.size()));
    // 28 bytes: 4 of tag and length, then two sizes and the local header offset, 8 each.
    Put16(central, zip64_ ? 28 : 0);
    Put16(central, 0);  // comment
    Put16(central, 0);  // disk
    Put16(central, 0);  // internal attributes
    // The upper half holds the Unix mode, a regular file with rw-r--r--; it is read so because the
    // entry says it was made by Unix.
    Put32(central, 0100644u << 16);
    Put32(central, zip64_ ? 0xFFFFFFFFu : static_cast<uint32_t>(offset));
    central += entry.name;
    if (zip64_) {
      Put16(central, 0x0001);
      Put16(central, 24);
      Put64(central, size);
      Put64(central, data.size());
      Put64(central, offset);
    }
  }
  // Must be taken before central is appended, since it marks where the directory starts.
  const uint64_t central_offset = out.size();
  out += central;
  const uint64_t count = ordered.size();
  if (zip64_) {
    // Noted now because the locator after this record has to point back to it.
    const uint64_t end64_offset = out.size();
    out += std::string("PK\x06\x06", 4);
    // 2 + 2 + 4 + 4 + 4 * 8 = 44; the signature and this length field are not counted.
    Put64(out, 44);  // size of the rest of this record
    Put16(out, (3 << 8) | 45);
    Put16(out, 45);
    Put32(out, 0);
    Put32(out, 0);
    // The count appears twice: entries on this disk and entries in all, equal in a single-disk
    // archive.
    Put64(out, count);
    Put64(out, count);
    Put64(out, central.size());
    Put64(out, central_offset);
    out += std::string("PK\x06\x07", 4);
    Put32(out, 0);
    Put64(out, end64_offset);
    // The total number of disks.
    Put32(out, 1);
  }
  out += std::string("PK\x05\x06", 4);
  Put16(out, 0);
  Put16(out, 0);
  // With Zip64 the counts, size and offset are all ones, which sends the reader to the Zip64 end
  // record.
  Put16(out, zip64_ ? 0xFFFF : static_cast<uint32_t>(count));
  Put16(out, zip64_ ? 0xFFFF : static_cast<uint32_t>(count));
  Put32(out, zip64_ ? 0xFFFFFFFFu : static_cast<uint32_t>(central.size()));
  Put32(out, zip64_ ? 0xFFFFFFFFu : static_cast<uint32_t>(central_offset));
  Put16(out, 0);
  return out;
}

namespace {

std::unique_ptr<zip_t, ZipCloser> OpenForInspection(const std::string& path) {
  int code = 0;
  // ZIP_CHECKCONS adds consistency checks, so an archive whose headers disagree fails here rather
  // than being listed or read.
  zip_t* archive = zip_open(path.c_str(), ZIP_RDONLY | ZIP_CHECKCONS, &code);
  if (archive == nullptr) {
    zip_error_t error;
    zip_error_init_with_code(&error, code);
    // Copied before zip_error_fini, which may free the text the error owns.
    const std::string text = zip_error_strerror(&error);
    zip_error_fini(&error);
    Fail("cannot open " + path + ": " + text);
  }
  return std::unique_ptr<zip_t, ZipCloser>(archive);
}

std::string ReadEntry(const std::string& path, const std::string& name, zip_flags_t flags) {
  auto archive = OpenForInspection(path);
  const zip_int64_t index = zip_name_locate(archive.get(), name.c_str(), 0);
  if (index < 0) Fail(path + " has no entry " + name);
  zip_stat_t stat;
  zip_stat_index(archive.get(), static_cast<zip_uint64_t>(index), 0, &stat);
  // Declared after archive so that it is destroyed first: the entry is closed before its archive.
  std::unique_ptr<zip_file_t, ZipFileCloser> file(zip_fopen_index(archive.get(), static_cast<zip_uint64_t>(index), flags));
  if (!file) Fail("cannot open entry " + name + " of " + path);
  // With ZIP_FL_COMPRESSED zip_fread gives the data as stored, so the buffer takes the compressed
  // size.
  std::string bytes(static_cast<size_t>((flags & ZIP_FL_COMPRESSED) != 0 ? stat.comp_size : stat.size), '\0');
  size_t done = 0;
  // zip_fread may give less than asked, so it repeats until the buffer is full. An end before that
  // counts as a failure, and an empty entry skips the loop.
  while (done < bytes.size()) {
    const zip_int64_t got = zip_fread(file.get(), bytes.data() + done, bytes.size() - done);
    if (got <= 0) Fail("cannot read entry " + name + " of " + path);
    done += static_cast<size_t>(got);
  }
  return bytes;
}

}  // namespace

std::vector<ZipEntryInfo> ListZipEntries(const std::string& path) {
  auto archive = OpenForInspection(path);
  std::vector<ZipEntryInfo> entries;
  const zip_int64_t count = zip_get_num_entries(archive.get(), 0);
  for (zip_int64_t i = 0; i < count; ++i) {
    zip_stat_t stat;
    if (zip_stat_index(archive.get(), static_cast<zip_uint64_t>(i), 0, &stat) != 0) Fail("cannot stat an entry");
    entries.push_back(ZipEntryInfo{stat.name, stat.size, stat.comp_size, stat.comp_method == ZIP_CM_DEFLATE});
  }
  return entries;
}

std::string ReadZipEntry(const std::string& path, const std::string& name) { return ReadEntry(path, name, 0); }

// Gives the entry's data without inflating it, for example raw deflate for a deflated entry.
std::string ReadStoredZipEntry(const std::string& path, const std::string& name) {
  return ReadEntry(path, name, ZIP_FL_COMPRESSED);
}

std::string ReadFileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) Fail("cannot read " + path);
  std::ostringstream content;
  // For an empty file this sets the fail bit on content, but str() still gives an empty string, so
  // that is no error.
  content << in.rdbuf();
  return content.str();
}

void WriteFileBytes(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  // Catches a failed open as well, since writing to an unopened stream leaves it in a failed
  // state.
  if (!out) Fail("cannot write " + path);
}

}  // namespace pexolt::testing
