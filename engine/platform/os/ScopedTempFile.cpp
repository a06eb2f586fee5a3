// SPDX-License-Identifier: Apache-2.0
#include "engine/platform/os/ScopedTempFile.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

#include "engine/platform/os/Files.h"
#include "engine/platform/os/Path.h"
#include "engine/platform/os/Replace.h"
#include "engine/platform/os/UniqueFile.h"
#include "engine/platform/os/Utf.h"

namespace pexolt::os {
namespace {

// Room for the prefix's dots and marker and for "<16 hex>.tmp" and what a
// later writer may append, within the 255 bytes a name may hold.
constexpr size_t kLongestKeptName = 200;
constexpr char kMarker[] = ".pexolt-";
// IsLeftoverName expects exactly this many digits, so it must change together with the names that
// are generated.
constexpr size_t kUniqueDigits = 16;
constexpr char kSuffix[] = ".tmp";

std::string FolderOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string("./") : path.substr(0, slash + 1);
}

std::string BaseOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// FNV-1a: a short, stable stand-in for a name too long to repeat.
uint64_t NameHash(const std::string& name) {
  // The result must be the same in every run: RemoveLeftoversBeside rebuilds the prefix to find
  // files that an earlier process left. The multiplication wraps modulo 2^64, as FNV intends.
  uint64_t hash = 0xCBF29CE484222325ull;
  for (const unsigned char c : name) hash = (hash ^ c) * 0x100000001B3ull;
  return hash;
}

// "report.pdf" gives ".report.pdf.pexolt-", while a name over 200 bytes gives ".pexolt-", its hash
// in hex and "-". At the limit, 1 + 200 + 8 bytes of prefix and 20 of digits and suffix make 229,
// within 255. Creation and cleanup both use this function, so they agree on the prefix.
std::string BaseOfPrefix(const std::string& target) {
  const std::string base = BaseOf(target);
  if (base.size() <= kLongestKeptName) return "." + base + kMarker;
  return std::string(kMarker) + detail::ToHex(NameHash(base)) + "-";
}

bool IsHexDigit(char c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'); }

// "<prefix><16 hex>.tmp", with anything after it (a package saved into such
// a file puts its own temporary file beside it, named after it).
bool IsLeftoverName(const std::string& name, const std::string& prefix) {
  if (name.compare(0, prefix.size(), prefix) != 0) return false;
  size_t at = prefix.size();
  // Keeps the indexing below in bounds: after a prefix of 19 characters, a name needs at least 39.
  if (name.size() < at + kUniqueDigits + std::strlen(kSuffix)) return false;
  for (size_t i = 0; i < kUniqueDigits; ++i) {
    if (!IsHexDigit(name[at + i])) return false;
  }
  at += kUniqueDigits;
  // Compares just the four characters of the suffix, so whatever follows them is accepted.
  return name.compare(at, std::strlen(kSuffix), kSuffix) == 0;
}

}  // namespace

std::string BesidePrefix(const std::string& target) { return FolderOf(target) + BaseOfPrefix(target); }

ScopedTempFile ScopedTempFile::InTempFolder(const std::u16string& prefix) {
  ScopedTempFile file;
  file.name_ = GetTempFileNameW(GetTempPathW(), prefix);
  file.native_name_ = NativePath(file.name_);
  // An empty name means that no file was made; the object then owns nothing and its destructor
  // unlinks nothing. Beside throws in that case instead.
  file.owned_ = !file.name_.empty();
  return file;
}

ScopedTempFile ScopedTempFile::Adopt(const std::u16string& name) {
  ScopedTempFile file;
  file.name_ = name;
  file.native_name_ = NativePath(name);
  file.owned_ = !name.empty();
  return file;
}

ScopedTempFile ScopedTempFile::Beside(const std::string& target) {
  // The target's own folder, so that the later rename normally stays within one file system.
  detail::UniqueFile made = detail::CreateUniqueFile(FolderOf(target), BaseOfPrefix(target));
  if (!made.descriptor.valid()) {
    throw FileError("no temporary file can be made beside " + target + ": " + std::strerror(errno));
  }
  ScopedTempFile file;
  file.native_name_ = made.name;
  file.name_ = ToUtf16(made.name);
  file.fd_ = made.descriptor.Release();
  file.owned_ = true;
  return file;
}

ScopedTempFile ScopedTempFile::CopyBeside(const std::string& file) {
  // Opened first, so a missing or irregular source throws before a temporary file is made.
  detail::FileDescriptor source(OpenRegularFileForReading(file));
  ScopedTempFile copy = Beside(file);
  if (!detail::CopyContents(source.get(), copy.Descriptor())) {
    throw FileError("cannot copy " + file + ": " + std::strerror(errno));
  }
  return copy;
}

ScopedTempFile::~ScopedTempFile() { DeleteNow(); }

// The source gives up its descriptor and its ownership, so the file is closed and unlinked by one
// object only.
ScopedTempFile::ScopedTempFile(ScopedTempFile&& other) noexcept
    : name_(std::move(other.name_)),
      native_name_(std::move(other.native_name_)),
      copied_from_(std::move(other.copied_from_)),
      fd_(std::exchange(other.fd_, -1)),
      owned_(std::exchange(other.owned_, false)) {}

ScopedTempFile& ScopedTempFile::operator=(ScopedTempFile&& other) noexcept {
  if (this != &other) {
    // The file held so far must go before its name and descriptor are overwritten, or it would
    // stay behind.
    DeleteNow();
    name_ = std::move(other.name_);
    native_name_ = std::move(other.native_name_);
    copied_from_ = std::move(other.copied_from_);
    fd_ = std::exchange(other.fd_, -1);
    owned_ = std::exchange(other.owned_, false);
  }
  return *this;
}

void ScopedTempFile::CloseDescriptor() noexcept {
  if (fd_ >= 0) close(std::exchange(fd_, -1));
}

// Can be called again without effect: the descriptor is then -1 and owned_ is false. The
// destructor relies on this after HandOver and ReplaceKeepingMode.
void ScopedTempFile::DeleteNow() {
  CloseDescriptor();
  if (owned_) unlink(native_name_.c_str());
  owned_ = false;
}

std::u16string ScopedTempFile::HandOver() {
  CloseDescriptor();
  owned_ = false;
  return name_;
}

// A rename puts the file from itself under the temporary name. Across file systems the content is
// copied through fd_ instead, and from stays until ReplaceKeepingMode has succeeded.
void ScopedTempFile::TakeContentOf(const std::string& from) {
  if (rename(from.c_str(), native_name_.c_str()) == 0) {
    // The descriptor still points at the empty file that held the name.
    CloseDescriptor();
    return;
  }
  if (errno != EXDEV) throw FileError("cannot move " + from + " beside its target: " + std::strerror(errno));
  detail::FileDescriptor source(OpenRegularFileForReading(from));
  if (fd_ < 0 || !detail::CopyContents(source.get(), fd_)) {
    throw FileError("cannot copy " + from + " beside its target: " + std::strerror(errno));
  }
  // Only remembered here: if a later step fails, the source is still whole.
  copied_from_ = from;
}

void ScopedTempFile::ReplaceKeepingMode(const std::string& target) {
  // The descriptor is closed after TakeContentOf has renamed, so the file now under the name is
  // opened afresh.
  if (fd_ < 0) {
    // Read access is enough to set the mode and to flush; O_NOFOLLOW: the
    // name is one of ours, never a link.
    fd_ = open(native_name_.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd_ < 0) throw FileError("cannot open " + native_name_ + ": " + std::strerror(errno));
  }
  // If this throws, owned_ is still true and the destructor removes the temporary file.
  detail::ReplaceKeepingMode(fd_, native_name_, target);
  CloseDescriptor();
  // The temporary name went away with the rename, so there is nothing left to unlink under it.
  owned_ = false;
  if (!copied_from_.empty()) unlink(copied_from_.c_str());  // the move is done
}

void RemoveLeftoversBeside(const std::string& target) {
  const std::string folder = FolderOf(target);
  const std::string prefix = BaseOfPrefix(target);
  DIR* listing = opendir(folder.c_str());
  if (listing == nullptr) return;
  // Belongs to listing and is closed by closedir. Unlinking relative to it acts on the folder
  // being listed, even if its path is renamed meanwhile.
  const int folderFd = dirfd(listing);
  while (const dirent* entry = readdir(listing)) {
    const std::string name = entry->d_name;
    if (IsLeftoverName(name, prefix)) unlinkat(folderFd, name.c_str(), 0);
  }
  closedir(listing);
}

}  // namespace pexolt::os
