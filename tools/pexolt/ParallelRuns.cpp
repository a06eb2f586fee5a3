// SPDX-License-Identifier: Apache-2.0
#include "tools/pexolt/ParallelRuns.h"

#include <algorithm>
#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

namespace pexolt::cli {

// Runs `count` tasks on up to `jobs` threads and passes their failure texts to `report` in task
// order, whatever order they finish in. The workers draw indices from one atomic counter, run the
// task outside the lock and store its outcome under it. An empty outcome means success; the result
// is the number of the others.
int RunInOrder(int count, int jobs, const std::function<std::string(int)>& task,
               const std::function<void(const std::string&)>& report) {
  std::vector<std::string> reports(static_cast<size_t>(count));
  std::vector<bool> done(static_cast<size_t>(count), false);
  std::mutex mutex;
  int nextToReport = 0;
  int failures = 0;
  std::atomic<int> next{0};

  auto worker = [&] {
    for (int i = next++; i < count; i = next++) {
      std::string outcome;
      try {
        outcome = task(i);
      } catch (const std::exception& error) {
        outcome = error.what();
      }
      const std::lock_guard<std::mutex> lock(mutex);
      reports[static_cast<size_t>(i)] = std::move(outcome);
      done[static_cast<size_t>(i)] = true;
      // Whoever closes a gap reports all that waited behind it: if task 1 ends before task 0, its
      // text is held until task 0 is done. `report` runs under the lock, so its calls do not
      // overlap.
      for (; nextToReport < count && done[static_cast<size_t>(nextToReport)]; ++nextToReport) {
        std::string& line = reports[static_cast<size_t>(nextToReport)];
        if (!line.empty()) {
          ++failures;
          report(line);
          line.clear();
        }
      }
    }
  };
  const int threads = std::clamp(jobs, 1, std::max(1, count));
  std::vector<std::thread> pool;
  // Starts at 1 because the calling thread is a worker too; with one job no thread is created.
  for (int t = 1; t < threads; ++t) pool.emplace_back(worker);
  worker();
  for (std::thread& thread : pool) thread.join();
  return failures;
}

}  // namespace pexolt::cli
