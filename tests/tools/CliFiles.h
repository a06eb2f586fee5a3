// SPDX-License-Identifier: Apache-2.0
// Reading what the command line wrote: whole files, PNG headers, binary
// PNM rasters, and the block measure pages are compared by (4 x 4 block
// averages, a block differs when a channel's average differs by more than 32).
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace pexolt::testing {

inline std::string ReadWholeFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), {});
}

struct PngHeader {
  uint32_t width = 0;
  uint32_t height = 0;
  int colourType = -1;  // 0 gray, 2 RGB, 6 RGBA
};

inline std::optional<PngHeader> ReadPngHeader(const std::string& bytes) {
  if (bytes.size() < 33 || bytes.compare(0, 8, "\x89PNG\r\n\x1a\n") != 0 || bytes.compare(12, 4, "IHDR") != 0) {
    return std::nullopt;
  }
  auto be32 = [&](size_t at) {
    return uint32_t(uint8_t(bytes[at])) << 24 | uint32_t(uint8_t(bytes[at + 1])) << 16 |
           uint32_t(uint8_t(bytes[at + 2])) << 8 | uint32_t(uint8_t(bytes[at + 3]));
  };
  return PngHeader{be32(16), be32(20), uint8_t(bytes[25])};
}

// A binary PPM (P6) or PGM (P5) as RGB.
struct RgbImage {
  int width = 0;
  int height = 0;
  std::vector<uint8_t> rgb;
  const uint8_t* At(int x, int y) const { return rgb.data() + (size_t(y) * size_t(width) + size_t(x)) * 3; }
};

inline std::optional<RgbImage> ReadPnm(const std::string& bytes) {
  std::istringstream in(bytes);
  std::string magic;
  int width = 0, height = 0, maxval = 0;
  in >> magic >> width >> height >> maxval;
  if ((magic != "P6" && magic != "P5") || width <= 0 || height <= 0 || maxval != 255) return std::nullopt;
  in.get();
  const size_t channels = magic == "P6" ? 3 : 1;
  std::string data((std::istreambuf_iterator<char>(in)), {});
  if (data.size() < size_t(width) * size_t(height) * channels) return std::nullopt;
  RgbImage image{width, height, {}};
  image.rgb.resize(size_t(width) * size_t(height) * 3);
  for (size_t i = 0; i < size_t(width) * size_t(height); ++i) {
    for (size_t c = 0; c < 3; ++c) image.rgb[i * 3 + c] = uint8_t(data[i * channels + (channels == 3 ? c : 0)]);
  }
  return image;
}

// The share of 4 x 4 blocks over the area both images cover whose largest
// channel difference of the block averages exceeds 32.
inline double DifferingBlockShare(const RgbImage& a, const RgbImage& b) {
  const int width = std::min(a.width, b.width), height = std::min(a.height, b.height);
  size_t blocks = 0, differing = 0;
  for (int by = 0; by + 4 <= height; by += 4) {
    for (int bx = 0; bx + 4 <= width; bx += 4) {
      ++blocks;
      int worst = 0;
      for (int c = 0; c < 3; ++c) {
        int sa = 0, sb = 0;
        for (int y = by; y < by + 4; ++y) {
          for (int x = bx; x < bx + 4; ++x) sa += a.At(x, y)[c], sb += b.At(x, y)[c];
        }
        worst = std::max(worst, std::abs(sa - sb));
      }
      if (worst > 32 * 16) ++differing;
    }
  }
  return blocks == 0 ? 1.0 : double(differing) / double(blocks);
}

// The words of a text, split at white space.
inline std::vector<std::string> Words(const std::string& text) {
  std::istringstream in(text);
  return std::vector<std::string>(std::istream_iterator<std::string>(in), {});
}

}  // namespace pexolt::testing
