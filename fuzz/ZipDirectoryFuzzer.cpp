// SPDX-License-Identifier: Apache-2.0
// Our own ZIP directory reader against libzip on the same file: wherever the
// reader is sure of an archive (ReadPlainZipDirectory), libzip must open it
// too and agree exactly: the number of entries, each entry's name as the
// package lists it, its sizes, CRC-32, method and encryption, and where its
// data lies (the compressed bytes our entry reader takes must be the ones
// libzip reads). Where the reader is not sure, libzip decides alone, as the
// package does then. A disagreement aborts.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "engine/platform/package/PackageError.h"
#include "engine/platform/package/PlainZipDirectory.h"
#include "engine/platform/package/ZipArchive.h"
#include "engine/platform/package/ZipDirectory.h"
#include "fuzz/FuzzSupport.h"

namespace {

using pexolt::package::CentralRecord;
using pexolt::package::ZipDirectory;

[[noreturn]] void Disagree(const std::string& what) {
  std::fprintf(stderr, "our ZIP directory reader and libzip disagree: %s\n", what.c_str());
  std::abort();
}

struct ArchiveCloser {
  void operator()(zip_t* archive) const { zip_discard(archive); }
};
struct EntryCloser {
  void operator()(zip_file_t* file) const { zip_fclose(file); }
};

// The entry's compressed bytes as our entry reader takes them (the reader
// the package reads with); nullopt where it refuses the entry as damaged.
std::optional<std::string> OurStoredBytes(pexolt::package::EntryReader& reader, uint64_t index) {
  // Never opened: a plain directory's entries are all read without libzip.
  const pexolt::package::ZipArchive no_libzip;
  const uint64_t no_limit = UINT64_MAX;
  try {
    if (auto deflated = reader.ReadDeflated(no_libzip, index, no_limit, "entry")) return std::move(deflated->deflated);
    if (auto stored = reader.LocateStored(no_libzip, index, no_limit, "entry")) {
      std::string bytes;
      if (!pexolt::package::ZipReadAt(stored->fd, stored->offset, static_cast<size_t>(stored->size), bytes)) {
        return std::nullopt;
      }
      return bytes;
    }
  } catch (const pexolt::package::PackageError&) {
    return std::nullopt;
  }
  Disagree("entry " + std::to_string(index) + ": our reader leaves an entry of a plain directory to libzip");
}

// The entry's compressed bytes as libzip reads them; nullopt when it cannot.
// Reading stops at the entry's size: libzip checks a stored entry's CRC-32
// once asked for more, and the data's place is what is compared here.
std::optional<std::string> LibzipStoredBytes(zip_t* archive, uint64_t index, uint64_t size) {
  std::unique_ptr<zip_file_t, EntryCloser> file(zip_fopen_index(archive, index, ZIP_FL_COMPRESSED));
  if (!file) return std::nullopt;
  std::string bytes(static_cast<size_t>(size), '\0');
  size_t done = 0;
  while (done < bytes.size()) {
    const zip_int64_t got = zip_fread(file.get(), bytes.data() + done, bytes.size() - done);
    if (got <= 0) return std::nullopt;
    done += static_cast<size_t>(got);
  }
  return bytes;
}

void Compare(int fd, const ZipDirectory& directory) {
  pexolt::package::EntryReader reader;
  reader.UseDirectory(fd, directory);
  int code = 0;
  const int copy = ::dup(fd);
  std::unique_ptr<zip_t, ArchiveCloser> archive(zip_fdopen(copy, 0, &code));
  if (!archive) {
    ::close(copy);
    Disagree("libzip refuses a plain archive (error " + std::to_string(code) + ")");
  }
  const zip_int64_t count = zip_get_num_entries(archive.get(), 0);
  if (count < 0 || static_cast<uint64_t>(count) != directory.records.size()) {
    Disagree("libzip counts " + std::to_string(count) + " entries, we " + std::to_string(directory.records.size()));
  }
  for (size_t i = 0; i < directory.records.size(); ++i) {
    const CentralRecord& record = directory.records[i];
    const std::string entry = "entry " + std::to_string(i) + ": ";
    const char* name = zip_get_name(archive.get(), i, ZIP_FL_ENC_GUESS);
    if (name == nullptr || record.name != name) Disagree(entry + "the name differs");
    zip_stat_t stat;
    if (zip_stat_index(archive.get(), i, 0, &stat) != 0) Disagree(entry + "libzip cannot stat it");
    const zip_uint64_t needed = ZIP_STAT_SIZE | ZIP_STAT_COMP_SIZE | ZIP_STAT_COMP_METHOD | ZIP_STAT_CRC |
                                ZIP_STAT_ENCRYPTION_METHOD;
    if ((stat.valid & needed) != needed || stat.size != record.size || stat.comp_size != record.compressed_size ||
        stat.crc != record.crc || stat.comp_method != record.method || stat.encryption_method != ZIP_EM_NONE) {
      Disagree(entry + "its sizes, CRC, method or encryption differ");
    }
    // Ours first: it reads only what lies in the file, whatever size is claimed.
    const std::optional<std::string> ours = OurStoredBytes(reader, i);
    if (!ours) continue;
    const std::optional<std::string> theirs = LibzipStoredBytes(archive.get(), i, record.compressed_size);
    // Our entry reader is the stricter one where it refuses: a local header
    // without its signature (libzip skips it unread), data that runs into
    // the directory. Whatever it reads, libzip must read the same.
    if (!theirs || *theirs != *ours) {
      Disagree(entry + "we read " + std::to_string(ours->size()) + " bytes of its data, libzip " +
               (theirs ? std::to_string(theirs->size()) + " other ones" : std::string("none")));
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const pexolt::fuzz::ScratchFolder scratch;
  const std::string path = scratch.File("input.zip");
  if (!pexolt::fuzz::WriteFuzzedPackage(data, size, path)) return 0;
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return 0;
  struct stat info {};
  if (::fstat(fd, &info) == 0) {
    if (const std::optional<ZipDirectory> directory =
            pexolt::package::ReadPlainZipDirectory(fd, static_cast<uint64_t>(info.st_size))) {
      Compare(fd, *directory);
    }
  }
  ::close(fd);
  return 0;
}
