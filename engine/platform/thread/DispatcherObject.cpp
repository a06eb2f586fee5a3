// SPDX-License-Identifier: Apache-2.0
#include "engine/platform/thread/DispatcherObject.h"

#include <stdexcept>

#include "engine/platform/thread/Dispatcher.h"

namespace pexolt::thread {

// Ties an object to its creating thread by recording the thread's id and dispatcher; access checks
// compare the id alone.
DispatcherObject::DispatcherObject()
    : dispatcher_(&Dispatcher::EnsureCurrent()), owner_(std::this_thread::get_id()) {}

// Ignores the source and attaches afresh, so the copying thread becomes the owner.
DispatcherObject::DispatcherObject(const DispatcherObject&) : DispatcherObject() {}

bool DispatcherObject::CheckAccess() const { return std::this_thread::get_id() == owner_; }

void DispatcherObject::VerifyAccess() const {
  if (!CheckAccess()) throw std::logic_error("platform object used from a thread that does not own it");
}

}  // namespace pexolt::thread
