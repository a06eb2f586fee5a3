// SPDX-License-Identifier: Apache-2.0
#include "fuzz/FuzzSupport.h"

#include <zip.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>

namespace pexolt::fuzz {
namespace {

// Four characters, the trailing space included. WriteFuzzedPackage chooses the input's shape by it
// and ParseEntryList splits on it, so both must use the same mark.
constexpr std::string_view kEntryMark = "==> ";

std::string TemporaryRoot() {
  const char* fromEnvironment = std::getenv("TMPDIR");
  // An empty TMPDIR counts as unset, so root is never empty and back() below is valid.
  std::string root = fromEnvironment != nullptr && *fromEnvironment != '\0' ? fromEnvironment : "/tmp";
  if (root.back() != '/') root += '/';
  return root;
}

}  // namespace

ScratchFolder::ScratchFolder() {
  // mkdtemp needs the six X's at the very end and overwrites them in place with a unique suffix,
  // so the pattern is a writable string and holds the real folder name afterwards.
  std::string pattern = TemporaryRoot() + "pexolt-fuzz-XXXXXX";
  if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("cannot make a scratch folder");
  path_ = pattern;
}

ScratchFolder::~ScratchFolder() {
  std::error_code ignored;
  // The error_code overload reports a failed removal without throwing; an exception leaving a
  // destructor would end the process.
  std::filesystem::remove_all(path_, ignored);
}

std::string ScratchFolder::File(std::string_view name) const { return path_ + "/" + std::string(name); }

std::u16string ScratchFolder::File16(std::string_view name) const { return Utf16FromAscii(File(name)); }

std::vector<std::string> ScratchFolder::Entries() const {
  std::vector<std::string> names;
  // Lists direct children only, a subfolder by its own name, in an unspecified order; a caller
  // that compares lists has to sort them.
  for (const auto& entry : std::filesystem::directory_iterator(path_)) {
    names.push_back(entry.path().filename().string());
  }
  return names;
}

// Widens each char to one UTF-16 unit without decoding, so the text must be plain ASCII. For
// File16 that includes the temporary folder's path.
std::u16string Utf16FromAscii(std::string_view text) { return std::u16string(text.begin(), text.end()); }

void WriteFileBytes(const std::string& path, std::string_view bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!out) throw std::runtime_error("cannot write " + path);
}

std::string ReadFileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path);
  // Stream-buffer iterators copy raw bytes; formatted extraction would skip whitespace.
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

bool WriteZip(const ZipEntries& entries, const std::string& path) {
  int error = 0;
  zip_t* archive = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
  if (archive == nullptr) return false;
  for (const auto& [name, content] : entries) {
    // The final 0 leaves the buffer with the caller. libzip reads it only in zip_close, so the
    // loop binds entries by reference: a per-iteration copy would be gone by then.
    zip_source_t* source = zip_source_buffer(archive, content.data(), content.size(), 0);
    if (source == nullptr) continue;
    const zip_int64_t index = zip_file_add(archive, name.c_str(), source, ZIP_FL_OVERWRITE | ZIP_FL_ENC_UTF_8);
    if (index < 0) {
      // The archive owns a source only once zip_file_add succeeds; after a failure it is still
      // ours to free.
      zip_source_free(source);
      continue;
    }
    zip_set_file_compression(archive, static_cast<zip_uint64_t>(index), ZIP_CM_STORE, 0);
  }
  if (zip_close(archive) != 0) {
    // A failed zip_close leaves the archive allocated, so it has to be discarded separately.
    zip_discard(archive);
    return false;
  }
  return true;
}

// "==> a\nhi\n==> b\n" gives a with "hi" and b with empty content: the first content runs from 6
// to the newline at 8, and the next mark starts at 9.
ZipEntries ParseEntryList(std::string_view text) {
  ZipEntries entries;
  size_t at = text.find(kEntryMark);
  // The text must open with the mark; an empty text, or one with the mark further on, gives no
  // entries.
  if (at != 0) return entries;
  while (at != std::string_view::npos) {
    const size_t nameStart = at + kEntryMark.size();
    const size_t nameEnd = text.find('\n', nameStart);
    // A last name without its newline ends the parse; entries already read are kept.
    if (nameEnd == std::string_view::npos) break;
    const size_t contentStart = nameEnd + 1;
    // The search starts after the name's newline, so an empty entry followed by another needs a
    // blank line: in "==> a\n==> b\n" the second line is content of a.
    const size_t next = text.find(std::string("\n") + std::string(kEntryMark), contentStart);
    const size_t contentEnd = next == std::string_view::npos ? text.size() : next;
    entries.emplace_back(std::string(text.substr(nameStart, nameEnd - nameStart)),
                         std::string(text.substr(contentStart, contentEnd - contentStart)));
    // Steps over the newline before the mark, which belongs to neither entry.
    at = next == std::string_view::npos ? next : next + 1;
  }
  return entries;
}

bool WriteFuzzedPackage(const uint8_t* data, size_t size, const std::string& path) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  // Only input that opens with the entry mark is zipped; the rest is written raw. substr clamps to
  // the length, so empty or very short input is fine here.
  if (bytes.substr(0, 2) == "PK" || bytes.substr(0, kEntryMark.size()) != kEntryMark) {
    WriteFileBytes(path, bytes);
    return true;
  }
  return WriteZip(ParseEntryList(bytes), path);
}

ZipEntries SmallXpsDocument(int pages) {
  const std::string ns = "http://schemas.microsoft.com/xps/2005/06";
  ZipEntries entries;
  // Content types go by extension alone, so a part added below needs one of these extensions.
  entries.emplace_back(
      "[Content_Types].xml",
      "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
      "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
      "<Default Extension=\"rels\" ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>"
      "<Default Extension=\"fdseq\" ContentType=\"application/vnd.ms-package.xps-fixeddocumentsequence+xml\"/>"
      "<Default Extension=\"fdoc\" ContentType=\"application/vnd.ms-package.xps-fixeddocument+xml\"/>"
      "<Default Extension=\"fpage\" ContentType=\"application/vnd.ms-package.xps-fixedpage+xml\"/>"
      "</Types>");
  entries.emplace_back("_rels/.rels",
                       "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
                       "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
                       "<Relationship Id=\"R0\" Type=\"" + ns + "/fixedrepresentation\" "
                       "Target=\"/FixedDocumentSequence.fdseq\"/></Relationships>");
  entries.emplace_back("FixedDocumentSequence.fdseq",
                       "<FixedDocumentSequence xmlns=\"" + ns + "\">"
                       "<DocumentReference Source=\"/Documents/1/FixedDocument.fdoc\"/></FixedDocumentSequence>");
  std::string document = "<FixedDocument xmlns=\"" + ns + "\">";
  // Each pass adds a page part and its reference, so the document's markup is complete, and
  // stored, only after the loop. Entry names have no leading slash; the Source that refers to them
  // does.
  for (int p = 1; p <= pages; ++p) {
    const std::string name = "Documents/1/Pages/" + std::to_string(p) + ".fpage";
    document += "<PageContent Source=\"/" + name + "\"/>";
    // 816 by 1056 units of 1/96 inch is 8.5 by 11 inches. The second point's y is 20 on page 1 and
    // 40 on page 2, so the pages differ.
    entries.emplace_back(name, "<FixedPage xmlns=\"" + ns + "\" Width=\"816\" Height=\"1056\" xml:lang=\"en-US\">"
                               "<Path Data=\"M 10,10 L 200," + std::to_string(20 * p) + " 20,300 Z\" Fill=\"#FF336699\"/>"
                               "</FixedPage>");
  }
  document += "</FixedDocument>";
  entries.emplace_back("Documents/1/FixedDocument.fdoc", document);
  return entries;
}

std::unique_ptr<package::Package> OpenFuzzedPackage(const std::string& path) {
  package::PackageOptions options;
  options.max_part_size = uint64_t{16} << 20;
  return package::Package::Open(path, package::FileMode::Open, package::FileAccess::Read, package::FileShare::Read, options);
}

void ReadFuzzedPackage(const uint8_t* data, size_t size, std::string_view name,
                       const std::function<void(package::Package&)>& read) {
  // Declared before the package so that it is destroyed after it: even when read throws, the
  // package goes first and its folder is removed last.
  ScratchFolder scratch;
  const std::string path = scratch.File(name);
  if (!WriteFuzzedPackage(data, size, path)) return;
  try {
    const std::unique_ptr<package::Package> package = OpenFuzzedPackage(path);
    read(*package);
    package->Close();
  } catch (const std::exception&) {
  }
}

}  // namespace pexolt::fuzz
