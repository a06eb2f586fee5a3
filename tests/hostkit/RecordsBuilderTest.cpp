// SPDX-License-Identifier: Apache-2.0
// The record builders: every pointer where the record expects it, the host
// functions filled in, and every other byte of the records zero.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <type_traits>
#include <utility>
#include <vector>

#include "hostkit/HostFunctions.h"
#include "hostkit/RecordsBuilder.h"
#include "tests/hostkit/KernelCheckedTest.h"
#include "tests/hostkit/PackedField.h"

namespace hostkit_test {
namespace {

// Checks each request builder by reading the fields it should have set, then, for the info, load
// and save records, by demanding zeros in the remaining bytes. For that second step
// ExpectZeroOutside takes a list of ByteRange values, so a field that a builder newly fills needs
// both a value check and an entry in the list. The last test covers ScopedBitmap instead,
// following its data through the kernel's count of live blocks.
struct ByteRange {
  size_t offset;
  size_t size;
};

// Works for direct members of a record. Fields inside a nested struct need a ByteRange written by
// hand, with the outer offset added.
#define RANGE(Record, Field) ByteRange{offsetof(Record, Field), sizeof(Record::Field)}

// Fails for every nonzero byte of `record` outside the named fields' ranges.
template <typename Record>
void ExpectZeroOutside(const Record& record, std::vector<ByteRange> named) {
  // The named ranges are blanked in a copy, so the record under test stays as the builder left it.
  // Any padding is compared as well and must be zero.
  std::vector<unsigned char> bytes(sizeof record);
  std::memcpy(bytes.data(), &record, sizeof record);
  // Each range must lie within the record, since nothing here checks it. A 4-byte field at offset
  // 8 clears bytes 8 to 11.
  for (const ByteRange& r : named) std::memset(bytes.data() + r.offset, 0, r.size);
  // EXPECT does not stop the loop, so one run lists each stray byte with its offset.
  for (size_t i = 0; i < bytes.size(); ++i) {
    EXPECT_EQ(bytes[i], 0) << "byte at 0x" << std::hex << i;
  }
}

// True when a type can be neither copied nor moved. Records hold addresses of parts reached
// through their builder, such as its file info and options, and a copied or moved builder could
// leave them pointing into the old object.
template <typename Builder>
constexpr bool kStaysInPlace =
    !std::is_copy_constructible_v<Builder> && !std::is_move_constructible_v<Builder> &&
    !std::is_copy_assignable_v<Builder> && !std::is_move_assignable_v<Builder>;
// Checked at compile time: giving one of these types a copy or move operation stops the build.
static_assert(kStaysInPlace<hostkit::InfoRequest> && kStaysInPlace<hostkit::LoadRequest> &&
              kStaysInPlace<hostkit::SaveRequest> && kStaysInPlace<hostkit::DeleteRequest> &&
              kStaysInPlace<hostkit::ScopedBitmap>);

using host::HostInfoRequest;
using host::HostLoadRequest;
using host::HostSaveRequest;
using host::HostDeleteRequest;
using host::HostFileInfo;
using host::HostFileOptions;
using host::HostSizingOptions;

// Base for the nested sizing fields: adding a field's offset within HostSizingOptions gives its
// offset in the whole record.
constexpr size_t kSizing = offsetof(HostInfoRequest, SizingOptions);

TEST(InfoRequestBuilder, FillsTheRecordAndWhatItPointsTo) {
  // The values 3, 300 and 150 differ, so swapped arguments would show. The name has a character
  // outside ASCII, which must arrive unchanged as UTF-16.
  hostkit::InfoRequest request(u"doc\u00E9.xps", 3, 300, 150);
  request.SetFileHandle(42);
  const HostInfoRequest* record = request.record();

  EXPECT_EQ(std::u16string(Field(record->pszFileName)), u"doc\u00E9.xps");
  EXPECT_EQ(Field(record->hFile), 42);
  // Compares addresses, not contents: the record must point at the very objects that the accessors
  // return, or later changes through them would miss it.
  EXPECT_EQ(Field(record->pFileInfo), &request.fileInfo());
  EXPECT_EQ(Field(record->pOptions), &request.options());
  EXPECT_EQ(Field(record->SizingOptions.StructSize), 68u);
  EXPECT_EQ(Field(record->SizingOptions.XResolution), 300u);
  EXPECT_EQ(Field(record->SizingOptions.YResolution), 150u);
  EXPECT_EQ(Field(record->pfnPageSizing), &hostkit::DefaultPageSizing);
  // The three sizing fields are listed singly. Naming SizingOptions as one range would hide stray
  // values in the rest of that struct.
  ExpectZeroOutside(*record, {RANGE(HostInfoRequest, pszFileName), RANGE(HostInfoRequest, hFile),
                              RANGE(HostInfoRequest, pFileInfo), RANGE(HostInfoRequest, pOptions),
                              ByteRange{kSizing + offsetof(HostSizingOptions, StructSize), 4},
                              ByteRange{kSizing + offsetof(HostSizingOptions, XResolution), 4},
                              ByteRange{kSizing + offsetof(HostSizingOptions, YResolution), 4},
                              RANGE(HostInfoRequest, pfnPageSizing)});

  // The size is a literal, so a changed struct or constant fails here instead of moving the
  // expectation with it.
  EXPECT_EQ(Field(request.fileInfo().StructSize), 2268u);
  ExpectZeroOutside(request.fileInfo(), {RANGE(HostFileInfo, StructSize)});
  EXPECT_EQ(Field(request.options().PageNumber), 3);
  ExpectZeroOutside(request.options(), {RANGE(HostFileOptions, PageNumber)});
}

// An absent handle is kInvalidHandle and the page defaults to 1. SetFileInfoSize then replaces the
// size set at construction, 2268, with one 92 bytes smaller.
TEST(InfoRequestBuilder, DefaultsToNoHandleAndTakesTheShortInfoSize) {
  hostkit::InfoRequest request(u"a.xps");
  EXPECT_EQ(Field(request.record()->hFile), host::kInvalidHandle);
  EXPECT_EQ(Field(request.options().PageNumber), 1);
  request.SetFileInfoSize(host::kHostFileInfoShortSize);
  EXPECT_EQ(Field(request.fileInfo().StructSize), 2176u);
}

// Gives the callback field a recognisable address. userData must point to an int, which each call
// raises by one.
int32_t CountRows(HostFileInfo*, host::HostBitmap*, uint8_t*, uint32_t, int32_t, int32_t,
                  void* userData) {
  ++*static_cast<int*>(userData);
  return 1;
}

TEST(LoadRequestBuilder, FillsTheRecord) {
  host::HostBitmap bitmap{};
  int rows = 0;
  hostkit::LoadRequest request(u"in.xps", &bitmap);
  request.SetRowCallback(&CountRows, &rows);
  const HostLoadRequest* record = request.record();

  EXPECT_EQ(std::u16string(Field(record->pszFileName)), u"in.xps");
  EXPECT_EQ(Field(record->pBitmap), &bitmap);
  EXPECT_EQ(Field(record->pfnRowCallback), &CountRows);
  EXPECT_EQ(Field(record->pUserData), &rows);
  EXPECT_EQ(Field(record->pFileInfo), &request.fileInfo());
  EXPECT_EQ(Field(request.fileInfo().StructSize), 2268u);
  EXPECT_EQ(Field(record->pfnLoadFromMemory), &hostkit::LoadFromMemory);
  EXPECT_EQ(Field(record->pfnLengthToPixels), &hostkit::LengthToPixels);
  ExpectZeroOutside(*record, {RANGE(HostLoadRequest, pszFileName), RANGE(HostLoadRequest, pBitmap),
                              RANGE(HostLoadRequest, pfnRowCallback),
                              RANGE(HostLoadRequest, pUserData), RANGE(HostLoadRequest, pFileInfo),
                              RANGE(HostLoadRequest, pfnLoadFromMemory),
                              RANGE(HostLoadRequest, pfnLengthToPixels)});
}

// A file info passed as third argument takes the place of the builder's own, in the record and in
// fileInfo(). The record keeps its address, so it must outlive the use of the record.
TEST(LoadRequestBuilder, UsesTheCallersFileInfo) {
  HostFileInfo info{};
  host::HostBitmap bitmap{};
  hostkit::LoadRequest request(u"in.xps", &bitmap, &info);
  EXPECT_EQ(Field(request.record()->pFileInfo), &info);
  EXPECT_EQ(&request.fileInfo(), &info);
}

TEST(SaveRequestBuilder, FillsTheRecordIncludingTheUnalignedOptions) {
  host::HostBitmap bitmap{};
  hostkit::SaveRequest request(u"out.xps", &bitmap, host::kFormatXpsJpeg422);
  // The two flag setters write to different places: this one to the record's SaveFlags,
  // SetOptionFlags to Flags in the options.
  request.SetSaveFlags(0x10);
  request.SetQualityFactor(40);
  request.SetOptionFlags(host::kSaveFlagInsert | host::kSaveFlagUseImageDpi);
  request.SetPageNumber(2);
  const HostSaveRequest* record = request.record();

  EXPECT_EQ(std::u16string(Field(record->pszFileName)), u"out.xps");
  EXPECT_EQ(Field(record->pBitmap), &bitmap);
  EXPECT_EQ(Field(record->BitsPerPixel), 24);
  EXPECT_EQ(Field(record->Format), 325);
  EXPECT_EQ(Field(record->SaveFlags), 0x10u);
  EXPECT_EQ(Field(record->QualityFactor), 40);
  HostFileOptions* options = nullptr;
  // Copies the pointer's bytes from its offset, which works at any alignment; reading it through
  // an ordinary pointer would need an aligned address.
  std::memcpy(&options, reinterpret_cast<const unsigned char*>(record) +
                            offsetof(HostSaveRequest, pOptions),
              sizeof options);
  EXPECT_EQ(options, &request.options());
  EXPECT_EQ(Field(record->pfnSaveBitmapFile), &hostkit::SaveBitmapFile);
  ExpectZeroOutside(*record, {RANGE(HostSaveRequest, pszFileName), RANGE(HostSaveRequest, pBitmap),
                              RANGE(HostSaveRequest, BitsPerPixel), RANGE(HostSaveRequest, Format),
                              RANGE(HostSaveRequest, SaveFlags),
                              RANGE(HostSaveRequest, QualityFactor),
                              RANGE(HostSaveRequest, pOptions),
                              RANGE(HostSaveRequest, pfnSaveBitmapFile)});
  EXPECT_EQ(Field(request.options().Flags), host::kSaveFlagInsert | host::kSaveFlagUseImageDpi);
  EXPECT_EQ(Field(request.options().PageNumber), 2);
  ExpectZeroOutside(request.options(),
                    {RANGE(HostFileOptions, Flags), RANGE(HostFileOptions, PageNumber)});
}

// Here the page number sits in the record itself, whereas the info and save requests keep it in
// their options.
TEST(DeleteRequestBuilder, FillsTheRecord) {
  hostkit::DeleteRequest request(u"doc.xps", 4);
  EXPECT_EQ(std::u16string(Field(request.record()->pszFileName)), u"doc.xps");
  EXPECT_EQ(Field(request.record()->PageNumber), 4);
}

class ScopedBitmapTest : public KernelCheckedTest {};

TEST_F(ScopedBitmapTest, DisposesItsDataAndReplacesOnCreate) {
  {
    // The inner scope makes the destructor run before the final count.
    hostkit::ScopedBitmap bitmap;
    EXPECT_FALSE(bitmap.hasData());
    ASSERT_EQ(bitmap.Create(10, 4, 300, 200), 1);
    EXPECT_TRUE(bitmap.hasData());
    EXPECT_EQ(Field(bitmap->XResolution), 300);
    EXPECT_EQ(Orvane_LiveBlockCount("Orvane\\Bitmap"), 1u);
    // Creating over existing data must release the old block, or the count below would be 2.
    ASSERT_EQ(bitmap.Create(20, 8), 1);
    EXPECT_EQ(Field(bitmap->Width), 20);
    EXPECT_EQ(Orvane_LiveBlockCount("Orvane\\Bitmap"), 1u) << "the first data was released";
    bitmap.Reset();
    EXPECT_FALSE(bitmap.hasData());
    EXPECT_EQ(Orvane_LiveBlockCount(nullptr), 0u);
    // Shows that a reset bitmap can be filled again, and gives the destructor data to release;
    // without it the final count would be zero anyway.
    ASSERT_EQ(bitmap.Create(5, 5), 1);
  }
  EXPECT_EQ(Orvane_LiveBlockCount(nullptr), 0u) << "the destructor disposes";
}

}  // namespace
}  // namespace hostkit_test
