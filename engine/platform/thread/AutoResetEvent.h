// SPDX-License-Identifier: Apache-2.0
// An auto-reset event: Set() releases one waiter (or the next one to come) and
// the event falls back to non-signalled. Setting and waiting order memory:
// what a thread wrote before Set() is visible to the thread that WaitOne()
// released. Shared between threads through std::shared_ptr.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace pexolt::thread {

class AutoResetEvent {
 public:
  explicit AutoResetEvent(bool initiallySignalled = false);
  AutoResetEvent(const AutoResetEvent&) = delete;
  AutoResetEvent& operator=(const AutoResetEvent&) = delete;

  // Signals the event; false once it has been closed. A second Set() before a
  // waiter took the first releases nobody more.
  bool Set();

  // Blocks until the event is signalled and takes the signal: true. False when
  // the event is closed before a signal came (a closed event wakes and refuses
  // every waiter).
  bool WaitOne();
  // The same with a time limit: false when it ran out.
  bool WaitOne(std::chrono::milliseconds timeout);

  void Close();
  bool IsClosed() const;

 private:
  mutable std::mutex mutex_;
  std::condition_variable signalled_;
  bool isSignalled_;
  bool isClosed_ = false;
};

}  // namespace pexolt::thread
