// SPDX-License-Identifier: Apache-2.0
// Shared pieces of the interpreter tests: parts held in memory, small pages
// of literal markup rendered into small rasters, and reading their pixels.
#pragma once

#include <cmath>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/platform/package/PackageError.h"
#include "engine/platform/package/PartUri.h"
#include "engine/platform/render/PageRenderer.h"
#include "engine/platform/render/PartReader.h"
#include "engine/platform/render/RenderLimits.h"
#include "engine/platform/render/RenderReport.h"
#include "engine/platform/xml/Reader.h"
#include "engine/platform/xps/XpsDocument.h"

namespace pexolt::render::interp_testing {

inline constexpr const char* kPagePart = "/Documents/1/Pages/1.fpage";
inline constexpr const char* kXpsNamespace = "http://schemas.microsoft.com/xps/2005/06";

// Parts by name, as a package hands them out.
class MemoryParts : public PartReader {
 public:
  MemoryParts& Add(const std::string& name, std::string bytes) {
    parts_[package::PartUri::Parse(name).Normalized()] = std::move(bytes);
    return *this;
  }
  std::string Read(const package::PartUri& part) const override {
    const auto found = parts_.find(part.Normalized());
    if (found == parts_.end()) throw package::PackageError(package::PackageErrorKind::NotFound, "no part " + part.str());
    return found->second;
  }
  bool Exists(const package::PartUri& part) const override { return parts_.count(part.Normalized()) != 0; }

 private:
  std::map<std::string, std::string> parts_;
};

struct Rgba {
  int r = 0, g = 0, b = 0, a = 0;
};

inline std::ostream& operator<<(std::ostream& out, const Rgba& c) {
  return out << "rgba(" << c.r << "," << c.g << "," << c.b << "," << c.a << ")";
}

// A rendered page: premultiplied ARGB32 words, as cairo keeps them.
struct Raster {
  int width = 0;
  int height = 0;
  std::vector<uint32_t> words;
  RenderReport report;  // what the render left out

  uint32_t Word(int x, int y) const { return words[static_cast<size_t>(y) * width + x]; }
  // Straight (not premultiplied) colour.
  Rgba At(int x, int y) const {
    const uint32_t w = Word(x, y);
    const int a = static_cast<int>(w >> 24);
    if (a == 0) return {0, 0, 0, 0};
    auto straight = [a](uint32_t channel) { return static_cast<int>(std::lround(channel * 255.0 / a)); };
    return {straight((w >> 16) & 0xff), straight((w >> 8) & 0xff), straight(w & 0xff), a};
  }
  int Alpha(int x, int y) const { return static_cast<int>(Word(x, y) >> 24); }
  // Composited on white, as a page is seen.
  Rgba OnWhite(int x, int y) const {
    const uint32_t w = Word(x, y);
    const int a = static_cast<int>(w >> 24);
    return {static_cast<int>((w >> 16) & 0xff) + 255 - a, static_cast<int>((w >> 8) & 0xff) + 255 - a,
            static_cast<int>(w & 0xff) + 255 - a, 255};
  }
};

// A FixedPage of the given size around `body`, with the XPS namespace as
// default and x: bound to the resource-key namespace.
inline std::string Page(const std::string& body, int width = 20, int height = 20,
                        const std::string& rootAttributes = "") {
  return std::string("<FixedPage xmlns=\"") + kXpsNamespace +
         "\" xmlns:x=\"http://schemas.microsoft.com/xps/2005/06/resourcedictionary-key\" Width=\"" +
         std::to_string(width) + "\" Height=\"" + std::to_string(height) + "\" " + rootAttributes + ">" + body +
         "</FixedPage>";
}

// Renders the page markup at `scale` into a raster of the page's size.
inline Raster RenderMarkup(const std::string& markup, const PartReader& parts, double scale = 1,
                           const RenderLimits& limits = {}) {
  xml::Document document = xml::ParseDocument(markup);
  const double width = std::stod(std::string(document.Root().FindAttribute("Width")->Value()));
  const double height = std::stod(std::string(document.Root().FindAttribute("Height")->Value()));
  const xps::FixedPage page(package::PartUri::Parse(kPagePart), std::move(document), width, height);
  Raster raster;
  raster.width = static_cast<int>(std::ceil(width * scale));
  raster.height = static_cast<int>(std::ceil(height * scale));
  raster.words.assign(static_cast<size_t>(raster.width) * raster.height, 0);
  const RenderTarget target{reinterpret_cast<uint8_t*>(raster.words.data()), raster.width, raster.height,
                            raster.width * 4, scale, scale};
  raster.report = RenderFixedPage(page, parts, target, limits);
  return raster;
}

inline Raster RenderMarkup(const std::string& markup, double scale = 1, const RenderLimits& limits = {}) {
  return RenderMarkup(markup, MemoryParts(), scale, limits);
}

inline Raster RenderBody(const std::string& body, int width = 20, int height = 20) {
  return RenderMarkup(Page(body, width, height));
}

// Draws `leftOut` (markup of one element) before a sound green square, and
// the square alone: the element is left out and counted once, and the rest
// of the page is drawn exactly as without it.
inline void ExpectElementLeftOut(const std::string& leftOut, const PartReader& parts = MemoryParts(), int size = 20) {
  const std::string rest = "<Path Fill=\"#00FF00\" Data=\"M 12,12 H 20 V 20 H 12 Z\"/>";
  const Raster with = RenderMarkup(Page(leftOut + rest, size, size), parts);
  const Raster without = RenderMarkup(Page(rest, size, size), parts);
  EXPECT_EQ(with.report.skippedElements, 1u) << leftOut;
  ASSERT_EQ(with.report.firstSkipped.size(), 1u) << leftOut;
  EXPECT_EQ(with.report.firstSkipped[0].part, kPagePart);
  EXPECT_EQ(with.words, without.words) << "the rest is drawn as without " << leftOut;
}

inline bool Near(const Rgba& actual, const Rgba& expected, int tolerance) {
  return std::abs(actual.r - expected.r) <= tolerance && std::abs(actual.g - expected.g) <= tolerance &&
         std::abs(actual.b - expected.b) <= tolerance && std::abs(actual.a - expected.a) <= tolerance;
}

inline constexpr Rgba kClear{0, 0, 0, 0};
inline constexpr Rgba kRed{255, 0, 0, 255};
inline constexpr Rgba kGreen{0, 255, 0, 255};
inline constexpr Rgba kBlue{0, 0, 255, 255};
inline constexpr Rgba kBlack{0, 0, 0, 255};

// Checks the straight colour of pixel (x, y) within `tolerance` per channel.
#define EXPECT_PIXEL(raster, x, y, expected, tolerance)                                              \
  EXPECT_PRED3(::pexolt::render::interp_testing::Near, (raster).At((x), (y)), (expected), (tolerance)) \
      << "at pixel (" << (x) << ", " << (y) << ")"

}  // namespace pexolt::render::interp_testing

namespace pexolt::render::interp_testing {

// The pixel whose top-left corner is the user-space point (x, y) at `scale`.
inline Rgba AtUser(const Raster& raster, double x, double y, double scale) {
  return raster.At(static_cast<int>(std::floor(x * scale)), static_cast<int>(std::floor(y * scale)));
}

}  // namespace pexolt::render::interp_testing
