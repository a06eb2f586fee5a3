// SPDX-License-Identifier: Apache-2.0
// pexolt: a command-line host for the XPS filter. It loads libpexolt.so as a
// host loads its plug-ins, fills real host records and calls the exports.
#include <cstdio>
#include <cstring>
#include <exception>
#include <string>
#include <vector>

#include "tools/pexolt/Commands.h"
#include "tools/pexolt/FilterModule.h"

#ifndef PEXOLT_VERSION
// Splits the command line into the program's own options, a command name and that command's
// arguments, loads the filter module and runs the command with it. Help and version are answered
// before the module is loaded, so they work without one. The exit status separates wrong usage
// from a failed run, and what a command throws is turned into a message and a status here.
#define PEXOLT_VERSION "unknown"
#endif

namespace pexolt::cli {
namespace {

void PrintHelp(FILE* to) {
  std::fprintf(to,
               "usage: pexolt [--filter PATH] COMMAND [ARGS]\n"
               "       pexolt help [COMMAND] | --help | --version\n"
               "\n"
               "Reads and writes XPS documents through the Pexolt filter module.\n"
               "\n"
               "options:\n"
               "  --filter PATH  the filter module to load (default: " PEXOLT_FILTER_SONAME
               " beside pexolt, or in ../lib once installed)\n"
               "  --help         show this help\n"
               "  --version      show the version\n");
  std::fprintf(to, "\ncommands (pexolt help COMMAND tells each one's options):\n");
  for (const Command& command : AllCommands()) {
    std::fprintf(to, "  %s %s\n      %s\n", command.name, command.usage, command.summary);
  }
  std::fprintf(to, "\n%s", kExitStatusHelp);
}

void PrintCommandHelp(const Command& command) {
  std::printf("usage: pexolt %s %s\n\n%s\n%s", command.name, command.usage, command.details, kExitStatusHelp);
}

// For mistakes made before a command is known. Errors in a command's own arguments are caught
// further down, where its usage can be shown.
int UsageFailure(const std::string& message) {
  std::fprintf(stderr, "pexolt: %s\n(see pexolt --help)\n", message.c_str());
  return kExitUsage;
}

}  // namespace

int Main(int argc, char** argv) {
  std::string filterPath;
  int index = 1;
  // Stops at the first argument that is no option. For "pexolt --filter x.so render a.xps" `index`
  // ends at 3, and only "a.xps" is passed to the command.
  for (; index < argc; ++index) {
    const char* arg = argv[index];
    if (std::strcmp(arg, "--help") == 0 || std::strcmp(arg, "-h") == 0) {
      PrintHelp(stdout);
      return kExitOk;
    }
    if (std::strcmp(arg, "--version") == 0) {
      std::printf("pexolt %s\n", PEXOLT_VERSION);
      return kExitOk;
    }
    if (std::strcmp(arg, "--filter") == 0) {
      if (index + 1 >= argc) return UsageFailure("--filter needs a path");
      // Steps over the path as well, so it is not taken for the command. The last --filter given
      // wins.
      filterPath = argv[++index];
      continue;
    }
    if (arg[0] == '-') return UsageFailure(std::string("unknown option ") + arg);
    break;
  }
  if (index >= argc) return UsageFailure("no command given");

  const std::string name = argv[index];
  if (name == "help") {
    if (index + 1 >= argc) {
      PrintHelp(stdout);
      return kExitOk;
    }
    const Command* asked = FindCommand(argv[index + 1]);
    if (asked == nullptr) return UsageFailure(std::string("no command named ") + argv[index + 1]);
    PrintCommandHelp(*asked);
    return kExitOk;
  }
  const Command* command = FindCommand(name);
  if (command == nullptr) return UsageFailure("unknown command " + name);

  const std::vector<std::string> args(argv + index + 1, argv + argc);
  // Help is honoured anywhere among the arguments, even where an option's value would stand, and
  // comes before the command checks any of them.
  for (const std::string& arg : args) {
    if (arg == "--help" || arg == "-h") {
      PrintCommandHelp(*command);
      return kExitOk;
    }
  }

  if (filterPath.empty()) filterPath = FilterModule::DefaultPath();
  // Lives until the command has returned, since `run` uses it by reference.
  FilterModule filter(filterPath);
  if (!filter.loaded()) {
    std::fprintf(stderr, "pexolt: cannot load the filter module %s: %s\n", filterPath.c_str(),
                 filter.error().c_str());
    return kExitFailed;
  }
  try {
    // The command's own result becomes the exit status. Usage errors are answered with that
    // command's usage line, other standard exceptions with their text alone.
    return command->run(filter, args);
  } catch (const UsageError& error) {
    std::fprintf(stderr, "pexolt %s: %s\nusage: pexolt %s %s\n(see pexolt help %s)\n", command->name,
                 error.message.c_str(), command->name, command->usage, command->name);
    return kExitUsage;
  } catch (const std::exception& error) {
    std::fprintf(stderr, "pexolt %s: %s\n", command->name, error.what());
    return kExitFailed;
  }
}

}  // namespace pexolt::cli

int main(int argc, char** argv) { return pexolt::cli::Main(argc, argv); }
