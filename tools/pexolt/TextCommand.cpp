// SPDX-License-Identifier: Apache-2.0
// pexolt text: the text of pages, as UTF-8, from the engine's reading of the
// page markup.
#include <cstdio>
#include <string>
#include <vector>

#include "tools/pexolt/Arguments.h"
#include "tools/pexolt/Commands.h"
#include "tools/pexolt/EngineDocument.h"
#include "tools/pexolt/InputCheck.h"
#include "tools/pexolt/Messages.h"
#include "tools/pexolt/OutputFile.h"

namespace pexolt::cli {

// Gathers the text of the selected pages in memory and writes it in one go at the end. Usage is
// checked before the input is opened; a page without readable text is reported and the rest still
// go out.
int RunText(FilterModule&, const std::vector<std::string>& argv) {
  Arguments args(argv);
  const PageSelection selection = ReadPageSelection(args, PageSelection::All());
  auto output = args.Value("-o");
  if (const auto longOutput = args.Value("--output")) output = longOutput;
  const std::vector<std::string> files = args.Positionals();
  if (files.size() != 1) throw UsageError{"name one XPS file"};
  const std::string& file = files[0];
  if (output && SameFile(*output, file)) throw UsageError{"the output " + *output + " is the input: refused"};

  if (auto problem = XpsInputProblem(file)) {
    Report(file + ": " + *problem);
    return kExitFailed;
  }
  std::string why;
  const std::unique_ptr<EngineDocument> document = EngineDocument::Open(file, why);
  if (!document) {
    Report(file + ": " + why);
    return kExitFailed;
  }
  std::vector<int> pages;
  try {
    // Resolved against the engine's own count; the filter module is not used by this command.
    pages = selection.Resolve(document->PageCount());
  } catch (const SelectionError& error) {
    Report(file + ": " + error.message);
    return kExitFailed;
  }
  std::string all;
  int failures = 0;
  for (size_t i = 0; i < pages.size(); ++i) {
    // The form feed is added before the page is read, so a failed page keeps its place: if page 2
    // of 3 fails, two form feeds stand between the texts of 1 and 3.
    if (i > 0) all += '\f';
    std::string text;
    if (!document->Text(pages[i], text, why)) {
      Report(file + ": page " + std::to_string(pages[i]) + ": " + why);
      ++failures;
      continue;
    }
    all += text;
  }
  if (auto problem = WriteOutput(output.value_or("-"), std::vector<uint8_t>(all.begin(), all.end()))) {
    Report(*problem);
    return kExitFailed;
  }
  // Partial text has been written by now, but the status still tells of the failed pages.
  return failures == 0 ? kExitOk : kExitFailed;
}

}  // namespace pexolt::cli
