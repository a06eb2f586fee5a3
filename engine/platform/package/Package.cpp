// SPDX-License-Identifier: Apache-2.0
#include "engine/platform/package/Package.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <deque>
#include <cstdio>

#include "engine/platform/os/Files.h"
#include "engine/platform/os/ScopedTempFile.h"
#include "engine/platform/package/PlainZipDirectory.h"
#include "engine/platform/package/ZipDirectory.h"
#include "engine/platform/package/ZipItems.h"
#include "engine/platform/package/ZipSplice.h"

namespace pexolt::package {
namespace {

// Reads, edits and saves a zip package as named parts with content types and relationships. Open
// locks the file and Load maps archive entries to parts; edits then stay in memory until Close or
// SaveCopyAs. Saving first turns changed relationship sets into parts, then copies the untouched
// records and the new ones into a file beside the target; when Close finds a directory this copy
// cannot rely on, it applies the changes through libzip instead. The entry numbers taken at Load
// must still name the same records at save time. A failed open or save discards the edits.
bool IsContentTypesItem(std::string_view name) {
  if (name.size() != kContentTypesItemName.size()) return false;
  for (size_t i = 0; i < name.size(); ++i) {
    char c = name[i];
    char d = kContentTypesItemName[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (d >= 'A' && d <= 'Z') d = static_cast<char>(d - 'A' + 'a');
    if (c != d) return false;
  }
  return true;
}

LockKind LockFor(FileAccess access, FileShare share) {
  return access == FileAccess::ReadWrite || share == FileShare::None ? LockKind::Exclusive : LockKind::Shared;
}

// Create maps to CreateIfMissing just as OpenOrCreate does: the lock step never truncates, so the
// old content of an existing file stays on disk until Close replaces it. Open tells the two modes
// apart through fresh_archive_.
FileLock::Creation CreationFor(FileMode mode) {
  switch (mode) {
    case FileMode::Open: return FileLock::Creation::MustExist;
    case FileMode::CreateNew: return FileLock::Creation::MustNotExist;
    case FileMode::Create:
    case FileMode::OpenOrCreate: return FileLock::Creation::CreateIfMissing;
  }
  return FileLock::Creation::MustExist;
}

std::unique_ptr<FileLock> LockFile(const std::string& path, FileMode mode, FileAccess access, FileShare share) {
  const LockKind kind = LockFor(access, share);
  try {
    return std::make_unique<FileLock>(path, kind, CreationFor(mode));
  } catch (const PackageError& error) {
    // A reader that shares with nobody wants an exclusive lock, which needs
    // write permission; without it, it settles for a shared one.
    if (error.kind() != PackageErrorKind::Io || access != FileAccess::Read || kind != LockKind::Exclusive) throw;
    // Reached for any Io failure, not just a missing permission; if the cause persists, this
    // attempt throws its own error. A Locked error never gets here, so a conflicting open is still
    // reported.
    return std::make_unique<FileLock>(path, LockKind::Shared, CreationFor(mode));
  }
}

// A new file beside target (mode 0600) that is deleted again unless it is
// moved over target.
class FileBeside {
 public:
  explicit FileBeside(const std::string& target) : target_(target) {
    try {
      file_ = os::ScopedTempFile::Beside(target);
    } catch (const os::FileError& error) {
      throw PackageError(PackageErrorKind::Io, error.what());
    }
  }
  int descriptor() const { return file_.Descriptor(); }

  // Moves it over target with the mode, owner and group of the file it
  // replaces.
  void Commit() {
    try {
      file_.ReplaceKeepingMode(target_);
    } catch (const os::FileError& error) {
      throw PackageError(PackageErrorKind::Io, "cannot save package " + target_ + ": " + error.what());
    }
  }

 private:
  std::string target_;
  os::ScopedTempFile file_;
};

}  // namespace

// ---- Part ----

std::string Part::ContentType() const {
  package_.RequireOpen();
  return package_.content_types_.Lookup(uri_).value_or(std::string());
}

std::string Part::Read() const {
  package_.RequireOpen();
  // Sources are tried from newest to oldest: content written in memory, a raw entry taken over by
  // CopyRawEntryFrom, then the entries of the file. At most one of written_ and raw_ is set; code
  // that sets one resets the other.
  if (written_) {
    // The limit covers content written in memory too and is inclusive: with a limit of 100, 100
    // bytes are returned and 101 throw.
    if (written_->size() > package_.max_part_size_) {
      throw PartTooLarge(uri_.str(), package_.max_part_size_);
    }
    return *written_;
  }
  if (raw_) return InflateRawEntry(*raw_, package_.max_part_size_, uri_.str());
  if (entries_.empty()) return std::string();
  return package_.entry_reader_.Read(package_.zip_, entries_, package_.max_part_size_, uri_.str());
}

StoredContent Part::ReadStored() const {
  package_.RequireOpen();
  // The shortcuts need content that still sits in exactly one entry of the file. Stored data is
  // handed out as a position in the file, deflated data as its compressed bytes; whatever neither
  // lookup accepts is read whole.
  if (!written_ && !raw_ && entries_.size() == 1) {
    if (const std::optional<EntryReader::StoredOnFile> stored = package_.entry_reader_.LocateStored(
            package_.zip_, entries_.front(), package_.max_part_size_, uri_.str())) {
      return StoredContent::OnFile(uri_.str(), stored->fd, stored->offset, stored->size, stored->crc);
    }
    if (std::optional<EntryReader::DeflatedEntry> entry = package_.entry_reader_.ReadDeflated(
            package_.zip_, entries_.front(), package_.max_part_size_, uri_.str())) {
      return StoredContent::Deflated(uri_.str(), std::move(entry->deflated), entry->size, entry->crc);
    }
  }
  return StoredContent::Whole(uri_.str(), Read());
}

// Resetting raw_ matters at save time: ApplyChanges and CollectChanges look at raw_ before
// written_, so a raw entry left behind would be saved in place of the new content.
void Part::Write(std::string_view content) {
  package_.RequireWritable();
  written_ = std::string(content);
  raw_.reset();
  // Relationships read from this part before are stale now.
  if (IsRelationshipsPart(uri_)) package_.relationships_.erase(uri_);
}

// The reference points into the package's cache and dies when that set is erased, which happens on
// writing or removing the relationships part and on deleting this part.
const Relationships& Part::GetRelationships() const {
  package_.RequireOpen();
  return package_.LoadRelationships(RelationshipsPartFor(uri_), uri_);
}

Relationship Part::AddRelationship(std::string_view type, std::string_view target, TargetMode mode) {
  if (IsRelationshipsPart(uri_)) {
    throw PackageError(PackageErrorKind::InvalidOperation,
                       "relationships part " + uri_.str() + " cannot have relationships");
  }
  return package_.AddRelationshipTo(RelationshipsPartFor(uri_), uri_, type, target, mode);
}

bool Part::RemoveRelationship(std::string_view id) {
  return package_.RemoveRelationshipFrom(RelationshipsPartFor(uri_), uri_, id);
}

// ---- Package: opening ----

Package::Package(std::string path, FileAccess access, const PackageOptions& options)
    : path_(std::move(path)), access_(access), max_part_size_(options.max_part_size) {}

std::unique_ptr<Package> Package::Open(const std::string& path, FileMode mode, FileAccess access, FileShare share,
                                       const PackageOptions& options) {
  // Checked before locking, because the lock step could already create the file.
  if (mode != FileMode::Open && access == FileAccess::Read) {
    throw PackageError(PackageErrorKind::InvalidOperation,
                       "creating package " + path + " needs ReadWrite access");
  }
  std::unique_ptr<Package> package(new Package(path, access, options));
  try {
    package->lock_ = LockFile(path, mode, access, share);
    struct stat info {};
    if (::fstat(package->lock_->descriptor(), &info) != 0) {
      throw PackageError(PackageErrorKind::Io, "cannot examine package file " + path);
    }
    if (mode == FileMode::Open && info.st_size == 0) {
      throw PackageError(PackageErrorKind::NotZip, "package file " + path + " is empty");
    }
    package->fresh_archive_ = mode == FileMode::Create || mode == FileMode::CreateNew || info.st_size == 0;
    std::optional<ZipDirectory> plain;
    // A reader tries the plain directory first and opens the archive with libzip here only if that
    // yields nothing. plain_ is remembered because entry numbers then come from that directory,
    // which ReadDirectory must know.
    if (access == FileAccess::Read) {
      plain = ReadPlainZipDirectory(package->lock_->descriptor(), static_cast<uint64_t>(info.st_size));
      package->plain_ = plain.has_value();
      if (plain) {
        package->zip_.OpenLater(package->lock_->descriptor(), path);
      } else {
        package->zip_.Set(OpenZipForReading(package->lock_->descriptor(), path));
      }
    } else if (!package->fresh_archive_) {
      package->zip_.Set(OpenZipForEditing(path, false));
    }
    // Marking the content types as changed makes even a package without parts save its content
    // types item; Load would refuse the archive without it.
    if (package->fresh_archive_) {
      package->content_types_changed_ = true;
    } else {
      package->Load(std::move(plain));
    }
  } catch (...) {
    package->Discard();
    // Discard has set closed_, so the destructor that runs during unwinding does not try to save a
    // half-opened package.
    throw;
  }
  return package;
}

// Opening for Read gives a shared lock and the direct reading path. Switching access_ afterwards
// lets edits past RequireWritable, while copy_only_ makes Close discard them, so SaveCopyAs is the
// only way to save them.
std::unique_ptr<Package> Package::OpenForCopy(const std::string& path, const PackageOptions& options) {
  std::unique_ptr<Package> package = Open(path, FileMode::Open, FileAccess::Read, FileShare::Read, options);
  package->access_ = FileAccess::ReadWrite;
  package->copy_only_ = true;
  return package;
}

void Package::Load(std::optional<ZipDirectory> plain) {
  // Each name carries the entry number that parts keep and that saving uses to drop or replace
  // records.
  std::vector<ZipEntryName> names;
  if (plain) {
    // Plain names are what libzip would hand out: the stored bytes.
    names.reserve(plain->records.size());
    for (size_t i = 0; i < plain->records.size(); ++i) names.push_back(ZipEntryName{i, plain->records[i].name});
  } else {
    const ZipHandle& zip = zip_.Get();
    const zip_int64_t count = zip.zip().get_num_entries(zip.get(), 0);
    names.reserve(static_cast<size_t>(std::max<zip_int64_t>(count, 0)));
    for (zip_int64_t i = 0; i < count; ++i) {
      const char* name = zip.zip().get_name(zip.get(), static_cast<uint64_t>(i), ZIP_FL_ENC_GUESS);
      if (name == nullptr) {
        throw PackageError(PackageErrorKind::Corrupt, "package " + path_ + ": " + zip.zip().strerror(zip.get()));
      }
      names.push_back(ZipEntryName{static_cast<uint64_t>(i), name});
    }
  }

  bool have_content_types = false;
  for (ZipItem& item : GroupZipItems(names, path_)) {
    if (IsContentTypesItem(item.name)) {
      have_content_types = true;
      content_types_entries_ = std::move(item.entries);
      content_types_interleaved_ = item.interleaved;
      continue;
    }
    // Part names start with a slash and zip names do not: item a/b.xml becomes part /a/b.xml. The
    // entries of an item that is skipped here never reach deleted_entries_, so saving does not
    // drop them.
    std::optional<PartUri> uri = PartUri::TryParse("/" + item.name);
    if (!uri) continue;  // not a part of the package, and never reachable as one
    if (part_index_.count(*uri) != 0) {
      throw PackageError(PackageErrorKind::Corrupt,
                         "package " + path_ + " stores part " + uri->str() + " twice (names differing in case or escapes)");
    }
    Part& part = AddPart(*uri);
    part.entries_ = std::move(item.entries);
    part.interleaved_ = item.interleaved;
  }
  if (access_ == FileAccess::Read) {
    // Parts are read straight from the file where its directory is one this
    // package reads itself; through libzip where it is not.
    try {
      entry_reader_.UseDirectory(lock_->descriptor(), plain ? std::move(*plain) : ReadDirectory());
    } catch (const PackageError&) {
    }
  }
  if (!have_content_types) {
    throw PackageError(PackageErrorKind::NoContentTypes,
                       "package " + path_ + " has no " + std::string(kContentTypesItemName));
  }
  // Has to follow UseDirectory, since the content types stream is itself read through
  // entry_reader_.
  content_types_ = ContentTypes::Parse(
      entry_reader_.Read(zip_, content_types_entries_, max_part_size_, std::string(kContentTypesItemName)));
}

// ---- Package: parts ----

void Package::RequireOpen() const {
  if (closed_) throw PackageError(PackageErrorKind::InvalidOperation, "package " + path_ + " is closed");
}

void Package::RequireWritable() const {
  RequireOpen();
  if (access_ != FileAccess::ReadWrite) {
    throw PackageError(PackageErrorKind::InvalidOperation, "package " + path_ + " is open for reading only");
  }
}

Part* Package::FindPart(const PartUri& uri) const {
  const auto found = part_index_.find(uri);
  return found == part_index_.end() ? nullptr : found->second;
}

// Each Part is allocated on its own, so the pointers in part_index_ and the references given to
// callers survive growth of parts_, until RemovePart destroys the part. Callers check first that
// uri is free: emplace would keep the old index entry.
Part& Package::AddPart(const PartUri& uri) {
  parts_.push_back(std::unique_ptr<Part>(new Part(*this, uri)));
  part_index_.emplace(uri, parts_.back().get());
  return *parts_.back();
}

void Package::RemovePart(const PartUri& uri) {
  Part* part = FindPart(uri);
  if (part == nullptr) return;
  // Once the part is destroyed, these numbers are all that tells the save which records to drop. A
  // part created since opening has none.
  deleted_entries_.insert(deleted_entries_.end(), part->entries_.begin(), part->entries_.end());
  if (content_types_.RemoveOverride(uri)) content_types_changed_ = true;
  relationships_.erase(uri);
  part_index_.erase(uri);
  parts_.erase(std::find_if(parts_.begin(), parts_.end(), [&](const auto& p) { return p.get() == part; }));
}

std::vector<PartUri> Package::PartNames() const {
  RequireOpen();
  std::vector<PartUri> names;
  names.reserve(parts_.size());
  for (const auto& part : parts_) names.push_back(part->uri_);
  return names;
}

bool Package::PartExists(const PartUri& uri) const {
  RequireOpen();
  return FindPart(uri) != nullptr;
}

Part& Package::GetPart(const PartUri& uri) {
  return const_cast<Part&>(static_cast<const Package*>(this)->GetPart(uri));
}

const Part& Package::GetPart(const PartUri& uri) const {
  RequireOpen();
  Part* part = FindPart(uri);
  if (part == nullptr) {
    throw PackageError(PackageErrorKind::NotFound, "package " + path_ + " has no part " + uri.str());
  }
  return *part;
}

Part& Package::CreatePart(const PartUri& uri, std::string_view content_type, bool compress) {
  RequireWritable();
  if (FindPart(uri) != nullptr) {
    throw PackageError(PackageErrorKind::InvalidOperation, "package " + path_ + " already has part " + uri.str());
  }
  if (IsContentTypesItem(uri.ZipItemName()) || IsPieceName(uri.str())) {
    throw PackageError(PackageErrorKind::InvalidOperation, "part name " + uri.str() + " is reserved");
  }
  if (content_type.empty()) {
    throw PackageError(PackageErrorKind::InvalidOperation, "part " + uri.str() + " needs a content type");
  }
  content_types_.Declare(uri, content_type);
  content_types_changed_ = true;
  Part& part = AddPart(uri);
  // Empty rather than unset, because saving dereferences written_ for a changed part without raw_.
  part.written_ = std::string();
  part.compress_ = compress;
  return part;
}

void Package::DeletePart(const PartUri& uri) {
  RequireWritable();
  if (FindPart(uri) == nullptr) {
    throw PackageError(PackageErrorKind::NotFound, "package " + path_ + " has no part " + uri.str());
  }
  // RemovePart returns early for an absent part and then leaves the cache alone. A relationship
  // set that exists only in memory is therefore erased separately below; left there,
  // StoreRelationships would save it for a part that is gone.
  RemovePart(uri);
  if (!IsRelationshipsPart(uri)) {
    const PartUri relationships_part = RelationshipsPartFor(uri);
    RemovePart(relationships_part);
    relationships_.erase(relationships_part);
  }
}

void Package::CopyRawEntryFrom(const Package& source, const PartUri& from, const PartUri& to) {
  RequireWritable();
  const Part& original = source.GetPart(from);
  const std::string content_type = original.ContentType();
  if (content_type.empty()) {
    throw PackageError(PackageErrorKind::Corrupt,
                       "part " + from.str() + " of package " + source.path_ + " has no content type");
  }
  std::shared_ptr<const RawEntry> raw = original.raw_;
  // Bytes can be taken over as they are only while the source part is unchanged and lies in one
  // uninterrupted entry. A raw entry the source already holds is shared rather than copied;
  // everything else is read and becomes written content.
  if (!raw && !original.written_ && original.entries_.size() == 1 && !original.interleaved_) {
    if (std::optional<RawEntry> stored =
            ReadRawEntry(source.zip_.Get(), original.entries_.front(), max_part_size_, from.str())) {
      raw = std::make_shared<const RawEntry>(std::move(*stored));
    }
  }
  if (raw) {
    Part& copy = CreatePart(to, content_type, raw->method != ZIP_CM_STORE);
    // CreatePart set empty content, which Read prefers to raw_; left in place, the copy would read
    // as empty.
    copy.written_.reset();
    copy.raw_ = std::move(raw);
  } else {
    std::string content = original.Read();
    CreatePart(to, content_type).written_ = std::move(content);
  }
}

// ---- Package: relationships ----

Relationships& Package::LoadRelationships(const PartUri& relationships_part,
                                          const std::optional<PartUri>& source) const {
  // A set is parsed on first use and then shared by readers and editors, so an added relationship
  // shows up in GetRelationships at once. A missing relationships part yields an empty set, saved
  // only if it is modified.
  const auto found = relationships_.find(relationships_part);
  if (found != relationships_.end()) return *found->second;
  std::unique_ptr<Relationships> loaded;
  if (const Part* part = FindPart(relationships_part)) {
    loaded = std::make_unique<Relationships>(Relationships::Parse(part->Read(), source, relationships_part.str()));
  } else {
    loaded = std::make_unique<Relationships>(source);
  }
  return *relationships_.emplace(relationships_part, std::move(loaded)).first->second;
}

const Relationships& Package::GetRelationships() const {
  RequireOpen();
  return LoadRelationships(PackageRelationshipsPart(), std::nullopt);
}

Relationship Package::AddRelationship(std::string_view type, std::string_view target, TargetMode mode) {
  return AddRelationshipTo(PackageRelationshipsPart(), std::nullopt, type, target, mode);
}

bool Package::RemoveRelationship(std::string_view id) {
  return RemoveRelationshipFrom(PackageRelationshipsPart(), std::nullopt, id);
}

Relationship Package::AddRelationshipTo(const PartUri& relationships_part, const std::optional<PartUri>& source,
                                        std::string_view type, std::string_view target, TargetMode mode) {
  RequireWritable();
  return LoadRelationships(relationships_part, source).Add(type, target, mode);
}

bool Package::RemoveRelationshipFrom(const PartUri& relationships_part, const std::optional<PartUri>& source,
                                     std::string_view id) {
  RequireWritable();
  return LoadRelationships(relationships_part, source).Remove(id);
}

// Turns every changed set of relationships into the content of its part.
void Package::StoreRelationships() {
  // Emptied sets are removed after the loop, because RemovePart erases from relationships_ and
  // would break the iteration. The list copies the names, as the map's keys go away with their
  // entries.
  std::vector<PartUri> emptied;
  for (auto& [name, relationships] : relationships_) {
    if (!relationships->Modified()) continue;
    if (relationships->Empty()) {
      emptied.push_back(name);
      continue;
    }
    Part* part = FindPart(name);
    if (part == nullptr) part = &CreatePart(name, kRelationshipsContentType);
    part->written_ = relationships->Serialize();
    part->raw_.reset();
  }
  for (const PartUri& name : emptied) RemovePart(name);
}

// ---- Package: saving ----

void Package::StoreItem(const std::string& item_name, const std::vector<uint64_t>& old_entries,
                        bool old_interleaved, zip_source_t* source, int32_t method) {
  const ZipHandle& handle = zip_.Get();
  const ZipLibrary& zip = handle.zip();
  if (source == nullptr) {
    throw PackageError(PackageErrorKind::Io, "cannot save " + item_name + ": " + zip.strerror(handle.get()));
  }
  zip_int64_t index;
  // One uninterrupted old entry is replaced where it stands. Otherwise the old entries are deleted
  // and a new one is added: an item held in entries 3 and 7 loses both and gets a single new
  // entry, and a new item has none to delete.
  if (old_entries.size() == 1 && !old_interleaved) {
    index = static_cast<zip_int64_t>(old_entries.front());
    if (zip.file_replace(handle.get(), old_entries.front(), source, 0) != 0) index = -1;
  } else {
    for (const uint64_t entry : old_entries) zip.delete_entry(handle.get(), entry);
    index = zip.file_add(handle.get(), item_name.c_str(), source, ZIP_FL_ENC_UTF_8);
  }
  // libzip takes ownership of a source only when the call succeeds, so a failed one is freed here.
  // Past this point the archive owns it and later errors must not free it.
  if (index < 0) {
    zip.source_free(source);
    throw PackageError(PackageErrorKind::Io, "cannot save " + item_name + ": " + zip.strerror(handle.get()));
  }
  if (method != ZIP_CM_DEFAULT &&
      zip.set_file_compression(handle.get(), static_cast<uint64_t>(index), method, 0) != 0) {
    throw PackageError(PackageErrorKind::Io, "cannot save " + item_name + ": " + zip.strerror(handle.get()));
  }
}

void Package::ApplyChanges() {
  const ZipHandle& handle = zip_.Get();
  const ZipLibrary& zip = handle.zip();
  // Goes first because it may create or remove parts, changing deleted_entries_, the content types
  // and parts_, all used below. After a failed splice it runs a second time and yields the same
  // parts; emptied sets are already gone.
  StoreRelationships();
  // Deletions precede additions, since libzip refuses to add a name still present in the archive;
  // a part deleted and created again needs its old entry gone.
  for (const uint64_t entry : deleted_entries_) {
    if (zip.delete_entry(handle.get(), entry) != 0) {
      throw PackageError(PackageErrorKind::Io, "cannot update package " + path_ + ": " + zip.strerror(handle.get()));
    }
  }
  if (content_types_changed_) {
    // Held in a member because the source only points at the text, which libzip reads while
    // closing the archive. The same goes for written_ of the parts below: neither may change
    // before then.
    content_types_xml_ = content_types_.Serialize();
    StoreItem(std::string(kContentTypesItemName), content_types_entries_, content_types_interleaved_,
              zip.source_buffer(handle.get(), content_types_xml_.data(), content_types_xml_.size(), 0),
              ZIP_CM_DEFLATE);
  }
  for (const auto& part : parts_) {
    if (!part->Changed()) continue;
    const std::string item_name(part->uri_.ZipItemName());
    if (part->raw_) {
      // Deflated data keeps its method by default; stored data must be told
      // to stay stored.
      StoreItem(item_name, part->entries_, part->interleaved_, CreateRawEntrySource(handle, part->raw_),
                part->raw_->method == ZIP_CM_STORE ? ZIP_CM_STORE : ZIP_CM_DEFAULT);
    } else {
      StoreItem(item_name, part->entries_, part->interleaved_,
                zip.source_buffer(handle.get(), part->written_->data(), part->written_->size(), 0),
                part->compress_ ? ZIP_CM_DEFLATE : ZIP_CM_STORE);
    }
  }
}

// Describes the save as data: dropped marks old records to leave out, added lists the new entries,
// content types first. dropped has one slot per old record, or none for a new archive. buffers
// owns the generated text; it is a deque because content_types_xml must stay valid while more
// strings are appended.
void Package::CollectChanges(std::vector<bool>& dropped, std::vector<ZipEntryData>& added,
                             std::deque<std::string>& buffers) {
  const auto drop = [&](const std::vector<uint64_t>& entries) {
    for (const uint64_t entry : entries) {
      if (entry < dropped.size()) dropped[entry] = true;
    }
  };
  drop(deleted_entries_);
  const std::string* content_types_xml =
      content_types_changed_ ? &buffers.emplace_back(content_types_.Serialize()) : nullptr;
  size_t largest = content_types_xml != nullptr ? content_types_xml->size() : 0;
  for (const auto& part : parts_) {
    if (part->Changed() && !part->raw_ && part->compress_) largest = std::max(largest, part->written_->size());
  }
  ZipDeflater deflater(largest);
  const auto add_content = [&](std::string name, std::string_view content, bool compress) {
    const uint32_t crc = Crc32(content);
    // Deflated data is kept only if strictly smaller: 40 bytes that deflate to 38 stay deflated,
    // 40 that deflate to 40 are stored, and empty content is stored because no size is below 0.
    if (compress) {
      std::string deflated = deflater.Deflate(content);
      // A part too small to gain from deflating is stored.
      if (deflated.size() < content.size()) {
        added.push_back(ZipEntryData{std::move(name), ZIP_CM_DEFLATE, crc, content.size(),
                                     buffers.emplace_back(std::move(deflated))});
        return;
      }
    }
    added.push_back(ZipEntryData{std::move(name), ZIP_CM_STORE, crc, content.size(), content});
  };
  if (content_types_changed_) {
    drop(content_types_entries_);
    add_content(std::string(kContentTypesItemName), *content_types_xml, true);
  }
  for (const auto& part : parts_) {
    if (!part->Changed()) continue;
    drop(part->entries_);
    std::string name(part->uri_.ZipItemName());
    if (part->raw_) {
      added.push_back(ZipEntryData{std::move(name), static_cast<uint16_t>(part->raw_->method), part->raw_->crc,
                                   part->raw_->size, part->raw_->stored_bytes});
    } else {
      add_content(std::move(name), *part->written_, part->compress_);
    }
  }
}

void Package::SaveCopyAs(const std::string& target) {
  RequireOpen();
  if (!copy_only_) {
    throw PackageError(PackageErrorKind::InvalidOperation, "package " + path_ + " was not opened for copying");
  }
  SpliceInto(target);
}

ZipDirectory Package::ReadDirectory() const {
  struct stat info {};
  if (::fstat(lock_->descriptor(), &info) != 0) {
    throw PackageError(PackageErrorKind::Io, "cannot examine package file " + path_);
  }
  ZipDirectory directory = ReadZipDirectory(lock_->descriptor(), static_cast<uint64_t>(info.st_size), path_);
  // A plain directory's entry numbers are its own.
  if (plain_) return directory;
  // The entry numbers this package keeps are libzip's; they must name the
  // same records.
  const ZipHandle& handle = zip_.Get();
  // Compares with the archive as opened: ZIP_FL_UNCHANGED ignores pending edits and ZIP_FL_ENC_RAW
  // gives names without conversion. One mismatch is enough for Corrupt, since dropping by number
  // could then remove the wrong record. SaveSplicedOver answers that by saving through libzip, and
  // Load by reading through it.
  const zip_int64_t count = handle.zip().get_num_entries(handle.get(), ZIP_FL_UNCHANGED);
  if (count < 0 || static_cast<uint64_t>(count) != directory.records.size()) {
    throw PackageError(PackageErrorKind::Corrupt, "package " + path_ + ": the central directory does not add up");
  }
  for (zip_int64_t i = 0; i < count; ++i) {
    const char* name = handle.zip().get_name(handle.get(), static_cast<uint64_t>(i), ZIP_FL_ENC_RAW | ZIP_FL_UNCHANGED);
    if (name == nullptr || directory.records[static_cast<size_t>(i)].name != name) {
      throw PackageError(PackageErrorKind::Corrupt, "package " + path_ + ": the central directory does not add up");
    }
  }
  return directory;
}

void Package::SpliceInto(const std::string& target) {
  // The order matters: relationships must become parts before changes are collected, buffers must
  // outlive SpliceZip, and Commit comes last, so that a failure before it leaves target as it was.
  StoreRelationships();
  const ZipDirectory directory = ReadDirectory();
  std::vector<bool> dropped(directory.records.size(), false);
  std::vector<ZipEntryData> added;
  std::deque<std::string> buffers;
  CollectChanges(dropped, added, buffers);

  FileBeside out(target);
  SpliceZip(lock_->descriptor(), directory, dropped, added, out.descriptor(), target);
  out.Commit();
}

bool Package::SaveSplicedOver() {
  // Commit reports its failures as Io, so Corrupt can only come from an earlier step. When this
  // returns false, the file is still the original and ApplyChanges can start from it.
  try {
    SpliceInto(path_);
    return true;
  } catch (const PackageError& error) {
    // A layout the byte copy does not take on trust: libzip saves it.
    if (error.kind() == PackageErrorKind::Corrupt) return false;
    throw;
  }
}

void Package::SaveNewArchive() {
  StoreRelationships();
  std::vector<bool> dropped;
  std::vector<ZipEntryData> added;
  std::deque<std::string> buffers;
  CollectChanges(dropped, added, buffers);

  const int fd = lock_->descriptor();
  struct stat held {}, named {};
  // The path must still name the locked file; if that was moved or replaced meanwhile, saving
  // would overwrite a file this package never opened.
  if (::fstat(fd, &held) != 0 || ::stat(path_.c_str(), &named) != 0 || held.st_ino != named.st_ino ||
      held.st_dev != named.st_dev) {
    throw PackageError(PackageErrorKind::Io, "cannot save package " + path_ + ": the file is gone");
  }
  if (held.st_size == 0) {
    // An empty file holds nothing to lose: the archive goes straight in.
    try {
      SpliceZip(-1, ZipDirectory{}, dropped, added, fd, path_);
    } catch (...) {
      // Discard deletes a file made by this open only at size 0, so a half-written archive is cut
      // back to nothing first.
      if (::ftruncate(fd, 0) != 0) {
        // Discard then keeps the file; nothing more can be done.
      }
      throw;
    }
    return;
  }
  FileBeside out(path_);
  SpliceZip(-1, ZipDirectory{}, dropped, added, out.descriptor(), path_);
  out.Commit();
}

void Package::Close() {
  if (closed_) return;
  if (access_ == FileAccess::Read || copy_only_ || (!zip_.Available() && !fresh_archive_)) {
    Discard();
    return;
  }
  try {
    if (fresh_archive_) {
      SaveNewArchive();
    } else if (SaveSplicedOver()) {
      zip_.Reset();
    } else {
      ApplyChanges();
      ZipHandle& handle = zip_.Get();
      if (handle.zip().close(handle.get()) != 0) {
        throw PackageError(PackageErrorKind::Io,
                           "cannot save package " + path_ + ": " + handle.zip().strerror(handle.get()));
      }
      handle.release();  // zip_close freed it
    }
  } catch (...) {
    // This also marks the package closed: a failed save cannot be repeated, and a later Close does
    // nothing.
    Discard();
    throw;
  }
  closed_ = true;
  lock_.reset();
}

void Package::Discard() noexcept {
  zip_.Reset();
  // A file this open made stays only once a package was saved into it.
  if (lock_ && lock_->created()) {
    // Device and inode must both match, so a different file that now has this name is left alone.
    // A size above 0 means an archive was saved, and it stays.
    struct stat held {}, named {};
    if (::fstat(lock_->descriptor(), &held) == 0 && ::stat(path_.c_str(), &named) == 0 &&
        held.st_ino == named.st_ino && held.st_dev == named.st_dev && named.st_size == 0) {
      ::unlink(path_.c_str());
    }
  }
  lock_.reset();
  closed_ = true;
}

// A package still open is saved here, with errors swallowed because no exception may leave a
// destructor. Callers that need to know whether saving worked call Close themselves.
Package::~Package() {
  if (closed_) return;
  try {
    Close();
  } catch (...) {
    Discard();
  }
}

}  // namespace pexolt::package
