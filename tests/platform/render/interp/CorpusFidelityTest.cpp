// SPDX-License-Identifier: Apache-2.0
// Every page of every corpus document drawn at 96 and 150 dpi and compared
// with MuPDF's `mutool draw` at the same resolution: both composited on
// white, reduced to 4 x 4 block averages; a block differs when any channel
// differs by more than 32 of 255, and a page matches when at most 0.5% of
// its blocks differ.
//
// Set PEXOLT_FIDELITY_OUT to a folder to keep each page's rendering, the
// reference and a map of the differing blocks as PNG files.
#include <png.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/platform/imaging/PngEncoder.h"
#include "engine/platform/package/Package.h"
#include "engine/platform/render/PackagePartReader.h"
#include "engine/platform/render/PageRenderer.h"
#include "engine/platform/xps/XpsDocument.h"
#include "tests/support/Corpus.h"

namespace pexolt::render::interp_testing {
namespace {

std::string CorpusFolder() { return pexolt::testing::CorpusDir().string(); }

std::unique_ptr<package::Package> OpenPackage(const std::string& path) {
  return package::Package::Open(path, package::FileMode::Open, package::FileAccess::Read, package::FileShare::Read);
}

// The fixed pages of a document in reading order.
std::vector<std::unique_ptr<xps::FixedPage>> ReadPages(package::Package& package, const std::string& path) {
  std::vector<std::unique_ptr<xps::FixedPage>> pages;
  xps::XpsDocument document(package, xps::CompressionOption::Normal, path);
  const std::unique_ptr<xps::FixedDocumentSequence> sequence = document.GetFixedDocumentSequence();
  if (!sequence) return pages;
  for (const xps::DocumentReference& reference : sequence->References()) {
    const std::unique_ptr<xps::FixedDocument> fixedDocument = reference.GetDocument(false);
    for (const xps::PageContent& content : fixedDocument->Pages()) pages.push_back(content.GetPageRoot(false));
  }
  return pages;
}

struct PageCase {
  std::string file;  // name within the corpus folder; empty when the corpus is missing
  int page = 0;      // from 1, across the whole sequence
  int dpi = 96;
};

void PrintTo(const PageCase& c, std::ostream* out) { *out << c.file << " page " << c.page << " at " << c.dpi << " dpi"; }

std::string CaseName(const ::testing::TestParamInfo<PageCase>& info) {
  if (info.param.file.empty()) return "CorpusMissing";
  std::string name;
  for (const char c : info.param.file.substr(0, info.param.file.rfind('.'))) {
    name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
  }
  return name + "_page" + std::to_string(info.param.page) + "_" + std::to_string(info.param.dpi) + "dpi";
}

std::vector<PageCase> CorpusPages() {
  std::vector<PageCase> cases;
  const std::string folder = CorpusFolder();
  for (const std::string& file : pexolt::testing::CorpusDocumentNames()) {
    int count = 0;
    try {
      const std::unique_ptr<package::Package> package = OpenPackage(folder + "/" + file);
      count = static_cast<int>(ReadPages(*package, folder + "/" + file).size());
    } catch (const std::exception&) {
      count = 1;  // the case itself reports why the document cannot be read
    }
    for (const int dpi : {96, 150}) {
      for (int page = 1; page <= count; ++page) cases.push_back({file, page, dpi});
    }
  }
  if (cases.empty()) cases.push_back({});
  return cases;
}

// An RGB image composited on white, 8 bits per channel.
struct RgbImage {
  int width = 0;
  int height = 0;
  std::vector<uint8_t> rgb;
};

RgbImage ReadPngOnWhite(const std::string& path) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&image, path.c_str())) {
    throw std::runtime_error("cannot read " + path + ": " + image.message);
  }
  image.format = PNG_FORMAT_RGB;  // libpng composites any alpha over the background below
  RgbImage out;
  out.width = static_cast<int>(image.width);
  out.height = static_cast<int>(image.height);
  out.rgb.resize(PNG_IMAGE_SIZE(image));
  const png_color white{255, 255, 255};
  if (!png_image_finish_read(&image, &white, out.rgb.data(), 0, nullptr)) {
    throw std::runtime_error("cannot decode " + path + ": " + image.message);
  }
  return out;
}

RgbImage OnWhite(const std::vector<uint32_t>& argb, int width, int height) {
  RgbImage out{width, height, std::vector<uint8_t>(static_cast<size_t>(width) * height * 3)};
  for (size_t i = 0; i < argb.size(); ++i) {
    const uint32_t w = argb[i];
    const uint32_t a = w >> 24;
    out.rgb[i * 3 + 0] = static_cast<uint8_t>(((w >> 16) & 0xff) + 255 - a);
    out.rgb[i * 3 + 1] = static_cast<uint8_t>(((w >> 8) & 0xff) + 255 - a);
    out.rgb[i * 3 + 2] = static_cast<uint8_t>((w & 0xff) + 255 - a);
  }
  return out;
}

// Regions (in 1/96 inch on the page) where the reference itself is wrong,
// with the markup that shows it. Blocks there are reported apart and not
// held to the threshold.
struct ReferenceError {
  int dpi;  // 0 for every resolution
  double left, top, right, bottom;
  const char* markup;
  const char* why;
};

std::vector<ReferenceError> ReferenceErrors(const std::string& file, int page, int dpi) {
  // mutool as packaged here is built without ICC support ("warning: ICC
  // support is not available"): it turns the CMYK of ContextColor into RGB
  // naively (1,0,0,0 becomes pure cyan 0,255,255) instead of through the
  // named profile, which gives a darker, greyer cyan (about 0,160,225).
  static const char* const kNoIcc =
      "mutool has no ICC support and converts ContextColor CMYK naively instead of through the profile";
  static const std::map<std::pair<std::string, int>, std::vector<ReferenceError>> errors = {
      {{"resources-color-opacity-test.xps", 1},
       {
           {0, 534, 78, 756, 222,
            "<Canvas RenderTransform=\"1,0,0,1,526,70\"> <Path Fill=\"ContextColor /Resources/uswebuncoated.icc "
            "1.0,1.000,0.000,0.000,0.000\" Opacity=\".6\"/> (and 0,1,0,0 at .4)",
            kNoIcc},
           {0, 28, 400, 250, 544,
            "<Canvas RenderTransform=\"1,0,0,1,20,372\"> <Path Fill=\"ContextColor /Resources/uswebuncoated.icc "
            "1.0,1.000,0.000,0.000,0.000\"> with OpacityMask (and 0,1,0,0 with a gradient mask)",
            kNoIcc},
           {0, 32, 686, 248, 792, "<SolidColorBrush x:Key=\"CMYK\" Color=\"ContextColor ... 1.0,1.000,0.000,0.000,0.000\"/> stroked",
            kNoIcc},
           {0, 280, 876, 496, 992, "<SolidColorBrush x:Key=\"magenta\" Color=\"ContextColor ... 1.0,0.000,1.000,0.000,0.000\"/>",
            kNoIcc},
           // The gradient's ellipse (centre 575,125, radii 75 x 50, origin
           // 575,100) lies far right of the stroked oval, so with Reflect the
           // oval sees offsets far beyond 1: at the oval's left end (20,250)
           // the offset is 7.43, reflected 0.57, between the green and yellow
           // stops; at its bottom (120,300) it is 6.14, i.e. 0.14, between
           // blue and red. We draw exactly that (74,255,0 and 136,0,119);
           // mutool draws blue (28,0,227) and red (255,0,0) there: it repeats
           // reflected rings only over a bounded range around the centre.
           {0, 32, 876, 248, 992,
            "<RadialGradientBrush x:Key=\"radial\" MappingMode=\"Absolute\" Center=\"575,125\" "
            "GradientOrigin=\"575,100\" RadiusX=\"75\" RadiusY=\"50\" SpreadMethod=\"Reflect\"> stroking "
            "\"M 20,250 A 100,50 0 1 1 220,250 100,50 0 1 1 20,250\" in the canvas at 20,684",
            "mutool gives a Reflect radial gradient wrong colours far outside its ellipse"},
       }},
  };
  std::vector<ReferenceError> apply;
  const auto found = errors.find({file, page});
  if (found == errors.end()) return apply;
  for (const ReferenceError& e : found->second) {
    if (e.dpi == 0 || e.dpi == dpi) apply.push_back(e);
  }
  return apply;
}

struct Comparison {
  int blocks = 0;
  int differing = 0;
  int excluded = 0;           // blocks in regions where the reference is wrong
  int excludedDiffering = 0;
  std::vector<uint8_t> differs;  // per block, for the map
  int blocksWide = 0;
  double Fraction() const { return blocks == 0 ? 0 : static_cast<double>(differing) / blocks; }
};

// 4 x 4 block averages (partial blocks at the edges average what they hold).
Comparison CompareBlocks(const RgbImage& a, const RgbImage& b, double scale,
                         const std::vector<ReferenceError>& excluded) {
  Comparison result;
  const int bw = (a.width + 3) / 4, bh = (a.height + 3) / 4;
  result.blocksWide = bw;
  result.differs.assign(static_cast<size_t>(bw) * bh, 0);
  for (int by = 0; by < bh; ++by) {
    for (int bx = 0; bx < bw; ++bx) {
      double sumA[3] = {0, 0, 0}, sumB[3] = {0, 0, 0};
      int n = 0;
      for (int y = by * 4; y < std::min(by * 4 + 4, a.height); ++y) {
        for (int x = bx * 4; x < std::min(bx * 4 + 4, a.width); ++x) {
          const size_t i = (static_cast<size_t>(y) * a.width + x) * 3;
          for (int c = 0; c < 3; ++c) sumA[c] += a.rgb[i + c], sumB[c] += b.rgb[i + c];
          ++n;
        }
      }
      double worst = 0;
      for (int c = 0; c < 3; ++c) worst = std::max(worst, std::fabs(sumA[c] - sumB[c]) / n);
      const double cx = (bx * 4 + 2) / scale, cy = (by * 4 + 2) / scale;
      bool isExcluded = false;
      for (const ReferenceError& e : excluded) {
        isExcluded = isExcluded || (cx >= e.left && cx <= e.right && cy >= e.top && cy <= e.bottom);
      }
      if (isExcluded) {
        ++result.excluded;
        if (worst > 32) ++result.excludedDiffering;
        continue;
      }
      ++result.blocks;
      if (worst > 32) {
        ++result.differing;
        result.differs[static_cast<size_t>(by) * bw + bx] = 1;
      }
    }
  }
  return result;
}

std::string MakeTempFolder() {
  const char* tmp = std::getenv("TMPDIR");
  std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/render-fidelity-XXXXXX";
  std::vector<char> buffer(pattern.begin(), pattern.end());
  buffer.push_back('\0');
  if (mkdtemp(buffer.data()) == nullptr) throw std::runtime_error("cannot make a temporary folder");
  return buffer.data();
}

std::string Quote(const std::string& text) {
  std::string quoted = "'";
  for (const char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

class CorpusFidelityTest : public ::testing::TestWithParam<PageCase> {};

TEST_P(CorpusFidelityTest, MatchesMutoolDraw) {
  const PageCase& c = GetParam();
  ASSERT_FALSE(c.file.empty()) << "no corpus documents in " << CorpusFolder()
                               << " (set PEXOLT_CORPUS_DIR to the folder of .xps files)";
  const std::string path = CorpusFolder() + "/" + c.file;
  const std::unique_ptr<package::Package> package = OpenPackage(path);
  const std::vector<std::unique_ptr<xps::FixedPage>> pages = ReadPages(*package, path);
  ASSERT_LE(c.page, static_cast<int>(pages.size()));
  const xps::FixedPage& page = *pages[c.page - 1];

  // The reference, drawn by mutool into a folder of our own.
  const std::string folder = MakeTempFolder();
  const std::string referencePath = folder + "/reference.png";
  const std::string command = "mutool draw -q -r " + std::to_string(c.dpi) + " -o " + Quote(referencePath) + " " +
                              Quote(path) + " " + std::to_string(c.page) + " 2>/dev/null";
  const int status = std::system(command.c_str());
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << command;
  const RgbImage reference = ReadPngOnWhite(referencePath);
  std::remove(referencePath.c_str());
  rmdir(folder.c_str());

  // MuPDF sizes the raster from the page size truncated to whole units; so do we here.
  const double scale = c.dpi / 96.0;
  const int width = static_cast<int>(std::ceil(std::floor(page.Width()) * scale - 0.001));
  const int height = static_cast<int>(std::ceil(std::floor(page.Height()) * scale - 0.001));
  ASSERT_EQ(width, reference.width);
  ASSERT_EQ(height, reference.height);

  std::vector<uint32_t> pixels(static_cast<size_t>(width) * height, 0);
  const PackagePartReader parts(*package);
  RenderFixedPage(page, parts, {reinterpret_cast<uint8_t*>(pixels.data()), width, height, width * 4, scale, scale});
  const RgbImage ours = OnWhite(pixels, width, height);
  const std::vector<ReferenceError> referenceErrors = ReferenceErrors(c.file, c.page, c.dpi);
  const Comparison comparison = CompareBlocks(ours, reference, scale, referenceErrors);

  const double percent = comparison.Fraction() * 100;
  std::ostringstream summary;
  summary << c.file << " page " << c.page << " at " << c.dpi << " dpi: " << comparison.differing << " of "
          << comparison.blocks << " blocks differ (" << percent << "%)";
  if (comparison.excluded > 0) {
    summary << "; apart from these, " << comparison.excludedDiffering << " of " << comparison.excluded
            << " blocks differ where the reference is wrong";
  }
  std::cout << "[ fidelity ] " << summary.str() << std::endl;
  RecordProperty("differing_blocks", comparison.differing);
  RecordProperty("blocks", comparison.blocks);

  if (const char* out = std::getenv("PEXOLT_FIDELITY_OUT"); out != nullptr && *out != '\0') {
    const std::string stem = std::string(out) + "/" + CaseName({c, 0});
    imaging::EncodePngToFile(stem + "-ours.png", reinterpret_cast<const uint8_t*>(pixels.data()), width, height,
                             width * 4, c.dpi, c.dpi);
    std::vector<uint32_t> map(pixels.size());
    for (int y = 0; y < height; ++y) {
      for (int x = 0; x < width; ++x) {
        const size_t i = static_cast<size_t>(y) * width + x;
        const uint8_t* r = &reference.rgb[i * 3];
        const bool bad = comparison.differs[static_cast<size_t>(y / 4) * comparison.blocksWide + x / 4] != 0;
        map[i] = bad ? 0xffff0000u : (0xff000000u | (r[0] / 2 + 128) << 16 | (r[1] / 2 + 128) << 8 | (r[2] / 2 + 128));
      }
    }
    imaging::EncodePngToFile(stem + "-diff.png", reinterpret_cast<const uint8_t*>(map.data()), width, height,
                             width * 4, c.dpi, c.dpi);
  }

  for (const ReferenceError& e : referenceErrors) {
    std::cout << "[ fidelity ]   reference wrong at " << e.left << "," << e.top << " - " << e.right << "," << e.bottom
              << ": " << e.why << "; markup: " << e.markup << std::endl;
  }
  EXPECT_LE(percent, 0.5) << summary.str();
}

INSTANTIATE_TEST_SUITE_P(Corpus, CorpusFidelityTest, ::testing::ValuesIn(CorpusPages()), CaseName);

}  // namespace
}  // namespace pexolt::render::interp_testing
