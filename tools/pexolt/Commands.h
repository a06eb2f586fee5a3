// The commands of the command-line host.
#pragma once

#include <string>
#include <vector>

#include "tools/pexolt/FilterModule.h"

namespace pexolt::cli {

// Exit statuses.
inline constexpr int kExitOk = 0;
inline constexpr int kExitFilterFailed = 1;
inline constexpr int kExitUsage = 2;

// Thrown for a usage error; main prints the message and the command's usage.
struct UsageError {
  std::string message;
};

struct Command {
  const char* name;
  const char* usage;    // arguments after the command name
  const char* summary;  // one line for --help
  int (*run)(FilterModule& filter, const std::vector<std::string>& args);
};

const std::vector<Command>& AllCommands();

// Reports a failed filter call on standard error; returns kExitFilterFailed.
int ReportFilterFailure(const char* exportName, int result);

}  // namespace pexolt::cli
