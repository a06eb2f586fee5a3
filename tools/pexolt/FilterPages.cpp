// SPDX-License-Identifier: Apache-2.0
#include "tools/pexolt/FilterPages.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>

#include "hostkit/HostFunctions.h"

#include "engine/platform/imaging/bgr/BgrRows.h"
#include "engine/platform/render/RenderLimits.h"
#include "hostkit/RecordsBuilder.h"
#include "tools/pexolt/EngineDocument.h"
#include "tools/pexolt/HostFileHandle.h"
#include "tools/pexolt/Messages.h"

namespace pexolt::cli {
namespace {

// The raster's rows from `first` up to `end`, set to one value: what the page
// left out.
void FillRows(Raster& raster, int first, int end, uint8_t value) {
  if (first >= end) return;
  std::memset(raster.Row(first), value, raster.RowBytes() * static_cast<size_t>(end - first));
}

// The raster's rows as the filter delivers them, R, G, B: a row it never
// delivers is left white.
class RasterRows final : public PageRows {
 public:
  explicit RasterRows(Raster& raster) : raster_(raster) {}

  void Begin(int width, int height, double xDpi, double yDpi) override {
    raster_ = Raster{};
    raster_.width = width;
    raster_.height = height;
    raster_.channels = 3;
    raster_.xResolution = xDpi;
    raster_.yResolution = yDpi;
    // Left unset: the filter delivers every row; what it leaves out is filled white.
    raster_.pixels.resize(raster_.RowBytes() * static_cast<size_t>(height));
  }

  bool Take(int index, const uint8_t* bgr) noexcept override {
    FillRows(raster_, nextRow_, index, 255);
    imaging::bgr::CopySwappingRedAndBlue(bgr, static_cast<uint32_t>(raster_.width), raster_.Row(index));
    nextRow_ = std::max(nextRow_, index + 1);
    return true;
  }

  void End() noexcept override { FillRows(raster_, nextRow_, raster_.height, 255); }

 private:
  Raster& raster_;
  int nextRow_ = 0;
};

// Where the rows go.
struct RowTarget {
  PageRows* rows = nullptr;
  int height = 0;
};

int32_t StoreRow(host::HostFileInfo*, host::HostBitmap*, uint8_t* row, uint32_t, int32_t index, int32_t,
                 void* userData) {
  auto* target = static_cast<RowTarget*>(userData);
  if (index < 0 || index >= target->height) return -1;
  return target->rows->Take(index, row) ? 1 : -1;
}

void ReadFacts(const host::HostFileInfo& info, PageFacts& facts) {
  facts.pageCount = info.TotalPages;
  facts.page = info.PageNumber;
  facts.widthInches = info.PageWidth;
  facts.heightInches = info.PageHeight;
  facts.width = info.Width;
  facts.height = info.Height;
  facts.xResolution = info.XResolution;
  facts.yResolution = info.YResolution;
}

// The pixel size that fits the page into the box, as `mutool draw -w/-h` does.
void FitSize(const PageFacts& facts, const Sizing& sizing, int& width, int& height, double& xDpi, double& yDpi) {
  double scale = INFINITY;  // pixels per inch
  if (sizing.fitWidth > 0) scale = std::min(scale, sizing.fitWidth / facts.widthInches);
  if (sizing.fitHeight > 0) scale = std::min(scale, sizing.fitHeight / facts.heightInches);
  // Clamped to what an int holds: a size that large is refused just after.
  const auto pixels = [](double length) {
    return static_cast<int>(std::clamp(std::round(length), 1.0, 2147483647.0));
  };
  width = pixels(facts.widthInches * scale);
  height = pixels(facts.heightInches * scale);
  xDpi = yDpi = scale;
}

}  // namespace

FilterPages::FilterPages(FilterModule& filter, const std::string& fileName)
    : filter_(filter), fileName_(fileName), name_(HostFileName(fileName)) {}

int32_t FilterPages::Describe(int page, const Resolution& resolution, PageFacts& facts) const {
  hostkit::InfoRequest info(name_, page, resolution.x, resolution.y);
  // A host hands a bare-named file over with a handle of its own on it.
  const HostFileHandle handle(name_);
  info.SetFileHandle(handle.get());
  const int32_t result = filter_.info(info.record());
  if (result == 1) ReadFacts(info.fileInfo(), facts);
  return result;
}

namespace {

// fltLoad renders at the size of the host's bitmap and hands its rows to
// the callback: the descriptor needs no pixels of its own.
void DescribeBitmap(const PageSize& size, host::HostBitmap& bitmap) {
  bitmap.Width = size.width;
  bitmap.Height = size.height;
  bitmap.BytesPerLine = static_cast<uint32_t>((size.width * 3 + 3) & ~3);
  bitmap.XResolution = static_cast<int32_t>(std::lround(size.xDpi));
  bitmap.YResolution = static_cast<int32_t>(std::lround(size.yDpi));
}

}  // namespace

bool FilterPages::Measure(hostkit::InfoRequest& info, const Sizing& sizing, PageSize& size,
                          std::string& failure) const {
  const int32_t described = filter_.info(info.record());
  if (described != 1) {
    failure = "fltInfo: " + ResultWords(described);
    return false;
  }
  PageFacts facts;
  ReadFacts(info.fileInfo(), facts);

  size.width = facts.width, size.height = facts.height;
  size.xDpi = facts.xResolution, size.yDpi = facts.yResolution;
  if (sizing.fitWidth > 0 || sizing.fitHeight > 0) {
    FitSize(facts, sizing, size.width, size.height, size.xDpi, size.yDpi);
  }

  // The renderer draws no page larger than this; a raster of that size is
  // not made only to be refused.
  const uint64_t pixels = static_cast<uint64_t>(size.width) * static_cast<uint64_t>(size.height);
  if (pixels > render::RenderLimits{}.maxTargetPixels) {
    failure = "the page would be " + std::to_string(size.width) + " x " + std::to_string(size.height) +
              " pixels, more than the " + std::to_string(render::RenderLimits{}.maxTargetPixels) +
              " a page is drawn with";
    return false;
  }
  return true;
}

bool FilterPages::Load(int page, const Sizing& sizing, const LoadSetUp& setUp, std::string& failure) const {
  hostkit::InfoRequest info(name_, page, sizing.resolution.x, sizing.resolution.y);
  const HostFileHandle handle(name_);
  info.SetFileHandle(handle.get());
  PageSize size;
  if (!Measure(info, sizing, size, failure)) return false;

  hostkit::ScopedBitmap bitmap;
  DescribeBitmap(size, *bitmap.get());
  hostkit::LoadRequest load(name_, bitmap.get(), &info.fileInfo());
  setUp(size, load);
  const int32_t loaded = filter_.load(load.record());
  if (loaded != 1) {
    failure = "fltLoad: " + ResultWords(loaded);
    return false;
  }
  return true;
}

bool FilterPages::Render(int page, const Sizing& sizing, PageRows& rows, std::string& failure) const {
  RowTarget target{&rows, 0};
  const bool loaded = Load(
      page, sizing,
      [&](const PageSize& size, hostkit::LoadRequest& load) {
        rows.Begin(size.width, size.height, size.xDpi, size.yDpi);
        target.height = size.height;
        load.SetRowCallback(StoreRow, &target);
      },
      failure);
  if (loaded) rows.End();
  return loaded;
}

bool FilterPages::Render(int page, const Sizing& sizing, Raster& raster, std::string& failure) const {
  if (!sizing.keepAlpha) {
    RasterRows rows(raster);
    return Render(page, sizing, rows, failure);
  }
  return RenderWithAlpha(page, sizing, raster, failure);
}

bool FilterPages::RenderWithAlpha(int page, const Sizing& sizing, Raster& raster, std::string& failure) const {
  hostkit::InfoRequest info(name_, page, sizing.resolution.x, sizing.resolution.y);
  const HostFileHandle handle(name_);
  info.SetFileHandle(handle.get());
  PageSize size;
  if (!Measure(info, sizing, size, failure)) return false;

  // The scales the filter's load request would draw this bitmap size at:
  // the bitmap's pixels over the page's length at the reference resolution,
  // measured by the host's own length function.
  constexpr int32_t kReferenceResolution = 96;
  const host::HostFileInfo& facts = info.fileInfo();
  const double xLength =
      hostkit::LengthToPixels(facts.PageWidth, 1, kReferenceResolution, facts.PageUnit, kReferenceResolution, 0);
  const double yLength =
      hostkit::LengthToPixels(facts.PageHeight, 0, kReferenceResolution, facts.PageUnit, kReferenceResolution, 0);
  const double scaleX = size.width / xLength;
  const double scaleY = size.height / yLength;

  std::string why;
  const std::unique_ptr<EngineDocument> document = EngineDocument::Open(fileName_, why);
  if (!document) {
    failure = "the engine module: " + why;
    return false;
  }
  raster = Raster{};
  raster.width = size.width;
  raster.height = size.height;
  raster.channels = 4;
  raster.xResolution = size.xDpi;
  raster.yResolution = size.yDpi;
  // Left unset: the engine sets every sample.
  raster.pixels.resize(raster.RowBytes() * static_cast<size_t>(size.height));
  const RgbaRows rows{raster.Row(0), raster.width, raster.height, raster.RowBytes()};
  if (!document->RenderStraightRgba(page, scaleX, scaleY, rows, why)) {
    failure = "the engine module: " + why;
    raster = Raster{};
    return false;
  }
  return true;
}

}  // namespace pexolt::cli
