// SPDX-License-Identifier: Apache-2.0
// The commands of the command-line host.
#pragma once

#include <string>
#include <vector>

#include "tools/pexolt/Arguments.h"
#include "tools/pexolt/FilterModule.h"
#include "tools/pexolt/PageSelection.h"

namespace pexolt::cli {

// Exit statuses.
inline constexpr int kExitOk = 0;
inline constexpr int kExitFailed = 1;  // a file, page or filter call failed
inline constexpr int kExitUsage = 2;

// Thrown for a usage error; main prints the message and the command's usage.
struct UsageError {
  std::string message;
};

struct Command {
  const char* name;
  const char* usage;    // arguments after the command name
  const char* summary;  // one line for the overview
  const char* details;  // options and examples for `pexolt help COMMAND`
  int (*run)(FilterModule& filter, const std::vector<std::string>& args);
};

const std::vector<Command>& AllCommands();
const Command* FindCommand(const std::string& name);

// The exit statuses, as every help text ends.
extern const char* const kExitStatusHelp;

// --page N, --pages LIST or --all (at most one), else `byDefault`.
PageSelection ReadPageSelection(Arguments& args, const PageSelection& byDefault);

}  // namespace pexolt::cli
