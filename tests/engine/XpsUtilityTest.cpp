// SPDX-License-Identifier: Apache-2.0
// The worker framework: results (work, exception, thread never ran), the
// hand-over to the caller with and without a dispatcher, cleanups that throw
// before and after the caller is released, the worker's lifetime beyond Run,
// and concurrent requests.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <ostream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "engine/XpsUtility.h"
#include "engine/platform/thread/AutoResetEvent.h"
#include "engine/platform/thread/Dispatcher.h"
#include "engine/platform/thread/Thread.h"

namespace pexolt {
namespace {

using thread::ApartmentState;
using thread::AutoResetEvent;
using thread::Dispatcher;

// Ends the test process when Run has not returned after a minute: a caller
// blocked for ever is the fault under test, and this reports it instead of
// hanging the suite.
class DeadlockWatchdog {
 public:
  // The thread starts inside the initializer list, so the lambda may run before the constructor
  // body does; the mutex, condition variable and flag must already exist by then.
  DeadlockWatchdog()
      : watcher_([this] {
          std::unique_lock<std::mutex> lock(mutex_);
          // The predicate form ignores spurious wake-ups and returns at once if done_ was set
          // before the wait began. It gives false only when the minute has passed with done_ still
          // unset.
          if (!finished_.wait_for(lock, std::chrono::minutes(1), [this] { return done_; })) {
            std::fprintf(stderr, "XpsUtility::Run did not return: the caller was never released\n");
            std::abort();
          }
        }) {}
  // The flag is set under the lock so that the watcher cannot miss it between testing the
  // predicate and going to sleep. The lock must be released before join, since the watcher needs
  // the mutex to wake, and without the join std::thread's destructor would terminate the process.
  ~DeadlockWatchdog() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      done_ = true;
    }
    finished_.notify_all();
    watcher_.join();
  }

 private:
  std::mutex mutex_;
  std::condition_variable finished_;
  bool done_ = false;
  // Must stay the last member: members are constructed in declaration order, and the thread uses
  // the three above as soon as it starts.
  std::thread watcher_;
};

// The watchdog covers exactly the Run call: its destructor stands the watcher down once the result
// has been computed.
int RunWatched(XpsUtility& worker) {
  DeadlockWatchdog watchdog;
  return worker.Run();
}

// Sets an event when the thread that made it ends.
struct ThreadExitSignal {
  std::shared_ptr<AutoResetEvent> event;
  ~ThreadExitSignal() {
    // The pointer is empty between the construction of the thread-local and the assignment in
    // DoWork, hence the test.
    if (event) event->Set();
  }
};

// A worker whose DoWork runs a script and records where and how it ran. The
// records are written on the worker thread before it releases the caller.
class ScriptedWorker : public XpsUtility {
 public:
  using Script = std::function<int(ScriptedWorker&)>;

  ScriptedWorker(int defaultCode, Script script) : XpsUtility(defaultCode), script_(std::move(script)) {}

  // Everything is recorded before the script starts, so a script that throws still leaves workRan,
  // the thread id and the apartment filled in.
  int DoWork() override {
    workRan = true;
    workerThread = std::this_thread::get_id();
    apartment = thread::CurrentApartmentState();
    // One instance per thread, destroyed when that thread ends, which is what fires the event. It
    // holds its own share of the event, so the signal still works if the worker object is
    // destroyed first.
    static thread_local ThreadExitSignal exitSignal;
    exitSignal.event = workerThreadExited;
    return script_(*this);
  }

  const std::shared_ptr<AutoResetEvent>& EventField() const { return m_Event; }
  int ResultField() const { return m_nRet; }

  bool workRan = false;
  std::thread::id workerThread;
  ApartmentState apartment = ApartmentState::Unknown;
  std::shared_ptr<AutoResetEvent> workerThreadExited = std::make_shared<AutoResetEvent>();

 private:
  Script script_;
};

// Shared ownership is part of the setup and not a convenience: a worker that no shared_ptr owns
// never runs its work and yields the default code, as a test below shows.
std::shared_ptr<ScriptedWorker> MakeWorker(int defaultCode, ScriptedWorker::Script script) {
  return std::make_shared<ScriptedWorker>(defaultCode, std::move(script));
}

// Has to be called on the thread that called Run, because it compares the recorded id with the
// current thread's.
void ExpectRanOnAWorkerThreadInSta(const ScriptedWorker& worker) {
  EXPECT_TRUE(worker.workRan);
  EXPECT_NE(worker.workerThread, std::this_thread::get_id());
  EXPECT_EQ(worker.apartment, ApartmentState::STA);
}

void ExpectEventClosed(const ScriptedWorker& worker) {
  ASSERT_NE(worker.EventField(), nullptr) << "Run keeps the event it made";
  EXPECT_TRUE(worker.EventField()->IsClosed());
}

// ThrowsOther stands for an exception not derived from std::exception; the test throws a plain
// int, which a handler for std::exception alone would let through.
enum class Outcome { Returns, ThrowsStd, ThrowsOther };

struct ResultCase {
  const char* label;
  int defaultCode;
  Outcome outcome;
  int returned;  // for Outcome::Returns
  int expected;
};

// GoogleTest finds this by argument-dependent lookup and prints the label where it would otherwise
// dump the raw bytes of the struct.
void PrintTo(const ResultCase& c, std::ostream* os) { *os << c.label; }

class XpsUtilityResultTest : public ::testing::TestWithParam<ResultCase> {};

// Once the work has started, the default code plays no part: default -5 with an exception gives
// -9, and default -9 with a returned 0 gives 0. A -9 returned by the work itself passes through
// like other values.
TEST_P(XpsUtilityResultTest, RunGivesTheWorksResultOrMinusNineForAnException) {
  const ResultCase& c = GetParam();
  auto worker = MakeWorker(c.defaultCode, [c](ScriptedWorker&) -> int {
    if (c.outcome == Outcome::ThrowsStd) throw std::runtime_error("work failed");
    if (c.outcome == Outcome::ThrowsOther) throw 17;
    return c.returned;
  });
  EXPECT_EQ(RunWatched(*worker), c.expected);
  EXPECT_EQ(worker->ResultField(), c.expected);
  ExpectRanOnAWorkerThreadInSta(*worker);
  ExpectEventClosed(*worker);
}

INSTANTIATE_TEST_SUITE_P(
    Results, XpsUtilityResultTest,
    ::testing::Values(ResultCase{"throws_default_minus9", -9, Outcome::ThrowsStd, 0, -9},
                      ResultCase{"throws_default_minus5", -5, Outcome::ThrowsStd, 0, -9},
                      ResultCase{"throws_default_0", 0, Outcome::ThrowsStd, 0, -9},
                      ResultCase{"throws_non_std_default_minus5", -5, Outcome::ThrowsOther, 0, -9},
                      ResultCase{"success", -5, Outcome::Returns, 1, 1},
                      ResultCase{"own_minus9_passes", -5, Outcome::Returns, -9, -9},
                      ResultCase{"zero_passes", -9, Outcome::Returns, 0, 0},
                      ResultCase{"any_value_passes", 0, Outcome::Returns, 42, 42}),
    [](const auto& info) { return std::string(info.param.label); });

class XpsUtilityNeverRanTest : public ::testing::TestWithParam<int> {};

TEST_P(XpsUtilityNeverRanTest, AThreadThatCannotStartGivesTheDefaultCode) {
  auto worker = MakeWorker(GetParam(), [](ScriptedWorker&) { return 1; });
  // Stays in scope throughout RunWatched, whose watchdog starts a plain std::thread meanwhile, so
  // the simulated failure must not extend to that one.
  thread::ScopedThreadStartFailure noThreads;
  EXPECT_EQ(RunWatched(*worker), GetParam());
  EXPECT_FALSE(worker->workRan);
  ExpectEventClosed(*worker);
}

TEST_P(XpsUtilityNeverRanTest, AWorkerNotOwnedBySharedPtrGivesTheDefaultCode) {
  ScriptedWorker worker(GetParam(), [](ScriptedWorker&) { return 1; });
  EXPECT_EQ(RunWatched(worker), GetParam());
  EXPECT_FALSE(worker.workRan);
  ExpectEventClosed(worker);
}

INSTANTIATE_TEST_SUITE_P(DefaultCodes, XpsUtilityNeverRanTest, ::testing::Values(-9, -5, 0));

TEST(XpsUtilityTest, WithoutADispatcherTheCallerIsReleasedDirectly) {
  // Starts as true so that the check below fails if the script never gets to run.
  bool hadDispatcher = true;
  auto worker = MakeWorker(-5, [&hadDispatcher](ScriptedWorker&) {
    hadDispatcher = Dispatcher::CurrentDispatcher() != nullptr;
    return 1;
  });
  EXPECT_EQ(RunWatched(*worker), 1);
  EXPECT_FALSE(hadDispatcher);
  ExpectRanOnAWorkerThreadInSta(*worker);
}

// What a handler subscribed after the framework's own saw, reported after the
// caller has been released.
struct LateView {
  std::thread::id thread;
  bool frameworkStillSubscribed;
};

// Relies on handlers running in subscription order. The work subscribes to ShutdownFinished before
// the framework does, so that handler runs while the caller is still blocked; the handler added
// from ShutdownStarted comes after the framework's and so runs after release. The early handlers
// may use the test's locals by reference, whereas the late one holds the promise through a
// shared_ptr.
TEST(XpsUtilityTest, WithADispatcherTheCallerIsReleasedFromItsShutdownOnTheWorkerThread) {
  int output = 0;
  std::vector<std::string> order;
  std::thread::id earlyHandlerThread;
  auto late = std::make_shared<std::promise<LateView>>();
  auto worker = MakeWorker(-9, [&](ScriptedWorker& self) {
    Dispatcher& dispatcher = Dispatcher::EnsureCurrent();
    // Converted to the base pointer before it becomes a void pointer, because the address of the
    // derived object need not equal that of its base part.
    const void* frameworkKey = static_cast<XpsUtility*>(&self);
    dispatcher.ShutdownStarted().Subscribe(&order, [&, frameworkKey] {
      order.push_back("started");
      // Subscribed after the framework's handler, so it runs after release.
      Dispatcher::CurrentDispatcher()->ShutdownFinished().Subscribe(&late, [late, frameworkKey] {
        late->set_value({std::this_thread::get_id(),
                         Dispatcher::CurrentDispatcher()->ShutdownFinished().IsSubscribed(frameworkKey)});
      });
    });
    dispatcher.ShutdownFinished().Subscribe(&output, [&] {
      order.push_back("finished");
      earlyHandlerThread = std::this_thread::get_id();
      output = 1234;  // written through the caller's pointer during shutdown
    });
    return 1;
  });
  std::future<LateView> lateView = late->get_future();

  EXPECT_EQ(RunWatched(*worker), 1);
  EXPECT_EQ(output, 1234) << "outputs written before release are visible";
  EXPECT_EQ(order, (std::vector<std::string>{"started", "finished"}));
  EXPECT_EQ(earlyHandlerThread, worker->workerThread);

  // Blocks until the late handler has reported, which can be after Run has returned.
  const LateView view = lateView.get();
  EXPECT_EQ(view.thread, worker->workerThread);
  EXPECT_FALSE(view.frameworkStillSubscribed) << "the framework's handler ran on the worker thread and left";
}

TEST(XpsUtilityTest, ADispatcherAlreadyShutDownByTheWorkStillReleasesTheCaller) {
  auto worker = MakeWorker(-5, [](ScriptedWorker&) {
    // The dispatcher is finished before the work returns, so the release cannot depend on a
    // shutdown that is still to come.
    Dispatcher::EnsureCurrent().InvokeShutdown();
    return 1;
  });
  EXPECT_EQ(RunWatched(*worker), 1);
}

// Traced: the first shutdown raises startedCalls to 1 and the finished handler throws at count 1,
// which turns the work's result 1 into -9. The second shutdown raises both counters to 2, the
// handler passes, and the caller is released.
TEST(XpsUtilityTest, AFirstCleanupThatThrowsGivesMinusNineAndTheSecondReleasesTheCaller) {
  int finishedCalls = 0;
  int startedCalls = 0;
  auto worker = MakeWorker(-5, [&](ScriptedWorker&) {
    Dispatcher& dispatcher = Dispatcher::EnsureCurrent();
    dispatcher.ShutdownStarted().Subscribe(&startedCalls, [&] { ++startedCalls; });
    // Subscribed before the framework's handler: its first failure stops the
    // first shutdown before the caller is released.
    dispatcher.ShutdownFinished().Subscribe(&finishedCalls, [&] {
      if (++finishedCalls == 1) throw std::runtime_error("cleanup failed");
    });
    return 1;
  });
  EXPECT_EQ(RunWatched(*worker), -9);
  EXPECT_EQ(finishedCalls, 2);
  EXPECT_EQ(startedCalls, 2);
}

// Here the repeated shutdown fails as well, so the release has to happen without any shutdown
// running to its end.
TEST(XpsUtilityTest, ACleanupThatAlwaysThrowsStillReleasesTheCaller) {
  auto worker = MakeWorker(-5, [](ScriptedWorker&) {
    Dispatcher::EnsureCurrent().ShutdownFinished().Subscribe(nullptr, [] { throw std::runtime_error("again"); });
    return 1;
  });
  EXPECT_EQ(RunWatched(*worker), -9);
}

// The throwing handler is subscribed from ShutdownStarted and therefore runs behind the
// framework's own, when the result 1 is already with the caller. A second shutdown would show up
// as startedCalls reaching 2.
TEST(XpsUtilityTest, AnExceptionAfterReleaseLeavesTheResultStoredBeforeTheEventWasSet) {
  int startedCalls = 0;
  int lateCalls = 0;
  auto worker = MakeWorker(-5, [&](ScriptedWorker&) {
    Dispatcher& dispatcher = Dispatcher::EnsureCurrent();
    dispatcher.ShutdownStarted().Subscribe(&startedCalls, [&] {
      ++startedCalls;
      Dispatcher::CurrentDispatcher()->ShutdownFinished().Subscribe(&lateCalls, [&] {
        ++lateCalls;
        throw std::runtime_error("fails after the caller was released");
      });
    });
    return 1;
  });
  EXPECT_EQ(RunWatched(*worker), 1);
  EXPECT_EQ(worker->ResultField(), 1);

  // Once the worker thread has ended: nothing more was stored and no second
  // cleanup ran.
  ASSERT_TRUE(worker->workerThreadExited->WaitOne());
  EXPECT_EQ(worker->ResultField(), 1);
  EXPECT_EQ(lateCalls, 1);
  EXPECT_EQ(startedCalls, 1);
}

class ObservedLifetimeWorker : public ScriptedWorker {
 public:
  using ScriptedWorker::ScriptedWorker;
  // Runs on whichever thread drops the last reference. Members are destroyed only after this body,
  // so the promise is still usable here.
  ~ObservedLifetimeWorker() override { destroyedOn->set_value(std::this_thread::get_id()); }
  std::shared_ptr<std::promise<std::thread::id>> destroyedOn = std::make_shared<std::promise<std::thread::id>>();
};

// The late handler parks the worker thread on mayLeave after the caller has been released. In that
// window the test drops its own reference, checks that the object survives, and only then lets the
// thread go on to read the result and drop the last reference.
TEST(XpsUtilityTest, TheWorkerThreadKeepsTheWorkerAliveAfterRunReturns) {
  auto mayLeave = std::make_shared<AutoResetEvent>();
  auto lateResult = std::make_shared<std::promise<int>>();
  auto worker = std::make_shared<ObservedLifetimeWorker>(-5, [mayLeave, lateResult](ScriptedWorker& self) {
    Dispatcher& dispatcher = Dispatcher::EnsureCurrent();
    dispatcher.ShutdownStarted().Subscribe(&self, [&self, mayLeave, lateResult] {
      Dispatcher::CurrentDispatcher()->ShutdownFinished().Subscribe(mayLeave.get(), [&self, mayLeave, lateResult] {
        mayLeave->WaitOne();                         // after release, until the caller let go
        lateResult->set_value(self.ResultField());  // the worker must still be there
      });
    });
    return 1;
  });
  std::future<std::thread::id> destroyedOn = worker->destroyedOn->get_future();
  std::future<int> late = lateResult->get_future();
  std::weak_ptr<ObservedLifetimeWorker> watch = worker;

  EXPECT_EQ(RunWatched(*worker), 1);
  // Copied out now because the worker pointer is given up on the next line.
  const std::thread::id workerThread = worker->workerThread;
  worker.reset();
  EXPECT_FALSE(watch.expired()) << "the worker thread, still running, holds the worker";

  mayLeave->Set();
  EXPECT_EQ(late.get(), 1);
  EXPECT_EQ(destroyedOn.get(), workerThread);
  // No further wait is needed: the shared count reaches zero before the destructor starts, and
  // destroyedOn is set inside the destructor.
  EXPECT_TRUE(watch.expired());
}

TEST(XpsUtilityTest, ConcurrentRequestsGetTheirOwnResults) {
  constexpr int kCallers = 16;
  constexpr int kRunsEach = 20;
  std::vector<std::thread> callers;
  // Each caller thread writes only its own element, so no lock is needed; the totals are read
  // after the joins.
  std::vector<int> mismatches(kCallers, 0);
  std::vector<int> completed(kCallers, 0);
  for (int caller = 0; caller < kCallers; ++caller) {
    callers.emplace_back([caller, &mismatches, &completed] {
      for (int run = 0; run < kRunsEach; ++run) {
        // Unique for each request, since runs stay below 1000: caller 3, run 7 gives 3007. A
        // result delivered to the wrong caller would therefore not match.
        const int expected = caller * 1000 + run;
        int output = -1;
        auto worker = MakeWorker(-5, [expected, &output](ScriptedWorker&) {
          // The two remainders mix the paths: 3 creates a dispatcher, 4 throws, and 1004 does both
          // (1004 % 7 is 3, 1004 % 5 is 4) and must give -9.
          if (expected % 7 == 3) Dispatcher::EnsureCurrent();
          output = expected;
          if (expected % 5 == 4) throw std::runtime_error("odd one out");
          return expected;
        });
        const int want = expected % 5 == 4 ? -9 : expected;
        // The output is compared even for runs that throw, because the script stores it before
        // throwing.
        if (worker->Run() != want || output != expected || worker->apartment != ApartmentState::STA) {
          ++mismatches[caller];
        }
        ++completed[caller];
      }
    });
  }
  {
    // One watchdog spans all 320 runs, as the callers use Run directly; together they have a
    // minute.
    DeadlockWatchdog watchdog;
    for (auto& caller : callers) caller.join();
  }
  for (int caller = 0; caller < kCallers; ++caller) {
    EXPECT_EQ(completed[caller], kRunsEach) << "caller " << caller;
    EXPECT_EQ(mismatches[caller], 0) << "caller " << caller;
  }
}

}  // namespace
}  // namespace pexolt
