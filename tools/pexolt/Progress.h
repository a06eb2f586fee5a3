// SPDX-License-Identifier: Apache-2.0
// The progress line of a long run on a terminal: pages done, the total and
// the time left. Silent when standard error is no terminal or when asked to be.
#pragma once

#include <chrono>
#include <mutex>

namespace pexolt::cli {

class Progress {
 public:
  Progress(int total, bool quiet);
  ~Progress();  // ends the line
  Progress(const Progress&) = delete;
  Progress& operator=(const Progress&) = delete;

  // One more page done (from any thread).
  void Step();

 private:
  const bool shown_;
  const int total_;
  int done_ = 0;
  std::chrono::steady_clock::time_point start_;
  std::mutex mutex_;
};

}  // namespace pexolt::cli
