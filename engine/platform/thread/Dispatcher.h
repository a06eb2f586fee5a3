// SPDX-License-Identifier: Apache-2.0
// The per-thread dispatcher that platform objects attach to, and its shutdown
// notifications. A dispatcher and its events are used on their own thread
// only; calls from another thread throw std::logic_error.
#pragma once

#include <functional>
#include <thread>
#include <utility>
#include <vector>

namespace pexolt::thread {

class Dispatcher;

// A notification with a set of subscribers, each known by a key (usually the
// subscribing object's address). Subscribers are notified in the order they
// subscribed.
class DispatcherEvent {
 public:
  using Handler = std::function<void()>;

  DispatcherEvent(const DispatcherEvent&) = delete;
  DispatcherEvent& operator=(const DispatcherEvent&) = delete;

  // Adds the handler under key. A key that is subscribed already keeps its
  // first subscription and place: false.
  bool Subscribe(const void* key, Handler handler);
  // Removes key's subscription; false when there was none.
  bool Unsubscribe(const void* key);
  bool IsSubscribed(const void* key) const;
  std::size_t SubscriberCount() const;

 private:
  friend class Dispatcher;
  explicit DispatcherEvent(const Dispatcher& owner) : owner_(owner) {}

  // Notifies the subscribers of the moment the notification starts, even
  // those that a handler removes meanwhile; one added meanwhile waits for the
  // next time. An exception from a handler propagates and the rest are not
  // notified.
  void Raise() const;

  const Dispatcher& owner_;
  std::vector<std::pair<const void*, Handler>> subscribers_;
};

class Dispatcher {
 public:
  // The running thread's dispatcher, or nullptr when none was made for it.
  static Dispatcher* CurrentDispatcher();
  // The running thread's dispatcher, made on first use. It lives until the
  // thread ends.
  static Dispatcher& EnsureCurrent();

  ~Dispatcher() = default;
  Dispatcher(const Dispatcher&) = delete;
  Dispatcher& operator=(const Dispatcher&) = delete;

  DispatcherEvent& ShutdownStarted() { return shutdownStarted_; }
  DispatcherEvent& ShutdownFinished() { return shutdownFinished_; }

  // Unless the shutdown has finished already: raises ShutdownStarted, then
  // ShutdownFinished, then counts the shutdown as finished. When a handler
  // throws, the exception propagates and the shutdown is not finished, so a
  // later call raises both again. A call made by a handler while they are
  // being raised does nothing.
  void InvokeShutdown();
  bool HasShutdownStarted() const { return hasShutdownStarted_; }
  bool HasShutdownFinished() const { return hasShutdownFinished_; }

  // True on the thread that owns the dispatcher.
  bool CheckAccess() const;
  // Throws std::logic_error on any other thread.
  void VerifyAccess() const;

 private:
  Dispatcher();

  std::thread::id owner_;
  DispatcherEvent shutdownStarted_;
  DispatcherEvent shutdownFinished_;
  bool hasShutdownStarted_ = false;
  bool hasShutdownFinished_ = false;
  bool isRaisingShutdown_ = false;
};

}  // namespace pexolt::thread
