// SPDX-License-Identifier: Apache-2.0
#include "tools/pexolt/Commands.h"

namespace pexolt::cli {

// Holds the table that ties each command name to its help texts and to the function that runs it.
// FindCommand looks a name up in the table that AllCommands builds, and the entry's run pointer
// leads to the command itself. The Run functions are declared here and not in Commands.h, so their
// parameters must be kept equal to those of the definitions by hand; a difference shows up only
// when linking. A new command needs a declaration, a details text and a table entry.
int RunInfo(FilterModule& filter, const std::vector<std::string>& args);
int RunRender(FilterModule& filter, const std::vector<std::string>& args);
int RunText(FilterModule& filter, const std::vector<std::string>& args);
int RunSave(FilterModule& filter, const std::vector<std::string>& args);
int RunDelete(FilterModule& filter, const std::vector<std::string>& args);

// The extern declaration in Commands.h gives this constant external linkage; without it a const
// pointer at namespace scope would be private to this source file. The numbers repeat kExitOk,
// kExitFailed and kExitUsage as plain text, so a change to one of those has to be made here too.
const char* const kExitStatusHelp =
    "exit status:\n"
    "  0  done\n"
    "  1  a file, page or filter call failed (each failure is said on standard error,\n"
    "     in words with the filter's result code in brackets)\n"
    "  2  usage error: an unknown option or a value out of range\n";

namespace {

// The text holds bare percent signs, such as %03d and %f, so it must be printed as data and not
// passed as a printf format, which would look for arguments that do not exist. The adjacent
// literals join into one string, so each line needs its own \n.
const char* const kRenderDetails =
    "Renders pages of XPS files. Raster formats (PNG, JPEG, TIFF, PNM, PAM) go through\n"
    "the filter (fltInfo, fltLoad), but for --colour rgba: no export offers alpha, so\n"
    "those pages are sized by fltInfo and drawn by the engine module (--filter does\n"
    "not draw them). PDF and SVG are drawn as vectors (a PDF with its fonts embedded\n"
    "and its text selectable; SVG draws glyphs as shapes). A page that fails is said\n"
    "on standard error and the others are still rendered; the exit status is then 1.\n"
    "\n"
    "options:\n"
    "  -o, --output OUT   output name: %d the page number (printf widths: %03d),\n"
    "                     %f the input's name without extension, %% a percent sign;\n"
    "                     - writes one page (or one PDF) to standard output\n"
    "  --page N           one page (page numbers start at 1); the default is page 1\n"
    "  --pages LIST       pages such as 1-3,7,10- (10- runs to the last page)\n"
    "  --all              every page\n"
    "  --format F         png, jpeg, tiff, pnm, pam, pdf, svg (default: OUT's extension;\n"
    "                     .jpg .tif .ppm .pgm are known too)\n"
    "  --colour C         gray, rgb (on white) or rgba (transparent where nothing is\n"
    "                     drawn; by the engine module); raster only; JPEG and PNM\n"
    "                     have no alpha\n"
    "  --quality Q        JPEG quality, 1 to 100 (default 90)\n"
    "  --dpi D | X,Y      resolution (default: the kernel's, 96)\n"
    "  --width W          fit the (turned) page into W pixels wide (PDF/SVG: points),\n"
    "                     keeping its aspect ratio\n"
    "  --height H         fit into H pixels high (with --width: into the box)\n"
    "  --rotate R         turn the page clockwise by 90, 180 or 270 degrees\n"
    "  -j N               render N pages (PDF: N files) at once; output is the same\n"
    "  -q, --quiet        no progress line\n"
    "\n"
    "A PDF holds all selected pages of one input; SVG writes one file per page.\n"
    "\n"
    "examples:\n"
    "  pexolt render doc.xps --all -o page-%03d.png\n"
    "  pexolt render doc.xps --pages 2-4 --dpi 300 -o p%d.tif\n"
    "  pexolt render doc.xps --all -o doc.pdf\n"
    "  pexolt render *.xps --all -j 8 -o out/%f-%02d.jpg --quality 80\n"
    "  pexolt render doc.xps --page 3 --width 200 --format png -o - > thumb.png\n";

// The default of 96 is only text here and in kRenderDetails. In the code a Resolution of 0 stands
// for the kernel's default, so both texts have to follow the kernel's value by hand.
const char* const kInfoDetails =
    "Describes an XPS file: without --page every page (number, size in inches and in\n"
    "pixels at the resolution), and the fixed documents; with --page that page.\n"
    "\n"
    "options:\n"
    "  --page N           one page only\n"
    "  --dpi D | X,Y      resolution for the pixel sizes (default 96)\n"
    "  --json             one JSON object: file, pages, documents and a page array\n"
    "  --fonts            the font parts each page uses\n"
    "  --images           the image parts each page uses\n"
    "\n"
    "examples:\n"
    "  pexolt info doc.xps\n"
    "  pexolt info doc.xps --page 2 --dpi 300 --json\n"
    "  pexolt info doc.xps --fonts --images\n";

// The default stated here is all pages, while render states page 1. ReadPageSelection takes the
// default from its caller, which lets the two commands differ.
const char* const kTextDetails =
    "Writes the text of pages as UTF-8, each page's runs in the order the page holds\n"
    "them (UnicodeString in logical order, right-to-left runs included), a line break\n"
    "where the baseline moves, a form feed between pages.\n"
    "\n"
    "options:\n"
    "  --page N | --pages LIST | --all   the pages (default: all)\n"
    "  -o, --output OUT   a file instead of standard output\n"
    "\n"
    "examples:\n"
    "  pexolt text doc.xps\n"
    "  pexolt text doc.xps --pages 2-3 -o pages.txt\n";

// RunSave and its helpers enforce these limits, so the two must change together: SaveQuality
// checks the range 0 to 253, and RunSave compares N with the page count of OUT. Without --format
// the image is embedded as png, and SaveQuality refuses --quality for png as it does for jpeg.
const char* const kSaveDetails =
    "Writes a PNG or JPEG image as an XPS page: a new file, or a page added to, put into\n"
    "or replacing one of an existing file. An existing OUT is only changed with one of\n"
    "--append, --insert, --replace, or replaced as a whole with --force.\n"
    "\n"
    "options:\n"
    "  --append           add the page after the last page\n"
    "  --insert N         put the page before page N (N must exist)\n"
    "  --replace N        replace page N (N must exist)\n"
    "  --force            replace an existing OUT by a new one-page file\n"
    "  --format F         how the image is embedded: png, jpeg, jpeg422, jpeg411\n"
    "  --quality Q        jpeg422 and jpeg411: 0 (best) to 253; --format jpeg uses the\n"
    "                     host's fixed quality, its best (the filter passes 2 whatever Q\n"
    "                     is), so --quality with --format jpeg is refused\n"
    "  --use-image-dpi    the page size from the image's resolution\n"
    "  --dpi D | X,Y      the image's resolution (before the page size is taken)\n"
    "  --dry-run          say what would change, change nothing\n"
    "\n"
    "IMAGE and OUT must be different files.\n"
    "\n"
    "examples:\n"
    "  pexolt save scan.png scan.xps\n"
    "  pexolt save cover.jpg book.xps --insert 1 --format jpeg422 --quality 20\n"
    "  pexolt save fix.png book.xps --replace 7 --dry-run\n";

// RunDelete also refuses a page beyond the first fixed document, even though the page exists. That
// case and a missing page exit with status 1, whereas leaving out --page is a usage error.
const char* const kDeleteDetails =
    "Removes one page of an XPS file in place. A page that does not exist is an\n"
    "error and the file is left untouched.\n"
    "\n"
    "options:\n"
    "  --page N           the page to remove (required)\n"
    "  --dry-run          say what would change, change nothing\n"
    "\n"
    "example:\n"
    "  pexolt delete book.xps --page 3\n";

}  // namespace

const std::vector<Command>& AllCommands() {
  // Built on the first call and constant from then on, so pointers to its entries stay valid
  // between calls. The first four fields of an entry are all const char*, in the order name,
  // usage, summary, details; two of them swapped would still compile.
  static const std::vector<Command> commands = {
      {"info", "FILE [--page N] [--dpi D | --dpi X,Y] [--json] [--fonts] [--images]",
       "describe the pages: count, size in inches, pixel size at a resolution", kInfoDetails, RunInfo},
      {"render",
       "FILE... -o OUT [--page N | --pages LIST | --all] [--format F] [--dpi D | --width W --height H] "
       "[--rotate R] [--colour C] [--quality Q] [-j N] [-q]",
       "render pages as PNG, JPEG, TIFF, PNM, PAM, PDF or SVG", kRenderDetails, RunRender},
      {"text", "FILE [--page N | --pages LIST | --all] [-o OUT]", "write the text of pages as UTF-8",
       kTextDetails, RunText},
      {"save",
       "IMAGE OUT.xps [--append | --insert N | --replace N | --force] [--format png|jpeg|jpeg422|jpeg411] "
       "[--quality Q] [--use-image-dpi] [--dpi D | --dpi X,Y] [--dry-run]",
       "write a PNG or JPEG image as an XPS page: a new file, or into an existing one", kSaveDetails, RunSave},
      {"delete", "FILE --page N [--dry-run]", "remove one page of an XPS file", kDeleteDetails, RunDelete},
  };
  return commands;
}

const Command* FindCommand(const std::string& name) {
  for (const Command& command : AllCommands()) {
    // Compares the characters, not the pointers, because name is a std::string. The match is
    // exact: "Info" or "inf" does not find "info".
    if (name == command.name) return &command;
  }
  return nullptr;
}

}  // namespace pexolt::cli
