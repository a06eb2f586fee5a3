// SPDX-License-Identifier: Apache-2.0
// The pool of helper threads: work offered runs on its threads with the
// engine's stack, the threads are bounded and reused, a group withdraws what
// no helper has started, and work that the caller shares out gets done with
// any number of helpers, none included.
#include <gtest/gtest.h>
#include <pthread.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <set>
#include <stdexcept>
#include <thread>
#include <vector>

#include "engine/platform/thread/HelperPool.h"
#include "engine/platform/thread/StackSize.h"

namespace pexolt::thread {
namespace {

// A latch that a test opens to let blocked helpers go on.
class Gate {
 public:
  void Open() {
    const std::lock_guard<std::mutex> lock(mutex_);
    open_ = true;
    changed_.notify_all();
  }
  void Pass() {
    std::unique_lock<std::mutex> lock(mutex_);
    ++waiting_;
    changed_.notify_all();
    changed_.wait(lock, [this] { return open_; });
  }
  void AwaitWaiting(int count) {
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait(lock, [&] { return waiting_ >= count; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  bool open_ = false;
  int waiting_ = 0;
};

// Items shared out the way the renderer, the encoders and the page parser
// share theirs: claimed one by one by the caller and by the helpers.
struct SharedItems {
  explicit SharedItems(size_t count) : doneBy(count) {}
  void Claim() {
    for (size_t i = next++; i < doneBy.size(); i = next++) doneBy[i] = std::this_thread::get_id();
  }
  std::atomic<size_t> next{0};
  std::vector<std::thread::id> doneBy;
};

struct SharingCase {
  unsigned poolThreads;
  size_t helpersOffered;
  size_t items;
};

class HelperPoolSharingTest : public ::testing::TestWithParam<SharingCase> {};

TEST_P(HelperPoolSharingTest, EveryItemIsDoneOnceWhateverTheHelpers) {
  const SharingCase c = GetParam();
  HelperPool pool(c.poolThreads);
  SharedItems items(c.items);
  {
    HelperGroup group([&] { items.Claim(); }, pool);
    const size_t queued = group.Offer(c.helpersOffered);
    EXPECT_LE(queued, std::min<size_t>(c.helpersOffered, c.poolThreads));
    items.Claim();
  }
  for (const std::thread::id& id : items.doneBy) EXPECT_NE(id, std::thread::id());
  EXPECT_LE(pool.Threads(), c.poolThreads);
}

INSTANTIATE_TEST_SUITE_P(Cases, HelperPoolSharingTest,
                         ::testing::Values(SharingCase{0, 3, 100}, SharingCase{1, 3, 100}, SharingCase{3, 3, 10000},
                                           SharingCase{3, 0, 10}, SharingCase{2, 8, 1}, SharingCase{4, 4, 0}));

struct WorthCase {
  uint64_t work;
  uint64_t leastPerThread;
  size_t helpers;
};

class HelpersWorthForTest : public ::testing::TestWithParam<WorthCase> {};

TEST_P(HelpersWorthForTest, EveryThreadGetsItsLeastShare) {
  const WorthCase c = GetParam();
  EXPECT_EQ(HelpersWorthFor(c.work, c.leastPerThread), c.helpers)
      << c.work << " of work, at least " << c.leastPerThread << " a thread";
}

INSTANTIATE_TEST_SUITE_P(
    Cases, HelpersWorthForTest,
    ::testing::Values(WorthCase{0, 100, 0},                 // nothing to share
                      WorthCase{199, 100, 0},               // short of two threads' worth: the caller alone
                      WorthCase{200, 100, 1},               // two shares: the caller and one helper
                      WorthCase{299, 100, 1},               // the remainder is no share of its own
                      WorthCase{1000, 100, 9},              // ten shares, the caller's among them
                      WorthCase{uint64_t{1} << 40, 1 << 20, HelperPool::kMostThreads},  // bounded
                      WorthCase{5, 0, 4}));                 // no least share: one unit a thread

TEST(HelperPoolTest, OfferedWorkRunsOnHelpersWithTheEngineStack) {
  HelperPool pool(2);
  std::mutex mutex;
  std::set<std::thread::id> threads;
  std::vector<size_t> stacks;
  Gate gate;
  {
    HelperGroup group(
        [&] {
          pthread_attr_t attributes;
          size_t stack = 0;
          if (pthread_getattr_np(pthread_self(), &attributes) == 0) {
            pthread_attr_getstacksize(&attributes, &stack);
            pthread_attr_destroy(&attributes);
          }
          {
            const std::lock_guard<std::mutex> lock(mutex);
            threads.insert(std::this_thread::get_id());
            stacks.push_back(stack);
          }
          gate.Pass();
        },
        pool);
    EXPECT_EQ(group.Offer(2), 2u);
    gate.AwaitWaiting(2);  // both runs at once: two threads
    gate.Open();
  }
  EXPECT_EQ(threads.size(), 2u);
  EXPECT_EQ(threads.count(std::this_thread::get_id()), 0u);
  for (size_t stack : stacks) EXPECT_GE(stack, kEngineStackSize);
}

TEST(HelperPoolTest, ThreadsAreBoundedAndReusedAcrossGroups) {
  HelperPool pool(3);
  std::atomic<int> runs{0};
  for (int round = 0; round < 20; ++round) {
    HelperGroup group([&] { ++runs; }, pool);
    EXPECT_LE(group.Offer(10), 3u);
  }
  EXPECT_LE(pool.Threads(), 3u);
  EXPECT_GE(pool.Threads(), 1u);
  EXPECT_EQ(pool.MostThreads(), 3u);
}

TEST(HelperPoolTest, WaitWithdrawsRunsNoHelperStarted) {
  HelperPool pool(1);
  Gate gate;
  HelperGroup busy([&] { gate.Pass(); }, pool);
  ASSERT_EQ(busy.Offer(1), 1u);
  gate.AwaitWaiting(1);  // the pool's only thread is taken

  std::atomic<int> waitingRuns{0};
  {
    HelperGroup waiting([&] { ++waitingRuns; }, pool);
    EXPECT_EQ(waiting.Offer(1), 1u);
    waiting.Wait();  // returns at once: its run never started
  }
  gate.Open();
  busy.Wait();
  EXPECT_EQ(waitingRuns.load(), 0);
}

TEST(HelperPoolTest, ATaskThatThrowsLeavesTheHelperWorking) {
  HelperPool pool(1);
  {
    Gate started;
    HelperGroup group(
        [&] {
          started.Pass();
          throw std::runtime_error("task failed");
        },
        pool);
    ASSERT_EQ(group.Offer(1), 1u);
    started.AwaitWaiting(1);
    started.Open();
  }
  Gate gate;
  HelperGroup group([&] { gate.Pass(); }, pool);
  ASSERT_EQ(group.Offer(1), 1u);
  gate.AwaitWaiting(1);  // the one helper took the next run
  gate.Open();
  group.Wait();
  EXPECT_EQ(pool.Threads(), 1u);
}

TEST(HelperPoolTest, TheSharedPoolLeavesACoreToTheCaller) {
  const unsigned cores = std::thread::hardware_concurrency();
  HelperPool& pool = HelperPool::Shared();
  EXPECT_EQ(&pool, &HelperPool::Shared());
  if (cores > 1) {
    EXPECT_LE(pool.MostThreads(), cores - 1);
  } else {
    EXPECT_EQ(pool.MostThreads(), 0u);
  }
  EXPECT_LE(pool.MostThreads(), HelperPool::kMostThreads);
}

}  // namespace
}  // namespace pexolt::thread
