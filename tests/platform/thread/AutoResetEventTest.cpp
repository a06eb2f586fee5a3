// SPDX-License-Identifier: Apache-2.0
// The auto-reset event: one signal releases one waiter and is used up, Set
// orders memory for the waiter, Close refuses setters and waiters.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>
#include <vector>

#include "engine/platform/thread/AutoResetEvent.h"

namespace pexolt::thread {
namespace {

using std::chrono::milliseconds;

TEST(AutoResetEventTest, StartsInTheStateAskedFor) {
  AutoResetEvent plain;
  EXPECT_FALSE(plain.WaitOne(milliseconds(0)));
  AutoResetEvent signalled(true);
  EXPECT_TRUE(signalled.WaitOne(milliseconds(0)));
  EXPECT_FALSE(signalled.WaitOne(milliseconds(0))) << "taking the signal resets the event";
}

TEST(AutoResetEventTest, SignalsDoNotAddUp) {
  AutoResetEvent event;
  EXPECT_TRUE(event.Set());
  // The event holds one flag, not a count. Setting it while it is already signalled still returns
  // true but changes nothing, so two Sets satisfy the first wait below and leave the second
  // empty-handed.
  EXPECT_TRUE(event.Set());
  EXPECT_TRUE(event.WaitOne());
  EXPECT_FALSE(event.WaitOne(milliseconds(0)));
}

TEST(AutoResetEventTest, EachSetReleasesOneWaiter) {
  constexpr int kWaiters = 4;
  // Each waiter captures its own shared pointer, so the event lives until the last thread is done
  // with it.
  auto event = std::make_shared<AutoResetEvent>();
  std::atomic<int> released{0};
  std::vector<std::thread> waiters;
  for (int i = 0; i < kWaiters; ++i) {
    waiters.emplace_back([event, &released] {
      if (event->WaitOne()) released.fetch_add(1);
    });
  }
  // The next Set must wait until the counter shows the previous release. Two Sets in a row could
  // merge into one signal, leaving a waiter blocked for good and the joins below hanging.
  for (int i = 1; i <= kWaiters; ++i) {
    event->Set();
    while (released.load() < i) std::this_thread::yield();
    EXPECT_EQ(released.load(), i);
  }
  for (auto& waiter : waiters) waiter.join();
  EXPECT_EQ(released.load(), kWaiters);
  EXPECT_FALSE(event->WaitOne(milliseconds(0))) << "every signal was taken";
}

TEST(AutoResetEventTest, WhatTheSetterWroteIsVisibleToTheReleasedWaiter) {
  // Plain fields on purpose: only the event orders them (a data race shows up
  // under ThreadSanitizer).
  for (int round = 0; round < 200; ++round) {
    auto event = std::make_shared<AutoResetEvent>();
    int value = 0;
    std::vector<int> outputs;
    std::thread setter([event, &value, &outputs, round] {
      value = round + 1;
      outputs.assign(3, round);
      event->Set();
    });
    ASSERT_TRUE(event->WaitOne());
    EXPECT_EQ(value, round + 1);
    EXPECT_EQ(outputs, std::vector<int>(3, round));
    // The thread writes to value and outputs by reference, so it has to end before this round's
    // locals go out of scope.
    setter.join();
  }
}

TEST(AutoResetEventTest, ClosedEventRefusesSettersAndWaiters) {
  AutoResetEvent event(true);
  event.Close();
  EXPECT_TRUE(event.IsClosed());
  EXPECT_FALSE(event.Set());
  EXPECT_FALSE(event.WaitOne()) << "a closed event drops its signal and does not block";
  EXPECT_FALSE(event.WaitOne(milliseconds(0)));
}

TEST(AutoResetEventTest, CloseWakesABlockedWaiter) {
  auto event = std::make_shared<AutoResetEvent>();
  std::atomic<bool> waiting{false};
  // Starts as true so that only the return value of WaitOne can make it false. It is a plain bool
  // because it is read after the join.
  bool result = true;
  std::thread waiter([event, &waiting, &result] {
    // The flag goes up just before the wait, so Close may come before or after the thread blocks.
    // WaitOne returns false in both cases.
    waiting = true;
    result = event->WaitOne();
  });
  while (!waiting) std::this_thread::yield();
  event->Close();
  waiter.join();
  EXPECT_FALSE(result);
}

TEST(AutoResetEventTest, TimedWaitGivesUpWithoutASignal) {
  AutoResetEvent event;
  EXPECT_FALSE(event.WaitOne(milliseconds(5)));
  // A wait that timed out leaves the event usable: this later signal is kept for the next wait.
  event.Set();
  EXPECT_TRUE(event.WaitOne(milliseconds(5)));
}

}  // namespace
}  // namespace pexolt::thread
