// SPDX-License-Identifier: Apache-2.0
#include "engine/platform/package/ZipArchive.h"

#include <libdeflate.h>
#include <unistd.h>

#include <algorithm>
#include <optional>
#include <string_view>
#include <vector>

#include "engine/platform/package/PackageError.h"
#include "engine/platform/package/ZipRecords.h"

namespace pexolt::package {
namespace {

// Sorts libzip's open codes into the package's error kinds. An archive that uses several disks, or
// compression or encryption libzip does not support, counts as Corrupt; a code without a case of
// its own becomes Io with libzip's text.
PackageError OpenError(const ZipLibrary& zip, int code, const std::string& file_name) {
  const std::string text = ZipErrorText(zip, code);
  switch (code) {
    case ZIP_ER_NOZIP:
      return PackageError(PackageErrorKind::NotZip, "file " + file_name + " is not a ZIP archive");
    case ZIP_ER_INCONS:
    case ZIP_ER_MULTIDISK:
    case ZIP_ER_COMPNOTSUPP:
    case ZIP_ER_ENCRNOTSUPP:
      return PackageError(PackageErrorKind::Corrupt, "ZIP archive " + file_name + " is damaged: " + text);
    case ZIP_ER_NOENT:
      return PackageError(PackageErrorKind::NotFound, "package file " + file_name + " does not exist");
    default:
      return PackageError(PackageErrorKind::Io, "cannot open ZIP archive " + file_name + ": " + text);
  }
}

// An entry open for reading, closed when it goes.
class OpenEntry {
 public:
  // zip_ must stay declared before file_, since members are initialized in declaration order and
  // file_ is opened through zip_. The reference points into the library the handle holds, so the
  // handle must outlive this object.
  OpenEntry(const ZipHandle& archive, uint64_t index, zip_flags_t flags)
      : zip_(archive.zip()), file_(zip_.fopen_index(archive.get(), index, flags)) {}
  ~OpenEntry() {
    if (file_ != nullptr) zip_.fclose(file_);
  }
  OpenEntry(const OpenEntry&) = delete;
  OpenEntry& operator=(const OpenEntry&) = delete;

  explicit operator bool() const { return file_ != nullptr; }
  // Returns the bytes read, 0 at the end of the entry and a negative number on failure, as
  // zip_fread does. Call it only when the object tests true.
  zip_int64_t Read(void* into, size_t count) { return zip_.fread(file_, into, count); }
  const char* ErrorText() const { return zip_.file_strerror(file_); }

 private:
  const ZipLibrary& zip_;
  zip_file_t* file_;
};

// The buffer of compressed bytes is kept for the next part up to this size.
constexpr size_t kKeptDeflatedBytes = size_t{1} << 20;

// General purpose flag bit 0.
constexpr uint16_t kEncryptedFlag = 0x0001;

}  // namespace

ZipHandle& ZipHandle::operator=(ZipHandle&& other) noexcept {
  if (this != &other) {
    // The old archive has to be discarded through the library that opened it, so this runs before
    // library_ is replaced. The exchange below empties other, so that one archive is not discarded
    // by two handles.
    reset();
    library_ = std::move(other.library_);
    archive_ = std::exchange(other.archive_, nullptr);
  }
  return *this;
}

// Clearing archive_ makes a second call do nothing. library_ is kept, so zip() still works on a
// handle that had a library.
void ZipHandle::reset() {
  if (archive_ != nullptr) library_->discard(archive_);
  archive_ = nullptr;
}

std::string ZipErrorText(const ZipLibrary& zip, int code) {
  zip_error_t error;
  zip.error_init_with_code(&error, code);
  // The text belongs to the zip_error_t, so it is copied into a string before error_fini releases
  // it.
  std::string text = zip.error_strerror(&error);
  zip.error_fini(&error);
  return text;
}

ZipHandle OpenZipForReading(int fd, const std::string& file_name) {
  std::shared_ptr<const ZipLibrary> zip = ZipLibrary::Load();
  // A successful zip_fdopen takes over the descriptor it is given and closes it with the archive.
  // Handing it a duplicate leaves the caller's fd open.
  const int copy = ::dup(fd);
  if (copy < 0) throw PackageError(PackageErrorKind::Io, "cannot open ZIP archive " + file_name);
  int code = 0;
  zip_t* archive = zip->fdopen(copy, 0, &code);
  if (archive == nullptr) {
    ::close(copy);  // zip_fdopen closes it only on success
    throw OpenError(*zip, code, file_name);
  }
  return ZipHandle(std::move(zip), archive);
}

ZipHandle OpenZipForEditing(const std::string& file_name, bool truncate) {
  std::shared_ptr<const ZipLibrary> zip = ZipLibrary::Load();
  int code = 0;
  // With ZIP_CREATE a missing file opens as an empty archive instead of failing with ZIP_ER_NOENT.
  zip_t* archive = zip->open(file_name.c_str(), ZIP_CREATE | (truncate ? ZIP_TRUNCATE : 0), &code);
  if (archive == nullptr) throw OpenError(*zip, code, file_name);
  return ZipHandle(std::move(zip), archive);
}

// Only remembers where to open from; errors in the archive show up at the first Get.
void ZipArchive::OpenLater(int fd, std::string file_name) {
  fd_ = fd;
  file_name_ = std::move(file_name);
}

ZipHandle& ZipArchive::Get() const {
  // A handle given through Set, or opened by an earlier call, is used before the descriptor is
  // looked at. If opening throws, handle_ stays empty and the next call tries again.
  if (!handle_) {
    if (fd_ < 0) throw PackageError(PackageErrorKind::InvalidOperation, "no ZIP archive is open");
    handle_ = OpenZipForReading(fd_, file_name_);
  }
  return handle_;
}

// fd_ is cleared as well, or the next Get would open the archive again. The descriptor itself is
// not closed, as it belongs to the caller.
void ZipArchive::Reset() {
  handle_.reset();
  fd_ = -1;
}

void EntryReader::UseDirectory(int fd, ZipDirectory directory) {
  fd_ = fd;
  directory_ = std::move(directory);
}

// Gathers what decides how an entry is read, from our own directory if it has a record at this
// index and from libzip's stat otherwise. Only the first source sets stored and in_directory, so
// an entry known through libzip alone never passes CopiesWhole.
EntryReader::EntryFacts EntryReader::FactsOf(const ZipArchive& archive, uint64_t index, const std::string& part_name) const {
  EntryFacts facts;
  if (directory_ && index < directory_->records.size()) {
    const CentralRecord& record = directory_->records[static_cast<size_t>(index)];
    facts.size_known = true;
    facts.sized = true;
    facts.size = record.size;
    facts.compressed_size = record.compressed_size;
    facts.crc = record.crc;
    facts.deflated = record.method == ZIP_CM_DEFLATE;
    facts.stored = record.method == ZIP_CM_STORE;
    facts.encrypted = (record.flags & kEncryptedFlag) != 0;
    facts.in_directory = true;
    return facts;
  }
  // libzip's stat of an entry converts its time with mktime, which looks at
  // the time zone file each time: the directory above spares that per part.
  const ZipHandle& zip = archive.Get();
  zip_stat_t stat;
  if (zip.zip().stat_index(zip.get(), index, ZIP_FL_UNCHANGED, &stat) != 0) {
    throw PackageError(PackageErrorKind::Corrupt, "part " + part_name + ": " + zip.zip().strerror(zip.get()));
  }
  // The four values that inflating in one call depends on. An entry with a known size but, say, no
  // CRC is size_known but not sized: its size still counts against the limit, but it is streamed.
  const zip_uint64_t needed = ZIP_STAT_SIZE | ZIP_STAT_COMP_SIZE | ZIP_STAT_COMP_METHOD | ZIP_STAT_CRC;
  facts.size_known = (stat.valid & ZIP_STAT_SIZE) != 0;
  facts.sized = (stat.valid & needed) == needed;
  facts.size = stat.size;
  facts.compressed_size = stat.comp_size;
  facts.crc = stat.crc;
  facts.deflated = stat.comp_method == ZIP_CM_DEFLATE;
  // An entry whose encryption method is not reported is taken as encrypted, which keeps it off the
  // direct paths and leaves it to libzip's stream.
  facts.encrypted = (stat.valid & ZIP_STAT_ENCRYPTION_METHOD) == 0 || stat.encryption_method != ZIP_EM_NONE;
  return facts;
}

// Works in two passes. The first collects the facts of all entries and refuses declared sizes past
// the limit before any content is read; the second appends each entry by direct copy, inflation in
// one call or streaming, whichever its facts allow.
std::string EntryReader::Read(const ZipArchive& archive, const std::vector<uint64_t>& entries, uint64_t limit,
                              const std::string& part_name) {
  auto too_large = [&]() { return PartTooLarge(part_name, limit); };
  uint64_t declared = 0;
  // Each entry's declared size, when it has one: inflating past it is damage,
  // noticed after one byte more instead of after the part limit (a bomb that
  // understates its size would otherwise fill memory up to the limit).
  std::vector<std::optional<uint64_t>> entry_sizes;
  entry_sizes.reserve(entries.size());
  std::vector<EntryFacts> facts;
  facts.reserve(entries.size());
  for (const uint64_t index : entries) {
    facts.push_back(FactsOf(archive, index, part_name));
    const EntryFacts& entry = facts.back();
    if (entry.size_known) {
      // The entry's size is tested alone first because a value near 2^64 could wrap the sum. With
      // a limit of 100 and 60 bytes declared so far, an entry of 50 is refused, as 110 passes 100.
      if (entry.size > limit || declared + entry.size > limit) throw too_large();
      declared += entry.size;
      entry_sizes.emplace_back(entry.size);
    } else {
      entry_sizes.emplace_back(std::nullopt);
    }
  }

  std::string content;
  // One byte more than declared: room for the probe that proves a liar.
  content.reserve(static_cast<size_t>(declared) + 1);
  constexpr size_t kChunk = 64 * 1024;
  for (size_t n = 0; n < entries.size(); ++n) {
    const EntryFacts& entry = facts[n];
    if (CopiesWhole(entry)) {
      AppendStored(entries[n], entry, part_name, content);
      continue;
    }
    if (InflatesWhole(entry)) {
      // deflated_ may still begin with the local header; data_at is where the deflate bytes start,
      // and the view skips to it without moving them.
      const size_t data_at = ReadCompressed(archive, entries[n], entry, part_name, deflated_);
      inflater_.AppendInflated(std::string_view(deflated_).substr(data_at), entry.size, entry.crc, part_name,
                               content);
      // A large part's compressed bytes are not kept for the parts after it.
      if (deflated_.capacity() > kKeptDeflatedBytes) std::string().swap(deflated_);
      continue;
    }
    const ZipHandle& zip = archive.Get();
    // ZIP_FL_UNCHANGED reads the entry as it was in the file when opened, the same state that
    // stat_index was asked about in FactsOf.
    OpenEntry file(zip, entries[n], ZIP_FL_UNCHANGED);
    if (!file) {
      throw PackageError(PackageErrorKind::Corrupt,
                         "cannot read part " + part_name + ": " + zip.zip().strerror(zip.get()));
    }
    const size_t entry_start = content.size();
    // A position in content, not a length. With limit 1000, entry_start 300 and a declared size of
    // 200 it is 500; without a declared size it is 1000. The min matters when earlier entries
    // declared no size and have already used up part of the limit.
    const uint64_t entry_limit =
        entry_sizes[n] ? std::min<uint64_t>(limit, entry_start + *entry_sizes[n]) : limit;
    for (;;) {
      // Never ask for more than one byte past the limit: that byte is the proof.
      const uint64_t room = entry_limit - content.size();
      // A room of 10 asks for 11 bytes, and a room of 0 still asks for 1, which either shows the
      // end or proves an overrun. With a room of exactly kChunk the probe byte is left to the next
      // pass. The subtraction above cannot wrap, as each pass ends with content no longer than
      // entry_limit.
      const size_t want = room >= kChunk ? kChunk : static_cast<size_t>(room) + 1;
      const size_t old_size = content.size();
      content.resize(old_size + want);
      const zip_int64_t got = file.Read(content.data() + old_size, want);
      if (got < 0) throw PartDamaged(part_name, file.ErrorText());
      // Cuts off the part of the chunk that was not filled, so that content.size() is the true
      // count for the tests below.
      content.resize(old_size + static_cast<size_t>(got));
      // The part limit is tested first, so data past both bounds is reported as too large. Past
      // this test entry_limit can be exceeded only if it is below limit, which takes a declared
      // size, so the dereference in the next line has a value.
      if (content.size() > limit) throw too_large();
      if (content.size() > entry_limit) throw PartInflatesPast(part_name, *entry_sizes[n]);
      if (got == 0) break;
    }
    // libzip checks the CRC but not the length: data that ends before its
    // declared size is as damaged as data that runs past it.
    if (entry_sizes[n] && content.size() - entry_start != *entry_sizes[n]) {
      throw PartDamaged(part_name, "it inflates short of its declared size");
    }
  }
  return content;
}

// in_directory is not asked for: ReadCompressed can fetch the bytes through libzip too.
// FitsWholeInflate also bounds both sizes, and so the buffers made from them.
bool EntryReader::InflatesWhole(const EntryFacts& facts) {
  return facts.sized && facts.deflated && !facts.encrypted && FitsWholeInflate(facts.size, facts.compressed_size);
}

std::optional<EntryReader::DeflatedEntry> EntryReader::ReadDeflated(const ZipArchive& archive, uint64_t index, uint64_t limit,
                                                                    const std::string& part_name) {
  const EntryFacts facts = FactsOf(archive, index, part_name);
  if (!InflatesWhole(facts)) return std::nullopt;
  // Tested before ReadCompressed so that a refused part costs no read of its data.
  if (facts.size > limit) throw PartTooLarge(part_name, limit);
  DeflatedEntry entry{std::string(), facts.size, facts.crc};
  // ReadCompressed fills entry.deflated before erase runs and returns the length of the header
  // left in front, which is then dropped: callers get deflate data from byte 0. The entry has its
  // own buffer rather than deflated_, since it outlives this call.
  entry.deflated.erase(0, ReadCompressed(archive, index, facts, part_name, entry.deflated));
  return entry;
}

// With a directory the bytes come straight from the file, otherwise from libzip. Both callers have
// checked InflatesWhole, so compressed_size is known and within the bound. The caller must use the
// returned offset, which is not 0 when header and data were read together.
size_t EntryReader::ReadCompressed(const ZipArchive& archive, uint64_t index, const EntryFacts& facts,
                                   const std::string& part_name, std::string& out) const {
  auto damaged = [&](const std::string& why) { return PartDamaged(part_name, why); };
  if (directory_ && index < directory_->records.size()) {
    const CentralRecord& record = directory_->records[static_cast<size_t>(index)];
    // The data follows the local header, whose name and extra field are
    // most often as long as the central record's: then one read takes both.
    const uint64_t end = directory_->directory_offset;
    const size_t compressed = static_cast<size_t>(facts.compressed_size);
    // The central record holds the extra field's length at byte 30. A name of 19 bytes and no
    // extra field give a guess of kLocalSize + 19.
    const size_t guessed_header =
        record.bytes.size() >= kCentralSize ? kLocalSize + record.name.size() + ZipRead16(record.bytes.data() + 30)
                                            : kLocalSize;
    // The order of the tests matters: the first keeps the subtraction from wrapping, and the
    // second keeps the read in front of the central directory. If any of them fails, the header is
    // read alone below and judged by itself.
    const bool both = record.local_offset <= end &&
                      guessed_header + facts.compressed_size <= end - record.local_offset &&
                      ZipReadAt(fd_, record.local_offset, guessed_header + compressed, out);
    if (!both && !ZipReadAt(fd_, record.local_offset, kLocalSize, out)) throw damaged("its local header is missing");
    if (ZipRead32(out.data()) != kLocalSignature) throw damaged("its local header is missing");
    // The lengths in the local header itself, at bytes 26 and 28, decide where the data starts,
    // since its extra field may differ from the central one.
    const size_t header = kLocalSize + ZipRead16(out.data() + 26) + ZipRead16(out.data() + 28);
    const uint64_t start = record.local_offset + header;
    // Comparing with end - start, after start > end is ruled out, avoids a sum that a huge
    // compressed size could wrap.
    if (start > end || facts.compressed_size > end - start) throw damaged("it is truncated");
    // The header is left in front of the data rather than moved out of the way.
    if (both && header == guessed_header) return header;
    // Reached when the guess was wrong or the joint read did not happen. If the guess had no extra
    // field but the local header has one of 28 bytes, the data lies 28 bytes later than assumed,
    // so it is read again from its true start, replacing all of out.
    if (!ZipReadAt(fd_, start, compressed, out)) throw damaged("it is truncated");
    return 0;
  }
  const ZipHandle& zip = archive.Get();
  // ZIP_FL_COMPRESSED makes libzip hand out the raw deflate bytes instead of inflating them.
  OpenEntry file(zip, index, ZIP_FL_COMPRESSED | ZIP_FL_UNCHANGED);
  if (!file) {
    throw PackageError(PackageErrorKind::Corrupt, "cannot read part " + part_name + ": " + zip.zip().strerror(zip.get()));
  }
  out.resize(static_cast<size_t>(facts.compressed_size));
  size_t done = 0;
  // zip_fread may return fewer bytes than asked for, hence the loop. An end before compressed_size
  // bytes means the entry is cut short.
  while (done < out.size()) {
    const zip_int64_t got = file.Read(out.data() + done, out.size() - done);
    if (got < 0) throw damaged(file.ErrorText());
    if (got == 0) throw damaged("it is truncated");
    done += static_cast<size_t>(got);
  }
  return 0;
}

// Stored data is its content byte for byte, so the two sizes must agree; an entry where they
// differ goes through libzip instead. in_directory is needed because StoredDataOffset uses
// directory_ without testing it.
bool EntryReader::CopiesWhole(const EntryFacts& facts) {
  return facts.in_directory && facts.stored && !facts.encrypted && facts.size == facts.compressed_size;
}

// Call only for facts that pass CopiesWhole. The central record gives just the start of the local
// header, so that header is read to learn how long its name and extra field are.
uint64_t EntryReader::StoredDataOffset(uint64_t index, const EntryFacts& facts, const std::string& part_name) const {
  auto damaged = [&](const char* why) { return PartDamaged(part_name, why); };
  const CentralRecord& record = directory_->records[static_cast<size_t>(index)];
  const uint64_t end = directory_->directory_offset;
  std::string header;
  if (!ZipReadAt(fd_, record.local_offset, kLocalSize, header) || ZipRead32(header.data()) != kLocalSignature) {
    throw damaged("its local header is missing");
  }
  const uint64_t data_at = record.local_offset + kLocalSize + ZipRead16(header.data() + 26) +
                           ZipRead16(header.data() + 28);
  // The content must end before the central directory starts; the subtraction form avoids
  // overflow.
  if (data_at > end || facts.size > end - data_at) throw damaged("it is truncated");
  return data_at;
}

// On a failed read or a CRC mismatch content is cut back to its former length before the throw, so
// no unchecked bytes stay in it.
void EntryReader::AppendStored(uint64_t index, const EntryFacts& facts, const std::string& part_name,
                               std::string& content) {
  const uint64_t data_at = StoredDataOffset(index, facts, part_name);
  // The bytes land in content itself, read from the file in one call.
  const size_t start = content.size();
  const size_t count = static_cast<size_t>(facts.size);
  content.resize(start + count);
  if (!ZipReadInto(fd_, data_at, count, content.data() + start)) {
    content.resize(start);
    throw PartDamaged(part_name, "it is truncated");
  }
  if (libdeflate_crc32(0, content.data() + start, count) != facts.crc) {
    content.resize(start);
    throw PartDamaged(part_name, "its CRC does not match");
  }
}

// Checks the limit, the local header and the bounds, but does not read the content: its CRC-32 is
// passed along for whoever reads it. The fd in the result is the one given to UseDirectory, not a
// duplicate, so it must still be open then.
std::optional<EntryReader::StoredOnFile> EntryReader::LocateStored(const ZipArchive& archive, uint64_t index, uint64_t limit,
                                                                   const std::string& part_name) const {
  const EntryFacts facts = FactsOf(archive, index, part_name);
  if (!CopiesWhole(facts)) return std::nullopt;
  if (facts.size > limit) throw PartTooLarge(part_name, limit);
  return StoredOnFile{fd_, StoredDataOffset(index, facts, part_name), facts.size, facts.crc};
}

}  // namespace pexolt::package
