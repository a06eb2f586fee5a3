// SPDX-License-Identifier: Apache-2.0
// Base fixture: every test must leave no kernel block live (bitmaps made in a
// test body are disposed by the time TearDown runs).
#pragma once

#include <gtest/gtest.h>

#include <vector>

#include "host/Orvane.h"
#include "host/pexolt/orvane_admin.h"

namespace hostkit_test {

class KernelCheckedTest : public ::testing::Test {
 protected:
  void TearDown() override {
    Orvane_FailNthAllocation(0);
    const uint32_t live = Orvane_LiveBlockCount(nullptr);
    EXPECT_EQ(live, 0u) << "kernel blocks left live";
    if (live != 0) {
      std::vector<OrvaneBlockInfo> blocks(live);
      Orvane_ListLiveBlocks(blocks.data(), live);
      for (const OrvaneBlockInfo& b : blocks) ADD_FAILURE() << "live: " << b.tag << " " << b.size;
    }
  }
};

}  // namespace hostkit_test
