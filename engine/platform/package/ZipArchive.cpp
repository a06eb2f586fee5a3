// SPDX-License-Identifier: Apache-2.0
#include "engine/platform/package/ZipArchive.h"

#include <unistd.h>

#include <algorithm>
#include <optional>
#include <vector>

#include "engine/platform/package/PackageError.h"

namespace pexolt::package {
namespace {

PackageError OpenError(int code, const std::string& file_name) {
  const std::string text = ZipErrorText(code);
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

struct FileCloser {
  void operator()(zip_file_t* file) const { zip_fclose(file); }
};

// The buffer of compressed bytes is kept for the next part up to this size.
constexpr size_t kKeptDeflatedBytes = size_t{1} << 20;

// Deflated, unencrypted, with sizes and CRC known and small enough.
bool InflatesWhole(const zip_stat_t& stat) {
  const zip_uint64_t needed = ZIP_STAT_SIZE | ZIP_STAT_COMP_SIZE | ZIP_STAT_COMP_METHOD | ZIP_STAT_CRC;
  if ((stat.valid & needed) != needed || stat.comp_method != ZIP_CM_DEFLATE) return false;
  if ((stat.valid & ZIP_STAT_ENCRYPTION_METHOD) == 0 || stat.encryption_method != ZIP_EM_NONE) return false;
  return FitsWholeInflate(stat.size, stat.comp_size);
}

}  // namespace

std::string ZipErrorText(int code) {
  zip_error_t error;
  zip_error_init_with_code(&error, code);
  std::string text = zip_error_strerror(&error);
  zip_error_fini(&error);
  return text;
}

ZipHandle OpenZipForReading(int fd, const std::string& file_name) {
  const int copy = ::dup(fd);
  if (copy < 0) throw PackageError(PackageErrorKind::Io, "cannot open ZIP archive " + file_name);
  int code = 0;
  zip_t* archive = zip_fdopen(copy, 0, &code);
  if (archive == nullptr) {
    ::close(copy);  // zip_fdopen closes it only on success
    throw OpenError(code, file_name);
  }
  return ZipHandle(archive);
}

ZipHandle OpenZipForEditing(const std::string& file_name, bool truncate) {
  int code = 0;
  zip_t* archive = zip_open(file_name.c_str(), ZIP_CREATE | (truncate ? ZIP_TRUNCATE : 0), &code);
  if (archive == nullptr) throw OpenError(code, file_name);
  return ZipHandle(archive);
}

std::string EntryReader::Read(zip_t* archive, const std::vector<uint64_t>& entries, uint64_t limit,
                              const std::string& part_name) {
  auto too_large = [&]() {
    return PackageError(PackageErrorKind::TooLarge, "part " + part_name + " is larger than the limit of " +
                                                        std::to_string(limit) + " bytes");
  };
  uint64_t declared = 0;
  // Each entry's declared size, when it has one: inflating past it is damage,
  // noticed after one byte more instead of after the part limit (a bomb that
  // understates its size would otherwise fill memory up to the limit).
  std::vector<std::optional<uint64_t>> entry_sizes;
  entry_sizes.reserve(entries.size());
  std::vector<zip_stat_t> stats(entries.size());
  for (size_t n = 0; n < entries.size(); ++n) {
    zip_stat_t& stat = stats[n];
    if (zip_stat_index(archive, entries[n], ZIP_FL_UNCHANGED, &stat) != 0) {
      throw PackageError(PackageErrorKind::Corrupt, "part " + part_name + ": " + zip_strerror(archive));
    }
    if ((stat.valid & ZIP_STAT_SIZE) != 0) {
      if (stat.size > limit || declared + stat.size > limit) throw too_large();
      declared += stat.size;
      entry_sizes.emplace_back(stat.size);
    } else {
      entry_sizes.emplace_back(std::nullopt);
    }
  }

  std::string content;
  // One byte more than declared: room for the probe that proves a liar.
  content.reserve(static_cast<size_t>(declared) + 1);
  constexpr size_t kChunk = 64 * 1024;
  for (size_t n = 0; n < entries.size(); ++n) {
    if (InflatesWhole(stats[n])) {
      AppendWhole(archive, entries[n], stats[n], part_name, content);
      continue;
    }
    std::unique_ptr<zip_file_t, FileCloser> file(zip_fopen_index(archive, entries[n], ZIP_FL_UNCHANGED));
    if (!file) {
      throw PackageError(PackageErrorKind::Corrupt, "cannot read part " + part_name + ": " + zip_strerror(archive));
    }
    const size_t entry_start = content.size();
    const uint64_t entry_limit =
        entry_sizes[n] ? std::min<uint64_t>(limit, entry_start + *entry_sizes[n]) : limit;
    for (;;) {
      // Never ask for more than one byte past the limit: that byte is the proof.
      const uint64_t room = entry_limit - content.size();
      const size_t want = room >= kChunk ? kChunk : static_cast<size_t>(room) + 1;
      const size_t old_size = content.size();
      content.resize(old_size + want);
      const zip_int64_t got = zip_fread(file.get(), content.data() + old_size, want);
      if (got < 0) {
        throw PackageError(PackageErrorKind::Corrupt,
                           "part " + part_name + " is damaged: " + zip_file_strerror(file.get()));
      }
      content.resize(old_size + static_cast<size_t>(got));
      if (content.size() > limit) throw too_large();
      if (content.size() > entry_limit) {
        throw PackageError(PackageErrorKind::TooLarge, "part " + part_name + " inflates past its declared size of " +
                                                           std::to_string(*entry_sizes[n]) + " bytes");
      }
      if (got == 0) break;
    }
    // libzip checks the CRC but not the length: data that ends before its
    // declared size is as damaged as data that runs past it.
    if (entry_sizes[n] && content.size() - entry_start != *entry_sizes[n]) {
      throw PackageError(PackageErrorKind::Corrupt,
                         "part " + part_name + " is damaged: it inflates short of its declared size");
    }
  }
  return content;
}

void EntryReader::AppendWhole(zip_t* archive, uint64_t index, const zip_stat_t& stat, const std::string& part_name,
                              std::string& content) {
  std::unique_ptr<zip_file_t, FileCloser> file(zip_fopen_index(archive, index, ZIP_FL_COMPRESSED | ZIP_FL_UNCHANGED));
  if (!file) {
    throw PackageError(PackageErrorKind::Corrupt, "cannot read part " + part_name + ": " + zip_strerror(archive));
  }
  deflated_.resize(static_cast<size_t>(stat.comp_size));
  size_t done = 0;
  while (done < deflated_.size()) {
    const zip_int64_t got = zip_fread(file.get(), deflated_.data() + done, deflated_.size() - done);
    if (got < 0) {
      throw PackageError(PackageErrorKind::Corrupt,
                         "part " + part_name + " is damaged: " + zip_file_strerror(file.get()));
    }
    if (got == 0) throw PackageError(PackageErrorKind::Corrupt, "part " + part_name + " is damaged: it is truncated");
    done += static_cast<size_t>(got);
  }
  inflater_.AppendInflated(deflated_, stat.size, stat.crc, part_name, content);
  // A large part's compressed bytes are not kept for the parts after it.
  if (deflated_.capacity() > kKeptDeflatedBytes) std::string().swap(deflated_);
}

}  // namespace pexolt::package
