// SPDX-License-Identifier: Apache-2.0
// Base of platform objects that belong to the thread that made them. Making
// one attaches the thread to its dispatcher (made on first use), so that the
// thread's shutdown covers the object.
#pragma once

#include <thread>

namespace pexolt::thread {

class Dispatcher;

class DispatcherObject {
 public:
  // The owning thread's dispatcher; valid while that thread runs.
  Dispatcher* GetDispatcher() const { return dispatcher_; }
  // True on the thread that made the object.
  bool CheckAccess() const;
  // Throws std::logic_error on any other thread.
  void VerifyAccess() const;

 protected:
  DispatcherObject();
  // A copy belongs to the thread that makes it.
  DispatcherObject(const DispatcherObject&);
  DispatcherObject& operator=(const DispatcherObject&) { return *this; }
  ~DispatcherObject() = default;

 private:
  Dispatcher* dispatcher_;
  std::thread::id owner_;
};

}  // namespace pexolt::thread
