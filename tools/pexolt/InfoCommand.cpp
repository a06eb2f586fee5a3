// SPDX-License-Identifier: Apache-2.0
// pexolt info: describes the pages of an XPS file through fltInfo, with the
// documents and the parts pages use from the engine's reading.
#include <cstdio>
#include <string>

#include "tools/pexolt/Arguments.h"
#include "tools/pexolt/Commands.h"
#include "tools/pexolt/EngineDocument.h"
#include "tools/pexolt/FilterPages.h"
#include "tools/pexolt/InputCheck.h"
#include "tools/pexolt/JsonText.h"
#include "tools/pexolt/Messages.h"

namespace pexolt::cli {
namespace {

// Gathers what is known about an XPS file, then prints it as JSON or as plain text. RunInfo reads
// the arguments, checks the input, asks the filter about one page and opens the engine's document
// when that answer is not enough. It then fills one PageLine per page and hands the lines to the
// printers once the loop is over. A page that fails keeps its place among the others: its words go
// to standard error and into the listing, and the exit code becomes kExitFailed.
struct PageLine {
  int page = 0;
  bool described = false;
  // Holds the page's numbers when `described` is true; otherwise `failure` has the words to print
  // in their place, and the printers choose by that flag.
  PageFacts facts;
  std::string failure;
  // Stays empty unless --fonts or --images was given and the engine's document is open.
  PageInventory inventory;
};

// The separator goes before each item but the first, so an empty list gives "[]" and two items
// give ["a", "b"].
std::string JsonList(const std::vector<std::string>& items) {
  std::string out = "[";
  for (size_t i = 0; i < items.size(); ++i) out += (i ? ", " : "") + JsonString(items[i]);
  return out + "]";
}

// Builds the whole object in one string and writes it at the end. A page that could not be
// described still gets its entry, with "error" in place of the sizes, so page_list has as many
// entries as `lines`.
void PrintJson(const std::string& file, int pageCount, const std::vector<DocumentFacts>& documents,
               const std::vector<PageLine>& lines, bool fonts, bool images) {
  std::string out = "{\"file\": " + JsonString(file) + ", \"pages\": " + std::to_string(pageCount);
  out += ", \"documents\": [";
  for (size_t i = 0; i < documents.size(); ++i) {
    // The explicit std::string makes this a string concatenation: two plain character pointers
    // cannot be added.
    out += std::string(i ? ", " : "") + "{\"part\": " + JsonString(documents[i].part) +
           ", \"pages\": " + std::to_string(documents[i].pages) + "}";
  }
  out += "], \"page_list\": [";
  for (size_t i = 0; i < lines.size(); ++i) {
    const PageLine& line = lines[i];
    out += std::string(i ? ", " : "") + "{\"page\": " + std::to_string(line.page);
    if (line.described) {
      const PageFacts& f = line.facts;
      out += ", \"width\": " + std::to_string(f.width) + ", \"height\": " + std::to_string(f.height) +
             ", \"x_resolution\": " + std::to_string(f.xResolution) +
             ", \"y_resolution\": " + std::to_string(f.yResolution) +
             ", \"page_width_in\": " + FormatNumber(f.widthInches) +
             ", \"page_height_in\": " + FormatNumber(f.heightInches);
    } else {
      out += ", \"error\": " + JsonString(line.failure);
    }
    // The key appears whenever the option was given, with [] for a page that has nothing to list,
    // so a reader can tell "none" from "not asked".
    if (fonts) out += ", \"fonts\": " + JsonList(line.inventory.fonts);
    if (images) out += ", \"images\": " + JsonList(line.inventory.images);
    out += "}";
  }
  out += "]}\n";
  std::fputs(out.c_str(), stdout);
}

// The single-page form, as earlier versions printed it.
void PrintOnePageJson(const PageFacts& f) {
  // The strings from FormatNumber are temporaries that live until the end of this statement, so
  // their c_str() pointers hold for the whole printf call.
  std::printf(
      "{\"pages\": %d, \"page\": %d, \"width\": %d, \"height\": %d, \"x_resolution\": %d, "
      "\"y_resolution\": %d, \"page_width_in\": %s, \"page_height_in\": %s}\n",
      f.pageCount, f.page, f.width, f.height, f.xResolution, f.yResolution, FormatNumber(f.widthInches).c_str(),
      FormatNumber(f.heightInches).c_str());
}

void PrintList(const std::string& label, const std::vector<std::string>& items) {
  for (const std::string& item : items) std::printf("      %s %s\n", label.c_str(), item.c_str());
}

}  // namespace

int RunInfo(FilterModule& filter, const std::vector<std::string>& argv) {
  Arguments args(argv);
  const auto page = args.Value("--page");
  const auto dpi = args.Value("--dpi");
  const bool json = args.Flag("--json");
  const bool fonts = args.Flag("--fonts");
  const bool images = args.Flag("--images");
  const std::vector<std::string> files = args.Positionals();
  if (files.size() != 1) throw UsageError{"name one XPS file"};
  const std::string& file = files[0];
  const Resolution resolution = dpi ? ParseResolution(*dpi) : Resolution{};
  // 0 stands for "no page asked for"; it cannot clash with a real request, since --page starts at
  // 1.
  const int onePage = page ? ParseIntInRange(*page, "--page", 1, INT32_MAX) : 0;

  if (auto problem = XpsInputProblem(file)) {
    Report(file + ": " + *problem);
    return kExitFailed;
  }
  const FilterPages pages(filter, file);
  // The page count from page 1 (or the page asked for), else from the
  // engine's reading, which also lists the documents and the parts.
  PageFacts first;
  const int32_t firstResult = pages.Describe(onePage > 0 ? onePage : 1, resolution, first);
  std::string why;
  // Opening the engine's document is skipped when one page was asked for without its parts and the
  // filter described it: its facts already carry the page count.
  const bool engineNeeded = onePage == 0 || fonts || images || firstResult != 1;
  const std::unique_ptr<EngineDocument> document = engineNeeded ? EngineDocument::Open(file, why) : nullptr;
  const int pageCount = firstResult == 1 ? first.pageCount : document ? document->PageCount() : 0;
  // One refused page is not the end: as long as the engine can count the pages, the run goes on
  // and reports that page in its place. It gives up here when neither source has an answer.
  if (firstResult != 1 && !document) {
    Report(file + ": " + ResultWords(firstResult));
    return kExitFailed;
  }
  // The filter's result code does not say that a page is missing. When it refuses page 14 and the
  // engine counts 13 pages, this gives the plain reason.
  if (onePage > pageCount) {
    Report(file + ": " + NoSuchPage(onePage, pageCount));
    return kExitFailed;
  }

  std::vector<PageLine> lines;
  int failures = 0;
  // With --page 4 both bounds are 4 and the loop runs once. Without it they are 1 and pageCount,
  // so a count of 0 leaves `lines` empty.
  const int firstPage = onePage > 0 ? onePage : 1;
  const int lastPage = onePage > 0 ? onePage : pageCount;
  for (int number = firstPage; number <= lastPage; ++number) {
    PageLine line;
    line.page = number;
    // The first page was described above already: each request reads the whole file.
    const bool described = number == firstPage;
    if (described) line.facts = first;
    const int32_t result = described ? firstResult : pages.Describe(number, resolution, line.facts);
    line.described = result == 1;
    if (!line.described) {
      line.failure = ResultWords(result);
      Report(file + ": page " + std::to_string(number) + ": " + line.failure);
      ++failures;
    }
    // A failed inventory does not drop the page: its sizes are still printed. One page can add two
    // failures, which is harmless because `failures` is just compared with 0.
    if ((fonts || images) && document && !document->Inventory(number, line.inventory, why)) {
      Report(file + ": page " + std::to_string(number) + ": " + why);
      ++failures;
    }
    lines.push_back(std::move(line));
  }

  if (json) {
    // lines[0] exists here because a single page request runs the loop exactly once. A failed
    // page, or a request for fonts or images, takes the list form, which has room for them.
    if (onePage > 0 && !fonts && !images && lines[0].described) PrintOnePageJson(lines[0].facts);
    else PrintJson(file, pageCount, document ? document->Documents() : std::vector<DocumentFacts>{}, lines, fonts, images);
    return failures == 0 ? kExitOk : kExitFailed;
  }
  std::printf("%s\n", file.c_str());
  std::printf("  pages:      %d\n", pageCount);
  if (document && onePage == 0) {
    std::printf("  documents:  %zu\n", document->Documents().size());
    // The documents' pages are numbered on through the file. Documents of 3, 0 and 2 pages print
    // as pages 1-3, no pages, and pages 4-5, with `start` going 1, 4, 4.
    int start = 1;
    for (const DocumentFacts& d : document->Documents()) {
      if (d.pages == 0) {
        std::printf("    %s: no pages\n", d.part.c_str());
      } else if (d.pages == 1) {
        std::printf("    %s: page %d\n", d.part.c_str(), start);
      } else {
        std::printf("    %s: pages %d-%d\n", d.part.c_str(), start, start + d.pages - 1);
      }
      start += d.pages;
    }
  }
  for (const PageLine& line : lines) {
    if (onePage > 0 && line.described) {
      const PageFacts& f = line.facts;
      std::printf("  page:       %d\n", f.page);
      // XPS measures in units of 1/96 inch, hence the factor: a width of 8.5 inches is 816 units.
      std::printf("  page size:  %s x %s in (%s x %s in 1/96 inch)\n", FormatNumber(f.widthInches).c_str(),
                  FormatNumber(f.heightInches).c_str(), FormatNumber(f.widthInches * 96.0).c_str(),
                  FormatNumber(f.heightInches * 96.0).c_str());
      std::printf("  pixels:     %d x %d at %d x %d dpi, 24 bits per pixel\n", f.width, f.height, f.xResolution,
                  f.yResolution);
    } else if (line.described) {
      const PageFacts& f = line.facts;
      std::printf("  page %d: %s x %s in (%s x %s in 1/96 inch), %d x %d at %d x %d dpi\n", line.page,
                  FormatNumber(f.widthInches).c_str(), FormatNumber(f.heightInches).c_str(),
                  FormatNumber(f.widthInches * 96.0).c_str(), FormatNumber(f.heightInches * 96.0).c_str(), f.width,
                  f.height, f.xResolution, f.yResolution);
    } else {
      std::printf("  page %d: %s\n", line.page, line.failure.c_str());
    }
    if (fonts) PrintList("font", line.inventory.fonts);
    if (images) PrintList("image", line.inventory.images);
  }
  return failures == 0 ? kExitOk : kExitFailed;
}

}  // namespace pexolt::cli
