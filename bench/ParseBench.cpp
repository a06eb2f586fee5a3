// SPDX-License-Identifier: Apache-2.0
// Markup parsing throughput: every fixed page of the documents given, read
// into memory first, then parsed (best of RUNS) in several ways on the same bytes:
// expat alone with a handler that only counts elements, attributes and text
// bytes; the XML reader building its tree (plain markup without expat), and
// the same tree built through expat for every page; the whole page load of the load
// request (tree and fixed-page checks); and the info request's reading of a
// page's size, which builds no tree (its quick scan where that is sure, the
// reader otherwise), beside that reading through the reader alone, the quick
// scan alone, and how many pages the quick scan was sure of. Prints MB/s of each
// and the reader's share of expat's throughput (goal: at least one half).
//
// usage: pexolt_parse_bench FILE.xps [FILE.xps ...] [--runs N]
#include <expat.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/platform/package/Package.h"
#include "engine/platform/xml/PlainMarkupScan.h"
#include "engine/platform/xml/Reader.h"
#include "bench/BenchTool.h"
#include "engine/platform/xps/XpsDocument.h"

namespace {

constexpr char kHelp[] =
    "usage: pexolt_parse_bench FILE.xps [FILE.xps ...] [--runs N]\n"
    "Markup parsing of every page of the documents, best of N runs (5): expat alone with a\n"
    "counting handler, the XML reader's tree (and through expat), the page load, and the info's size reading.\n";

using Clock = std::chrono::steady_clock;

struct Page {
  pexolt::package::PartUri uri;
  std::string markup;
};

struct Counts {
  size_t elements = 0;
  size_t attributes = 0;
  size_t textBytes = 0;
};

void XMLCALL CountStart(void* data, const XML_Char*, const XML_Char** attributes) {
  auto* counts = static_cast<Counts*>(data);
  ++counts->elements;
  for (const XML_Char** a = attributes; *a != nullptr; a += 2) ++counts->attributes;
}
void XMLCALL CountEnd(void*, const XML_Char*) {}
void XMLCALL CountText(void* data, const XML_Char*, int length) {
  static_cast<Counts*>(data)->textBytes += static_cast<size_t>(length);
}

// Expat as the reader drives it (namespaces on), with a handler that counts.
bool ExpatCount(const std::string& bytes, Counts& counts) {
  XML_Parser parser = XML_ParserCreateNS(nullptr, '\x01');
  XML_SetUserData(parser, &counts);
  XML_SetElementHandler(parser, CountStart, CountEnd);
  XML_SetCharacterDataHandler(parser, CountText);
  const bool ok = XML_Parse(parser, bytes.data(), static_cast<int>(bytes.size()), XML_TRUE) == XML_STATUS_OK;
  XML_ParserFree(parser);
  return ok;
}

template <typename Parse>
double BestSeconds(int runs, const std::vector<Page>& pages, Parse parse) {
  double best = 1e30;
  for (int run = 0; run < runs; ++run) {
    const auto start = Clock::now();
    for (const Page& page : pages) parse(page);
    best = std::min(best, std::chrono::duration<double>(Clock::now() - start).count());
  }
  return best;
}

}  // namespace

static int Run(int argc, char** argv) {
  using namespace pexolt;
  int runs = 5;
  std::vector<std::string> files;
  for (int i = 1; i < argc; ++i) {
    if (std::string(argv[i]) == "--runs" && i + 1 < argc) {
      runs = std::max(1, std::atoi(argv[++i]));
    } else {
      files.push_back(argv[i]);
    }
  }
  std::vector<Page> pages;
  size_t bytes = 0;
  for (const std::string& file : files) {
    const std::string path = std::filesystem::absolute(file).string();
    auto package = package::Package::Open(path, package::FileMode::Open, package::FileAccess::Read,
                                          package::FileShare::Read);
    xps::XpsDocument document(*package, xps::CompressionOption::Normal, "file://" + path);
    const auto sequence = document.GetFixedDocumentSequence();
    for (const auto& reference : sequence->References()) {
      const auto fixedDocument = reference.GetDocument(false);
      for (const auto& content : fixedDocument->Pages()) {
        pages.push_back(Page{content.Source(), content.ReadMarkup()});
        bytes += pages.back().markup.size();
      }
    }
  }
  size_t failures = 0;
  const double expat = BestSeconds(runs, pages, [&](const Page& page) {
    Counts counts;
    if (!ExpatCount(page.markup, counts)) ++failures;
  });
  const double reader = BestSeconds(runs, pages, [&](const Page& page) {
    try {
      const xml::Document parsed = xml::ParseDocument(page.markup);
      (void)parsed;
    } catch (const std::exception&) {
      ++failures;
    }
  });
  const double expatTree = BestSeconds(runs, pages, [&](const Page& page) {
    try {
      const xml::Document parsed = xml::ParseDocumentWithExpat(page.markup);
      (void)parsed;
    } catch (const std::exception&) {
      ++failures;
    }
  });
  const double load = BestSeconds(runs, pages, [&](const Page& page) {
    try {
      (void)xps::FixedPage::Parse(page.uri, page.markup);
    } catch (const std::exception&) {
      ++failures;
    }
  });
  const double sizes = BestSeconds(runs, pages, [&](const Page& page) {
    try {
      (void)xps::FixedPage::ReadSize(page.uri, page.markup);
    } catch (const std::exception&) {
      ++failures;
    }
  });
  const double parsedSizes = BestSeconds(runs, pages, [&](const Page& page) {
    try {
      (void)xps::FixedPage::ParseSize(page.uri, page.markup);
    } catch (const std::exception&) {
      ++failures;
    }
  });
  const double scan = BestSeconds(runs, pages, [&](const Page& page) {
    if (!xml::ScanPlainMarkup(page.markup)) ++failures;
  });
  const size_t scanned = static_cast<size_t>(std::count_if(
      pages.begin(), pages.end(), [](const Page& page) { return xps::FixedPage::ScanSize(page.markup).has_value(); }));
  const double megabytes = static_cast<double>(bytes) / 1e6;
  std::printf("%zu pages, %.1f MB of markup, best of %d\n", pages.size(), megabytes, runs);
  std::printf("expat, counting handler:   %7.1f MB/s (%.1f ms)\n", megabytes / expat, expat * 1000);
  std::printf("xml reader, whole tree:    %7.1f MB/s (%.1f ms)\n", megabytes / reader, reader * 1000);
  std::printf("tree through expat:         %7.1f MB/s (%.1f ms)\n", megabytes / expatTree, expatTree * 1000);
  std::printf("page load (tree, checks):  %7.1f MB/s (%.1f ms)\n", megabytes / load, load * 1000);
  std::printf("page size, no tree (info): %7.1f MB/s (%.1f ms)\n", megabytes / sizes, sizes * 1000);
  std::printf("page size, reader alone:   %7.1f MB/s (%.1f ms)\n", megabytes / parsedSizes, parsedSizes * 1000);
  std::printf("quick scan alone:          %7.1f MB/s (%.1f ms)\n", megabytes / scan, scan * 1000);
  std::printf("pages the quick scan sized: %zu of %zu\n", scanned, pages.size());
  std::printf("reader / expat:            %7.2f (goal >= 0.5)\n", expat / reader);
  std::printf("page load / expat:         %7.2f\n", expat / load);
  std::printf("page size / expat:         %7.2f\n", expat / sizes);
  if (failures != 0) std::printf("(%zu parses failed)\n", failures);
  return 0;
}

int main(int argc, char** argv) { return pexolt::bench::Main(argc, argv, kHelp, 1, Run); }
