// SPDX-License-Identifier: Apache-2.0
// The host lays its records out for a 32-bit interface; every named field
// must sit at its documented byte offset.
#include <gtest/gtest.h>

#include <cstddef>

#include "host/Records.h"

namespace {

// Compares the compiler's layout of the host records with fixed byte offsets and sizes. Each test
// builds a table of FieldCase rows through the FIELD macro and hands it to ExpectOffsets. Records
// without pointers are checked in every build, while those with pointers go through a fixture that
// skips them unless pointers are 4 bytes wide. The last test goes further and stores through a
// record, then inspects the raw bytes.
struct FieldCase {
  const char* field;
  size_t actual;
  size_t expected;
};

// Uses EXPECT so that one run lists every field that moved: an inserted member usually shifts all
// those behind it. The record name serves only the message.
void ExpectOffsets(const char* record, const std::vector<FieldCase>& cases) {
  for (const FieldCase& c : cases) {
    EXPECT_EQ(c.actual, c.expected) << record << "::" << c.field;
  }
}

// Adds the host namespace itself, so the record is named without it, and turns the field name into
// the label.
#define FIELD(Record, Field, Offset) FieldCase{#Field, offsetof(host::Record, Field), Offset}

TEST(HostRecordLayout, FileInfoFieldsAndSize) {
  // PageWidth at 0x884 is not on a multiple of eight; a member type that needs eight-byte
  // alignment would be pushed to 0x888 unless the record is packed.
  ExpectOffsets("HostFileInfo", {
      FIELD(HostFileInfo, StructSize, 0x000), FIELD(HostFileInfo, Format, 0x004),
      FIELD(HostFileInfo, Width, 0x408), FIELD(HostFileInfo, Height, 0x40C),
      FIELD(HostFileInfo, BitsPerPixel, 0x410), FIELD(HostFileInfo, ImageSize, 0x418),
      FIELD(HostFileInfo, Field444, 0x444), FIELD(HostFileInfo, PageNumber, 0x44C),
      FIELD(HostFileInfo, TotalPages, 0x450), FIELD(HostFileInfo, XResolution, 0x454),
      FIELD(HostFileInfo, YResolution, 0x458), FIELD(HostFileInfo, Flags, 0x45C),
      FIELD(HostFileInfo, HasPageSize, 0x880), FIELD(HostFileInfo, PageWidth, 0x884),
      FIELD(HostFileInfo, PageHeight, 0x88C), FIELD(HostFileInfo, PageUnit, 0x894),
  });
  // The size guards the tail that the offsets cannot see: the last field listed starts at 0x894,
  // which is 2196, leaving 72 bytes up to 2268.
  EXPECT_EQ(sizeof(host::HostFileInfo), 2268u);
}

TEST(HostRecordLayout, BitmapFieldsAndSize) {
  ExpectOffsets("HostBitmap", {
      FIELD(HostBitmap, Width, 0x0C), FIELD(HostBitmap, Height, 0x10),
      FIELD(HostBitmap, BytesPerLine, 0x18), FIELD(HostBitmap, Flags, 0x24),
      FIELD(HostBitmap, Orientation, 0x30), FIELD(HostBitmap, XResolution, 0x48),
      FIELD(HostBitmap, YResolution, 0x4C),
  });
  EXPECT_EQ(sizeof(host::HostBitmap), 216u);
}

TEST(HostRecordLayout, OptionsAndSizingFields) {
  ExpectOffsets("HostFileOptions", {
      FIELD(HostFileOptions, Flags, 0x0C), FIELD(HostFileOptions, PageNumber, 0x14),
  });
  ExpectOffsets("HostSizingOptions", {
      FIELD(HostSizingOptions, StructSize, 0x00), FIELD(HostSizingOptions, Width, 0x04),
      FIELD(HostSizingOptions, Height, 0x0C), FIELD(HostSizingOptions, XResolution, 0x38),
      FIELD(HostSizingOptions, YResolution, 0x3C),
  });
  EXPECT_EQ(sizeof(host::HostSizingOptions), 68u);
}

// Records holding pointers have the host's layout only where pointers are
// 4 bytes wide: the shipped i386 build.
class PointerRecordLayout : public ::testing::Test {
 protected:
  void SetUp() override {
    // A skip raised in SetUp keeps the test body from running at all.
    if (sizeof(void*) != 4) GTEST_SKIP() << "pointer records are laid out for the 32-bit build";
  }
};

TEST_F(PointerRecordLayout, InfoRequest) {
  ExpectOffsets("HostInfoRequest", {
      FIELD(HostInfoRequest, pszFileName, 0x000), FIELD(HostInfoRequest, hFile, 0x008),
      FIELD(HostInfoRequest, pFileInfo, 0x00C), FIELD(HostInfoRequest, pOptions, 0x024),
      FIELD(HostInfoRequest, SizingOptions, 0x3C8), FIELD(HostInfoRequest, pfnPageSizing, 0x410),
  });
}

TEST_F(PointerRecordLayout, LoadRequest) {
  ExpectOffsets("HostLoadRequest", {
      FIELD(HostLoadRequest, pszFileName, 0x000), FIELD(HostLoadRequest, pBitmap, 0x004),
      FIELD(HostLoadRequest, pfnRowCallback, 0x00C), FIELD(HostLoadRequest, pUserData, 0x010),
      FIELD(HostLoadRequest, pFileInfo, 0x038), FIELD(HostLoadRequest, pfnLoadFromMemory, 0x820),
      FIELD(HostLoadRequest, pfnLengthToPixels, 0x8A4),
  });
}

TEST_F(PointerRecordLayout, SaveRequestWithUnalignedOptions) {
  // 0x272 is 626, two past a multiple of four, so natural alignment would move pOptions to 0x274.
  // The record must stay packed for this to hold.
  ExpectOffsets("HostSaveRequest", {
      FIELD(HostSaveRequest, pszFileName, 0x000), FIELD(HostSaveRequest, pBitmap, 0x004),
      FIELD(HostSaveRequest, BitsPerPixel, 0x008), FIELD(HostSaveRequest, Format, 0x00C),
      FIELD(HostSaveRequest, SaveFlags, 0x010), FIELD(HostSaveRequest, QualityFactor, 0x01C),
      FIELD(HostSaveRequest, pOptions, 0x272), FIELD(HostSaveRequest, pfnSaveBitmapFile, 0x380),
  });
}

TEST_F(PointerRecordLayout, DeleteRequest) {
  ExpectOffsets("HostDeleteRequest", {
      FIELD(HostDeleteRequest, pszFileName, 0x000), FIELD(HostDeleteRequest, PageNumber, 0x004),
  });
}

// Writing a field through the structure lands on exactly the documented bytes.
TEST_F(PointerRecordLayout, UnalignedOptionsPointerIsStoredAt0x272) {
  alignas(8) unsigned char bytes[sizeof(host::HostSaveRequest)] = {};
  auto* request = reinterpret_cast<host::HostSaveRequest*>(bytes);
  // Supplies a real address to store; its contents are not looked at.
  host::HostFileOptions options{};
  request->pOptions = &options;
  const auto address = reinterpret_cast<uintptr_t>(&options);
  for (int i = 0; i < 4; ++i) {
    // Lowest byte first: an address of 0x0012FF80 has to appear as 80, FF, 12, 00.
    EXPECT_EQ(bytes[0x272 + i], (address >> (8 * i)) & 0xFF) << "byte " << i;
  }
  // The bytes on either side of the pointer began as zero and must still be zero, which shows that
  // the store was neither shifted nor wider than four bytes.
  EXPECT_EQ(bytes[0x271], 0);
  EXPECT_EQ(bytes[0x276], 0);
}

}  // namespace
