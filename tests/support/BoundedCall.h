// SPDX-License-Identifier: Apache-2.0
// Runs one call in a forked child and reports how it ended, so that a test can
// tell "failed cleanly within a memory budget" from "failed because memory ran
// out". The child's address space is capped at what it had mapped at the start
// plus the budget; an operator new that cannot get memory ends the child with
// a code of its own instead of letting bad_alloc turn into an ordinary failure
// code. Sanitized builds reserve far more address space than they use, so
// there the cap is left off (the call still runs in the child).
#pragma once

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <functional>
#include <new>
#include <string>

#include "host/Orvane.h"
#include "host/pexolt/orvane_admin.h"

#if defined(__SANITIZE_ADDRESS__)
#define PEXOLT_TEST_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define PEXOLT_TEST_SANITIZED 1
#endif
#endif

namespace pexolt::testing {

inline constexpr bool kAddressSpaceCapped =
#if defined(PEXOLT_TEST_SANITIZED)
    false;
#else
    true;
#endif

struct BoundedOutcome {
  bool finished = false;      // the child ran the call to its end
  bool outOfMemory = false;   // an allocation failed under the cap
  int32_t result = 0;         // what the call returned
  uint32_t liveBlocks = 0;    // kernel blocks of the filter still held afterwards
  long peakGrowthKiB = 0;     // the child's peak resident size over its start
  std::string ended;          // how the child ended, for messages
};

namespace detail {

inline long ResidentKiB() {
  long pages = 0, resident = 0;
  if (FILE* statm = std::fopen("/proc/self/statm", "r")) {
    if (std::fscanf(statm, "%ld %ld", &pages, &resident) != 2) resident = 0;
    std::fclose(statm);
  }
  return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

inline uint64_t MappedBytes() {
  long pages = 0;
  if (FILE* statm = std::fopen("/proc/self/statm", "r")) {
    if (std::fscanf(statm, "%ld", &pages) != 1) pages = 0;
    std::fclose(statm);
  }
  return static_cast<uint64_t>(pages) * static_cast<uint64_t>(sysconf(_SC_PAGESIZE));
}

struct ChildReport {
  int32_t result;
  uint32_t liveBlocks;
  long startKiB;
  long peakKiB;
};

inline constexpr int kOutOfMemoryExit = 86;

}  // namespace detail

inline BoundedOutcome RunBounded(const std::function<int32_t()>& call, uint64_t budgetBytes) {
  BoundedOutcome outcome;
  int channel[2];
  if (pipe(channel) != 0) {
    outcome.ended = "no pipe";
    return outcome;
  }
  std::fflush(nullptr);
  const pid_t child = fork();
  if (child < 0) {
    outcome.ended = "no fork";
    return outcome;
  }
  if (child == 0) {
    close(channel[0]);
    std::set_new_handler([] { _exit(detail::kOutOfMemoryExit); });
    detail::ChildReport report{};
    report.startKiB = detail::ResidentKiB();
    if (kAddressSpaceCapped) {
      const rlim_t cap = static_cast<rlim_t>(detail::MappedBytes() + budgetBytes);
      const rlimit limit{cap, cap};
      if (setrlimit(RLIMIT_AS, &limit) != 0) _exit(2);
    }
    report.result = call();
    report.liveBlocks = Orvane_LiveBlockCount("Common\\Xps");
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    report.peakKiB = usage.ru_maxrss;
    if (write(channel[1], &report, sizeof report) != static_cast<ssize_t>(sizeof report)) _exit(3);
    _exit(0);
  }
  close(channel[1]);
  detail::ChildReport report{};
  const ssize_t got = read(channel[0], &report, sizeof report);
  close(channel[0]);
  int status = 0;
  waitpid(child, &status, 0);
  if (WIFEXITED(status) && WEXITSTATUS(status) == detail::kOutOfMemoryExit) {
    outcome.outOfMemory = true;
    outcome.ended = "ran out of memory under the cap";
  } else if (WIFSIGNALED(status)) {
    outcome.ended = "killed by signal " + std::to_string(WTERMSIG(status));
  } else if (got == static_cast<ssize_t>(sizeof report) && WIFEXITED(status) && WEXITSTATUS(status) == 0) {
    outcome.finished = true;
    outcome.result = report.result;
    outcome.liveBlocks = report.liveBlocks;
    outcome.peakGrowthKiB = report.peakKiB - report.startKiB;
    outcome.ended = "returned " + std::to_string(report.result) + " (peak resident growth " +
                    std::to_string(outcome.peakGrowthKiB) + " KiB)";
  } else {
    outcome.ended = "exited with status " + std::to_string(WIFEXITED(status) ? WEXITSTATUS(status) : -1);
  }
  return outcome;
}

}  // namespace pexolt::testing
