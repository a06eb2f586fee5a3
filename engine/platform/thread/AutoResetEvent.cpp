// SPDX-License-Identifier: Apache-2.0
#include "engine/platform/thread/AutoResetEvent.h"

namespace pexolt::thread {

// Notifications are sent with the lock held: a released waiter may destroy the
// event as soon as it can take the lock, so the setter must be done with it
// by then.

AutoResetEvent::AutoResetEvent(bool initiallySignalled) : isSignalled_(initiallySignalled) {}

bool AutoResetEvent::Set() {
  std::lock_guard<std::mutex> lock(mutex_);
  if (isClosed_) return false;
  isSignalled_ = true;
  signalled_.notify_one();
  return true;
}

bool AutoResetEvent::WaitOne() {
  std::unique_lock<std::mutex> lock(mutex_);
  signalled_.wait(lock, [this] { return isSignalled_ || isClosed_; });
  if (!isSignalled_) return false;
  isSignalled_ = false;
  return true;
}

bool AutoResetEvent::WaitOne(std::chrono::milliseconds timeout) {
  std::unique_lock<std::mutex> lock(mutex_);
  signalled_.wait_for(lock, timeout, [this] { return isSignalled_ || isClosed_; });
  if (!isSignalled_) return false;
  isSignalled_ = false;
  return true;
}

void AutoResetEvent::Close() {
  std::lock_guard<std::mutex> lock(mutex_);
  isClosed_ = true;
  isSignalled_ = false;
  signalled_.notify_all();
}

bool AutoResetEvent::IsClosed() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return isClosed_;
}

}  // namespace pexolt::thread
