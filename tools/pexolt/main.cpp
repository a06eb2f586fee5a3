// pexolt: a command-line host for the XPS filter. It loads libpexolt.so as a
// host loads its plug-ins, fills real host records and calls the exports.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "tools/pexolt/Commands.h"
#include "tools/pexolt/FilterModule.h"

#ifndef PEXOLT_VERSION
#define PEXOLT_VERSION "unknown"
#endif

namespace pexolt::cli {
namespace {

void PrintHelp(FILE* to) {
  std::fprintf(to,
               "usage: pexolt [--filter PATH] COMMAND [ARGS]\n"
               "       pexolt --help | --version\n"
               "\n"
               "Reads and writes XPS documents through the Pexolt filter module.\n"
               "\n"
               "options:\n"
               "  --filter PATH  the filter module to load (default: " PEXOLT_FILTER_SONAME
               " beside pexolt, or in ../lib once installed)\n"
               "  --help         show this help\n"
               "  --version      show the version\n");
  if (!AllCommands().empty()) std::fprintf(to, "\ncommands:\n");
  for (const Command& command : AllCommands()) {
    std::fprintf(to, "  %s %s\n      %s\n", command.name, command.usage, command.summary);
  }
  std::fprintf(to,
               "\nexit status: 0 success, 1 the filter reported a failure, 2 usage error\n");
}

int UsageFailure(const std::string& message) {
  std::fprintf(stderr, "pexolt: %s\n(see pexolt --help)\n", message.c_str());
  return kExitUsage;
}

}  // namespace

int ReportFilterFailure(const char* exportName, int result) {
  std::fprintf(stderr, "pexolt: %s failed with result code %d\n", exportName, result);
  return kExitFilterFailed;
}

int Main(int argc, char** argv) {
  std::string filterPath;
  int index = 1;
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
      filterPath = argv[++index];
      continue;
    }
    if (arg[0] == '-') return UsageFailure(std::string("unknown option ") + arg);
    break;
  }
  if (index >= argc) return UsageFailure("no command given");

  const std::string name = argv[index];
  const Command* command = nullptr;
  for (const Command& candidate : AllCommands()) {
    if (name == candidate.name) command = &candidate;
  }
  if (command == nullptr) return UsageFailure("unknown command " + name);

  const std::vector<std::string> args(argv + index + 1, argv + argc);
  for (const std::string& arg : args) {
    if (arg == "--help" || arg == "-h") {
      std::printf("usage: pexolt %s %s\n  %s\n", command->name, command->usage, command->summary);
      return kExitOk;
    }
  }

  if (filterPath.empty()) filterPath = FilterModule::DefaultPath();
  FilterModule filter(filterPath);
  if (!filter.loaded()) {
    std::fprintf(stderr, "pexolt: cannot load the filter module %s: %s\n", filterPath.c_str(),
                 filter.error().c_str());
    return kExitFilterFailed;
  }
  try {
    return command->run(filter, args);
  } catch (const UsageError& error) {
    std::fprintf(stderr, "pexolt %s: %s\nusage: pexolt %s %s\n", command->name,
                 error.message.c_str(), command->name, command->usage);
    return kExitUsage;
  }
}

}  // namespace pexolt::cli

int main(int argc, char** argv) { return pexolt::cli::Main(argc, argv); }
