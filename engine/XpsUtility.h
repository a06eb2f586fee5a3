// SPDX-License-Identifier: Apache-2.0
// The worker framework of the engine. Every operation is a worker derived from
// XpsUtility: an entry function makes it with std::make_shared, stores its
// arguments in its fields and returns Run(). Run starts a new thread in a
// single-threaded apartment, runs DoWork there, waits until the worker has
// stored its result and shut its thread's dispatcher down, and returns the
// result.
#pragma once

#include <memory>

#include "engine/platform/thread/AutoResetEvent.h"

namespace pexolt {

class XpsUtility : public std::enable_shared_from_this<XpsUtility> {
 public:
  // The result when an exception escaped the work, whatever the worker's
  // default code.
  static constexpr int kWorkFailed = -9;

  virtual ~XpsUtility() = default;
  XpsUtility(const XpsUtility&) = delete;
  XpsUtility& operator=(const XpsUtility&) = delete;

  // Runs the worker once on a new thread and returns its result: what DoWork
  // returned, kWorkFailed when DoWork (or the cleanup after it) threw, or the
  // default code when the thread never ran (also when the worker is not owned
  // by a std::shared_ptr). Returns as soon as the worker has released it; the
  // worker thread may still be finishing, and keeps the worker alive until it
  // is done.
  int Run();

 protected:
  explicit XpsUtility(int nDefaultError) : m_nRet(nDefaultError) {}

  // The operation, on the worker thread: returns the result (1 on success);
  // may throw.
  virtual int DoWork() = 0;

  // Shuts the worker thread's dispatcher down (when it has one) and releases
  // the caller.
  void DoCleanup();

  // Completion event: null until Run makes it; closed by Run after the wait.
  std::shared_ptr<thread::AutoResetEvent> m_Event;
  // The result: the default code until the worker stores its own. Written on
  // the worker thread before m_Event is set, read by Run after the wait.
  int m_nRet;

 private:
  void DoWorkAndCleanup();
  void CurrentDispatcher_ShutdownFinished();
  // Sets the event through a local copy and remembers that the caller may be
  // gone.
  void ReleaseCaller();

  // Worker thread only: the event has been set, so nothing more may be stored
  // for the caller.
  bool m_bCallerReleased = false;
};

}  // namespace pexolt
