// SPDX-License-Identifier: Apache-2.0
#include "tools/pexolt/Progress.h"

#include <unistd.h>

#include <cmath>
#include <cstdio>

namespace pexolt::cli {

// Redraws one terminal line after each page, from whichever thread finished it: the mutex keeps
// the count and the printed text together.
Progress::Progress(int total, bool quiet)
    : shown_(!quiet && total > 1 && isatty(STDERR_FILENO) != 0), total_(total),
      start_(std::chrono::steady_clock::now()) {}

Progress::~Progress() {
  if (shown_ && done_ > 0) std::fprintf(stderr, "\n");
}

void Progress::Step() {
  if (!shown_) return;
  const std::lock_guard<std::mutex> lock(mutex_);
  ++done_;
  const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
  // `done_` is at least 1 here. 3 of 12 pages in 6 s give 6 / 3 * 9 = 18 s.
  const double left = elapsed / done_ * (total_ - done_);
  std::fprintf(stderr, "\rpage %d of %d, %.0f s left   ", done_, total_, std::ceil(left));
  std::fflush(stderr);
}

}  // namespace pexolt::cli
