// SPDX-License-Identifier: Apache-2.0
#include "engine/platform/package/RawEntry.h"

#include <libdeflate.h>
#include <zlib.h>

#include <algorithm>
#include <cstring>

#include "engine/platform/package/PackageError.h"

namespace pexolt::package {
namespace {

// Carries a ZIP entry in its stored form, so that it can be handed to another archive or inflated
// later. ReadRawEntry copies the entry's bytes out of an archive, still compressed, together with
// the size, CRC and method that libzip reports. From there the entry goes either to
// InflateRawEntry, which returns content that matches the declared size and CRC or throws, or to
// CreateRawEntrySource, whose callback feeds the same bytes back to libzip. Reading compares
// nothing with the CRC, so a damaged entry can pass ReadRawEntry and fail only when inflated.
struct InflateStream {
  z_stream stream{};
  bool ready = false;
  // Negative window bits make zlib expect raw deflate data, without the zlib header and trailer,
  // which is how ZIP entries hold it.
  InflateStream() { ready = inflateInit2(&stream, -MAX_WBITS) == Z_OK; }
  ~InflateStream() {
    if (ready) inflateEnd(&stream);
  }
};

// The state of one source created by CreateRawEntrySource.
struct RawSourceState {
  // Shared ownership, because libzip goes on calling the callback after CreateRawEntrySource has
  // returned, up to ZIP_SOURCE_FREE.
  std::shared_ptr<const ZipLibrary> zip;
  std::shared_ptr<const RawEntry> entry;
  // Bytes handed out since the last open. It never passes the size of stored_bytes, so the
  // subtraction in the read command cannot wrap.
  uint64_t position = 0;
  zip_error_t error;
};

zip_int64_t RawSourceCallback(void* user, void* data, zip_uint64_t length, zip_source_cmd_t command) noexcept {
  auto* state = static_cast<RawSourceState*>(user);
  switch (command) {
    // Rewinding here lets libzip open and read the same source more than once.
    case ZIP_SOURCE_OPEN:
      state->position = 0;
      return 0;
    case ZIP_SOURCE_READ: {
      const std::string& bytes = state->entry->stored_bytes;
      // With 10 bytes stored and reads of 4, the counts are 4, 4, 2 and then 0, which libzip takes
      // as the end of the data.
      const uint64_t count = std::min<uint64_t>(length, bytes.size() - state->position);
      std::memcpy(data, bytes.data() + state->position, static_cast<size_t>(count));
      state->position += count;
      return static_cast<zip_int64_t>(count);
    }
    case ZIP_SOURCE_CLOSE:
      return 0;
    case ZIP_SOURCE_STAT: {
      if (length < sizeof(zip_stat_t)) {
        state->zip->error_set(&state->error, ZIP_ER_INVAL, 0);
        return -1;
      }
      auto* stat = static_cast<zip_stat_t*>(data);
      state->zip->stat_init(stat);
      // A compression method other than store is what tells libzip the data
      // is compressed already.
      stat->valid = ZIP_STAT_SIZE | ZIP_STAT_COMP_SIZE | ZIP_STAT_COMP_METHOD | ZIP_STAT_CRC |
                    ZIP_STAT_ENCRYPTION_METHOD;
      stat->size = state->entry->size;
      stat->comp_size = state->entry->stored_bytes.size();
      stat->comp_method = state->entry->method;
      stat->crc = state->entry->crc;
      stat->encryption_method = ZIP_EM_NONE;
      return sizeof(zip_stat_t);
    }
    case ZIP_SOURCE_ERROR:
      return state->zip->error_to_data(&state->error, data, length);
    case ZIP_SOURCE_FREE:
      // The error goes before the state that contains it. No command may follow this one, as the
      // state is gone.
      state->zip->error_fini(&state->error);
      delete state;
      return 0;
    case ZIP_SOURCE_SUPPORTS:
      // The argument list is variadic and -1 ends it. A command handled above but not listed here
      // would not be announced to libzip.
      return state->zip->source_make_command_bitmap(ZIP_SOURCE_OPEN, ZIP_SOURCE_READ, ZIP_SOURCE_CLOSE, ZIP_SOURCE_STAT,
                                            ZIP_SOURCE_ERROR, ZIP_SOURCE_FREE, -1);
    default:
      state->zip->error_set(&state->error, ZIP_ER_OPNOTSUPP, 0);
      return -1;
  }
}

}  // namespace

uint32_t Crc32(std::string_view data) { return libdeflate_crc32(0, data.data(), data.size()); }

std::optional<RawEntry> ReadRawEntry(const ZipHandle& archive, uint64_t index, uint64_t limit,
                                     const std::string& part_name) {
  const ZipLibrary& zip = archive.zip();
  zip_stat_t stat;
  // ZIP_FL_UNCHANGED asks for the entry as it was in the archive when opened, ignoring changes not
  // yet written. The open below uses the same flag, so sizes and bytes describe the same data.
  if (zip.stat_index(archive.get(), index, ZIP_FL_UNCHANGED, &stat) != 0) {
    throw PackageError(PackageErrorKind::Corrupt, "part " + part_name + ": " + zip.strerror(archive.get()));
  }
  const zip_uint64_t needed = ZIP_STAT_SIZE | ZIP_STAT_COMP_SIZE | ZIP_STAT_COMP_METHOD | ZIP_STAT_CRC;
  // libzip marks the fields it filled in valid; the others carry no usable value.
  if ((stat.valid & needed) != needed) return std::nullopt;
  if ((stat.valid & ZIP_STAT_ENCRYPTION_METHOD) != 0 && stat.encryption_method != ZIP_EM_NONE) return std::nullopt;
  if (stat.comp_method != ZIP_CM_STORE && stat.comp_method != ZIP_CM_DEFLATE) return std::nullopt;
  // Both sizes are checked before the buffer is allocated, so the compressed size an archive
  // declares cannot ask for more than limit.
  if (stat.size > limit || stat.comp_size > limit) {
    throw PartTooLarge(part_name, limit);
  }

  RawEntry entry;
  entry.size = stat.size;
  entry.crc = stat.crc;
  entry.method = stat.comp_method;
  entry.stored_bytes.resize(static_cast<size_t>(stat.comp_size));
  zip_file_t* file = zip.fopen_index(archive.get(), index, ZIP_FL_COMPRESSED | ZIP_FL_UNCHANGED);
  if (file == nullptr) {
    throw PackageError(PackageErrorKind::Corrupt, "cannot read part " + part_name + ": " + zip.strerror(archive.get()));
  }
  const std::unique_ptr<zip_file_t, decltype(zip.fclose)> closer(file, zip.fclose);
  size_t done = 0;
  while (done < entry.stored_bytes.size()) {
    // One read may return less than asked for, so the loop continues until the buffer is full. A
    // result of 0 before that means the data ended early; an empty entry never enters the loop.
    const zip_int64_t got = zip.fread(file, entry.stored_bytes.data() + done, entry.stored_bytes.size() - done);
    if (got <= 0) {
      throw PackageError(PackageErrorKind::Corrupt, "part " + part_name + " is truncated or unreadable");
    }
    done += static_cast<size_t>(got);
  }
  return entry;
}

std::string InflateRawEntry(const RawEntry& entry, uint64_t limit, const std::string& part_name) {
  auto corrupt = [&](const char* why) { return PartDamaged(part_name, why); };
  if (entry.size > limit) throw PartTooLarge(part_name, limit);
  std::string content;
  if (entry.method == ZIP_CM_STORE) {
    content = entry.stored_bytes;
  } else {
    InflateStream inflater;
    if (!inflater.ready) throw std::bad_alloc();
    content.resize(static_cast<size_t>(entry.size));
    z_stream& stream = inflater.stream;
    // zlib's next_in may be declared non-const, but inflate only reads from it.
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(entry.stored_bytes.data()));
    stream.next_out = reinterpret_cast<Bytef*>(content.data());
    size_t in_left = entry.stored_bytes.size();
    size_t out_left = content.size();
    char overflow = 0;  // room for one byte past the declared size, to notice a liar
    int status = Z_OK;
    while (status == Z_OK) {
      // zlib counts in uInt, which can be narrower than size_t, so long data is offered in slices
      // of at most 1 GiB. inflate advances next_in and next_out itself; in_left and out_left track
      // the totals.
      stream.avail_in = static_cast<uInt>(std::min<size_t>(in_left, 1u << 30));
      // A full output buffer does not yet mean the stream has ended: inflate may still have to
      // read the end marker. An entry of declared size 0 starts in this branch.
      if (out_left == 0) {
        stream.next_out = reinterpret_cast<Bytef*>(&overflow);
        stream.avail_out = 1;
      } else {
        stream.avail_out = static_cast<uInt>(std::min<size_t>(out_left, 1u << 30));
      }
      const uInt in_before = stream.avail_in;
      const uInt out_before = stream.avail_out;
      status = inflate(&stream, Z_NO_FLUSH);
      in_left -= in_before - stream.avail_in;
      const size_t produced = out_before - stream.avail_out;
      if (out_left == 0 && produced > 0) throw corrupt("it inflates past its declared size");
      out_left -= produced;
      if (status == Z_OK && produced == 0 && in_before == stream.avail_in) throw corrupt("its data ends early");
    }
    // Z_BUF_ERROR, which inflate returns when it can make no progress, ends the loop and lands
    // here too.
    if (status != Z_STREAM_END) throw corrupt("its compressed data is invalid");
    if (out_left != 0) throw corrupt("it inflates short of its declared size");
  }
  // Only a stored entry can fail this, since a deflated one was sized in advance and filled
  // completely.
  if (content.size() != entry.size) throw corrupt("its size does not match");
  if (Crc32(content) != entry.crc) throw corrupt("its CRC does not match");
  return content;
}

zip_source_t* CreateRawEntrySource(const ZipHandle& archive, std::shared_ptr<const RawEntry> entry) {
  const ZipLibrary& zip = archive.zip();
  // Once the source exists it owns the state, which ZIP_SOURCE_FREE deletes. If creating it fails,
  // the state is released below instead.
  auto* state = new RawSourceState{archive.library(), std::move(entry), 0, {}};
  zip.error_init(&state->error);
  zip_source_t* source = zip.source_function(archive.get(), RawSourceCallback, state);
  if (source == nullptr) {
    zip.error_fini(&state->error);
    delete state;
  }
  return source;
}

}  // namespace pexolt::package
