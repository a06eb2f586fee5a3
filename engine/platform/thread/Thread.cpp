// SPDX-License-Identifier: Apache-2.0
#include "engine/platform/thread/Thread.h"

#include <cxxabi.h>
#include <limits.h>
#include <pthread.h>
#include <unistd.h>

#include <cerrno>
#include <memory>
#include <stdexcept>
#include <system_error>

namespace pexolt::thread {
namespace {

// Starts detached threads with an explicit stack size and an apartment state that the new thread
// can read back. Start() passes the procedure and state in a heap record, which the new thread
// takes over, so the running thread does not touch the Thread object. The apartment and the count
// of injected failures are thread-local, so one thread's values do not affect another's.
thread_local ApartmentState tCurrentApartment = ApartmentState::Unknown;
thread_local int tInjectedStartFailures = 0;

struct StartRecord {
  std::function<void()> procedure;
  ApartmentState apartment = ApartmentState::Unknown;
};

// The pthread functions return their error code instead of setting errno, so the result itself
// goes into the exception.
void ThrowIfFailed(int result, const char* what) {
  if (result != 0) throw std::system_error(result, std::generic_category(), what);
}

class ThreadAttributes {
 public:
  ThreadAttributes() { ThrowIfFailed(pthread_attr_init(&attributes_), "pthread_attr_init"); }
  ~ThreadAttributes() { pthread_attr_destroy(&attributes_); }
  ThreadAttributes(const ThreadAttributes&) = delete;
  ThreadAttributes& operator=(const ThreadAttributes&) = delete;
  pthread_attr_t* get() { return &attributes_; }

 private:
  pthread_attr_t attributes_;
};

}  // namespace

// With 4096-byte pages and a minimum of 16384, a request of 20000 becomes 20480, which is five
// pages.
std::size_t EffectiveStackSize(std::size_t requested) {
  const std::size_t minimum = PTHREAD_STACK_MIN;
  const long pageSize = sysconf(_SC_PAGESIZE);
  // sysconf gives -1 on failure; 4096 then stands in.
  const std::size_t page = pageSize > 0 ? static_cast<std::size_t>(pageSize) : 4096;
  std::size_t size = requested == 0 ? kEngineStackSize : requested;
  if (size < minimum) size = minimum;
  return (size + page - 1) / page * page;
}

extern "C" {
static void* RunThreadEntry(void* argument) {
  // Owned from the first line, so the record is freed however the procedure ends.
  std::unique_ptr<StartRecord> record(static_cast<StartRecord*>(argument));
  tCurrentApartment = record->apartment;
  try {
    record->procedure();
  } catch (abi::__forced_unwind&) {
    throw;  // thread cancellation unwinds through here by design
  } catch (...) {
    // Nothing may leave the thread's entry: an exception here would end the
    // host's process.
  }
  return nullptr;
}
}

ApartmentState CurrentApartmentState() { return tCurrentApartment; }

Thread::Thread(std::function<void()> procedure, std::size_t stackSize)
    : procedure_(std::move(procedure)), stackSize_(stackSize) {}

void Thread::SetApartmentState(ApartmentState state) {
  if (started_) throw std::logic_error("Thread: apartment state set after the thread started");
  apartment_ = state;
}

void Thread::Start() {
  if (started_) throw std::logic_error("Thread: started twice");
  // Tested before procedure_ is moved, so an injected failure leaves the object ready for another
  // Start().
  if (tInjectedStartFailures > 0) {
    throw std::system_error(EAGAIN, std::generic_category(), "Thread::Start (injected failure)");
  }
  ThreadAttributes attributes;
  // Nothing joins these threads; a caller that needs the end of the work must signal it from the
  // procedure.
  ThrowIfFailed(pthread_attr_setdetachstate(attributes.get(), PTHREAD_CREATE_DETACHED),
                "pthread_attr_setdetachstate");
  ThrowIfFailed(pthread_attr_setstacksize(attributes.get(), EffectiveStackSize(stackSize_)),
                "pthread_attr_setstacksize");

  auto record = std::make_unique<StartRecord>();
  record->apartment = apartment_;
  record->procedure = std::move(procedure_);
  pthread_t id;
  const int created = pthread_create(&id, attributes.get(), RunThreadEntry, record.get());
  if (created != 0) {
    // Puts the procedure back, so that a later Start() can try again; the record itself is freed
    // as the exception leaves.
    procedure_ = std::move(record->procedure);
    ThrowIfFailed(created, "pthread_create");
  }
  record.release();  // the new thread owns it now
  started_ = true;
}

// A count rather than a flag, so scopes can nest: starts fail until the outermost one ends.
ScopedThreadStartFailure::ScopedThreadStartFailure() { ++tInjectedStartFailures; }
ScopedThreadStartFailure::~ScopedThreadStartFailure() { --tInjectedStartFailures; }

}  // namespace pexolt::thread
