// SPDX-License-Identifier: Apache-2.0
#include "engine/XpsUtility.h"

#include "engine/platform/thread/Dispatcher.h"
#include "engine/platform/thread/Thread.h"

namespace pexolt {

int XpsUtility::Run() {
  bool threadStepReached = false;
  try {
    m_Event = std::make_shared<thread::AutoResetEvent>(false);
    threadStepReached = true;
    // The thread keeps the worker alive: Run does not wait for it to end.
    std::shared_ptr<XpsUtility> self = shared_from_this();
    thread::Thread worker([self] { self->DoWorkAndCleanup(); });
    worker.SetApartmentState(thread::ApartmentState::STA);
    worker.Start();
    m_Event->WaitOne();
  } catch (...) {
  }
  if (threadStepReached) {
    try {
      // Closed but kept: the worker thread may still read the field.
      m_Event->Close();
    } catch (...) {
    }
  }
  return m_nRet;
}

void XpsUtility::DoWorkAndCleanup() {
  try {
    m_nRet = DoWork();
    DoCleanup();
  } catch (...) {
    // Once released, the caller has read its result and may have gone.
    if (m_bCallerReleased) return;
    m_nRet = kWorkFailed;
    try {
      DoCleanup();
    } catch (...) {
    }
    try {
      // A caller blocked for ever is the one failure that cannot be reported.
      if (!m_bCallerReleased) ReleaseCaller();
    } catch (...) {
    }
  }
}

void XpsUtility::DoCleanup() {
  if (!m_Event) return;
  if (thread::Dispatcher* dispatcher = thread::Dispatcher::CurrentDispatcher()) {
    dispatcher->ShutdownFinished().Subscribe(this, [this] { CurrentDispatcher_ShutdownFinished(); });
    dispatcher->InvokeShutdown();
    // A dispatcher shut down before (by the work itself) raises nothing.
    if (!m_bCallerReleased && dispatcher->HasShutdownFinished()) ReleaseCaller();
    return;
  }
  ReleaseCaller();
}

void XpsUtility::CurrentDispatcher_ShutdownFinished() {
  if (thread::Dispatcher* dispatcher = thread::Dispatcher::CurrentDispatcher()) {
    dispatcher->ShutdownFinished().Unsubscribe(this);
  }
  if (!m_bCallerReleased) ReleaseCaller();
}

void XpsUtility::ReleaseCaller() {
  std::shared_ptr<thread::AutoResetEvent> event = m_Event;
  m_bCallerReleased = true;
  if (event) event->Set();
}

}  // namespace pexolt
