// SPDX-License-Identifier: Apache-2.0
// The current file-routine set: the swap rule of Z_ExchangeFileRoutines and
// the five operations acting through whatever set is installed.
#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <string>

#include "host/Orvane.h"
#include "tests/kernel/KernelTestSupport.h"

namespace kernel_test {
namespace {

using Table = std::array<ZFileRoutine, host::kFileRoutineSlots>;

// Passes the address of every slot, so the swap happens in place and the table afterwards holds
// the set that was installed before.
void Exchange(Table& table) {
  Z_ExchangeFileRoutines(&table[0], &table[1], &table[2], &table[3], &table[4], &table[5],
                         &table[6], &table[7], &table[8], &table[9]);
}

// Brings routines of different signatures to the one slot type, so that they can be stored and
// compared. A slot must be cast back to the routine's real signature before it is called.
template <typename F>
ZFileRoutine Slot(F* routine) {
  return reinterpret_cast<ZFileRoutine>(routine);
}

// The order is fixed by the exchange call: open, read, write, seek, close, then five reserved
// slots, which are null in the default set.
Table PlainTable() {
  return {Slot(&Z_PlainOpen), Slot(&Z_PlainRead), Slot(&Z_PlainWrite), Slot(&Z_PlainSeek),
          Slot(&Z_PlainClose), nullptr, nullptr, nullptr, nullptr, nullptr};
}

// Installs a table for the scope of a test and puts the previous set back.
class Installed {
 public:
  // The exchange leaves the previous set in table_, so exchanging the same table again in the
  // destructor restores it. Nested objects must therefore end in reverse order, as scopes do.
  explicit Installed(const Table& table) : table_(table) { Exchange(table_); }
  ~Installed() { Exchange(table_); }
  const Table& previous() const { return table_; }

 private:
  Table table_;
};

// One in-memory file, "mem", with handle 7.
struct MemoryFile {
  std::string content;
  size_t position = 0;
  uint32_t openBits = 0;
  uint32_t permissionBits = 0;
  int opens = 0;
  int closes = 0;
};
// The routines are plain function pointers with no context argument, so they reach their file
// through this global. The fixture points it at its own member before a test and clears it
// afterwards.
MemoryFile* memoryFile = nullptr;
constexpr int32_t kMemoryHandle = 7;

int32_t MemoryOpen(const char16_t* name, uint32_t openBits, uint32_t permissionBits) {
  if (std::u16string(name) != u"mem") return -1;
  memoryFile->openBits = openBits;
  memoryFile->permissionBits = permissionBits;
  memoryFile->position = 0;
  ++memoryFile->opens;
  return kMemoryHandle;
}
int32_t MemoryRead(int32_t handle, void* buffer, uint32_t count) {
  if (handle != kMemoryHandle) return -1;
  // Cuts the count to what is left, so a read at the end returns 0. The position must not lie
  // beyond the content, since the subtraction is unsigned.
  const size_t n = std::min<size_t>(count, memoryFile->content.size() - memoryFile->position);
  std::memcpy(buffer, memoryFile->content.data() + memoryFile->position, n);
  memoryFile->position += n;
  return static_cast<int32_t>(n);
}
int32_t MemoryWrite(int32_t handle, const void* buffer, uint32_t count) {
  if (handle != kMemoryHandle) return -1;
  // Overwrites what is there and grows the content when the write runs past its end. Writing
  // "hello" to an empty file at position 0 simply appends it.
  memoryFile->content.replace(memoryFile->position, count, static_cast<const char*>(buffer), count);
  memoryFile->position += count;
  return static_cast<int32_t>(count);
}
int32_t MemorySeek(int32_t handle, int32_t offset, int32_t origin) {
  if (handle != kMemoryHandle) return -1;
  // Any origin other than start or end is taken as relative to the current position.
  const int64_t base = origin == host::kSeekStart   ? 0
                       : origin == host::kSeekEnd   ? static_cast<int64_t>(memoryFile->content.size())
                                                    : static_cast<int64_t>(memoryFile->position);
  memoryFile->position = static_cast<size_t>(base + offset);
  return static_cast<int32_t>(memoryFile->position);
}
int32_t MemoryClose(int32_t handle) {
  if (handle != kMemoryHandle) return -1;
  ++memoryFile->closes;
  return 0;
}

Table MemoryTable() {
  return {Slot(&MemoryOpen), Slot(&MemoryRead), Slot(&MemoryWrite), Slot(&MemorySeek),
          Slot(&MemoryClose), nullptr, nullptr, nullptr, nullptr, nullptr};
}

// Owns the in-memory file, so each test starts with empty content and zeroed counters.
class FileRoutineSetTest : public KernelTest {
 protected:
  void SetUp() override {
    KernelTest::SetUp();
    memoryFile = &file_;
  }
  void TearDown() override {
    memoryFile = nullptr;
    KernelTest::TearDown();
  }

  // Whether the plain routines are current: a real file opens through Z_OpenFile.
  bool PlainRoutinesCurrent() {
    // Under the memory set this open fails, because the path is not "mem". A handle of 0 or more
    // therefore shows that a routine reaching the real file system is installed.
    const int32_t handle = Z_OpenFile(WidePathOf(u"probe").c_str(),
                                      host::kOpenReadWrite | host::kOpenCreate,
                                      host::kPermissionRead | host::kPermissionWrite);
    if (handle < 0) return false;
    const bool closed = Z_CloseFile(handle) == 0;
    // Removed directly and not through the kernel, so that the next probe starts without the file.
    unlink(PathOf("probe").c_str());
    return closed;
  }

  MemoryFile file_;
};

// Five separate routines, so that each reserved slot holds a value of its own and a mix-up in the
// swap would show. They serve as markers and are not called here.
void Reserved5() {}
void Reserved6() {}
void Reserved7() {}
void Reserved8() {}
void Reserved9() {}

TEST_F(FileRoutineSetTest, ExchangeSwapsAllTenSlotsAndASecondExchangeRestores) {
  ASSERT_TRUE(PlainRoutinesCurrent());
  const Table mine = {Slot(&MemoryOpen), Slot(&MemoryRead), Slot(&MemoryWrite),
                      Slot(&MemorySeek), Slot(&MemoryClose), Slot(&Reserved5),
                      Slot(&Reserved6),  Slot(&Reserved7),   Slot(&Reserved8),
                      Slot(&Reserved9)};
  // The exchange overwrites its argument, so the original is kept in mine for the comparisons.
  Table table = mine;
  Exchange(table);
  EXPECT_EQ(table, PlainTable()) << "the caller's table now holds the kernel's default set";
  EXPECT_FALSE(PlainRoutinesCurrent());

  // A nested exchange hands back the set installed before it.
  Table inner = PlainTable();
  Exchange(inner);
  EXPECT_EQ(inner, mine);
  EXPECT_TRUE(PlainRoutinesCurrent());
  // Swaps are undone in reverse order: this one brings back mine, and the exchange of the outer
  // table then brings back the default set.
  Exchange(inner);
  EXPECT_EQ(inner, PlainTable());

  Exchange(table);
  EXPECT_EQ(table, mine) << "exchanging the same table again swaps back";
  EXPECT_TRUE(PlainRoutinesCurrent());
}

TEST_F(FileRoutineSetTest, OperationsGoThroughTheInstalledSet) {
  Installed installed(MemoryTable());
  const uint32_t bits = host::kOpenReadWrite | host::kOpenCreate | host::kOpenBinary;
  const uint32_t permission = host::kPermissionRead | host::kPermissionWrite;
  const int32_t handle = Z_OpenFile(u"mem", bits, permission);
  ASSERT_EQ(handle, kMemoryHandle);
  EXPECT_EQ(file_.openBits, bits);
  EXPECT_EQ(file_.permissionBits, permission);

  EXPECT_EQ(Z_WriteFile(handle, "hello", 5), 5);
  EXPECT_EQ(Z_SeekFile(handle, 1, host::kSeekStart), 1);
  char buffer[8] = {};
  // Five bytes were written and the position is 1, so asking for 8 yields the 4 that remain. The
  // buffer began as zeros, which terminates the string compared next.
  EXPECT_EQ(Z_ReadFile(handle, buffer, sizeof buffer), 4);
  EXPECT_STREQ(buffer, "ello");
  EXPECT_EQ(Z_SeekFile(handle, 0, host::kSeekEnd), 5);
  EXPECT_EQ(Z_CloseFile(handle), 0);
  EXPECT_EQ(file_.content, "hello");
  EXPECT_EQ(file_.closes, 1);

  // The real file system is out of reach while the memory set is current.
  EXPECT_EQ(Z_OpenFile(WidePathOf(u"real").c_str(), host::kOpenWriteOnly | host::kOpenCreate,
                       host::kPermissionWrite),
            -1);
  EXPECT_FALSE(std::filesystem::exists(PathOf("real")));
}

// Takes away one of the five routines at a time and checks that its own operation returns -1 while
// the others still work.
TEST_F(FileRoutineSetTest, ANullSlotFailsItsOperationOnly) {
  // Opened through the plain routine and not the installed set, so one real descriptor stays
  // usable through all five rounds.
  const int32_t handle = Z_PlainOpen(WidePathOf(u"data").c_str(),
                                     host::kOpenReadWrite | host::kOpenCreate,
                                     host::kPermissionRead | host::kPermissionWrite);
  ASSERT_GE(handle, 0);
  ASSERT_EQ(Z_PlainWrite(handle, "abc", 3), 3);
  ASSERT_EQ(Z_PlainSeek(handle, 0, host::kSeekStart), 0);

  const std::u16string name = WidePathOf(u"data");
  char buffer[4] = {};
  auto open = [&] {
    const int32_t opened = Z_OpenFile(name.c_str(), host::kOpenReadOnly, 0);
    // Closed by the plain routine, so the handle is released even in the round where the close
    // slot is null.
    if (opened >= 0) Z_PlainClose(opened);
    return opened;
  };
  auto read = [&] { return Z_ReadFile(handle, buffer, 1); };
  auto write = [&] { return Z_WriteFile(handle, "d", 1); };
  auto seek = [&] { return Z_SeekFile(handle, 0, host::kSeekCurrent); };
  for (int slot = 0; slot < 5; ++slot) {
    SCOPED_TRACE("null slot " + std::to_string(slot));
    Table table = PlainTable();
    table[slot] = nullptr;
    // Lives for one round, so the full set is back before the next table is installed.
    Installed installed(table);
    // Each line compares two truths: the operation must fail exactly when its own slot is null. In
    // round 1 the read must give -1, and the open, write and seek must not.
    EXPECT_EQ(slot == 0, open() == -1);
    EXPECT_EQ(slot == 1, read() == -1);
    EXPECT_EQ(slot == 2, write() == -1);
    EXPECT_EQ(slot == 3, seek() == -1);
    // Close is tried in its own round alone, since a successful close would take the shared handle
    // away from the rounds that follow.
    if (slot == 4) {
      EXPECT_EQ(Z_CloseFile(handle), -1);
      // F_GETFD gives -1 for a closed descriptor, so any other answer shows that it is still open.
      EXPECT_NE(fcntl(handle, F_GETFD), -1) << "the descriptor was not closed";
    }
  }
  // The last table has been swapped out again by now, so this close reaches the plain routine and
  // must succeed.
  EXPECT_EQ(Z_CloseFile(handle), 0);
}

}  // namespace
}  // namespace kernel_test
