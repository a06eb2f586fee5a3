// SPDX-License-Identifier: Apache-2.0
#include "engine/platform/thread/Dispatcher.h"

#include <algorithm>
#include <memory>
#include <stdexcept>

namespace pexolt::thread {
namespace {

// Each thread owns its dispatcher through this thread-local pointer, so it is destroyed when the
// thread ends. The subscriber lists and shutdown flags have no lock: the methods that change them
// check the calling thread first. InvokeShutdown() raises the two events in turn and marks its
// progress in flags, which also decide whether a repeated or nested call does anything.
thread_local std::unique_ptr<Dispatcher> tCurrentDispatcher;

// Clears a flag on the way out, also when a handler throws.
class FlagScope {
 public:
  explicit FlagScope(bool& flag) : flag_(flag) { flag_ = true; }
  ~FlagScope() { flag_ = false; }
  FlagScope(const FlagScope&) = delete;
  FlagScope& operator=(const FlagScope&) = delete;

 private:
  bool& flag_;
};

}  // namespace

bool DispatcherEvent::Subscribe(const void* key, Handler handler) {
  owner_.VerifyAccess();
  if (IsSubscribed(key)) return false;
  subscribers_.emplace_back(key, std::move(handler));
  return true;
}

bool DispatcherEvent::Unsubscribe(const void* key) {
  owner_.VerifyAccess();
  const auto found = std::find_if(subscribers_.begin(), subscribers_.end(),
                                  [key](const auto& subscriber) { return subscriber.first == key; });
  if (found == subscribers_.end()) return false;
  subscribers_.erase(found);
  return true;
}

bool DispatcherEvent::IsSubscribed(const void* key) const {
  owner_.VerifyAccess();
  return std::any_of(subscribers_.begin(), subscribers_.end(),
                     [key](const auto& subscriber) { return subscriber.first == key; });
}

std::size_t DispatcherEvent::SubscriberCount() const {
  owner_.VerifyAccess();
  return subscribers_.size();
}

void DispatcherEvent::Raise() const {
  // The handlers are copied because one of them may subscribe or unsubscribe, which would
  // invalidate an iteration over subscribers_ itself.
  std::vector<Handler> snapshot;
  snapshot.reserve(subscribers_.size());
  for (const auto& subscriber : subscribers_) snapshot.push_back(subscriber.second);
  for (const Handler& handler : snapshot) {
    // An empty handler can be subscribed; calling it would throw std::bad_function_call.
    if (handler) handler();
  }
}

Dispatcher::Dispatcher()
    : owner_(std::this_thread::get_id()), shutdownStarted_(*this), shutdownFinished_(*this) {}

Dispatcher* Dispatcher::CurrentDispatcher() { return tCurrentDispatcher.get(); }

Dispatcher& Dispatcher::EnsureCurrent() {
  if (!tCurrentDispatcher) tCurrentDispatcher.reset(new Dispatcher());
  return *tCurrentDispatcher;
}

void Dispatcher::InvokeShutdown() {
  VerifyAccess();
  if (hasShutdownFinished_ || isRaisingShutdown_) return;
  // Made only after the check above: in a nested call its destructor would clear the flag while
  // the outer call is still raising.
  FlagScope raising(isRaisingShutdown_);
  hasShutdownStarted_ = true;
  shutdownStarted_.Raise();
  shutdownFinished_.Raise();
  // Skipped when a handler throws, while hasShutdownStarted_ stays true.
  hasShutdownFinished_ = true;
}

bool Dispatcher::CheckAccess() const { return std::this_thread::get_id() == owner_; }

void Dispatcher::VerifyAccess() const {
  if (!CheckAccess()) throw std::logic_error("Dispatcher used from a thread that does not own it");
}

}  // namespace pexolt::thread
