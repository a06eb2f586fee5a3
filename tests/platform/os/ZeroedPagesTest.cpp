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
