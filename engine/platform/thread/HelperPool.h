// SPDX-License-Identifier: Apache-2.0
// Helper threads that a request hands pieces of its own work to: page bands,
// PNG bands, markup to parse. One pool serves the whole process: its threads
// start as work asks for them, up to a bound sized to the machine, and then
// stay, so no request pays for starting threads, and requests running side
// by side share the bound instead of each starting threads of its own.
//
// The pool keeps nothing of a request: a task belongs to its group, and a
// helper holds it only while running it.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <vector>

#include <pthread.h>

namespace pexolt::thread {

class HelperGroup;

// How many helpers `work` is worth besides the calling thread, when every
// thread that takes part should have at least `leastPerThread` of it (in
// whatever unit the caller counts: bytes to deflate, pixels to decode): a
// helper that gets less costs more in its start, its wake-up and its cold
// caches and allocator than it saves. Work short of two threads' worth stays
// on the calling thread. The pool bounds the answer by its threads.
size_t HelpersWorthFor(uint64_t work, uint64_t leastPerThread);

class HelperPool {
 public:
  // The process's pool: made on first use, at most one thread fewer than the
  // machine has cores (and no more than kMostThreads).
  static HelperPool& Shared();

  static constexpr unsigned kMostThreads = 16;

  // A pool of its own, for tests: at most `mostThreads` threads (0: none).
  explicit HelperPool(unsigned mostThreads);
  // Ends the threads; they are idle then, since every group waits for its
  // tasks before it goes.
  ~HelperPool();
  HelperPool(const HelperPool&) = delete;
  HelperPool& operator=(const HelperPool&) = delete;

  // The bound on the pool's threads (lowered for good when the system refuses one).
  unsigned MostThreads() const;
  // Threads started so far.
  unsigned Threads() const;

 private:
  friend class HelperGroup;

  // With mutex_ held: starts a thread when `waiting` entries find none idle.
  void GrowFor(size_t waiting);
  void Loop();
  static void* Entry(void* pool);

  mutable std::mutex mutex_;
  std::condition_variable workWaiting_;
  std::deque<HelperGroup*> queue_;  // one entry per offered, not yet started task
  std::vector<pthread_t> threads_;
  unsigned mostThreads_;
  unsigned idle_ = 0;
  bool stopping_ = false;
};

// The tasks of one piece of work. A task offered runs on a helper if one
// takes it before Wait(), or never: each task must be a loop over work that
// the offering thread shares out and also does itself, so that the work is
// done whether any helper comes or not. Tasks must not throw (an exception
// that escapes one is dropped).
class HelperGroup {
 public:
  explicit HelperGroup(std::function<void()> task, HelperPool& pool = HelperPool::Shared());
  // Wait().
  ~HelperGroup();
  HelperGroup(const HelperGroup&) = delete;
  HelperGroup& operator=(const HelperGroup&) = delete;

  // Offers `count` more runs of the task. Gives how many were queued: 0 when
  // the pool has no thread to give.
  size_t Offer(size_t count);

  // Withdraws the runs not started yet and waits for the running ones.
  void Wait();

 private:
  friend class HelperPool;

  const std::function<void()> task_;
  HelperPool& pool_;
  size_t queued_ = 0;   // guarded by the pool's mutex
  size_t running_ = 0;  // guarded by the pool's mutex
  std::condition_variable finished_;
};

}  // namespace pexolt::thread
