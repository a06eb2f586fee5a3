// SPDX-License-Identifier: Apache-2.0
// Threads with an apartment state: the state reaches the new thread, the
// thread outlives its Thread object, its stack is as large as asked, and the
// start-failure seam refuses starts on its own thread only.
#include <gtest/gtest.h>
#include <pthread.h>

#include <cerrno>
#include <future>
#include <ostream>
#include <memory>
#include <stdexcept>
#include <system_error>

#include "engine/platform/thread/AutoResetEvent.h"
#include "engine/platform/thread/Thread.h"

namespace pexolt::thread {
namespace {

// Starts a Thread running procedure and hands back what it produced.
template <typename Result>
Result RunOnNewThread(std::function<Result()> procedure, ApartmentState state = ApartmentState::Unknown,
                      std::size_t stackSize = Thread::kDefaultStackSize) {
  // The promise is shared so that it outlives this function: the new thread may still be inside
  // set_value when get has returned here. The procedure has to return normally, since only its
  // result fulfils the promise that get waits for.
  auto promise = std::make_shared<std::promise<Result>>();
  std::future<Result> result = promise->get_future();
  Thread thread([promise, procedure] { promise->set_value(procedure()); }, stackSize);
  // The state has to be set before Start, because a started Thread answers SetApartmentState with
  // std::logic_error.
  thread.SetApartmentState(state);
  thread.Start();
  // Blocks until the procedure has delivered its value, which is why no join is needed.
  return result.get();
}

class ApartmentStateTest : public ::testing::TestWithParam<ApartmentState> {};

TEST_P(ApartmentStateTest, TheNewThreadRunsInTheStateSetBeforeStart) {
  const ApartmentState seen = RunOnNewThread<ApartmentState>([] { return CurrentApartmentState(); }, GetParam());
  EXPECT_EQ(seen, GetParam());
  EXPECT_EQ(CurrentApartmentState(), ApartmentState::Unknown) << "the starting thread keeps its own state";
}

INSTANTIATE_TEST_SUITE_P(States, ApartmentStateTest,
                         ::testing::Values(ApartmentState::Unknown, ApartmentState::STA, ApartmentState::MTA));

// The event sits on this stack and is captured by reference, so the closing wait also keeps the
// test from returning before the thread has signalled. The refused change must leave the earlier
// state, STA, in place.
TEST(ThreadTest, StateCannotChangeAfterStartAndStartHappensOnce) {
  AutoResetEvent ran;
  Thread thread([&ran] { ran.Set(); });
  thread.SetApartmentState(ApartmentState::STA);
  thread.Start();
  EXPECT_TRUE(thread.IsStarted());
  EXPECT_THROW(thread.SetApartmentState(ApartmentState::MTA), std::logic_error);
  EXPECT_EQ(thread.GetApartmentState(), ApartmentState::STA);
  EXPECT_THROW(thread.Start(), std::logic_error);
  EXPECT_TRUE(ran.WaitOne());
}

TEST(ThreadTest, RunsOnAnotherThread) {
  const pthread_t self = pthread_self();
  // pthread_equal gives 0 for two different threads, so true means the procedure ran elsewhere.
  const bool other = RunOnNewThread<bool>([self] { return pthread_equal(self, pthread_self()) == 0; });
  EXPECT_TRUE(other);
}

TEST(ThreadTest, TheThreadOutlivesItsThreadObject) {
  auto mayFinish = std::make_shared<AutoResetEvent>();
  auto finished = std::make_shared<AutoResetEvent>();
  {
    // The thread parks on mayFinish, so it is still running when the Thread object goes at the
    // closing brace. A destructor that joined would hang here, because mayFinish is set only
    // afterwards. The lambda holds shared copies of both events.
    Thread thread([mayFinish, finished] {
      mayFinish->WaitOne();
      finished->Set();
    });
    thread.Start();
  }
  mayFinish->Set();
  EXPECT_TRUE(finished->WaitOne());
}

// Sets an event from the thread's exit, after the procedure has left.
struct ExitSignal {
  std::shared_ptr<AutoResetEvent> event;
  ~ExitSignal() {
    // The event is null until the procedure assigns it, right after the thread_local object is
    // constructed.
    if (event) event->Set();
  }
};

TEST(ThreadTest, AnExceptionFromTheProcedureEndsOnlyTheThread) {
  auto exited = std::make_shared<AutoResetEvent>();
  Thread thread([exited] {
    // A thread_local object is destroyed when its thread exits, so the event proves an orderly
    // exit. An exception leaving the thread's entry function would call std::terminate and end the
    // whole test program.
    static thread_local ExitSignal signal;
    signal.event = exited;
    throw std::runtime_error("the procedure failed");
  });
  thread.Start();
  EXPECT_TRUE(exited->WaitOne()) << "the thread must end normally, running its exit handlers";
}

// Asks the running thread for its real stack size in bytes. A failed query gives 0, which is below
// each atLeast in the cases and so fails the test.
std::size_t OwnStackSize() {
  pthread_attr_t attributes;
  if (pthread_getattr_np(pthread_self(), &attributes) != 0) return 0;
  std::size_t size = 0;
  pthread_attr_getstacksize(&attributes, &size);
  pthread_attr_destroy(&attributes);
  return size;
}

struct StackCase {
  std::size_t requested;
  std::size_t atLeast;
};

// GoogleTest finds this overload by argument-dependent lookup and uses it to print the parameter
// instead of its raw bytes.
void PrintTo(const StackCase& c, std::ostream* os) { *os << "requested " << c.requested; }

class StackSizeTest : public ::testing::TestWithParam<StackCase> {};

TEST_P(StackSizeTest, TheThreadGetsTheStackItAskedFor) {
  const std::size_t size = RunOnNewThread<std::size_t>(OwnStackSize, ApartmentState::STA, GetParam().requested);
  EXPECT_GE(size, GetParam().atLeast);
}

// A request of 0 must give the default of at least 16 MiB, and 1 must be raised to at least 16
// KiB. The last case, 1048577 bytes, is no multiple of a page, so rounding it down would fail.
INSTANTIATE_TEST_SUITE_P(Sizes, StackSizeTest,
                         ::testing::Values(StackCase{Thread::kDefaultStackSize, 16u << 20},
                                           StackCase{0, 16u << 20},
                                           StackCase{32u << 20, 32u << 20},
                                           StackCase{1, 16u << 10},
                                           StackCase{(1u << 20) + 1, (1u << 20) + 1}));

TEST(ThreadTest, TheDefaultStackTakesDeepRecursion) {
  // About 10 MiB of frames: more than a default 8 MiB thread stack holds.
  struct Recurse {
    static int Down(int depth) {
      // volatile keeps the array from being optimised away, and the addition after the call keeps
      // the frame in use.
      volatile char frame[1024];
      frame[0] = static_cast<char>(depth);
      return depth == 0 ? frame[0] : Down(depth - 1) + (frame[0] & 1);
    }
  };
  const int result = RunOnNewThread<int>([] { return Recurse::Down(10 * 1024); }, ApartmentState::STA);
  // Each odd depth adds 1 and the last call returns 0: Down(3) is 1 + 0 + 1 + 0 = 2. From 10240
  // down there are 5120 odd depths.
  EXPECT_EQ(result, 10 * 1024 / 2);
}

TEST(ScopedThreadStartFailureTest, RefusesStartsWhileAnyInstanceLivesThenLetsGo) {
  AutoResetEvent ran;
  Thread thread([&ran] { ran.Set(); });
  {
    ScopedThreadStartFailure outer;
    {
      // Ending the inner instance must not lift the refusal while the outer one lives, so a simple
      // on/off flag would fail here.
      ScopedThreadStartFailure inner;
    }
    try {
      thread.Start();
      ADD_FAILURE() << "Start must fail while an instance lives";
    } catch (const std::system_error& error) {
      EXPECT_EQ(error.code(), std::error_code(EAGAIN, std::generic_category()));
    }
    EXPECT_FALSE(thread.IsStarted());
  }
  EXPECT_FALSE(ran.WaitOne(std::chrono::milliseconds(0))) << "a refused start runs nothing";
  // A refused start leaves the object unstarted, so the same Thread can be started once the
  // refusal ends.
  thread.Start();
  EXPECT_TRUE(ran.WaitOne());
}

TEST(ScopedThreadStartFailureTest, OtherThreadsStillStart) {
  ScopedThreadStartFailure failure;
  std::promise<bool> started;
  // std::thread is used because Thread::Start would be refused on this thread; the Thread under
  // test is then started from the other one.
  std::thread other([&started] {
    AutoResetEvent done;
    Thread thread([&done] { done.Set(); });
    thread.Start();
    started.set_value(done.WaitOne());
  });
  other.join();
  EXPECT_TRUE(started.get_future().get());
}

}  // namespace
}  // namespace pexolt::thread
