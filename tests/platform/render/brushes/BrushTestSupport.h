// SPDX-License-Identifier: Apache-2.0
// Shared pieces of the brush tests: parts in memory, brush markup, an
// environment around them, painting a pattern into pixels, and ICC profiles
// and images made here with lcms2 and the PNG encoder.
#pragma once

#include <cairo.h>
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/platform/render/brushes/Brush.h"
#include "engine/platform/render/brushes/Color.h"
#include "engine/platform/render/brushes/ImageCache.h"
#include "engine/platform/render/device/Device.h"
#include "engine/platform/render/PartReader.h"
#include "engine/platform/render/RenderLimits.h"
#include "engine/platform/xml/Document.h"

#include "tests/platform/imaging/ImageFixtures.h"

namespace pexolt::render::testing {

using namespace brushes;  // the room under test
using device::Device;

// Parts by name; counts reads so tests can see caching.
class MemoryParts : public PartReader {
 public:
  MemoryParts& Add(const std::string& name, std::string bytes);
  std::string Read(const package::PartUri& part) const override;
  bool Exists(const package::PartUri& part) const override;
  int Reads(const std::string& name) const;

 private:
  std::map<std::string, std::string> parts_;
  mutable std::map<std::string, int> reads_;
};

// Markup written in the XPS namespace (the x: prefix is bound to the
// resource-key namespace), parsed; Element() is the root's first child.
class Markup {
 public:
  explicit Markup(const std::string& element);
  const xml::Element& Element() const;
  const xml::Element& Root() const;

 private:
  std::shared_ptr<xml::Document> document_;
};

// A page environment for brushes. Resources are looked up by x:Key among the
// children of `resources` when it is set; visuals are painted by
// `paintVisual` when it is set.
struct BrushFixture {
  BrushFixture() : lookup(*this), visuals(*this) {}
  BrushFixture(const BrushFixture&) = delete;
  BrushFixture& operator=(const BrushFixture&) = delete;

  MemoryParts parts;
  RenderLimits limits;
  std::unique_ptr<ColorContext> colors = std::make_unique<ColorContext>(parts);
  std::unique_ptr<ImageCache> images = std::make_unique<ImageCache>();
  std::optional<Markup> resources;
  package::PartUri basePart = package::PartUri::Parse("/Documents/1/Pages/1.fpage");
  std::function<void(Device& device, const xml::Element& visual, const Matrix& ctm, unsigned depth)> paintVisual;
  unsigned visualDepth = 0;

  BrushEnvironment Env();
  // A fresh ColorContext and image cache, as a new page render would have (drops caches).
  void NewRender() {
    colors = std::make_unique<ColorContext>(parts);
    images = std::make_unique<ImageCache>();
  }
  Pattern Create(const Markup& brush, const Matrix& userToDevice = {},
                 const std::optional<std::pair<Point, Point>>& bounds = std::nullopt);

 private:
  class FixtureResources final : public ResourceLookup {
   public:
    explicit FixtureResources(BrushFixture& fixture) : fixture_(fixture) {}
    const xml::Element* Lookup(std::string_view key, const xml::Element& from) override;
    const package::PartUri& PartOf(const xml::Element&) const override { return fixture_.basePart; }

   private:
    BrushFixture& fixture_;
  };
  class FixtureVisuals final : public VisualPainter {
   public:
    explicit FixtureVisuals(BrushFixture& fixture) : fixture_(fixture) {}
    void PaintVisual(Device& device, const xml::Element& visual, const Matrix& ctm, unsigned depth) override {
      fixture_.paintVisual(device, visual, ctm, depth);
    }

   private:
    BrushFixture& fixture_;
  };
  FixtureResources lookup;
  FixtureVisuals visuals;
};

// Fills the box (0, 0)-(width, height) of the user space `ctm` maps to the
// device with opaque red: what the test visuals draw.
void FillRed(Device& device, const Matrix& ctm, double width, double height);

struct Rgba {
  double r = 0, g = 0, b = 0, a = 0;  // straight alpha, 0..1
};

// Pixels a pattern paints over a transparent surface.
class Raster {
 public:
  Raster(int width, int height);
  Raster(Raster&&) noexcept;
  ~Raster();
  cairo_t* Context() const { return cr_; }
  Rgba At(int x, int y) const;  // straight (un-premultiplied) colour
  int Width() const { return width_; }
  int Height() const { return height_; }

 private:
  int width_, height_;
  cairo_surface_t* surface_;
  cairo_t* cr_;
};

// cairo_paint with the pattern set as source under an identity CTM.
Raster Paint(const Pattern& pattern, int width, int height);

// gtest predicate: every channel within `tolerance`.
::testing::AssertionResult ColorNear(const Rgba& actual, const Rgba& expected, double tolerance = 0.02);
::testing::AssertionResult ColorNear(const Color& actual, const Color& expected, double tolerance = 0.02);

// ICC profiles built with lcms2 (Lab PCS, input class):
// ink channels in which only channel `lightnessChannel` matters: L* = 100 x (1 - value).
std::string InkProfile(int channels, int lightnessChannel);
// RGB with sRGB primaries and a linear (gamma 1) tone curve.
using imaging::fixtures::LinearRgbProfile;

// A PNG of `width` x `height` pixels whose colours come from `pixel(x, y)`
// (straight RGBA bytes packed 0xRRGGBBAA), with a resolution of `dpi`.
std::string MakePng(int width, int height, double dpi, const std::function<uint32_t(int x, int y)>& pixel);
// 20 x 20 pixels: quadrants red (top left), green (top right), blue (bottom left), white.
std::string QuadrantPng(double dpi = 96);

inline constexpr Rgba kRed{1, 0, 0, 1}, kGreen{0, 1, 0, 1}, kBlue{0, 0, 1, 1}, kWhite{1, 1, 1, 1}, kClear{0, 0, 0, 0};

}  // namespace pexolt::render::testing
