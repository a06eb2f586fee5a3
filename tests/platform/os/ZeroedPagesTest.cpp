// SPDX-License-Identifier: Apache-2.0
// The page-raster block: zero when it arrives, owned by one object at a time,
// refused cleanly when the system cannot give it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <new>
#include <utility>

#include "engine/platform/os/ZeroedPages.h"

namespace pexolt::os {
namespace {

TEST(ZeroedPagesTest, ArrivesZeroAndWritableAcrossHugePages) {
  // Odd size, several 2 MB pages: the huge-page advice covers only the
  // aligned middle, so both ragged ends must be ordinary usable memory too.
  constexpr size_t kBytes = (size_t{9} << 20) + 12345;
  ZeroedPages block(kBytes);
  ASSERT_NE(block.data(), nullptr);
  EXPECT_EQ(block.size(), kBytes);
  EXPECT_TRUE(std::all_of(block.data(), block.data() + kBytes, [](uint8_t b) { return b == 0; }));
  block.data()[0] = 1;
  block.data()[kBytes - 1] = 2;
  EXPECT_EQ(block.data()[kBytes - 1], 2);
}

struct BlockCase {
  size_t bytes;
  bool onHugePageBoundary;
};

class ZeroedPagesSizeTest : public ::testing::TestWithParam<BlockCase> {};

// Blocks of a huge page or more start on a huge-page boundary, so that the
// advice covers all their whole huge pages; trimming the address space around
// them must leave every byte of the block mapped, zero and writable.
TEST_P(ZeroedPagesSizeTest, EveryByteIsZeroAndWritable) {
  const BlockCase c = GetParam();
  constexpr uintptr_t kHugePage = uintptr_t{2} << 20;
  ZeroedPages block(c.bytes);
  ASSERT_NE(block.data(), nullptr);
  if (c.onHugePageBoundary) EXPECT_EQ(reinterpret_cast<uintptr_t>(block.data()) % kHugePage, 0u) << c.bytes;
  EXPECT_TRUE(std::all_of(block.data(), block.data() + c.bytes, [](uint8_t b) { return b == 0; })) << c.bytes;
  for (size_t at = 0; at < c.bytes; at += 4096) block.data()[at] = 1;
  block.data()[c.bytes - 1] = 2;
  EXPECT_EQ(block.data()[c.bytes - 1], 2);
}

INSTANTIATE_TEST_SUITE_P(Cases, ZeroedPagesSizeTest,
                         ::testing::Values(BlockCase{1, false}, BlockCase{4097, false},
                                           BlockCase{(size_t{2} << 20) - 1, false}, BlockCase{size_t{2} << 20, true},
                                           BlockCase{(size_t{2} << 20) + 1, true},
                                           BlockCase{size_t{1275} * 4 * 1650, true},  // Letter at 150 dpi
                                           BlockCase{(size_t{9} << 20) + 12345, true}));

TEST(ZeroedPagesTest, MovingHandsOverTheBlock) {
  ZeroedPages first(4096);
  first.data()[10] = 7;
  uint8_t* const bytes = first.data();
  ZeroedPages second(std::move(first));
  EXPECT_EQ(first.data(), nullptr);
  EXPECT_EQ(first.size(), 0u);
  EXPECT_EQ(second.data(), bytes);
  ZeroedPages third(8192);
  third = std::move(second);
  EXPECT_EQ(third.data(), bytes);
  EXPECT_EQ(third.size(), 4096u);
  EXPECT_EQ(third.data()[10], 7);
}

TEST(ZeroedPagesTest, EmptyAndImpossibleSizes) {
  const ZeroedPages none(0);
  EXPECT_EQ(none.data(), nullptr);
  EXPECT_THROW(ZeroedPages(SIZE_MAX - 4095), std::bad_alloc);
}

}  // namespace
}  // namespace pexolt::os
