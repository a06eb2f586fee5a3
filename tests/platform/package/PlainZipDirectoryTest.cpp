// SPDX-License-Identifier: Apache-2.0
// The plain ZIP directory reader against libzip itself, on archives zipped
// here: where the reader takes an archive, it must list exactly what libzip
// lists; every other archive it must leave to libzip, and a package opened
// from it must then come out as libzip has it (its parts, or its refusal).
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>
#include <zip.h>
#include <zlib.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/platform/package/Package.h"
#include "engine/platform/package/PlainZipDirectory.h"
#include "engine/platform/package/ZipDirectory.h"
#include "tests/platform/package/PackageTestSupport.h"
#include "tests/support/ScratchFolder.h"
#include "tests/support/ZipFixture.h"

namespace pexolt::package {
namespace {

using testing::ZipFixture;
using testing::ZipMethod;

// One entry as libzip has it.
struct LibzipEntry {
  std::string name;  // as a package lists it (ZIP_FL_ENC_GUESS)
  uint64_t size;
  uint64_t compressed_size;
  uint32_t crc;
  uint16_t method;
  // Compares every field, which lets EXPECT_EQ on two vectors of entries check their number and
  // order as well as their contents.
  bool operator==(const LibzipEntry& other) const {
    return name == other.name && size == other.size && compressed_size == other.compressed_size &&
           crc == other.crc && method == other.method;
  }
};

// What libzip makes of a file opened as a package opens it: its entries, or
// the error code it refuses it with.
struct LibzipView {
  // Stays 0 when the archive opens; otherwise the entries below are left empty.
  int error = 0;
  std::vector<LibzipEntry> entries;
};

LibzipView ViewWithLibzip(const std::string& path) {
  LibzipView view;
  zip_t* archive = zip_open(path.c_str(), ZIP_RDONLY, &view.error);
  if (archive == nullptr) return view;
  // zip_discard frees the archive without writing anything back. It takes over only after the null
  // check, as a failed zip_open leaves nothing to free.
  const std::unique_ptr<zip_t, decltype(&zip_discard)> owner(archive, zip_discard);
  const zip_int64_t count = zip_get_num_entries(archive, 0);
  for (zip_int64_t i = 0; i < count; ++i) {
    // With this flag libzip converts a name that it takes for another encoding to UTF-8. The text
    // belongs to the archive, so it is copied into the entry before the archive is discarded.
    const char* name = zip_get_name(archive, static_cast<zip_uint64_t>(i), ZIP_FL_ENC_GUESS);
    zip_stat_t stat;
    EXPECT_EQ(zip_stat_index(archive, static_cast<zip_uint64_t>(i), 0, &stat), 0);
    view.entries.push_back(LibzipEntry{name != nullptr ? name : "", stat.size, stat.comp_size, stat.crc,
                                       stat.comp_method});
  }
  return view;
}

// Runs the plain reader on a file and returns nothing where the reader declines the archive. The
// descriptor is closed before the result is used, so the directory must be complete by then and
// must not read from the file later.
std::optional<ZipDirectory> ReadPlain(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  EXPECT_GE(fd, 0);
  // This finds the size but leaves the file offset at the end, so the reader is called with a
  // descriptor that does not stand at the start.
  const off_t size = ::lseek(fd, 0, SEEK_END);
  std::optional<ZipDirectory> directory = ReadPlainZipDirectory(fd, static_cast<uint64_t>(size));
  ::close(fd);
  return directory;
}

// Brings the reader's records into the form of ViewWithLibzip, in directory order, so that the two
// lists can be compared directly.
std::vector<LibzipEntry> EntriesOf(const ZipDirectory& directory) {
  std::vector<LibzipEntry> entries;
  for (const CentralRecord& record : directory.records) {
    entries.push_back(LibzipEntry{record.name, record.size, record.compressed_size, record.crc, record.method});
  }
  return entries;
}

// The part names a package holding libzip's entries lists.
std::vector<std::string> PartNamesOf(const std::vector<LibzipEntry>& entries) {
  std::vector<std::string> names;
  for (const LibzipEntry& entry : entries) {
    // Entries whose names are no part names drop out here: the folder entry "Documents/" becomes
    // "/Documents/", which TryParse refuses for its final slash. The content types entry is an
    // ordinary part name and has to be left out by hand below.
    const std::optional<PartUri> uri = PartUri::TryParse("/" + entry.name);
    if (uri && uri->str() != "/[Content_Types].xml") names.push_back(uri->str());
  }
  return names;
}

const std::string kTypes = test::CommonTypes();

// ---- Patching archives: the fixtures' bytes, changed where a writer would
// not change them.

size_t EndRecordAt(const std::string& bytes) { return bytes.rfind(std::string("PK\x05\x06", 4)); }
// Takes the first match in the raw bytes, so it relies on no entry data ahead of the directory
// holding the same four bytes.
size_t FirstCentralAt(const std::string& bytes) { return bytes.find(std::string("PK\x01\x02", 4)); }

// ZIP numbers are little-endian, so the low byte goes first: 0x0801 is written as 01 08. The bytes
// are overwritten in place, which keeps all offsets in the archive valid.
void Put16At(std::string& bytes, size_t at, uint16_t value) {
  bytes[at] = static_cast<char>(value & 0xFF);
  bytes[at + 1] = static_cast<char>(value >> 8);
}

// The low half comes first, again for little-endian order.
void Put32At(std::string& bytes, size_t at, uint32_t value) {
  Put16At(bytes, at, static_cast<uint16_t>(value & 0xFFFF));
  Put16At(bytes, at + 2, static_cast<uint16_t>(value >> 16));
}

// Sets a 16-bit field of every local header (local_at) and central record
// (central_at) to value.
std::string SetEveryHeaderField(std::string bytes, size_t local_at, size_t central_at, uint16_t value) {
  // The same field lies at different offsets in the two kinds of header: the flags at 6 in a local
  // header and at 8 in a central record, the compression method at 8 and 10. Both copies are
  // changed so that the headers still agree with each other.
  for (const auto& [signature, at] : {std::pair{std::string("PK\x03\x04", 4), local_at},
                                      std::pair{std::string("PK\x01\x02", 4), central_at}}) {
    // The search goes on behind the signature just found, or it would find the same one for ever.
    for (size_t found = bytes.find(signature); found != std::string::npos; found = bytes.find(signature, found + 4)) {
      Put16At(bytes, found + at, value);
    }
  }
  return bytes;
}

// Sets a 16-bit field of the last local header and the last central record
// (the last entry's) to value.
std::string SetLastHeaderField(std::string bytes, size_t local_at, size_t central_at, uint16_t value) {
  // Searching from the end finds the last entry's headers. The replaced value is overwritten
  // whole, so a caller must include the flag bits it wants to keep.
  Put16At(bytes, bytes.rfind(std::string("PK\x03\x04", 4)) + local_at, value);
  Put16At(bytes, bytes.rfind(std::string("PK\x01\x02", 4)) + central_at, value);
  return bytes;
}

// Inserts data into the first central record as its extra field (after the
// name) or its comment (at the record's end), the directory's size grown to
// match.
enum class RecordField { Extra, Comment };
// Only bytes behind the start of the directory move, so the directory's offset in the end record
// stays right and just its size has to grow.
std::string AddToFirstRecord(std::string bytes, RecordField field, const std::string& data) {
  const size_t record = FirstCentralAt(bytes);
  const auto at16 = [&](size_t at) { return static_cast<uint16_t>(ZipRead16(bytes.data() + at)); };
  const size_t name_length = at16(record + 28);
  const size_t extra_length = at16(record + 30);
  const size_t length_field = record + (field == RecordField::Extra ? 30 : 32);
  // A central record has 46 fixed bytes, then the name, the extra field and the comment. For
  // "[Content_Types].xml", 19 bytes long, and no extra field yet, a new extra field goes in at
  // record + 65. New data is put behind what the field already holds.
  const size_t insert_at = record + 46 + name_length + extra_length + (field == RecordField::Comment ? at16(record + 32) : 0);
  Put16At(bytes, length_field, static_cast<uint16_t>(at16(length_field) + data.size()));
  bytes.insert(insert_at, data);
  // The insertion has pushed the end record back by the data's size, so it has to be looked up
  // afterwards and not before.
  const size_t end = EndRecordAt(bytes);
  Put32At(bytes, end + 12, ZipRead32(bytes.data() + end + 12) + static_cast<uint32_t>(data.size()));
  return bytes;
}

// Builds one extra field block: a 16-bit id, a 16-bit length and the data. The length leaves out
// these four bytes, so eight bytes of data give a block of twelve with 8 as its length.
std::string ExtraBlock(uint16_t id, const std::string& data) {
  std::string block(4, '\0');
  Put16At(block, 0, id);
  Put16At(block, 2, static_cast<uint16_t>(data.size()));
  return block + data;
}

// Info-ZIP's Unicode path block data: a new name for the entry stored as `stored`.
std::string UnicodePath(const std::string& stored, const std::string& name) {
  // Five bytes precede the new name: the version, which is 1, and the CRC-32 of the stored name,
  // written over the other four. The CRC ties the block to the stored name, so `stored` must be
  // exactly the name in the record for the new name to count.
  std::string data(5, '\x01');
  Put32At(data, 1, static_cast<uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(stored.data()),
                                                static_cast<uInt>(stored.size()))));
  return data + name;
}

// The base of most cases. Patches below depend on its shape: it has three entries, the content
// types come first, and the last entry is the stored image that SetLastHeaderField changes.
ZipFixture Ordinary() {
  ZipFixture fixture;
  fixture.Add("[Content_Types].xml", kTypes)
      .Add("Documents/1/Pages/1.fpage", test::SampleText(3000))
      .Add("Documents/1/Resources/a.png", "\x89PNG-bytes", ZipMethod::Stored);
  return fixture;
}

class PlainZipDirectory : public ::testing::Test {
 protected:
  // Each call writes a new file, case1.zip, case2.zip and so on, so that the archives of one test
  // do not overwrite each other.
  std::string Write(const std::string& bytes) {
    const std::string path = (folder_.path() / ("case" + std::to_string(++written_) + ".zip")).string();
    testing::WriteFileBytes(path, bytes);
    return path;
  }

  testing::ScratchFolder folder_;
  int written_ = 0;
};

// Each archive is read three ways: by libzip, by the plain reader and by Package::Open. The
// reader's records must equal libzip's in every field and in order, and the package must then list
// the part names that follow from them.
TEST_F(PlainZipDirectory, ListsWhatLibzipListsForTheArchivesItTakes) {
  struct Case {
    const char* what;
    ZipFixture fixture;
    const char* refusal = nullptr;  // what the package says of the entries, if it refuses them
  };
  const std::vector<Case> cases = {
      {"deflated and stored entries, written by libzip", Ordinary()},
      {"written by hand", Ordinary().ByHand()},
      {"content types last", Ordinary().ContentTypesLast()},
      {"names in UTF-8 and with escapes",
       ZipFixture()
           .Add("[Content_Types].xml", kTypes)
           .Add("Documents/caf\xC3\xA9/\xE6\x97\xA5\xE6\x9C\xAC.fpage", "<FixedPage/>")
           .Add("Documents/Photo%201 (copy).png", "png", ZipMethod::Stored)
           .Add("\xF0\x9F\x93\x84.xml", "four bytes")},
      {"a folder entry and an empty part",
       ZipFixture().Add("[Content_Types].xml", kTypes).Add("Documents/", "", ZipMethod::Stored).Add("e.xml", "")},
      {"a stub before the first entry", Ordinary().Prefix("#!/bin/sh\nexit 0\n")},
      {"data descriptors after the entries", Ordinary().DataDescriptors()},
      {"one name twice", Ordinary().Add("Documents/1/Pages/1.fpage", "again").ByHand(), "is stored more than once"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string path = Write(c.fixture.Bytes());
    const LibzipView libzip = ViewWithLibzip(path);
    // These archives must be valid to libzip in the first place, or the comparison would prove
    // nothing.
    ASSERT_EQ(libzip.error, 0);
    const std::optional<ZipDirectory> directory = ReadPlain(path);
    // Stops the test if the reader declined, since the directory is dereferenced next.
    ASSERT_TRUE(directory.has_value());
    EXPECT_EQ(EntriesOf(*directory), libzip.entries);

    // A name stored twice is no matter for the reader, which lists both entries as libzip does.
    // The refusal comes from the package, and it is recognised by its message.
    if (c.refusal != nullptr) {
      try {
        Package::Open(path, FileMode::Open, FileAccess::Read, FileShare::Read);
        ADD_FAILURE() << "the package opens";
      } catch (const PackageError& error) {
        EXPECT_NE(std::string(error.what()).find(c.refusal), std::string::npos) << error.what();
      }
      continue;
    }
    const std::unique_ptr<Package> package = Package::Open(path, FileMode::Open, FileAccess::Read, FileShare::Read);
    std::vector<std::string> names;
    for (const PartUri& uri : package->PartNames()) names.push_back(uri.str());
    // The folder entry is in both entry lists but is no part, so it must be missing on both sides
    // here.
    EXPECT_EQ(names, PartNamesOf(libzip.entries));
  }
}

// The plain reader must return nothing for each of these archives, whether libzip can open it or
// not. Most cases change one thing in an archive that the reader would otherwise take. The
// encrypted entry's flags, 0x0801, combine bit 0 for encryption with bit 11 for UTF-8 names, so
// the name is still marked as UTF-8. Clearing the flags in the CP437 case removes that mark.
TEST_F(PlainZipDirectory, LeavesEveryOtherArchiveToLibzip) {
  const std::string ordinary = Ordinary().ByHand().Bytes();
  const size_t end = EndRecordAt(ordinary);
  // Changes a copy, so the cases do not build on one another, and `end` is the right offset in
  // each copy when the change starts.
  const auto patched = [&](const std::function<void(std::string&)>& change) {
    std::string bytes = ordinary;
    change(bytes);
    return bytes;
  };
  struct Case {
    const char* what;
    std::string bytes;
  };
  const std::vector<Case> cases = {
      {"an archive comment", patched([&](std::string& b) {
         // The comment's length is the last field of the end record. "a comment" has exactly 9
         // bytes, so the archive stays well formed and the comment alone makes the reader decline.
         Put16At(b, end + 20, 9);
         b += "a comment";
       })},
      {"Zip64 records", Ordinary().Zip64().Bytes()},
      {"a name in CP437", SetEveryHeaderField(ZipFixture()
                                                  .Add("[Content_Types].xml", kTypes)
                                                  .Add("caf\x82.xml", "cp437")
                                                  .ByHand()
                                                  .Bytes(),
                                              6, 8, 0)},
      {"a name with the UTF-8 flag that is no UTF-8",
       ZipFixture().Add("[Content_Types].xml", kTypes).Add("caf\x82.xml", "x").ByHand().Bytes()},
      {"a name with a tab", ZipFixture().Add("[Content_Types].xml", kTypes).Add("a\tb.xml", "x").ByHand().Bytes()},
      {"an entry comment", AddToFirstRecord(ordinary, RecordField::Comment, "remark")},
      {"an extra field of Zip64 sizes",
       AddToFirstRecord(ordinary, RecordField::Extra, ExtraBlock(0x0001, std::string(8, '\0')))},
      // libzip takes the Unicode name in place of the stored one: the package
      // has no content types then.
      {"an extra field with a Unicode name",
       AddToFirstRecord(ordinary, RecordField::Extra, ExtraBlock(0x7075, UnicodePath("[Content_Types].xml", "other.xml")))},
      {"an extra field cut short", AddToFirstRecord(ordinary, RecordField::Extra, std::string("\x55\x54\x09\x00\x01", 5))},
      {"a second end record", ordinary + ordinary.substr(end)},
      {"an entry count that is one short", patched([&](std::string& b) {
         // The end record holds two counts, the entries on this disk and the entries in total.
         // Both go from 3 to 2, so they agree with each other and only the three records in the
         // directory contradict them.
         Put16At(b, end + 8, 2);
         Put16At(b, end + 10, 2);
       })},
      {"entry counts that differ", patched([&](std::string& b) { Put16At(b, end + 8, 2); })},
      {"a directory size that is too large", patched([&](std::string& b) {
         // One byte too many makes the directory seem to reach into the end record.
         Put32At(b, end + 12, ZipRead32(b.data() + end + 12) + 1);
       })},
      {"bytes between the directory and the end record", patched([&](std::string& b) { b.insert(end, "gap!"); })},
      {"another disk", patched([&](std::string& b) { Put16At(b, end + 4, 1); })},
      {"an entry on another disk", patched([&](std::string& b) { Put16At(b, FirstCentralAt(b) + 34, 1); })},
      {"an encrypted entry", SetLastHeaderField(ordinary, 6, 8, 0x0801)},
      {"a bzip2-compressed entry", SetLastHeaderField(ordinary, 8, 10, 12)},
      {"no entries", std::string("PK\x05\x06", 4) + std::string(18, '\0')},
      {"the end cut off", ordinary.substr(0, ordinary.size() - 7)},
      {"no ZIP at all", "<FixedPage/> is no archive, however long it is made"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string path = Write(c.bytes);
    EXPECT_FALSE(ReadPlain(path).has_value());

    // libzip's view decides what the package must do: list the same parts, or fail in the way that
    // matches libzip's error.
    const LibzipView libzip = ViewWithLibzip(path);
    try {
      const std::unique_ptr<Package> package =
          Package::Open(path, FileMode::Open, FileAccess::Read, FileShare::Read);
      // The package may open only where libzip does too; its part names are then compared with
      // libzip's entries.
      EXPECT_EQ(libzip.error, 0) << "the package opens what libzip refuses";
      std::vector<std::string> names;
      for (const PartUri& uri : package->PartNames()) names.push_back(uri.str());
      EXPECT_EQ(names, PartNamesOf(libzip.entries));
    } catch (const PackageError& error) {
      const std::string message = error.what();
      // This error has a kind of its own in PackageError. Other libzip errors are recognised by
      // libzip's own text, which the package's message must contain.
      if (libzip.error == ZIP_ER_NOZIP) {
        EXPECT_EQ(error.kind(), PackageErrorKind::NotZip) << message;
      } else if (libzip.error != 0) {
        zip_error_t text;
        zip_error_init_with_code(&text, libzip.error);
        EXPECT_NE(message.find(zip_error_strerror(&text)), std::string::npos) << message;
        // The text from zip_error_strerror belongs to this object, so it is released only after
        // the message has been searched.
        zip_error_fini(&text);
      } else {
        // libzip opens it: only what the package makes of the entries may fail.
        EXPECT_EQ(error.kind(), PackageErrorKind::NoContentTypes) << message;
      }
    }
  }
}

// Besides control characters and DEL, every form of broken UTF-8 must be turned down: "\xC0\xAF"
// spends two bytes on "/", "\xED\xA0\x80" would be U+D800, and "\xF4\x90\x80\x80" would be
// U+110000, one past the last code point.
TEST(PlainZipName, TakesPrintableAsciiAndValidUtf8Only) {
  struct Case {
    // A std::string, because one name holds a NUL byte: its length, 8, is given explicitly, as the
    // text would otherwise end after "nul".
    std::string name;
    bool plain;
  };
  const std::vector<Case> cases = {
      {"Documents/1/Pages/1.fpage", true},
      {"a b~c!.xml", true},
      {"caf\xC3\xA9", true},
      {"\xE6\x97\xA5\xE6\x9C\xAC", true},
      {"\xF0\x9F\x93\x84", true},
      {"tab\there", false},
      {std::string("nul\0here", 8), false},
      {"del\x7F", false},
      {"caf\x82", false},                // CP437
      {"\xC3", false},                    // cut short
      {"\xC0\xAF", false},                // overlong
      {"\xED\xA0\x80", false},            // a surrogate
      {"\xF4\x90\x80\x80", false},        // past U+10FFFF
      {"\xE6\x97", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(IsPlainZipName(c.name), c.plain) << c.name;
  }
}

}  // namespace
}  // namespace pexolt::package
