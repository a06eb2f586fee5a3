// SPDX-License-Identifier: Apache-2.0
// An RGBA row to B, G, R over white, against the compositing worked out
// pixel by pixel here: every width from one pixel to several groups of
// four, with runs of transparent, opaque and partly transparent pixels in
// every position, and nothing written past the row's last pixel; an RGB row
// to B, G, R likewise.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "engine/platform/imaging/bgr/BgrRows.h"

namespace pexolt::imaging::bgr {
namespace {

struct Rgba {
  uint8_t r, g, b, a;
};

// What a pixel becomes over white, rounded to nearest.
std::vector<uint8_t> ExpectedBgr(const std::vector<Rgba>& row) {
  std::vector<uint8_t> out;
  for (const Rgba& p : row) {
    for (const unsigned v : {p.b, p.g, p.r}) {
      out.push_back(static_cast<uint8_t>((v * p.a + 255u * (255u - p.a) + 127u) / 255u));
    }
  }
  return out;
}

struct RowCase {
  const char* name;
  std::function<Rgba(uint32_t x)> pixel;
};

TEST(StoreAsBgr, CompositesEveryPixelOverWhiteWithinTheRow) {
  const std::vector<RowCase> cases = {
      {"transparent, colour left in", [](uint32_t x) { return Rgba{uint8_t(x * 7), 9, 200, 0}; }},
      {"opaque", [](uint32_t x) { return Rgba{uint8_t(x * 13), uint8_t(255 - x), 3, 255}; }},
      {"partly transparent", [](uint32_t x) { return Rgba{200, uint8_t(x * 5), 10, uint8_t(1 + x % 254)}; }},
      {"one opaque pixel among transparent ones",
       [](uint32_t x) { return x % 5 == 3 ? Rgba{1, 2, 3, 255} : Rgba{0, 0, 0, 0}; }},
      {"one transparent pixel among opaque ones",
       [](uint32_t x) { return x % 6 == 2 ? Rgba{50, 60, 70, 0} : Rgba{10, 20, 30, 255}; }},
      {"runs of three kinds", [](uint32_t x) {
         const uint32_t kind = (x / 3) % 3;
         return kind == 0 ? Rgba{0, 0, 0, 0} : kind == 1 ? Rgba{90, 80, 70, 255} : Rgba{90, 80, 70, 128};
       }},
  };
  constexpr uint8_t kGuard = 0x5C;
  for (const RowCase& c : cases) {
    for (uint32_t width = 1; width <= 19; ++width) {
      SCOPED_TRACE(std::string(c.name) + ", width " + std::to_string(width));
      std::vector<Rgba> row;
      std::vector<uint8_t> source;
      for (uint32_t x = 0; x < width; ++x) {
        row.push_back(c.pixel(x));
        source.insert(source.end(), {row.back().r, row.back().g, row.back().b, row.back().a});
      }
      std::vector<uint8_t> bgr(size_t{width} * 3 + 4, kGuard);
      StoreAsBgr(source.data(), 4, width, bgr.data());
      const std::vector<uint8_t> expected = ExpectedBgr(row);
      EXPECT_EQ(std::vector<uint8_t>(bgr.begin(), bgr.begin() + width * 3), expected);
      EXPECT_EQ(std::vector<uint8_t>(bgr.begin() + width * 3, bgr.end()), std::vector<uint8_t>(4, kGuard))
          << "written past the row";
    }
  }
}

// An RGB row to B, G, R: every width from one pixel to several of the
// wider steps, each pixel's bytes distinct, nothing written past the row.
TEST(StoreAsBgr, SwapsRedAndBlueOfEveryRgbPixelWithinTheRow) {
  constexpr uint8_t kGuard = 0x5C;
  for (uint32_t width = 1; width <= 40; ++width) {
    SCOPED_TRACE("width " + std::to_string(width));
    std::vector<uint8_t> source;
    std::vector<uint8_t> expected;
    for (uint32_t x = 0; x < width; ++x) {
      const uint8_t r = static_cast<uint8_t>(3 * x + 1), g = static_cast<uint8_t>(3 * x + 2), b = static_cast<uint8_t>(200 - x);
      source.insert(source.end(), {r, g, b});
      expected.insert(expected.end(), {b, g, r});
    }
    source.resize(source.size() + 16, 0xA7);  // what follows the row in the source is not copied
    std::vector<uint8_t> bgr(size_t{width} * 3 + 16, kGuard);
    StoreAsBgr(source.data(), 3, width, bgr.data());
    EXPECT_EQ(std::vector<uint8_t>(bgr.begin(), bgr.begin() + width * 3), expected);
    EXPECT_EQ(std::vector<uint8_t>(bgr.begin() + width * 3, bgr.end()), std::vector<uint8_t>(16, kGuard))
        << "written past the row";
  }
}

}  // namespace
}  // namespace pexolt::imaging::bgr
