#include "tools/pexolt/Commands.h"

namespace pexolt::cli {

int RunInfo(FilterModule& filter, const std::vector<std::string>& args);

const std::vector<Command>& AllCommands() {
  static const std::vector<Command> commands = {
      {"info", "FILE [--page N] [--dpi D | --dpi X,Y] [--json]",
       "describe one page: page count, size in inches, pixel size at a resolution", RunInfo},
  };
  return commands;
}

}  // namespace pexolt::cli
