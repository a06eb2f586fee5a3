// SPDX-License-Identifier: Apache-2.0
// The kernel's default file routines on the real file system.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "host/Orvane.h"
#include "tests/kernel/KernelTestSupport.h"

namespace kernel_test {
namespace {

using PlainFileTest = KernelTest;

// For tests in which the new file's mode is not the subject.
constexpr uint32_t kReadWrite = host::kPermissionRead | host::kPermissionWrite;

// Opens, runs `use` on the handle, closes; the handle is -1 when opening failed.
template <typename Use>
void WithFile(const std::u16string& name, uint32_t openBits, uint32_t permissionBits, Use use) {
  // `use` runs even after a failed open, so a case can check the failure itself. A failed ASSERT
  // inside it only returns from the lambda, so the close below still happens. `use` must not close
  // the handle, because the close here expects 0.
  const int32_t handle = Z_PlainOpen(name.c_str(), openBits, permissionBits);
  use(handle);
  if (handle >= 0) {
    EXPECT_EQ(Z_PlainClose(handle), 0);
  }
}

TEST_F(PlainFileTest, WriteSeekAndReadBackBytesUntranslated) {
  // Line ends and a DOS end-of-file byte pass untouched even with the text bit.
  const std::string bytes("one\r\ntwo\n\x1a\0three", 16);
  WithFile(WidePathOf(u"data.bin"),
           host::kOpenReadWrite | host::kOpenCreate | host::kOpenText, kReadWrite,
           [&](int32_t handle) {
             ASSERT_GE(handle, 0);
             // The count is explicit because the data holds a zero byte: 5 bytes for "one\r\n", 4
             // for "two\n", then 0x1A, the zero and 5 for "three" make 16. Translated line ends
             // would change the sizes checked below.
             EXPECT_EQ(Z_PlainWrite(handle, bytes.data(), 16), 16);
             EXPECT_EQ(Z_PlainSeek(handle, 0, host::kSeekEnd), 16) << "size via seek to end";
             EXPECT_EQ(Z_PlainSeek(handle, 3, host::kSeekStart), 3);
             // From 3, two bytes on is 5, just past "one\r\n", so the next four bytes are "two\n".
             EXPECT_EQ(Z_PlainSeek(handle, 2, host::kSeekCurrent), 5);
             char buffer[32] = {};
             EXPECT_EQ(Z_PlainRead(handle, buffer, 4), 4);
             EXPECT_EQ(std::string(buffer, 4), "two\n");
             // 16 - 3 = 13 leaves "ree", so a request for 32 bytes gets 3 and the next one gets 0.
             EXPECT_EQ(Z_PlainSeek(handle, -3, host::kSeekEnd), 13);
             EXPECT_EQ(Z_PlainRead(handle, buffer, sizeof buffer), 3) << "short at end of file";
             EXPECT_EQ(Z_PlainRead(handle, buffer, sizeof buffer), 0) << "at end of file";
             EXPECT_EQ(Z_PlainWrite(handle, buffer, 0), 0);
           });
  EXPECT_EQ(ReadWholeFile(PathOf("data.bin")), bytes);
}

TEST_F(PlainFileTest, OpenBits) {
  struct Case {
    const char* name;
    bool exists;  // the file holds "abc" beforehand
    uint32_t openBits;
    bool opens;
    // Null covers three outcomes: the write on an open handle returns -1, an existing file still
    // holds "abc", and a file that was missing is still missing.
    const char* contentAfterWritingXY;  // null: as before
  };
  using namespace host;
  // Two bytes written against three tell the modes apart: writing at the start gives "XYc",
  // truncating first gives "XY", and appending gives "abcXY".
  const Case cases[] = {
      {"write over the start", true, kOpenWriteOnly, true, "XYc"},
      {"read-write", true, kOpenReadWrite, true, "XYc"},
      {"truncate", true, kOpenWriteOnly | kOpenTruncate, true, "XY"},
      {"append", true, kOpenWriteOnly | kOpenAppend, true, "abcXY"},
      {"text and binary change nothing", true, kOpenReadWrite | kOpenText | kOpenBinary, true,
       "XYc"},
      {"missing without create", false, kOpenWriteOnly, false, nullptr},
      {"missing with create", false, kOpenWriteOnly | kOpenCreate, true, "XY"},
      {"exclusive create of a new file", false, kOpenWriteOnly | kOpenCreate | kOpenExclusive,
       true, "XY"},
      {"exclusive create of an existing file", true,
       kOpenWriteOnly | kOpenCreate | kOpenExclusive, false, nullptr},
      {"create keeps an existing file", true, kOpenWriteOnly | kOpenCreate, true, "XYc"},
      {"no access mode 3", true, 0x3, false, nullptr},
      {"read-only write refused", true, kOpenReadOnly, true, nullptr},
      {"read-only truncate refused", true, kOpenReadOnly | kOpenTruncate, false, nullptr},
  };
  int index = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A file of its own for each case, so what one case creates cannot satisfy or spoil the next.
    const std::string file = "case" + std::to_string(index++);
    if (c.exists) WriteWholeFile(PathOf(file), "abc");
    WithFile(WidePathOf(WidenAscii(file)), c.openBits, kReadWrite, [&](int32_t handle) {
      EXPECT_EQ(handle >= 0, c.opens);
      if (handle >= 0) {
        EXPECT_EQ(Z_PlainWrite(handle, "XY", 2), c.contentAfterWritingXY ? 2 : -1);
      }
    });
    if (c.contentAfterWritingXY != nullptr) {
      EXPECT_EQ(ReadWholeFile(PathOf(file)), c.contentAfterWritingXY);
    } else if (c.exists) {
      // Also catches a refused open that emptied the file before failing.
      EXPECT_EQ(ReadWholeFile(PathOf(file)), "abc");
    } else {
      // A failed open must not leave an empty file behind.
      EXPECT_FALSE(std::filesystem::exists(PathOf(file)));
    }
  }
}

TEST_F(PlainFileTest, PermissionBitsOnlyShapeNewFiles) {
  struct Case {
    uint32_t permissionBits;
    mode_t umask;
    mode_t mode;
  };
  // The expected mode is 0444, plus 0222 when the write bit is given, less the bits in the umask:
  // 0666 with umask 022 gives 0644, with 077 it gives 0600, and 0444 with 022 stays 0444.
  const Case cases[] = {
      {host::kPermissionRead, 022, 0444},
      {kReadWrite, 022, 0644},
      {host::kPermissionWrite, 022, 0644},  // readable all the same
      {0, 022, 0444},
      {kReadWrite, 0, 0666},
      {kReadWrite, 077, 0600},
  };
  // The umask belongs to the whole process and can only be read by setting another, so this call
  // does both; the loop then sets its own value for each case.
  const mode_t savedUmask = umask(022);
  int index = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE("permission bits " + std::to_string(c.permissionBits) + ", umask " +
                 std::to_string(c.umask));
    const std::string file = "perm" + std::to_string(index++);
    umask(c.umask);
    // Opening for writing works even where the new file's mode is 0444, since POSIX applies the
    // mode to later opens and not to the one that creates the file.
    WithFile(WidePathOf(WidenAscii(file)), host::kOpenWriteOnly | host::kOpenCreate,
             c.permissionBits, [](int32_t handle) { EXPECT_GE(handle, 0); });
    struct stat info {};
    ASSERT_EQ(stat(PathOf(file).c_str(), &info), 0);
    // The mask drops the file type bits that st_mode also carries.
    EXPECT_EQ(info.st_mode & 0777, c.mode);
  }
  umask(savedUmask);

  // An existing file keeps its mode whatever the permission bits say.
  WriteWholeFile(PathOf("existing"), "x");
  // 0600 differs from the 0444 that kPermissionRead gives a new file, so a mode applied to the
  // existing file would show.
  ASSERT_EQ(chmod(PathOf("existing").c_str(), 0600), 0);
  WithFile(WidePathOf(u"existing"), host::kOpenReadWrite | host::kOpenCreate,
           host::kPermissionRead, [](int32_t handle) { EXPECT_GE(handle, 0); });
  struct stat info {};
  ASSERT_EQ(stat(PathOf("existing").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);
}

TEST_F(PlainFileTest, HandlesAreCloseOnExec) {
  WithFile(WidePathOf(u"cloexec"), host::kOpenWriteOnly | host::kOpenCreate, kReadWrite,
           [](int32_t handle) {
             ASSERT_GE(handle, 0);
             // The flag makes exec close the descriptor, so a program started by this process does
             // not inherit it. The test relies on the handle being a plain file descriptor.
             EXPECT_NE(fcntl(handle, F_GETFD) & FD_CLOEXEC, 0);
           });
}

TEST_F(PlainFileTest, Utf16NamesBecomeUtf8OnDisk) {
  struct Case {
    const char* name;
    std::u16string wide;
    std::string utf8;
  };
  // A proper pair joins into one four-byte sequence, while a lone surrogate is encoded as if it
  // were a character: 0xD800 becomes ED A0 80. A reversed pair therefore gives two three-byte
  // sequences. The literals are split before "b" because a hex escape would otherwise take it in
  // as another digit.
  const Case cases[] = {
      {"Latin-1", u"caf\u00e9", "caf\xC3\xA9"},
      {"CJK", u"\u6587\u4EF6", "\xE6\x96\x87\xE4\xBB\xB6"},
      {"surrogate pair", u"smile-\U0001F600.xps", "smile-\xF0\x9F\x98\x80.xps"},
      {"unpaired high surrogate", std::u16string{u'a', 0xD800, u'b'}, "a\xED\xA0\x80" "b"},
      {"unpaired low surrogate", std::u16string{u'a', 0xDC00, u'b'}, "a\xED\xB0\x80" "b"},
      {"high surrogate at the end", std::u16string{u'a', 0xDBFF}, "a\xED\xAF\xBF"},
      {"reversed pair", std::u16string{0xDE00, 0xD83D}, "\xED\xB8\x80\xED\xA0\xBD"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WithFile(WidePathOf(c.wide), host::kOpenWriteOnly | host::kOpenCreate, kReadWrite,
             [](int32_t handle) {
               ASSERT_GE(handle, 0);
               EXPECT_EQ(Z_PlainWrite(handle, "z", 1), 1);
             });
    struct stat info {};
    // Looks the file up by its expected bytes, through a path that does not pass through the
    // kernel's conversion.
    EXPECT_EQ(lstat(PathOf(c.utf8).c_str(), &info), 0) << "no file under the expected bytes";
    EXPECT_EQ(info.st_size, 1);
  }
  // Had two names collapsed into one file, the folder would hold fewer entries than there are
  // cases.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder()),
                          std::filesystem::directory_iterator()),
            static_cast<std::ptrdiff_t>(std::size(cases)))
      << "every name made its own file";
}

TEST_F(PlainFileTest, NamesLongerThanTheWindowsPathLimit) {
  std::filesystem::path deep = folder();
  // Six levels of 60 characters and a separator add 366 characters, past 260 however short the
  // temporary folder's path is, while each single name stays short.
  for (int level = 0; level < 6; ++level) deep /= std::string(60, static_cast<char>('a' + level));
  ASSERT_TRUE(std::filesystem::create_directories(deep));
  const std::u16string name = WidenAscii((deep / "document.xps").string());
  ASSERT_GT(name.size(), 260u);

  WithFile(name, host::kOpenWriteOnly | host::kOpenCreate | host::kOpenBinary, kReadWrite,
           [](int32_t handle) {
             ASSERT_GE(handle, 0);
             EXPECT_EQ(Z_PlainWrite(handle, "deep", 4), 4);
           });
  // Reopening by the same long name shows that it was not cut to some other file when created. The
  // zero-filled buffer supplies the terminator that EXPECT_STREQ needs after the four bytes.
  WithFile(name, host::kOpenReadOnly | host::kOpenBinary, 0, [](int32_t handle) {
    ASSERT_GE(handle, 0);
    char buffer[8] = {};
    EXPECT_EQ(Z_PlainRead(handle, buffer, sizeof buffer), 4);
    EXPECT_STREQ(buffer, "deep");
  });
}

TEST_F(PlainFileTest, InvalidOpensFail) {
  const char16_t empty[] = {0};
  EXPECT_EQ(Z_PlainOpen(nullptr, host::kOpenReadOnly, 0), -1);
  EXPECT_EQ(Z_PlainOpen(empty, host::kOpenReadOnly, 0), -1);
  EXPECT_EQ(Z_PlainOpen(WidePathOf(u"missing").c_str(), host::kOpenReadOnly, 0), -1);
  // The create bit makes the last name only, so missing parent folders still fail the open.
  EXPECT_EQ(Z_PlainOpen(WidePathOf(u"no/such/folder").c_str(),
                        host::kOpenWriteOnly | host::kOpenCreate, kReadWrite),
            -1);
}

TEST_F(PlainFileTest, FailedSeeksReturnMinusOneAndKeepThePosition) {
  WriteWholeFile(PathOf("ten"), "0123456789");
  WithFile(WidePathOf(u"ten"), host::kOpenReadOnly, 0, [](int32_t handle) {
    ASSERT_GE(handle, 0);
    // Position 4 is neither the start nor the end, so a failed seek that moved to either one is
    // noticed.
    ASSERT_EQ(Z_PlainSeek(handle, 4, host::kSeekStart), 4);
    struct Case {
      int32_t offset;
      int32_t origin;
    };
    // The first two origins are not among the valid ones. The other three each land one byte
    // before the start: 0 - 1, 4 - 5 and 10 - 11.
    const Case cases[] = {{0, 3}, {0, -1}, {-1, host::kSeekStart}, {-5, host::kSeekCurrent},
                          {-11, host::kSeekEnd}};
    for (const Case& c : cases) {
      SCOPED_TRACE("offset " + std::to_string(c.offset) + " origin " + std::to_string(c.origin));
      EXPECT_EQ(Z_PlainSeek(handle, c.offset, c.origin), -1);
      // A seek by 0 from the current position reports where the handle stands without moving it.
      EXPECT_EQ(Z_PlainSeek(handle, 0, host::kSeekCurrent), 4);
    }
  });
  EXPECT_EQ(Z_PlainSeek(-1, 0, host::kSeekStart), -1);
}

TEST_F(PlainFileTest, PositionsPast32BitsAreRefused) {
  const std::string path = PathOf("sparse");
  const int fd = open(path.c_str(), O_RDWR | O_CREAT, 0600);
  ASSERT_GE(fd, 0);
  // The operand is off_t because 3 << 30 does not fit a 32-bit int. The size, 3221225472, is above
  // INT32_MAX, so the end of this file has no valid int32_t position.
  const int grown = ftruncate(fd, off_t{3} << 30);  // 3 GiB, sparse
  close(fd);
  if (grown != 0) GTEST_SKIP() << "the temporary file system cannot hold a sparse 3 GiB file";

  WithFile(WidePathOf(u"sparse"), host::kOpenReadOnly, 0, [](int32_t handle) {
    ASSERT_GE(handle, 0);
    ASSERT_EQ(Z_PlainSeek(handle, 100, host::kSeekStart), 100);
    EXPECT_EQ(Z_PlainSeek(handle, 0, host::kSeekEnd), -1);
    // A seek that moved to the end before finding the result too large would have to go back to
    // 100.
    EXPECT_EQ(Z_PlainSeek(handle, 0, host::kSeekCurrent), 100) << "the position stayed";
    // INT32_MAX is still a valid result, and one byte further, 2147483648, is the first that is
    // not.
    EXPECT_EQ(Z_PlainSeek(handle, INT32_MAX, host::kSeekStart), INT32_MAX);
    EXPECT_EQ(Z_PlainSeek(handle, 1, host::kSeekCurrent), -1);
  });
}

TEST_F(PlainFileTest, ReadsAndWritesLoopOverPartialTransfers) {
  // A pipe holds far less than this, so each side sees partial transfers.
  constexpr uint32_t kSize = 1 << 20;
  std::vector<unsigned char> sent(kSize);
  // i * 7 alone repeats every 256 bytes. Adding i >> 9 shifts the pattern by one every 512 bytes,
  // so a lost or repeated block does not line up with the expected data.
  for (uint32_t i = 0; i < kSize; ++i) sent[i] = static_cast<unsigned char>(i * 7 + (i >> 9));
  int ends[2];
  ASSERT_EQ(pipe(ends), 0);

  int32_t written = 0;
  // The writer needs its own thread: a write to a full pipe blocks until the other end reads, so
  // one thread doing both would hang.
  std::thread writer([&] {
    written = Z_PlainWrite(ends[1], sent.data(), kSize);
    Z_PlainWrite(ends[1], "tail", 4);
    // Closing the write end is what gives the reader its end of file; without it the 16-byte read
    // below would wait for more.
    Z_PlainClose(ends[1]);
  });
  std::vector<unsigned char> received(kSize + 16);
  EXPECT_EQ(Z_PlainRead(ends[0], received.data(), kSize), static_cast<int32_t>(kSize));
  EXPECT_EQ(Z_PlainRead(ends[0], received.data() + kSize, 16), 4) << "stops at end of file";
  // Drain whatever a faulty read left behind, so the writer can finish.
  char rest[4096];
  while (read(ends[0], rest, sizeof rest) > 0) {
  }
  // `written` is a plain variable set by the other thread, so it may be read only after the join.
  writer.join();
  EXPECT_EQ(written, static_cast<int32_t>(kSize));
  // Drops the 16 spare bytes that took the "tail" so that the two vectors have equal length.
  received.resize(kSize);
  EXPECT_EQ(received, sent);
  EXPECT_EQ(Z_PlainClose(ends[0]), 0);
}

TEST_F(PlainFileTest, ClosedAndBadHandlesFail) {
  const int32_t handle = Z_PlainOpen(WidePathOf(u"closing").c_str(),
                                     host::kOpenReadWrite | host::kOpenCreate, kReadWrite);
  ASSERT_GE(handle, 0);
  EXPECT_EQ(Z_PlainClose(handle), 0);
  // Nothing is opened in between, so the descriptor number cannot have been reused and must be
  // refused.
  EXPECT_EQ(Z_PlainClose(handle), -1);
  char buffer[4];
  EXPECT_EQ(Z_PlainRead(handle, buffer, sizeof buffer), -1);
  EXPECT_EQ(Z_PlainWrite(handle, "x", 1), -1);
  // A zero-byte transfer still checks the handle: here it gives -1, while on an open handle a
  // zero-byte write gives 0.
  EXPECT_EQ(Z_PlainRead(-1, buffer, 0), -1);
  EXPECT_EQ(Z_PlainWrite(-1, buffer, 0), -1);
}

}  // namespace
}  // namespace kernel_test
