#include "tools/pexolt/Commands.h"

namespace pexolt::cli {

int RunInfo(FilterModule& filter, const std::vector<std::string>& args);
int RunRender(FilterModule& filter, const std::vector<std::string>& args);
int RunSave(FilterModule& filter, const std::vector<std::string>& args);
int RunDelete(FilterModule& filter, const std::vector<std::string>& args);

const std::vector<Command>& AllCommands() {
  static const std::vector<Command> commands = {
      {"info", "FILE [--page N] [--dpi D | --dpi X,Y] [--json]",
       "describe one page: page count, size in inches, pixel size at a resolution", RunInfo},
      {"render", "FILE [--page N | --all] [--dpi D | --dpi X,Y] -o OUT.png",
       "render a page (or every page: OUT holds %d for the number) as PNG", RunRender},
      {"save",
       "IMAGE OUT.xps [--append | --insert N | --replace N] [--format png|jpeg|jpeg422|jpeg411] "
       "[--quality Q] [--use-image-dpi] [--dpi D | --dpi X,Y]",
       "write a PNG or JPEG image as an XPS page: a new file, or into an existing one", RunSave},
      {"delete", "FILE --page N", "remove one page of an XPS file", RunDelete},
  };
  return commands;
}

}  // namespace pexolt::cli
