// SPDX-License-Identifier: Apache-2.0
// An OPC package (Open Packaging Conventions, ECMA-376) in a ZIP file: its parts, their content
// types and relationships. Ordinary packages are read with our own ZIP
// directory and entry readers; libzip (loaded on first use) reads the others
// and edits.
//
// Nothing is written until Close (or destruction): then the content types
// and every changed part and relationships part go into a new archive,
// written to a temporary file beside the target and renamed over it, so the
// file on disk is either the old package or the new one. The untouched
// entries are copied as stored, byte for byte (ZipSplice); libzip saves the
// archive instead when its layout is one the byte copy refuses. A new
// package goes straight into its file when that is empty (nothing to lose).
// A package opened for reading never writes.
//
// The file is locked for the package's life (see FileLock): readers share,
// a writer (and a reader that shares with nobody) excludes every other open.
//
// One thread at a time. A Part reference stays valid until that part is
// deleted or the package is destroyed.
#pragma once

#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "engine/platform/package/ContentTypes.h"
#include "engine/platform/package/FileLock.h"
#include "engine/platform/package/PackageError.h"
#include "engine/platform/package/PartUri.h"
#include "engine/platform/package/RawEntry.h"
#include "engine/platform/package/Relationships.h"
#include "engine/platform/package/StoredContent.h"
#include "engine/platform/package/ZipArchive.h"
#include "engine/platform/package/ZipSplice.h"

namespace pexolt::package {

enum class FileMode {
  Open,          // the file must exist
  Create,        // a new empty package, replacing any existing file on Close
  OpenOrCreate,  // the existing package, or a new one if the file is missing or empty
  CreateNew,     // a new package; the file must not exist
};
enum class FileAccess { Read, ReadWrite };
// What this open lets other opens of the same file do. Advisory locks have
// only two strengths, so a writer excludes every other open whatever it
// shares, and a reader's Read and ReadWrite both let other readers in.
enum class FileShare { None, Read, ReadWrite };

struct PackageOptions {
  // The largest part content read or copied, declared or inflated.
  uint64_t max_part_size = uint64_t{512} << 20;
};

class Package;

class Part {
 public:
  Part(const Part&) = delete;
  Part& operator=(const Part&) = delete;

  const PartUri& Uri() const { return uri_; }
  // The declared content type; "" when the package declares none.
  std::string ContentType() const;
  // The whole content (as last written in this session, else as stored).
  // Throws PackageError TooLarge over the package's limit, Corrupt.
  std::string Read() const;
  // The content as stored, to be inflated on any thread (StoredContent):
  // reads what Read reads and refuses what Read refuses before inflating.
  // A part stored as it is, in a package read by its own directory, is not
  // read yet: its bytes are read from the file where it is made whole,
  // while the package is still open.
  StoredContent ReadStored() const;
  // Replaces the content. Needs ReadWrite access.
  void Write(std::string_view content);

  // The part's relationships, read from its relationships part on first use.
  const Relationships& GetRelationships() const;
  // Need ReadWrite access; saved on Close.
  Relationship AddRelationship(std::string_view type, std::string_view target,
                               TargetMode mode = TargetMode::Internal);
  bool RemoveRelationship(std::string_view id);

 private:
  friend class Package;
  Part(Package& package, PartUri uri) : package_(package), uri_(std::move(uri)) {}
  bool Changed() const { return written_.has_value() || raw_ != nullptr; }

  Package& package_;
  PartUri uri_;
  // Where the stored content lies: one entry, or the pieces in order.
  std::vector<uint64_t> entries_;
  bool interleaved_ = false;
  // Content given in this session: new bytes, or another archive's stored data.
  std::optional<std::string> written_;
  std::shared_ptr<const RawEntry> raw_;
  bool compress_ = true;
};

class Package {
 public:
  // Throws PackageError: NotFound (missing file, with Open), NotZip (not a
  // ZIP, or empty, with Open), NoContentTypes, Corrupt, Locked, Io, and
  // InvalidOperation for a create mode with Read access or CreateNew on an
  // existing file.
  static std::unique_ptr<Package> Open(const std::string& path, FileMode mode, FileAccess access,
                                       FileShare share, const PackageOptions& options = {});
  // Opens the package at path as a reader does (shared with other readers;
  // throws as Open with FileMode::Open) but lets it be changed in memory as
  // with ReadWrite access: SaveCopyAs then writes the changed package to
  // another file. The file at path is never written; Close discards.
  static std::unique_ptr<Package> OpenForCopy(const std::string& path, const PackageOptions& options = {});
  // Saves like Close; if that fails, the changes are discarded. Never throws.
  ~Package();
  Package(const Package&) = delete;
  Package& operator=(const Package&) = delete;

  const std::string& Path() const { return path_; }
  FileAccess Access() const { return access_; }
  void SetMaxPartSize(uint64_t bytes) { max_part_size_ = bytes; }

  // Every part, relationships parts included, in archive order, then in
  // order of creation. ZIP entries whose names are no part names are left out.
  std::vector<PartUri> PartNames() const;
  bool PartExists(const PartUri& uri) const;
  // Throws PackageError(NotFound).
  Part& GetPart(const PartUri& uri);
  const Part& GetPart(const PartUri& uri) const;
  const ContentTypes& GetContentTypes() const { return content_types_; }

  // Package-level relationships ("/_rels/.rels"), targets resolved against "/".
  const Relationships& GetRelationships() const;
  Relationship AddRelationship(std::string_view type, std::string_view target,
                               TargetMode mode = TargetMode::Internal);
  bool RemoveRelationship(std::string_view id);

  // A new empty part. Throws PackageError InvalidOperation if the name is
  // taken (ignoring case and escapes) or is reserved ("[Content_Types].xml",
  // piece names), or content_type is empty.
  Part& CreatePart(const PartUri& uri, std::string_view content_type, bool compress = true);
  // Deletes the part, its relationships part and its Override.
  void DeletePart(const PartUri& uri);
  // Creates part `to` here with the content and content type of part `from`
  // of source, moving the stored (compressed) bytes as they are when the
  // source keeps it as one plain entry; otherwise the content is read and
  // compressed again. Relationships are not copied. Throws as CreatePart,
  // and NotFound for a missing `from`.
  void CopyRawEntryFrom(const Package& source, const PartUri& from, const PartUri& to);

  // For a package from OpenForCopy: writes it with this session's changes to
  // a new file at target, beside which it is written and then renamed over
  // any file there, so target is either as it was or complete. Entries the
  // session left alone are copied as stored, byte for byte and unread; the
  // changed and new parts, the content types when they changed, and a new
  // central directory are written. The package stays open. Throws
  // PackageError: InvalidOperation for another package, Corrupt when the
  // archive's layout cannot be copied so (entries that overlap, a directory
  // that does not match the local headers), Io.
  void SaveCopyAs(const std::string& target);

  // Saves (ReadWrite) and closes; later calls do nothing. On failure the
  // changes are discarded, the file on disk is as it was, and PackageError
  // (Io) is thrown. Parts cannot be used afterwards.
  void Close();

 private:
  friend class Part;
  Package(std::string path, FileAccess access, const PackageOptions& options);

  // Lists the parts and reads the content types; plain is the file's
  // directory when it is plain, and the names are then taken from it.
  void Load(std::optional<ZipDirectory> plain);
  void RequireOpen() const;
  void RequireWritable() const;
  Part* FindPart(const PartUri& uri) const;
  Part& AddPart(const PartUri& uri);
  void RemovePart(const PartUri& uri);
  Relationships& LoadRelationships(const PartUri& relationships_part, const std::optional<PartUri>& source) const;
  Relationship AddRelationshipTo(const PartUri& relationships_part, const std::optional<PartUri>& source,
                                 std::string_view type, std::string_view target, TargetMode mode);
  bool RemoveRelationshipFrom(const PartUri& relationships_part, const std::optional<PartUri>& source,
                              std::string_view id);
  void StoreRelationships();
  void StoreItem(const std::string& item_name, const std::vector<uint64_t>& old_entries, bool old_interleaved,
                 zip_source_t* source, int32_t method);
  void ApplyChanges();
  // The session's changes as ZIP entries: the stored entries they replace or
  // delete flagged in dropped (one flag per entry of the file), what is to be
  // written in added, whose data lies in the parts or in buffers.
  void CollectChanges(std::vector<bool>& dropped, std::vector<ZipEntryData>& added,
                      std::deque<std::string>& buffers);
  // Writes a new package (nothing of the file's old content kept): into the
  // file itself when it is empty, else beside it and renamed over it.
  void SaveNewArchive();
  // The file's central directory, checked against libzip's entry numbers.
  // Throws PackageError(Corrupt) when they disagree.
  ZipDirectory ReadDirectory() const;
  // Writes the file's archive with this session's changes to target,
  // beside it and renamed over it, the untouched entries copied as stored.
  void SpliceInto(const std::string& target);
  // Saves an edited package over its file so; false, having written
  // nothing, for a layout the byte copy refuses.
  bool SaveSplicedOver();
  void Discard() noexcept;

  std::string path_;
  FileAccess access_;
  uint64_t max_part_size_;
  std::unique_ptr<FileLock> lock_;
  ZipArchive zip_;  // libzip's view of the file, opened only when needed
  // Whether the file's directory is plain (PlainZipDirectory.h): then the
  // package is read without libzip, entry numbers being the records'.
  bool plain_ = false;
  mutable EntryReader entry_reader_;  // reads the parts' stored content
  bool fresh_archive_ = false;  // a new package: nothing of the file's old content is kept
  bool copy_only_ = false;      // from OpenForCopy: changes go to SaveCopyAs, never into the file
  bool closed_ = false;

  ContentTypes content_types_;
  std::vector<uint64_t> content_types_entries_;
  bool content_types_interleaved_ = false;
  bool content_types_changed_ = false;
  std::string content_types_xml_;  // what Close stores; must outlive zip_close

  std::vector<std::unique_ptr<Part>> parts_;
  std::unordered_map<PartUri, Part*, PartUriHash> part_index_;
  std::vector<uint64_t> deleted_entries_;
  // Loaded relationships, by the name of the part that keeps them.
  mutable std::map<PartUri, std::unique_ptr<Relationships>> relationships_;
};

}  // namespace pexolt::package
