// SPDX-License-Identifier: Apache-2.0
#include "engine/platform/thread/HelperPool.h"

#include <algorithm>
#include <thread>

#include "engine/platform/thread/StackSize.h"

namespace pexolt::thread {
namespace {

// A group queues pointers to itself in the pool, and each helper thread takes one entry, runs that
// group's task unlocked and reports back. The pool's one mutex guards the queue, the thread counts
// and the groups' counters, so a run moves from queued to running in a single step. Wait() removes
// what is still queued and sleeps until nothing of the group runs.
unsigned ThreadsForThisMachine() {
  const unsigned cores = std::thread::hardware_concurrency();
  return cores > 1 ? std::min(cores - 1, HelperPool::kMostThreads) : 0;
}

}  // namespace

size_t HelpersWorthFor(uint64_t work, uint64_t leastPerThread) {
  // With work 100 and a least share of 30, three threads are worth it, so two helpers; with work
  // 50 the quotient is 1 and the answer 0. The max avoids a division by zero.
  const uint64_t threads = work / std::max<uint64_t>(1, leastPerThread);
  if (threads < 2) return 0;
  return static_cast<size_t>(std::min<uint64_t>(threads - 1, HelperPool::kMostThreads));
}

HelperPool& HelperPool::Shared() {
  // Eight cores give a bound of 7 and 32 cores give 16; one core, or an unknown count reported as
  // 0, gives a pool without threads.
  static HelperPool pool(ThreadsForThisMachine());
  return pool;
}

HelperPool::HelperPool(unsigned mostThreads) : mostThreads_(std::min(mostThreads, kMostThreads)) {}

HelperPool::~HelperPool() {
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    // Set under the lock, so that a helper between testing its condition and going to sleep cannot
    // miss the wake-up.
    stopping_ = true;
  }
  workWaiting_.notify_all();
  for (const pthread_t thread : threads_) pthread_join(thread, nullptr);
}

unsigned HelperPool::MostThreads() const {
  const std::lock_guard<std::mutex> lock(mutex_);
  return mostThreads_;
}

unsigned HelperPool::Threads() const {
  const std::lock_guard<std::mutex> lock(mutex_);
  return static_cast<unsigned>(threads_.size());
}

// With three entries waiting and one helper idle, two threads start, if the bound allows.
void HelperPool::GrowFor(size_t waiting) {
  while (waiting > idle_ && threads_.size() < mostThreads_) {
    pthread_attr_t attributes;
    bool started = false;
    pthread_t thread{};
    if (pthread_attr_init(&attributes) == 0) {
      if (pthread_attr_setstacksize(&attributes, EffectiveStackSize(kEngineStackSize)) == 0) {
        started = pthread_create(&thread, &attributes, &HelperPool::Entry, this) == 0;
      }
      pthread_attr_destroy(&attributes);
    }
    if (!started) {
      // The system has no more threads to give: make do with those running.
      mostThreads_ = static_cast<unsigned>(threads_.size());
      return;
    }
    threads_.push_back(thread);
    ++idle_;  // counted idle from its start, so that one offer starts one thread
  }
}

void* HelperPool::Entry(void* pool) {
  static_cast<HelperPool*>(pool)->Loop();
  return nullptr;
}

void HelperPool::Loop() {
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    workWaiting_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
    if (stopping_) return;
    HelperGroup* group = queue_.front();
    queue_.pop_front();
    --group->queued_;
    ++group->running_;
    --idle_;
    lock.unlock();
    try {
      group->task_();
    } catch (...) {
      // A task handles its own failures; nothing may end the helper.
    }
    lock.lock();
    ++idle_;
    // Notified with the lock held: the waiter may destroy the group once it gets the mutex.
    if (--group->running_ == 0) group->finished_.notify_all();
  }
}

HelperGroup::HelperGroup(std::function<void()> task, HelperPool& pool) : task_(std::move(task)), pool_(pool) {}

HelperGroup::~HelperGroup() { Wait(); }

size_t HelperGroup::Offer(size_t count) {
  if (count == 0) return 0;
  {
    const std::lock_guard<std::mutex> lock(pool_.mutex_);
    if (pool_.stopping_) return 0;
    pool_.GrowFor(pool_.queue_.size() + count);
    // Without a thread, queued entries would never be taken.
    if (pool_.threads_.empty()) return 0;
    count = std::min<size_t>(count, pool_.mostThreads_);
    pool_.queue_.insert(pool_.queue_.end(), count, this);
    queued_ += count;
  }
  if (count == 1) {
    pool_.workWaiting_.notify_one();
  } else {
    pool_.workWaiting_.notify_all();
  }
  return count;
}

void HelperGroup::Wait() {
  std::unique_lock<std::mutex> lock(pool_.mutex_);
  if (queued_ != 0) {
    // Other groups share the queue, so only this group's entries go.
    pool_.queue_.erase(std::remove(pool_.queue_.begin(), pool_.queue_.end(), this), pool_.queue_.end());
    queued_ = 0;
  }
  finished_.wait(lock, [this] { return running_ == 0; });
}

}  // namespace pexolt::thread
