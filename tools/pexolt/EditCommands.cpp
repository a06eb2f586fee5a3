// SPDX-License-Identifier: Apache-2.0
// pexolt save and pexolt delete: writing pages through fltSave and
// removing them through fltDeletePage, with the checks that keep a file
// from being changed by accident.
#include <sys/stat.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>

#include "host/Orvane.h"
#include "hostkit/HostFunctions.h"
#include "hostkit/RecordsBuilder.h"
#include "tools/pexolt/Arguments.h"
#include "tools/pexolt/Commands.h"
#include "tools/pexolt/EngineDocument.h"
#include "tools/pexolt/FilterPages.h"
#include "tools/pexolt/InputCheck.h"
#include "tools/pexolt/Messages.h"

namespace pexolt::cli {
namespace {

// Both commands settle the command line first, then examine the files, and only at the end make
// the filter call that writes, so whatever is refused earlier leaves the target as it was. Misuse
// throws UsageError; trouble with a file, a page number or the filter is reported and returns
// kExitFailed. ReadTargetPages supplies the page counts that the page checks and the --dry-run
// messages rely on. A dry run goes through the same checks and stops just before the filter's save
// or delete call.
int32_t SaveFormat(const std::string& name) {
  if (name == "png") return host::kFormatXps;
  if (name == "jpeg") return host::kFormatXpsJpeg444;
  if (name == "jpeg422") return host::kFormatXpsJpeg422;
  if (name == "jpeg411") return host::kFormatXpsJpeg411;
  throw UsageError{"--format is png, jpeg, jpeg422 or jpeg411, not '" + name + "'"};
}

// The quality handed to the filter. jpeg422 and jpeg411 pass it on to the
// host's writer plus 2 (2 is the best, 255 the smallest file); jpeg always
// gets the host's fixed best quality, so a value there would be ignored.
int32_t SaveQuality(const std::optional<std::string>& quality, int32_t format) {
  // Comes before the format checks, so that png and jpeg are refused only when a quality was
  // really given.
  if (!quality) return 0;
  if (format == host::kFormatXpsJpeg444) {
    throw UsageError{"--format jpeg always uses the host's fixed quality (the filter passes 2): "
                     "give --format jpeg422 or jpeg411 for --quality"};
  }
  // This is also the format when --format is left out, so --quality 20 on its own ends here.
  if (format == host::kFormatXps) throw UsageError{"--quality applies to jpeg422 and jpeg411 only"};
  // With the 2 added later, 0 to 253 becomes 2 to 255.
  return ParseIntInRange(*quality, "--quality", 0, 253);
}

bool Exists(const std::string& path) {
  // stat follows links, so a link counts when the file it points to exists; a folder counts as
  // well.
  struct stat status {};
  return stat(path.c_str(), &status) == 0;
}

// The page count of an existing XPS file and, for removal, the pages of its
// first fixed document; nullopt (reported) when the file cannot be read.
struct TargetPages {
  int total = 0;
  // Equal to total when the engine cannot open the file or lists no documents.
  int firstDocument = 0;
};

// Asks two readers, the engine module and the filter, and needs only one of them to succeed. The
// filter's page count is preferred; the division into fixed documents comes from the engine alone.
// With documents of 3 and 2 pages, total is 5 and firstDocument is 3.
std::optional<TargetPages> ReadTargetPages(FilterModule& filter, const std::string& file) {
  if (auto problem = XpsInputProblem(file)) {
    Report(file + ": " + *problem);
    return std::nullopt;
  }
  std::string why;
  const std::unique_ptr<EngineDocument> document = EngineDocument::Open(file, why);
  PageFacts facts;
  const int32_t result = FilterPages(filter, file).Describe(1, Resolution{}, facts);
  // Past this check a result other than 1 means that document is set, which the page count below
  // depends on when it dereferences it.
  if (result != 1 && !document) {
    Report(file + ": " + ResultWords(result));
    return std::nullopt;
  }
  TargetPages pages;
  pages.total = result == 1 ? facts.pageCount : document->PageCount();
  pages.firstDocument = document && !document->Documents().empty() ? document->Documents()[0].pages : pages.total;
  return pages;
}

std::string Pages(int count) { return std::to_string(count) + (count == 1 ? " page" : " pages"); }

}  // namespace

// Takes the options out first, since Positionals rejects those still in the list, and parses their
// values before it touches a file.
int RunSave(FilterModule& filter, const std::vector<std::string>& argv) {
  Arguments args(argv);
  const bool append = args.Flag("--append");
  const auto insert = args.Value("--insert");
  const auto replace = args.Value("--replace");
  const bool force = args.Flag("--force");
  const auto format = args.Value("--format");
  const auto quality = args.Value("--quality");
  const bool useImageDpi = args.Flag("--use-image-dpi");
  const auto dpi = args.Value("--dpi");
  const bool dryRun = args.Flag("--dry-run");
  const std::vector<std::string> files = args.Positionals();
  if (files.size() != 2) throw UsageError{"name an image and an XPS file"};
  // None of the four is allowed too: that writes a new file.
  if (int(append) + int(insert.has_value()) + int(replace.has_value()) + int(force) > 1) {
    throw UsageError{"--append, --insert, --replace and --force exclude each other"};
  }
  const int32_t saveFormat = format ? SaveFormat(*format) : host::kFormatXps;
  const int32_t qualityFactor = SaveQuality(quality, saveFormat);
  // The upper limit is checked later against the page count. The 0 for a missing option is never
  // used as a page number.
  const int32_t insertAt = insert ? ParseIntInRange(*insert, "--insert", 1, INT32_MAX) : 0;
  const int32_t replaceAt = replace ? ParseIntInRange(*replace, "--replace", 1, INT32_MAX) : 0;
  const Resolution resolution = dpi ? ParseResolution(*dpi) : Resolution{};
  const std::string& imageFile = files[0];
  const std::string& target = files[1];

  if (auto problem = ReadableFileProblem(imageFile)) {
    Report(imageFile + ": " + *problem);
    return kExitFailed;
  }
  // Has to come before the checks of the target, because --force would otherwise let the image be
  // replaced by the page made from it.
  if (SameFile(imageFile, target)) {
    Report("refused: " + target + " is the input image " + imageFile + " itself");
    return kExitFailed;
  }
  // True for --force as well. When it is false, before is filled or the function has returned, so
  // the branches below may dereference it.
  const bool newFile = !append && !insert && !replace;
  std::optional<TargetPages> before;
  if (newFile && Exists(target) && !force) {
    Report(target + " exists: give --force to replace it with a new one-page file, or --append, --insert N "
                    "or --replace N to change it");
    return kExitFailed;
  }
  if (!newFile) {
    before = ReadTargetPages(filter, target);
    if (!before) return kExitFailed;
    const int32_t at = insert ? insertAt : replaceAt;
    // With 5 pages, --insert 5 is the last position allowed and 6 is refused; a page after the
    // last one needs --append.
    if ((insert || replace) && at > before->total) {
      Report(target + ": " + NoSuchPage(at, before->total));
      return kExitFailed;
    }
  }

  std::ifstream in(imageFile, std::ios::binary);
  const std::string image((std::istreambuf_iterator<char>(in)), {});
  hostkit::ScopedBitmap bitmap;
  // Decoded even for a dry run, which thereby finds an unreadable image and learns its size in
  // pixels.
  const int32_t decoded = hostkit::LoadFromMemory(image.data(), bitmap.get(), host::kHostBitmapSize, 24, 1,
                                                  static_cast<uint32_t>(image.size()), nullptr, nullptr);
  if (decoded != 1) {
    Report(imageFile + ": not a PNG or JPEG image the host can read [result code " + std::to_string(decoded) + "]");
    return kExitFailed;
  }
  // Must precede the save, which takes the resolution from the bitmap. ParseResolution allows at
  // most 10000, so the casts cannot overflow.
  if (dpi) {
    bitmap.get()->XResolution = static_cast<int32_t>(resolution.x);
    bitmap.get()->YResolution = static_cast<int32_t>(resolution.y);
  }

  if (dryRun) {
    const std::string what = imageFile + " (" + std::to_string(bitmap->Width) + " x " +
                             std::to_string(bitmap->Height) + " pixels)";
    // The target can exist here only with --force; otherwise the command was refused above.
    if (newFile) {
      std::printf("would %s %s as a new file of 1 page from %s\n", Exists(target) ? "replace" : "write",
                  target.c_str(), what.c_str());
    } else if (append) {
      std::printf("would append %s after page %d of %s (%s to %s)\n", what.c_str(), before->total, target.c_str(),
                  Pages(before->total).c_str(), Pages(before->total + 1).c_str());
    } else if (insert) {
      std::printf("would insert %s before page %d of %s (%s to %s)\n", what.c_str(), insertAt, target.c_str(),
                  Pages(before->total).c_str(), Pages(before->total + 1).c_str());
    } else {
      std::printf("would replace page %d of %s with %s (%s)\n", replaceAt, target.c_str(), what.c_str(),
                  Pages(before->total).c_str());
    }
    return kExitOk;
  }

  // Always the path: the filter then writes beside the target and renames
  // the new file over it. A bare name would be copied in through the host's
  // file routines, which cannot replace a file at once.
  hostkit::SaveRequest request(AbsoluteFileName(target), bitmap.get(), saveFormat);
  request.SetQualityFactor(qualityFactor);
  uint32_t flags = useImageDpi ? host::kSaveFlagUseImageDpi : 0;
  int32_t pageNumber = 1;
  if (append) flags |= host::kSaveFlagAppend;
  // The comma operator puts both assignments under the if. At most one of the three flags is
  // added, and --force adds none: its request is the same as for a new file.
  if (insert) flags |= host::kSaveFlagInsert, pageNumber = insertAt;
  if (replace) flags |= host::kSaveFlagReplace, pageNumber = replaceAt;
  request.SetOptionFlags(flags);
  request.SetPageNumber(pageNumber);
  const int32_t result = filter.save(request.record());
  if (result != 1) {
    Report("cannot save " + imageFile + " into " + target + ": fltSave: " + ResultWords(result));
    return kExitFailed;
  }
  return kExitOk;
}

// Uses no page number until ReadTargetPages has given the counts to compare it with.
int RunDelete(FilterModule& filter, const std::vector<std::string>& argv) {
  Arguments args(argv);
  const auto page = args.Value("--page");
  const bool dryRun = args.Flag("--dry-run");
  const std::vector<std::string> files = args.Positionals();
  if (files.size() != 1) throw UsageError{"name one XPS file"};
  if (!page) throw UsageError{"--page N is required"};
  const int32_t number = ParseIntInRange(*page, "--page", 1, INT32_MAX);
  const std::string& file = files[0];

  const std::optional<TargetPages> before = ReadTargetPages(filter, file);
  if (!before) return kExitFailed;
  if (number > before->total) {
    Report(file + ": " + NoSuchPage(number, before->total));
    return kExitFailed;
  }
  // Checked after the total, so each case gets its own message: with 5 pages, 3 of them in the
  // first document, page 6 does not exist and page 4 exists but cannot be removed.
  if (number > before->firstDocument) {
    Report(file + ": page " + std::to_string(number) + " lies beyond the first fixed document (pages 1-" +
           std::to_string(before->firstDocument) + "), and only its pages can be removed");
    return kExitFailed;
  }
  if (dryRun) {
    std::printf("would remove page %d of %s (%s to %s)\n", number, file.c_str(), Pages(before->total).c_str(),
                Pages(before->total - 1).c_str());
    return kExitOk;
  }
  // The request carries an absolute path, even for a bare name.
  hostkit::DeleteRequest request(AbsoluteFileName(file), number);
  const int32_t result = filter.deletePage(request.record());
  if (result != 1) {
    Report(file + ": cannot remove page " + std::to_string(number) + ": fltDeletePage: " + ResultWords(result));
    return kExitFailed;
  }
  return kExitOk;
}

}  // namespace pexolt::cli
