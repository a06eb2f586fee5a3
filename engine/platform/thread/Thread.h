// SPDX-License-Identifier: Apache-2.0
// Threads that carry an apartment state, the way the engine's workers expect:
// the state is fixed before the thread starts and can be asked for on the
// running thread.
#pragma once

#include <cstddef>
#include <functional>

#include "engine/platform/thread/StackSize.h"

namespace pexolt::thread {

enum class ApartmentState { Unknown, STA, MTA };

// The apartment state given to the running thread by its Thread; Unknown on a
// thread that no Thread started.
ApartmentState CurrentApartmentState();

// A detached thread with a stack of its own size. Start() hands the procedure
// to the new thread, which keeps it until it returns: the Thread object may be
// destroyed at once. Exceptions that escape the procedure end at the thread's
// entry and are dropped (a procedure is expected to handle its own failures).
class Thread {
 public:
  static constexpr std::size_t kDefaultStackSize = kEngineStackSize;

  // stackSize 0 means kDefaultStackSize; other sizes are rounded up to whole
  // pages and to the system minimum.
  explicit Thread(std::function<void()> procedure, std::size_t stackSize = kDefaultStackSize);
  Thread(const Thread&) = delete;
  Thread& operator=(const Thread&) = delete;

  // Throws std::logic_error once the thread has been started.
  void SetApartmentState(ApartmentState state);
  ApartmentState GetApartmentState() const { return apartment_; }

  // Throws std::system_error when the thread cannot be created (the Thread can
  // then be started again), std::logic_error when it was started already.
  void Start();
  bool IsStarted() const { return started_; }

 private:
  std::function<void()> procedure_;
  std::size_t stackSize_;
  ApartmentState apartment_ = ApartmentState::Unknown;
  bool started_ = false;
};

// Fault-injection seam for tests: while at least one instance lives on a
// thread, Thread::Start() called on that same thread throws
// std::system_error(EAGAIN) as if the system had no thread to give, and starts
// nothing. Other threads are not affected.
class ScopedThreadStartFailure {
 public:
  ScopedThreadStartFailure();
  ~ScopedThreadStartFailure();
  ScopedThreadStartFailure(const ScopedThreadStartFailure&) = delete;
  ScopedThreadStartFailure& operator=(const ScopedThreadStartFailure&) = delete;
};

}  // namespace pexolt::thread
