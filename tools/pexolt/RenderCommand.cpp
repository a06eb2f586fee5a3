// SPDX-License-Identifier: Apache-2.0
// pexolt render: pages of XPS files to image files (through fltInfo and
// fltLoad) or to PDF and SVG (through the engine's vector page entry).
#include <climits>
#include <filesystem>
#include <set>
#include <utility>
#include <string>
#include <vector>

#include "engine/platform/imaging/raster/RasterWriters.h"
#include "tools/pexolt/Arguments.h"
#include "tools/pexolt/Commands.h"
#include "tools/pexolt/EngineDocument.h"
#include "tools/pexolt/FilterPages.h"
#include "tools/pexolt/InputCheck.h"
#include "tools/pexolt/Messages.h"
#include "tools/pexolt/OutputFile.h"
#include "tools/pexolt/OutputFormat.h"
#include "tools/pexolt/OutputNaming.h"
#include "tools/pexolt/PageSelection.h"
#include "tools/pexolt/ParallelRuns.h"
#include "tools/pexolt/Progress.h"
#include "tools/pexolt/StreamedPng.h"

namespace pexolt::cli {
namespace {

using imaging::raster::EncodeError;

// Turns the command line into checked options, lists the pages to write and runs them as numbered
// tasks. ReadOptions refuses contradictions first; RunRender then settles each input's pages, and
// CheckOutputNames looks at the whole list before the first file is written. Raster pages go
// through FilterPages, with a shorter path for plain RGB PNG, while PDF and SVG go to
// WriteVectorPages. Wrong usage is thrown and ends the run; a bad input or page is reported and
// counted, and the others go on.
struct RenderOptions {
  std::vector<std::string> inputs;
  PageSelection selection = PageSelection::Single(1);
  OutputPattern output{"-"};
  OutputFormat format = OutputFormat::Png;
  Colour colour = Colour::Rgb;
  int quality = 90;
  int rotate = 0;
  Sizing sizing;
  int jobs = 1;
  bool quiet = false;
};

// The order matters: the format is settled first, the colour next, and the later checks rest on
// both. Rules that need a page count cannot be checked here and are left to RunRender.
RenderOptions ReadOptions(const std::vector<std::string>& argv) {
  Arguments args(argv);
  RenderOptions options;
  options.selection = ReadPageSelection(args, PageSelection::Single(1));
  auto output = args.Value("-o");
  // With both spellings given, --output wins over -o.
  if (const auto longOutput = args.Value("--output")) output = longOutput;
  const auto format = args.Value("--format");
  const auto colour = args.Value("--colour");
  const auto quality = args.Value("--quality");
  const auto rotate = args.Value("--rotate");
  const auto dpi = args.Value("--dpi");
  const auto width = args.Value("--width");
  const auto height = args.Value("--height");
  const auto jobs = args.Value("-j");
  options.quiet = args.Flag("-q") || args.Flag("--quiet");
  options.inputs = args.Positionals();
  if (options.inputs.empty()) throw UsageError{"name at least one XPS file"};
  if (!output) throw UsageError{"-o OUT is required (OUT.png, OUT-%03d.png, OUT.pdf, - for standard output)"};
  options.output = OutputPattern(*output);

  if (format) {
    const auto named = FormatNamed(*format);
    if (!named) throw UsageError{"--format is png, jpeg, tiff, pnm, pam, pdf or svg, not '" + *format + "'"};
    options.format = *named;
  } else if (!options.output.IsStandardOutput()) {
    // Only a named file can tell its format. For standard output without --format the default,
    // PNG, stands.
    const auto fromName = FormatOfName(*output);
    if (!fromName) {
      throw UsageError{"cannot tell the format of '" + *output +
                       "': name it .png, .jpg, .tif, .ppm, .pgm, .pam, .pdf or .svg, or give --format"};
    }
    options.format = *fromName;
  }
  // Must come after the format is final, since the default depends on it; an explicit --colour
  // then replaces it.
  options.colour = DefaultColour(options.format, *output);
  if (colour) {
    if (*colour == "gray" || *colour == "grey") options.colour = Colour::Gray;
    else if (*colour == "rgb") options.colour = Colour::Rgb;
    else if (*colour == "rgba") options.colour = Colour::Rgba;
    else throw UsageError{"--colour is gray, rgb or rgba, not '" + *colour + "'"};
    if (IsVector(options.format)) throw UsageError{"--colour applies to raster output, not " + std::string(FormatName(options.format))};
  }
  // Taken from the final colour, so alpha is kept only when the output will be RGBA.
  options.sizing.keepAlpha = options.colour == Colour::Rgba;
  if (!Holds(options.format, options.colour)) {
    throw UsageError{std::string(FormatName(options.format)) + " has no alpha channel: --colour rgba needs PNG, TIFF or PAM"};
  }
  if (quality) {
    if (options.format != OutputFormat::Jpeg) throw UsageError{"--quality applies to JPEG output only"};
    options.quality = ParseIntInRange(*quality, "--quality", 1, 100);
  }
  if (rotate) {
    options.rotate = ParseInt(*rotate, "--rotate");
    if (options.rotate != 0 && options.rotate != 90 && options.rotate != 180 && options.rotate != 270) {
      throw UsageError{"--rotate is 90, 180 or 270, not " + *rotate};
    }
  }
  // Both settle the size in pixels: one by resolution, the other by a box to fit.
  if (dpi && (width || height)) throw UsageError{"--dpi and --width/--height exclude each other"};
  if (dpi && IsVector(options.format)) {
    throw UsageError{"--dpi applies to raster output: PDF and SVG keep the page's size (--width/--height scale it)"};
  }
  if (dpi) options.sizing.resolution = ParseResolution(*dpi);
  if (width) options.sizing.fitWidth = ParseIntInRange(*width, "--width", 1, 1 << 20);
  if (height) options.sizing.fitHeight = ParseIntInRange(*height, "--height", 1, 1 << 20);
  if (jobs) options.jobs = ParseIntInRange(*jobs, "-j", 1, 256);

  // A PDF takes all the selected pages of its input, so it needs no page number in its name.
  const bool onePerInput = options.format == OutputFormat::Pdf;
  if (options.output.IsStandardOutput() && options.inputs.size() > 1) {
    throw UsageError{"-o - writes one page (or one PDF) to standard output: name one input"};
  }
  if (options.inputs.size() > 1 && !options.output.HasStem()) {
    throw UsageError{"with several inputs, OUT must hold %f (the input's name without its extension)"};
  }
  // Standard output is let through here, because a selection such as --all may still come to one
  // page. RunRender decides that once it has the count.
  if (!onePerInput && !options.selection.IsSingle() && !options.output.HasPage() &&
      !options.output.IsStandardOutput()) {
    throw UsageError{"with more than one page, OUT must hold %d (or %03d and the like) for the page number"};
  }
  return options;
}

// One page to write: its input, number and file name.
struct PageJob {
  const std::string* input;
  int page;
  std::string output;
};

// A task's report, one line per failure.
void ReportLines(const std::string& lines) {
  size_t start = 0;
  // "a\nb" is reported as "a" and then "b". `start` may equal the size, which substr accepts, and
  // the last piece ends the loop.
  while (start <= lines.size()) {
    const size_t end = lines.find('\n', start);
    Report(lines.substr(start, end == std::string::npos ? std::string::npos : end - start));
    if (end == std::string::npos) break;
    start = end + 1;
  }
}

// The page count, from the filter, else (when the filter cannot describe
// page 1) from the engine's own reading of the package, so that the other
// pages are still rendered.
std::optional<int> PageCountOf(const FilterPages& pages, const std::string& input, std::string& why) {
  PageFacts facts;
  const int32_t result = pages.Describe(1, Resolution{}, facts);
  if (result == 1) return facts.pageCount;
  if (auto count = EnginePageCount(input, why)) return count;
  // When both readings fail, the filter's result is what gets reported, not the engine's reason.
  why = ResultWords(result);
  return std::nullopt;
}

// PNM and PAM are a header and then the samples as the raster holds them:
// those are written from where they are, not copied into the file's bytes.
std::optional<std::string> WriteRaster(const std::string& output, const Raster& raster, RasterFormat format,
                                       int quality) {
  if (format == RasterFormat::Pnm || format == RasterFormat::Pam) {
    // The header is a named local because the span below points into it: it has to live until
    // WriteOutput returns.
    const std::string header =
        format == RasterFormat::Pnm ? imaging::raster::PnmHeader(raster) : imaging::raster::PamHeader(raster);
    return WriteOutput(output, {ByteSpan{reinterpret_cast<const uint8_t*>(header.data()), header.size()},
                                ByteSpan{raster.pixels.data(), raster.pixels.size()}});
  }
  return WriteOutput(output, imaging::raster::EncodeRaster(raster, format, quality));
}

// What a page that failed to render is reported as.
std::string RenderFailure(const FilterPages& pages, const PageJob& job, const std::string& failure) {
  // A page asked for alone was not checked against the count before.
  std::string why;
  // The count is looked up only after a failure, so successful pages do not pay for it. Page 9 of
  // a 4-page file is reported as no such page; if the count cannot be had either, the original
  // failure is reported.
  if (const std::optional<int> count = PageCountOf(pages, *job.input, why); count && job.page > *count) {
    return *job.input + ": " + NoSuchPage(job.page, *count);
  }
  return *job.input + ": page " + std::to_string(job.page) + ": " + failure;
}

// R G B PNG, neither turned nor converted: encoded while the rows arrive.
bool IsStreamed(const RenderOptions& options) {
  return options.format == OutputFormat::Png && options.colour == Colour::Rgb && options.rotate == 0;
}

// `png` takes the rows that Render delivers, and Finish then yields the whole file in memory.
// WriteOutput is reached only after both succeed, so a page that fails to render or encode is
// never written.
std::string RenderStreamedPng(FilterModule& filter, const RenderOptions& options, const PageJob& job) {
  const FilterPages pages(filter, *job.input);
  StreamedPng png;
  std::string failure;
  if (!pages.Render(job.page, options.sizing, png, failure)) return RenderFailure(pages, job, failure);
  std::vector<uint8_t> encoded;
  if (!png.Finish(encoded)) return "cannot write " + job.output + ": the PNG encoder refused the page";
  if (auto problem = WriteOutput(job.output, encoded)) return *problem;
  return {};
}

// Renders into a full raster, turns and converts it, then encodes and writes it. Each call has its
// own FilterPages and raster, as calls may run on several threads; the filter module and the
// options are shared.
std::string RenderRasterPage(FilterModule& filter, const RenderOptions& options, const PageJob& job) {
  if (IsStreamed(options)) return RenderStreamedPng(filter, options, job);
  const FilterPages pages(filter, *job.input);
  Raster raster;
  std::string failure;
  // The box to fit is the turned page's: before a quarter turn its sides swap.
  Sizing sizing = options.sizing;
  // With --width 800 --height 600 --rotate 90 the page is rendered to fit 600 x 800, and turning
  // it gives a picture that fits 800 x 600.
  if (options.rotate == 90 || options.rotate == 270) std::swap(sizing.fitWidth, sizing.fitHeight);
  if (!pages.Render(job.page, sizing, raster, failure)) return RenderFailure(pages, job, failure);
  try {
    const std::optional<RasterFormat> format = RasterFormatOf(options.format);
    // Thrown inside the try so that it is reported like an encoder's refusal, as this page's
    // failure.
    if (!format) throw EncodeError{std::string(FormatName(options.format)) + " is not a raster format"};
    // The raster is moved through the turn and assigned back, so `raster` holds the final picture
    // from here on.
    raster = imaging::raster::Converted(imaging::raster::Rotated(std::move(raster), options.rotate), options.colour);
    if (auto problem = WriteRaster(job.output, raster, *format, options.quality)) return *problem;
  } catch (const EncodeError& error) {
    return "cannot write " + job.output + ": " + error.message;
  }
  return {};
}

// Refuses outputs that would overwrite an input or one another.
void CheckOutputNames(const std::vector<PageJob>& jobs, const std::vector<std::string>& inputs) {
  std::set<std::string> seen;
  for (const PageJob& job : jobs) {
    // Standard output cannot clash: ReadOptions allows it one input, and RunRender one page or one
    // PDF.
    if (job.output == "-") continue;
    // Names are compared as absolute, normalised paths: "out/a.png" and "out/./a.png" count as the
    // same file. This works on the path's text alone, so the output need not exist yet.
    const std::string normal = std::filesystem::absolute(job.output).lexically_normal().string();
    if (!seen.insert(normal).second) {
      throw UsageError{"two pages would be written to " + job.output + ": give OUT a %d or %f"};
    }
    for (const std::string& input : inputs) {
      // Either test is enough to refuse. Every output is held against every input, not just its
      // own, since writing one page could destroy a file that a later task reads.
      if (SameFile(input, job.output) ||
          normal == std::filesystem::absolute(input).lexically_normal().string()) {
        throw UsageError{"the output " + job.output + " is the input " + input + ": refused"};
      }
    }
  }
}

}  // namespace

// Shared by the render and text commands, which differ only in the default: page 1 for render, all
// pages for text.
PageSelection ReadPageSelection(Arguments& args, const PageSelection& byDefault) {
  const auto page = args.Value("--page");
  const auto pages = args.Value("--pages");
  const bool all = args.Flag("--all");
  // All three options are read before this check, so a clash is found whichever comes first on the
  // command line.
  if (int(page.has_value()) + int(pages.has_value()) + int(all) > 1) {
    throw UsageError{"--page, --pages and --all exclude each other"};
  }
  if (page) return PageSelection::Single(ParseInt(*page, "--page"));
  if (pages) return PageSelection::Parse(*pages);
  if (all) return PageSelection::All();
  return byDefault;
}

// Works in two phases: the loop over the inputs fills `jobs` and `documents`, then the tasks run
// from them. Usage errors are thrown only in the first phase, so they leave no output behind.
int RunRender(FilterModule& filter, const std::vector<std::string>& argv) {
  const RenderOptions options = ReadOptions(argv);
  // Counts refused inputs and failed tasks together. Only whether it is zero matters for the exit
  // status.
  int failures = 0;
  // The jobs point at the strings in `options.inputs`, so `options` must stay in place and
  // unchanged until the last task is done.
  std::vector<PageJob> jobs;
  // One entry per input with its selected pages, in the order of the inputs. The PDF branch runs
  // from this list; raster and SVG pages run from `jobs`.
  std::vector<std::pair<const std::string*, std::vector<int>>> documents;
  for (const std::string& input : options.inputs) {
    if (auto problem = XpsInputProblem(input)) {
      Report(input + ": " + *problem);
      ++failures;
      continue;
    }
    // One raster page needs no count first: a page beyond the last one
    // fails, and is told apart then.
    if (options.selection.IsSingle() && !IsVector(options.format)) {
      // INT32_MAX takes the place of the unknown count, so no page is turned down here for lying
      // past the end. RenderFailure tells that case apart if the render fails.
      const int page = options.selection.Resolve(INT32_MAX).front();
      jobs.push_back(PageJob{&input, page, options.output.Expand(page, input)});
      continue;
    }
    std::string why;
    const std::optional<int> count = PageCountOf(FilterPages(filter, input), input, why);
    if (!count) {
      Report(input + ": " + why);
      ++failures;
      continue;
    }
    std::vector<int> numbers;
    try {
      // A selection that does not fit one document fails that input only; the others are still
      // rendered.
      numbers = options.selection.Resolve(*count);
    } catch (const SelectionError& error) {
      Report(input + ": " + error.message);
      ++failures;
      continue;
    }
    // Only now is the number of pages known: --all to standard output passes for a one-page
    // document and is refused for one of three pages. PDF is exempt, as its pages share one file.
    if (options.output.IsStandardOutput() && numbers.size() > 1 && options.format != OutputFormat::Pdf) {
      throw UsageError{"-o - writes one page to standard output: select one page"};
    }
    if (options.format == OutputFormat::Pdf) {
      // One job stands for the whole PDF, for the name check and the progress total. With pages 3,
      // 4 and 5 selected, the name is expanded with page 3.
      jobs.push_back(PageJob{&input, numbers.front(), options.output.Expand(numbers.front(), input)});
    } else {
      for (int page : numbers) jobs.push_back(PageJob{&input, page, options.output.Expand(page, input)});
    }
    // `numbers` is moved from here, so this has to stay after the jobs are built.
    documents.emplace_back(&input, std::move(numbers));
  }
  // Runs once over the jobs of all inputs, so two inputs that expand to the same name are caught
  // before anything is written.
  CheckOutputNames(jobs, options.inputs);

  if (IsVector(options.format)) {
    const VectorOptions vector{options.format == OutputFormat::Pdf ? VectorFormat::Pdf : VectorFormat::Svg,
                               options.rotate, options.sizing.fitWidth, options.sizing.fitHeight};
    // For PDF the total is right as well: each accepted input adds one entry to both `jobs` and
    // `documents`. A step is then a whole file, not a page.
    Progress progress(static_cast<int>(jobs.size()), options.quiet);
    if (options.format == OutputFormat::Pdf) {
      failures += RunInOrder(
          static_cast<int>(documents.size()), options.jobs,
          [&](int i) {
            const auto& [input, pages] = documents[static_cast<size_t>(i)];
            // Expands with the same first page as the job that CheckOutputNames saw, so the name
            // written is the name checked.
            std::string why = WriteVectorPages(*input, pages, options.output.Expand(pages.front(), *input), vector);
            // Steps on failure too, so the line still reaches its total. Progress takes its own
            // lock, so tasks may call this from several threads.
            progress.Step();
            return why;
          },
          ReportLines);
    } else {
      // SVG holds one page per file, so each page is a task of its own and can run beside others
      // of the same input.
      failures += RunInOrder(
          static_cast<int>(jobs.size()), options.jobs,
          [&](int i) {
            const PageJob& job = jobs[static_cast<size_t>(i)];
            std::string why = WriteVectorPages(*job.input, {job.page}, job.output, vector);
            progress.Step();
            return why;
          },
          ReportLines);
    }
  } else {
    Progress progress(static_cast<int>(jobs.size()), options.quiet);
    // RenderRasterPage returns a single message, so it goes to Report whole; the vector writer's
    // reports are split into lines first.
    failures += RunInOrder(
        static_cast<int>(jobs.size()), options.jobs,
        [&](int i) {
          std::string why = RenderRasterPage(filter, options, jobs[static_cast<size_t>(i)]);
          progress.Step();
          return why;
        },
        Report);
  }
  return failures == 0 ? kExitOk : kExitFailed;
}

}  // namespace pexolt::cli
