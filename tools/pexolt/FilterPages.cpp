#include "tools/pexolt/FilterPages.h"

#include <algorithm>
#include <cmath>

#include "hostkit/records_builder.h"
#include "tools/pexolt/HostFileHandle.h"

namespace pexolt::cli {
namespace {

// Rows arrive one at a time as B, G, R: each goes into the raster as R, G, B.
int32_t StoreRow(host::HostFileInfo*, host::HostBitmap*, uint8_t* row, uint32_t, int32_t index, int32_t,
                 void* userData) {
  auto* raster = static_cast<Raster*>(userData);
  if (index < 0 || index >= raster->height) return -1;
  uint8_t* to = raster->Row(index);
  for (int x = 0; x < raster->width; ++x, row += 3, to += 3) {
    to[0] = row[2], to[1] = row[1], to[2] = row[0];
  }
  return 1;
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
  width = std::max(1, static_cast<int>(std::lround(facts.widthInches * scale)));
  height = std::max(1, static_cast<int>(std::lround(facts.heightInches * scale)));
  xDpi = yDpi = scale;
}

}  // namespace

FilterPages::FilterPages(FilterModule& filter, const std::string& fileName)
    : filter_(filter), name_(HostFileName(fileName)) {}

int32_t FilterPages::Describe(int page, const Resolution& resolution, PageFacts& facts) const {
  hostkit::InfoRequest info(name_, page, resolution.x, resolution.y);
  // A host hands a bare-named file over with a handle of its own on it.
  const HostFileHandle handle(name_);
  info.SetFileHandle(handle.get());
  const int32_t result = filter_.info(info.record());
  if (result == 1) ReadFacts(info.fileInfo(), facts);
  return result;
}

int32_t FilterPages::Render(int page, const Sizing& sizing, Raster& raster, const char** failedExport) const {
  *failedExport = "fltInfo";
  hostkit::InfoRequest info(name_, page, sizing.resolution.x, sizing.resolution.y);
  const HostFileHandle handle(name_);
  info.SetFileHandle(handle.get());
  const int32_t described = filter_.info(info.record());
  if (described != 1) return described;
  PageFacts facts;
  ReadFacts(info.fileInfo(), facts);

  int width = facts.width, height = facts.height;
  double xDpi = facts.xResolution, yDpi = facts.yResolution;
  if (sizing.fitWidth > 0 || sizing.fitHeight > 0) FitSize(facts, sizing, width, height, xDpi, yDpi);

  // fltLoad renders at the size of the host's bitmap and hands its rows to
  // the callback, which keeps them in the raster: the descriptor needs no
  // pixels of its own.
  hostkit::ScopedBitmap bitmap;
  bitmap->Width = width;
  bitmap->Height = height;
  bitmap->BytesPerLine = static_cast<uint32_t>((width * 3 + 3) & ~3);
  bitmap->XResolution = static_cast<int32_t>(std::lround(xDpi));
  bitmap->YResolution = static_cast<int32_t>(std::lround(yDpi));
  raster = Raster{};
  raster.width = width;
  raster.height = height;
  raster.channels = 3;
  raster.xResolution = xDpi;
  raster.yResolution = yDpi;
  // White, for a column or row the page's rounding leaves out.
  raster.pixels.assign(raster.RowBytes() * static_cast<size_t>(height), 255);

  *failedExport = "fltLoad";
  hostkit::LoadRequest load(name_, bitmap.get(), &info.fileInfo());
  load.SetRowCallback(StoreRow, &raster);
  return filter_.load(load.record());
}

}  // namespace pexolt::cli
