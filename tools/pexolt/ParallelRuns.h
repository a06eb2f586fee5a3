// SPDX-License-Identifier: Apache-2.0
// Runs numbered tasks on up to N threads and hands their reports over in
// task order, so that what is printed does not depend on the thread count.
#pragma once

#include <functional>
#include <string>

namespace pexolt::cli {

// Calls `task(i)` for i in [0, count) on `jobs` threads (1: on this
// thread, in order). Each returns its failure report (empty for success),
// which goes to `report` in the order of i, as soon as every task before it
// is done. Returns the number of tasks that failed.
int RunInOrder(int count, int jobs, const std::function<std::string(int)>& task,
               const std::function<void(const std::string&)>& report);

}  // namespace pexolt::cli
