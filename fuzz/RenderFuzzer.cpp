// SPDX-License-Identifier: Apache-2.0
// Reads the first pages of a fuzzed XPS package through the XPS model and
// draws each at a small scale, so that the whole renderer runs on every input
// in milliseconds.
#include <cstddef>
#include <cstdint>
#include <exception>
#include <memory>
#include <vector>

#include "engine/platform/package/Package.h"
#include "engine/platform/render/PageRenderer.h"
#include "engine/platform/render/PartReader.h"
#include "engine/platform/render/RenderLimits.h"
#include "engine/platform/xps/XpsDocument.h"
#include "fuzz/FuzzSupport.h"

namespace {

constexpr int kPagesDrawn = 3;
// The scale comes from the input's size, so that the corpus holds inputs
// drawn at each of them.
constexpr double kScales[] = {0.05, 0.1, 0.2};
// A page raster beyond this is not drawn: the fuzzer's memory bound, not the
// renderer's (which allows far larger pages).
constexpr uint64_t kMaxRasterPixels = uint64_t{1} << 20;

class PackageParts : public pexolt::render::PartReader {
 public:
  explicit PackageParts(const pexolt::package::Package& package) : package_(package) {}
  std::string Read(const pexolt::package::PartUri& part) const override { return package_.GetPart(part).Read(); }
  bool Exists(const pexolt::package::PartUri& part) const override { return package_.PartExists(part); }

 private:
  const pexolt::package::Package& package_;
};

void DrawPage(const pexolt::xps::FixedPage& page, const PackageParts& parts, double scale) {
  const double width = page.Width() * scale;
  const double height = page.Height() * scale;
  if (!(width >= 1.0 && height >= 1.0) || width * height > static_cast<double>(kMaxRasterPixels)) return;
  const int w = static_cast<int>(width);
  const int h = static_cast<int>(height);
  std::vector<uint8_t> pixels(static_cast<size_t>(w) * static_cast<size_t>(h) * 4, 0);
  const pexolt::render::RenderTarget target{pixels.data(), w, h, w * 4, scale, scale};
  pexolt::render::RenderLimits limits;
  limits.maxTargetPixels = kMaxRasterPixels;
  pexolt::render::RenderFixedPage(page, parts, target, limits);
}

void DrawFirstPages(pexolt::package::Package& package, double scale) {
  pexolt::xps::XpsDocument document(package, pexolt::xps::CompressionOption::Normal, "file:///fuzz.xps");
  const std::unique_ptr<pexolt::xps::FixedDocumentSequence> sequence = document.GetFixedDocumentSequence();
  if (!sequence) return;
  const PackageParts parts(package);
  int drawn = 0;
  for (const pexolt::xps::DocumentReference& reference : sequence->References()) {
    std::unique_ptr<pexolt::xps::FixedDocument> fixedDocument;
    try {
      fixedDocument = reference.GetDocument(false);
    } catch (const std::exception&) {
      continue;
    }
    for (const pexolt::xps::PageContent& content : fixedDocument->Pages()) {
      if (drawn++ == kPagesDrawn) return;
      try {
        const std::unique_ptr<pexolt::xps::FixedPage> page = content.GetPageRoot(false);
        DrawPage(*page, parts, scale);
      } catch (const std::exception&) {
      }
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const double scale = kScales[size % 3];
  pexolt::fuzz::ReadFuzzedPackage(data, size, "input.xps",
                                  [scale](pexolt::package::Package& package) { DrawFirstPages(package, scale); });
  return 0;
}
