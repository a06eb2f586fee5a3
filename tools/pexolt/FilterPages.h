// SPDX-License-Identifier: Apache-2.0
// Pages of one XPS file as the filter gives them: described by fltInfo and
// rendered by fltLoad into a raster, or handed on row by row as they come;
// pages that keep their transparency are sized by fltInfo and drawn by the
// engine module, as no export offers alpha. Safe to use from several threads.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "engine/platform/imaging/raster/Raster.h"
#include "tools/pexolt/Arguments.h"
#include "tools/pexolt/FilterModule.h"

namespace hostkit {
class InfoRequest;
class LoadRequest;
}

namespace pexolt::cli {

using imaging::raster::Raster;

// What fltInfo says of a page.
struct PageFacts {
  int pageCount = 0;
  int page = 0;
  double widthInches = 0;
  double heightInches = 0;
  int width = 0;  // pixels at the resolution asked for
  int height = 0;
  int xResolution = 0;
  int yResolution = 0;
};

// The pixel size of a rendered page: a resolution, or a box to fit into
// (keeping the page's aspect ratio; 0 leaves that side free).
struct Sizing {
  Resolution resolution;  // 0: the kernel's default
  int fitWidth = 0;
  int fitHeight = 0;
  // Keep the page's transparency: an R G B A raster drawn by the engine
  // module at the scales the filter's load request would use (the host's
  // bitmap is 24-bit: fltLoad delivers pages composited on white).
  bool keepAlpha = false;
};

// Where fltLoad's rows go, top first, as the host receives them: B, G, R.
class PageRows {
 public:
  // The page's size in pixels and its resolution, before any row. May throw
  // std::bad_alloc.
  virtual void Begin(int width, int height, double xDpi, double yDpi) = 0;
  // Row `index` (0 to height - 1) of width x 3 bytes; false refuses it.
  virtual bool Take(int index, const uint8_t* bgr) noexcept = 0;
  // After the load: rows the filter never delivered are white.
  virtual void End() noexcept = 0;

 protected:
  ~PageRows() = default;
};

// The pixel size a page is rendered at, and its resolution.
struct PageSize {
  int width = 0;
  int height = 0;
  double xDpi = 0;
  double yDpi = 0;
};

class FilterPages {
 public:
  FilterPages(FilterModule& filter, const std::string& fileName);

  // fltInfo for `page` at `resolution`: its result code (1 done).
  int32_t Describe(int page, const Resolution& resolution, PageFacts& facts) const;

  // fltInfo, then fltLoad into an RGB raster of the size asked for (RGBA:
  // the engine module's drawing instead of fltLoad). True when done; else
  // `failure` says why in words: the export that failed and its result
  // code, the engine's reason, or a page too large to be drawn.
  bool Render(int page, const Sizing& sizing, Raster& raster, std::string& failure) const;
  // The same with the rows handed to `rows` as they come (transparency not kept).
  bool Render(int page, const Sizing& sizing, PageRows& rows, std::string& failure) const;

 private:
  // Sets up fltLoad's request for a page of the given size.
  using LoadSetUp = std::function<void(const PageSize&, hostkit::LoadRequest&)>;

  // fltInfo into `info`, and the page's pixel size from it (and `sizing`),
  // checked. True when done; else `failure` says why.
  bool Measure(hostkit::InfoRequest& info, const Sizing& sizing, PageSize& size, std::string& failure) const;

  // The page sized as for fltLoad, drawn by the engine module with alpha.
  bool RenderWithAlpha(int page, const Sizing& sizing, Raster& raster, std::string& failure) const;

  // fltInfo, the page's size checked, the host's bitmap described, then
  // fltLoad as `setUp` arranges it. True when done; else `failure` says why.
  bool Load(int page, const Sizing& sizing, const LoadSetUp& setUp, std::string& failure) const;

  FilterModule& filter_;
  std::string fileName_;
  std::u16string name_;
};

}  // namespace pexolt::cli
