// SPDX-License-Identifier: Apache-2.0
// The per-thread dispatcher: one per thread, made on demand and gone with the
// thread; its shutdown notifications (order, set semantics, snapshots,
// exceptions, repeated shutdowns); and thread affinity of platform objects.
#include <gtest/gtest.h>

#include <future>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "engine/platform/thread/Dispatcher.h"
#include "engine/platform/thread/DispatcherObject.h"

namespace pexolt::thread {
namespace {

// Runs body on a fresh std::thread (which has no dispatcher yet) and waits
// for it to end, its thread-local objects included.
void OnFreshThread(const std::function<void()>& body) {
  // The thread runs its own copy of body. An exception that escapes body would end the process, so
  // bodies catch the ones they expect.
  std::thread thread(body);
  thread.join();
}

TEST(DispatcherTest, MadeOnDemandOncePerThread) {
  OnFreshThread([] {
    // Asking for the current dispatcher does not make one; only EnsureCurrent does.
    EXPECT_EQ(Dispatcher::CurrentDispatcher(), nullptr);
    Dispatcher& made = Dispatcher::EnsureCurrent();
    EXPECT_EQ(Dispatcher::CurrentDispatcher(), &made);
    EXPECT_EQ(&Dispatcher::EnsureCurrent(), &made);
    EXPECT_TRUE(made.CheckAccess());
    EXPECT_FALSE(made.HasShutdownStarted());
    EXPECT_FALSE(made.HasShutdownFinished());
  });
}

TEST(DispatcherTest, EachThreadHasItsOwnAndOthersMayNotUseIt) {
  // This dispatcher belongs to the thread that runs the tests and outlives this test. The checks
  // at the end need it unused, which is why tests that subscribe or shut down do so on a fresh
  // thread.
  Dispatcher& mine = Dispatcher::EnsureCurrent();
  OnFreshThread([&mine] {
    EXPECT_EQ(Dispatcher::CurrentDispatcher(), nullptr) << "a dispatcher is not shared with other threads";
    EXPECT_NE(&Dispatcher::EnsureCurrent(), &mine);
    EXPECT_FALSE(mine.CheckAccess());
    EXPECT_THROW(mine.VerifyAccess(), std::logic_error);
    EXPECT_THROW(mine.InvokeShutdown(), std::logic_error);
    EXPECT_THROW(mine.ShutdownFinished().Subscribe(&mine, [] {}), std::logic_error);
  });
  // The refused calls left no trace: no shutdown was begun and no subscriber was added.
  EXPECT_FALSE(mine.HasShutdownStarted());
  EXPECT_EQ(mine.ShutdownFinished().SubscriberCount(), 0u);
}

TEST(DispatcherTest, GoesAwayWithItsThread) {
  auto sentinel = std::make_shared<int>(0);
  std::weak_ptr<int> watch = sentinel;
  OnFreshThread([held = std::move(sentinel)]() mutable {
    // The handler holds the only reference: it lives as long as the dispatcher.
    Dispatcher::EnsureCurrent().ShutdownFinished().Subscribe(held.get(), [kept = std::move(held)] {});
  });
  // The closure passed to OnFreshThread is destroyed by now as well, so the pointer can only have
  // expired if the dispatcher released its handler when the thread ended.
  EXPECT_TRUE(watch.expired());
}

// Records which handlers ran, in order, with the dispatcher's state.
class ShutdownLog {
 public:
  // The handler keeps a pointer to this log and its own copy of the name, so the log must outlive
  // every run of the handler. An entry reads like "first+started": the name, then a suffix for
  // each state that holds at that moment.
  DispatcherEvent::Handler Entry(std::string name) {
    return [this, name] {
      // Handlers run on the dispatcher's own thread, so the current dispatcher is the one shutting
      // down and is not null.
      const Dispatcher* dispatcher = Dispatcher::CurrentDispatcher();
      entries_.push_back(name + (dispatcher->HasShutdownStarted() ? "+started" : "") +
                         (dispatcher->HasShutdownFinished() ? "+finished" : ""));
    };
  }
  const std::vector<std::string>& entries() const { return entries_; }

 private:
  std::vector<std::string> entries_;
};

TEST(DispatcherShutdownTest, RaisesStartedThenFinishedInSubscriptionOrderThenCountsAsFinished) {
  OnFreshThread([] {
    Dispatcher& dispatcher = Dispatcher::EnsureCurrent();
    ShutdownLog log;
    // Only the addresses of these ints are used, as subscriber keys; their values are never read.
    int keys[4];
    // The subscriptions to the two events alternate, with a finished handler first, so the
    // expected log shows that the event decides the order before the subscription does.
    dispatcher.ShutdownFinished().Subscribe(&keys[0], log.Entry("finished-a"));
    dispatcher.ShutdownStarted().Subscribe(&keys[1], log.Entry("started-a"));
    dispatcher.ShutdownFinished().Subscribe(&keys[2], log.Entry("finished-b"));
    dispatcher.ShutdownStarted().Subscribe(&keys[3], log.Entry("started-b"));
    dispatcher.InvokeShutdown();
    // No entry carries "+finished": that state is set only after the last finished handler has
    // returned.
    EXPECT_EQ(log.entries(), (std::vector<std::string>{"started-a+started", "started-b+started",
                                                        "finished-a+started", "finished-b+started"}));
    EXPECT_TRUE(dispatcher.HasShutdownStarted());
    EXPECT_TRUE(dispatcher.HasShutdownFinished());

    dispatcher.InvokeShutdown();
    EXPECT_EQ(log.entries().size(), 4u) << "a finished shutdown raises nothing more";
  });
}

TEST(DispatcherShutdownTest, SubscribersFormASetByKey) {
  OnFreshThread([] {
    Dispatcher& dispatcher = Dispatcher::EnsureCurrent();
    DispatcherEvent& finished = dispatcher.ShutdownFinished();
    ShutdownLog log;
    int first, second;
    EXPECT_TRUE(finished.Subscribe(&first, log.Entry("first")));
    EXPECT_TRUE(finished.Subscribe(&second, log.Entry("second")));
    // A second subscription under the same key is refused and the first handler stays, so the log
    // below holds "first" and not "first-again".
    EXPECT_FALSE(finished.Subscribe(&first, log.Entry("first-again")));
    EXPECT_EQ(finished.SubscriberCount(), 2u);
    EXPECT_TRUE(finished.IsSubscribed(&first));
    EXPECT_TRUE(finished.Unsubscribe(&second));
    EXPECT_FALSE(finished.Unsubscribe(&second));
    EXPECT_FALSE(finished.IsSubscribed(&second));
    dispatcher.InvokeShutdown();
    EXPECT_EQ(log.entries(), std::vector<std::string>{"first+started"});
  });
}

TEST(DispatcherShutdownTest, NotifiesTheSubscribersOfTheMomentItStarts) {
  OnFreshThread([] {
    Dispatcher& dispatcher = Dispatcher::EnsureCurrent();
    DispatcherEvent& finished = dispatcher.ShutdownFinished();
    ShutdownLog log;
    int self, later, added;
    auto selfEntry = log.Entry("self");
    auto laterEntry = log.Entry("later");
    finished.Subscribe(&self, [&] {
      selfEntry();
      finished.Unsubscribe(&self);
      finished.Unsubscribe(&later);  // still notified this time
      finished.Subscribe(&added, log.Entry("added"));  // not notified this time
    });
    finished.Subscribe(&later, laterEntry);
    dispatcher.InvokeShutdown();
    // The handler removed "later" before its turn and it still ran, while "added" did not: the
    // raise works through the list as it stood at the start.
    EXPECT_EQ(log.entries(), (std::vector<std::string>{"self+started", "later+started"}));
    // The changes did reach the set itself, so they would count for a later raise.
    EXPECT_FALSE(finished.IsSubscribed(&self));
    EXPECT_TRUE(finished.IsSubscribed(&added));
  });
}

TEST(DispatcherShutdownTest, AThrowingHandlerLeavesTheShutdownUnfinishedAndItCanBeRepeated) {
  OnFreshThread([] {
    Dispatcher& dispatcher = Dispatcher::EnsureCurrent();
    ShutdownLog log;
    int throwsOnce, after, started;
    // Makes the handler fail on the first shutdown only, so that the repeated one can complete.
    bool thrown = false;
    auto throwsEntry = log.Entry("throws-once");
    dispatcher.ShutdownStarted().Subscribe(&started, log.Entry("started"));
    dispatcher.ShutdownFinished().Subscribe(&throwsOnce, [&] {
      throwsEntry();
      if (!thrown) {
        thrown = true;
        throw std::runtime_error("handler failed");
      }
    });
    dispatcher.ShutdownFinished().Subscribe(&after, log.Entry("after"));

    // The exception passes through InvokeShutdown to its caller and ends the raise there, so
    // "after" has not run and the shutdown counts as started but not finished.
    EXPECT_THROW(dispatcher.InvokeShutdown(), std::runtime_error);
    EXPECT_EQ(log.entries(), (std::vector<std::string>{"started+started", "throws-once+started"}));
    EXPECT_TRUE(dispatcher.HasShutdownStarted());
    EXPECT_FALSE(dispatcher.HasShutdownFinished());

    // The repeat begins again from ShutdownStarted instead of resuming at the failed handler. The
    // log grows from two entries to five, with "started" and "throws-once" in it twice, so
    // handlers have to cope with running more than once.
    dispatcher.InvokeShutdown();
    EXPECT_EQ(log.entries(), (std::vector<std::string>{"started+started", "throws-once+started", "started+started",
                                                        "throws-once+started", "after+started"}));
    EXPECT_TRUE(dispatcher.HasShutdownFinished());
  });
}

TEST(DispatcherShutdownTest, AShutdownAskedForByAHandlerDoesNotRecurse) {
  OnFreshThread([] {
    Dispatcher& dispatcher = Dispatcher::EnsureCurrent();
    int key;
    int raised = 0;
    dispatcher.ShutdownStarted().Subscribe(&key, [&] {
      ++raised;
      // The nested call returns without raising anything, so the count stays at 1, and the outer
      // call goes on to finish the shutdown.
      dispatcher.InvokeShutdown();
    });
    dispatcher.InvokeShutdown();
    EXPECT_EQ(raised, 1);
    EXPECT_TRUE(dispatcher.HasShutdownFinished());
  });
}

// Adds nothing of its own, so the tests below see just the thread affinity of the base class.
class PlatformThing : public DispatcherObject {};

TEST(DispatcherObjectTest, AttachesItsThreadToADispatcherAndBelongsToIt) {
  // The two promises form a handshake: the first hands over the object's address once it is built,
  // the second keeps the owner thread from destroying it too early.
  std::promise<PlatformThing*> made;
  std::promise<void> checked;
  std::thread owner([&] {
    EXPECT_EQ(Dispatcher::CurrentDispatcher(), nullptr);
    PlatformThing thing;
    EXPECT_NE(Dispatcher::CurrentDispatcher(), nullptr) << "making a platform object makes the dispatcher";
    EXPECT_EQ(thing.GetDispatcher(), Dispatcher::CurrentDispatcher());
    EXPECT_TRUE(thing.CheckAccess());
    EXPECT_NO_THROW(thing.VerifyAccess());
    made.set_value(&thing);
    checked.get_future().wait();  // keep the object alive while the other thread looks
  });
  PlatformThing* thing = made.get_future().get();
  EXPECT_FALSE(thing->CheckAccess());
  EXPECT_THROW(thing->VerifyAccess(), std::logic_error);
  // This must come after the last use of the pointer, because the object lives on the owner's
  // stack and goes away once that thread moves on.
  checked.set_value();
  owner.join();
}

TEST(DispatcherObjectTest, ACopyBelongsToTheThreadThatMadeIt) {
  // Made on the test's thread, so the original belongs to that thread's dispatcher.
  PlatformThing original;
  std::promise<bool> copyOwned;
  std::thread other([&] {
    PlatformThing copy(original);
    // Both checks run on the second thread, where the copy must grant access and the original must
    // refuse it. A copy that took over the original's dispatcher would fail the first.
    copyOwned.set_value(copy.CheckAccess() && !original.CheckAccess());
  });
  other.join();
  EXPECT_TRUE(copyOwned.get_future().get());
}

}  // namespace
}  // namespace pexolt::thread
