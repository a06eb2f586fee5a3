// SPDX-License-Identifier: Apache-2.0
// The tracked allocator and the Z_ memory operations.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "host/Orvane.h"
#include "host/pexolt/orvane_admin.h"
#include "tests/kernel/KernelTestSupport.h"

namespace kernel_test {
namespace {

using AllocatorTest = KernelTest;

// Asks for the count to size the vector, then lists. The listing returns how many blocks are live,
// not how many it copied, so the snapshot is exact only while no other thread allocates or frees
// between the two calls.
std::vector<OrvaneBlockInfo> LiveBlocks() {
  std::vector<OrvaneBlockInfo> blocks(Orvane_LiveBlockCount(nullptr));
  blocks.resize(Orvane_ListLiveBlocks(blocks.data(), static_cast<uint32_t>(blocks.size())));
  return blocks;
}

// Returns a pointer into the given vector, valid as long as that vector lives unchanged, or null
// when the address is not listed.
const OrvaneBlockInfo* FindBlock(const std::vector<OrvaneBlockInfo>& blocks, const void* block) {
  auto found = std::find_if(blocks.begin(), blocks.end(),
                            [&](const OrvaneBlockInfo& info) { return info.block == block; });
  return found != blocks.end() ? &*found : nullptr;
}

TEST_F(AllocatorTest, RecordsSizeLineAndACopyOfTheTag) {
  char tag[] = "Alloc\\Test";
  void* block = Z_AllocMemory(24, 0, 1234, tag);
  ASSERT_NE(block, nullptr);
  std::memset(block, 0x5A, 24);  // the whole size is writable
  tag[0] = 'X';                  // the kernel keeps its own copy

  // The snapshot is taken after the local tag was altered, so a kernel that had kept the caller's
  // pointer would show "Xlloc\\Test" here.
  const auto blocks = LiveBlocks();
  const OrvaneBlockInfo* info = FindBlock(blocks, block);
  ASSERT_NE(info, nullptr);
  EXPECT_EQ(info->size, 24u);
  EXPECT_EQ(info->line, 1234);
  EXPECT_STREQ(info->tag, "Alloc\\Test");
  EXPECT_EQ(Orvane_LiveBlockCount("Alloc\\Test"), 1u);
  EXPECT_EQ(Z_FreeMemory(block, 99, "Alloc\\Test"), 1);
}

// The tag of 100 characters is meant to exceed the tag field of a listed entry, which separates
// what the listing shows from what the kernel matches on.
TEST_F(AllocatorTest, ListingCutsLongTagsAndHonoursCapacity) {
  const std::string longTag(100, 't');
  void* first = Z_AllocMemory(1, 0, 1, longTag.c_str());
  void* second = Z_AllocMemory(2, 0, 2, "second");
  ASSERT_NE(first, nullptr);
  ASSERT_NE(second, nullptr);

  const auto blocks = LiveBlocks();
  const OrvaneBlockInfo* info = FindBlock(blocks, first);
  ASSERT_NE(info, nullptr);
  // The last byte of the field is taken by the terminator, so one character fewer than its size
  // survives.
  EXPECT_EQ(std::string(info->tag), longTag.substr(0, sizeof(info->tag) - 1));
  EXPECT_EQ(Orvane_LiveBlockCount(longTag.c_str()), 1u) << "counting uses the full tag";

  // A short buffer gets only what fits, yet the full count is reported.
  const uint32_t live = Orvane_LiveBlockCount(nullptr);
  // There are two entries although the call is told of one. The second is a guard whose 0xEE bytes
  // would reveal a write past the stated capacity.
  std::vector<OrvaneBlockInfo> one(2);
  std::memset(&one[1], 0xEE, sizeof one[1]);
  EXPECT_EQ(Orvane_ListLiveBlocks(one.data(), 1), live);
  const unsigned char* untouched = reinterpret_cast<const unsigned char*>(&one[1]);
  EXPECT_TRUE(std::all_of(untouched, untouched + sizeof one[1], [](unsigned char b) { return b == 0xEE; }));
  // With no buffer and no capacity the listing serves as a plain count query.
  EXPECT_EQ(Orvane_ListLiveBlocks(nullptr, 0), live);

  EXPECT_EQ(Z_FreeMemory(first, 0, longTag.c_str()), 1);
  EXPECT_EQ(Z_FreeMemory(second, 0, "second"), 1);
}

// The overall count is compared with its starting value, so blocks that were already live do not
// disturb the test.
TEST_F(AllocatorTest, LiveCountsFollowTags) {
  const uint32_t allAtStart = Orvane_LiveBlockCount(nullptr);
  void* a1 = Z_AllocMemory(8, 0, 1, "Count\\A");
  void* a2 = Z_AllocMemory(8, 0, 2, "Count\\A");
  void* b1 = Z_AllocMemory(8, 0, 3, "Count\\B");
  EXPECT_EQ(Orvane_LiveBlockCount("Count\\A"), 2u);
  EXPECT_EQ(Orvane_LiveBlockCount("Count\\B"), 1u);
  EXPECT_EQ(Orvane_LiveBlockCount("Count"), 0u) << "tags match whole, not by prefix";
  EXPECT_EQ(Orvane_LiveBlockCount(nullptr), allAtStart + 3);

  EXPECT_EQ(Z_FreeMemory(a1, 0, "Count\\A"), 1);
  EXPECT_EQ(Orvane_LiveBlockCount("Count\\A"), 1u);
  EXPECT_EQ(Z_FreeMemory(a2, 0, "Count\\A"), 1);
  EXPECT_EQ(Z_FreeMemory(b1, 0, "Count\\B"), 1);
  EXPECT_EQ(Orvane_LiveBlockCount("Count\\A"), 0u);
  EXPECT_EQ(Orvane_LiveBlockCount(nullptr), allAtStart);
}

// Blocks the size of a page's bitmap start on a huge-page boundary, so that
// all their whole huge pages can be faulted in as such; every byte is the
// caller's, and the block frees like any other.
TEST_F(AllocatorTest, LargeBlocksStartOnAHugePageBoundary) {
  // 2 MiB, or 2,097,152 bytes.
  constexpr uintptr_t kHugePage = uintptr_t{2} << 20;
  struct Case {
    uint32_t size;
    bool onBoundary;
  };
  // The sizes sit on both sides of the 4 MiB limit: 4,194,303 bytes carries no promise, 4,194,304
  // must be aligned, and 3676 * 1600 = 5,881,600 checks a size that is not a multiple of the huge
  // page.
  for (const Case c : {Case{(uint32_t{4} << 20) - 1, false}, Case{uint32_t{4} << 20, true},
                       Case{uint32_t{3676} * 1600, true} /* Letter at 150 dpi, B G R */}) {
    auto* block = static_cast<unsigned char*>(Z_AllocMemory(c.size, 1, __LINE__, "Alloc\\Huge"));
    ASSERT_NE(block, nullptr) << c.size;
    // A smaller block may land on a boundary by chance, so its address is left unchecked.
    if (c.onBoundary) EXPECT_EQ(reinterpret_cast<uintptr_t>(block) % kHugePage, 0u) << c.size;
    std::memset(block, 0x5A, c.size);  // the whole size is writable
    EXPECT_EQ(block[c.size - 1], 0x5A);
    EXPECT_EQ(Z_FreeMemory(block, __LINE__, "Alloc\\Huge"), 1) << c.size;
  }
}

// A request for no bytes still yields a block with an address of its own. Null therefore keeps its
// meaning of failure, and such a block has to be freed like the others.
TEST_F(AllocatorTest, ZeroSizeRequestsGetDistinctBlocks) {
  void* first = Z_AllocMemory(0, 0, 1, "Zero");
  void* second = Z_AllocMemory(0, 0, 2, "Zero");
  ASSERT_NE(first, nullptr);
  ASSERT_NE(second, nullptr);
  EXPECT_NE(first, second);
  EXPECT_EQ(Orvane_LiveBlockCount("Zero"), 2u);
  EXPECT_EQ(Z_FreeMemory(first, 0, "Zero"), 1);
  EXPECT_EQ(Z_FreeMemory(second, 0, "Zero"), 1);
}

// Arms a failure at each position from 1 to 4 and makes five requests. With n = 3 the third must
// return null, while requests 1, 2, 4 and 5 succeed.
TEST_F(AllocatorTest, FailNthFailsExactlyThatRequestOnce) {
  constexpr int kRequests = 5;
  for (uint32_t n = 1; n <= 4; ++n) {
    SCOPED_TRACE("n = " + std::to_string(n));
    // The allocation counter runs on across the rounds, so the test looks at its growth.
    const uint64_t countBefore = Orvane_AllocationCount();
    // Counting starts with the next request, so 1 would fail the very first one made below.
    Orvane_FailNthAllocation(n);
    std::vector<void*> blocks;
    for (int i = 1; i <= kRequests; ++i) blocks.push_back(Z_AllocMemory(4, 0, i, "FailNth"));
    for (int i = 1; i <= kRequests; ++i) {
      EXPECT_EQ(blocks[i - 1] == nullptr, static_cast<uint32_t>(i) == n) << "request " << i;
    }
    EXPECT_EQ(Orvane_AllocationCount() - countBefore, uint64_t{kRequests})
        << "failed requests count too";
    // The failure was used up: the following requests succeed.
    void* after = Z_AllocMemory(4, 0, 0, "FailNth");
    EXPECT_NE(after, nullptr);
    blocks.push_back(after);
    // The list still holds the null of the failed request. Freeing null does nothing, so it needs
    // no special case.
    for (void* block : blocks) Z_FreeMemory(block, 0, "FailNth");
    EXPECT_EQ(Orvane_LiveBlockCount("FailNth"), 0u);
  }
}

// Four requests run well past the position armed first, so a failure that was still pending at 2
// would show up as a null.
TEST_F(AllocatorTest, FailNthZeroDisarms) {
  Orvane_FailNthAllocation(2);
  Orvane_FailNthAllocation(0);
  std::vector<void*> blocks;
  for (int i = 0; i < 4; ++i) blocks.push_back(Z_AllocMemory(4, 0, i, "Disarmed"));
  for (void* block : blocks) {
    EXPECT_NE(block, nullptr);
    Z_FreeMemory(block, 0, "Disarmed");
  }
}

// A wrong or missing tag is counted as a bad free, yet the block is released and the result is 1.
// An address the kernel does not know gives -1 and is counted too, and null gives 0 without being
// counted.
TEST_F(AllocatorTest, FreeResultsAndBadFreeCounting) {
  struct Case {
    const char* name;
    bool allocate;       // free a real block (else an address the kernel never gave)
    const char* freeTag;
    int32_t expected;
    uint32_t badFrees;   // added to the bad-free count
  };
  const Case cases[] = {
      {"matching tag", true, "Free\\Tag", 1, 0},
      {"other tag", true, "Free\\Other", 1, 1},
      {"null tag", true, nullptr, 1, 1},
      {"unknown block", false, "Free\\Tag", -1, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    int onStack = 0;
    // The address of a local variable serves as a block that the allocator cannot have handed out.
    void* block = c.allocate ? Z_AllocMemory(16, 0, 7, "Free\\Tag") : &onStack;
    ASSERT_NE(block, nullptr);
    const uint32_t badBefore = Orvane_BadFreeCount();
    EXPECT_EQ(Z_FreeMemory(block, 8, c.freeTag), c.expected);
    EXPECT_EQ(Orvane_BadFreeCount() - badBefore, c.badFrees);
    EXPECT_EQ(Orvane_LiveBlockCount("Free\\Tag"), 0u) << "a freed block is no longer live";
  }

  const uint32_t badBefore = Orvane_BadFreeCount();
  EXPECT_EQ(Z_FreeMemory(nullptr, 0, "Free\\Tag"), 0);
  EXPECT_EQ(Orvane_BadFreeCount(), badBefore) << "a null free is harmless";

  void* block = Z_AllocMemory(16, 0, 1, "Free\\Twice");
  ASSERT_EQ(Z_FreeMemory(block, 0, "Free\\Twice"), 1);
  // Nothing is allocated between the two frees, so the address cannot have been given to a new
  // block in the meantime.
  EXPECT_EQ(Z_FreeMemory(block, 0, "Free\\Twice"), -1) << "a second free is refused";
  EXPECT_EQ(Orvane_BadFreeCount(), badBefore + 1);
}

// Eight threads make 2,000 requests each, so the counter must grow by exactly 16,000. A lost
// update in the shared records would leave a wrong count, a bad free or a block still live.
TEST_F(AllocatorTest, ConcurrentCallersKeepTheBooksStraight) {
  constexpr int kThreads = 8;
  constexpr int kRounds = 2000;
  const uint64_t countBefore = Orvane_AllocationCount();
  const uint32_t badBefore = Orvane_BadFreeCount();
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([t] {
      const std::string tag = "Thread\\" + std::to_string(t);
      std::vector<void*> held;
      for (int i = 0; i < kRounds; ++i) {
        // Sizes cycle from 0 to 63, which mixes zero-size requests into the load.
        held.push_back(Z_AllocMemory(static_cast<uint32_t>(i % 64), 0, i, tag.c_str()));
        // Blocks are freed in groups of three. The last full group ends at i = 1997, so the
        // requests of rounds 1998 and 1999 are left for the loop after this one.
        if (i % 3 == 2) {
          for (void* block : held) Z_FreeMemory(block, 0, tag.c_str());
          held.clear();
        }
      }
      for (void* block : held) Z_FreeMemory(block, 0, tag.c_str());
    });
  }
  // Every thread has to finish before the totals are read, or requests still under way would upset
  // the exact comparisons.
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(Orvane_AllocationCount() - countBefore, uint64_t{kThreads} * kRounds);
  EXPECT_EQ(Orvane_BadFreeCount(), badBefore);
  for (int t = 0; t < kThreads; ++t) {
    EXPECT_EQ(Orvane_LiveBlockCount(("Thread\\" + std::to_string(t)).c_str()), 0u);
  }
}

// The result has the opposite sense to memcmp: nonzero means equal and zero means different. Code
// that swaps one for the other must invert its test. A count of zero compares as equal, whatever
// the blocks hold.
TEST_F(AllocatorTest, MemoryCompareIsNonzeroForEqualBlocks) {
  struct Case {
    const char* a;
    const char* b;
    uint32_t count;
    bool equal;
  };
  const Case cases[] = {
      {"abcdef", "abcdef", 6, true},
      {"abcdef", "Xbcdef", 6, false},  // first byte differs
      {"abcdef", "abcdeX", 6, false},  // last byte differs
      {"abcdef", "abcdeX", 5, true},   // difference beyond the count
      {"abc", "xyz", 0, true},         // nothing to compare
      {"\xff", "\x01", 1, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.a) + " vs " + c.b + " over " + std::to_string(c.count));
    // The checks below ask just for zero or nonzero, so no particular value is promised for equal
    // blocks.
    const int32_t result = Z_MemoryCompare(c.a, c.b, c.count);
    if (c.equal) {
      EXPECT_NE(result, 0);
    } else {
      EXPECT_EQ(result, 0);
    }
  }
}

// The buffer is larger than the range each call may touch, so the 0x11 bytes around it act as
// guards. The set covers indexes 2 to 5, and 0x1AB is stored as 0xAB.
TEST_F(AllocatorTest, MemorySetAndCopyTouchExactlyTheCount) {
  unsigned char buffer[8];
  std::memset(buffer, 0x11, sizeof buffer);
  Z_MemorySet(buffer + 2, 0x1AB, 4);  // only the low byte of the value is used
  const unsigned char afterSet[8] = {0x11, 0x11, 0xAB, 0xAB, 0xAB, 0xAB, 0x11, 0x11};
  EXPECT_EQ(std::memcmp(buffer, afterSet, sizeof buffer), 0);

  const unsigned char source[4] = {1, 2, 3, 4};
  // Copies three of the four source bytes to indexes 1 to 3. The 4 must not appear, and index 4
  // must keep its 0xAB.
  Z_MemoryCopy(buffer + 1, source, 3);
  const unsigned char afterCopy[8] = {0x11, 1, 2, 3, 0xAB, 0xAB, 0x11, 0x11};
  EXPECT_EQ(std::memcmp(buffer, afterCopy, sizeof buffer), 0);

  Z_MemoryCopy(buffer, source, 0);
  Z_MemorySet(buffer, 0, 0);
  EXPECT_EQ(std::memcmp(buffer, afterCopy, sizeof buffer), 0) << "a zero count changes nothing";
}

}  // namespace
}  // namespace kernel_test
