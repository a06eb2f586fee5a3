// SPDX-License-Identifier: Apache-2.0
#include "tests/support/WindowedPng.h"

#include <zlib.h>

#include <algorithm>
#include <stdexcept>
#include <vector>

namespace pexolt::testing {
namespace {

// Builds PNG files pixel by pixel, with zlib for compression and the chunks assembled by hand.
// WriteWindowedPng asks WindowedPngPixel for each sample, compresses the rows with Deflate and
// wraps the result in chunks. The pixel pattern and the compressor both take their window from
// ReachBits, so the two must stay in step, or matches no longer reach as far back as intended.
// EveryZlibWindow lists the parameter sets and WindowCaseName labels them.
void PutBigEndian(std::string& out, uint32_t value) {
  out += static_cast<char>(value >> 24);
  out += static_cast<char>(value >> 16);
  out += static_cast<char>(value >> 8);
  out += static_cast<char>(value);
}

// The length counts the data alone, while the CRC covers type and data. An empty IEND thus has
// length 0 and a CRC over its four type letters.
void AppendChunk(std::string& out, const char* type, const std::string& data) {
  PutBigEndian(out, static_cast<uint32_t>(data.size()));
  const std::string typed = std::string(type, 4) + data;
  out += typed;
  PutBigEndian(out, static_cast<uint32_t>(
                        crc32(0, reinterpret_cast<const Bytef*>(typed.data()), static_cast<uInt>(typed.size()))));
}

// A reachBits at or below windowBits, including the default 0, has no effect.
int ReachBits(const WindowedPngImage& png) { return png.reachBits > png.windowBits ? png.reachBits : png.windowBits; }

std::string Deflate(const std::string& raw, int declaredBits, int reachBits) {
  // Reach is 8 only when the declared window is 8 too, since ReachBits takes the larger.
  const bool runsOnly = reachBits == 8;
  z_stream stream{};
  if (deflateInit2(&stream, 9, Z_DEFLATED, runsOnly ? 9 : reachBits, 9,
                   runsOnly ? Z_RLE : Z_DEFAULT_STRATEGY) != Z_OK) {
    throw std::runtime_error("deflateInit2 failed");
  }
  std::string out(deflateBound(&stream, raw.size()), '\0');
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(raw.data()));
  stream.avail_in = static_cast<uInt>(raw.size());
  stream.next_out = reinterpret_cast<Bytef*>(&out[0]);
  stream.avail_out = static_cast<uInt>(out.size());
  const int status = deflate(&stream, Z_FINISH);
  out.resize(stream.total_out);
  deflateEnd(&stream);
  if (status != Z_STREAM_END) throw std::runtime_error("deflate did not finish");
  // The high nibble holds window bits less 8: 11 gives 0x38, 15 gives 0x78.
  const unsigned cmf = static_cast<unsigned>(declaredBits - 8) << 4 | 8;  // deflate, the declared window
  if (static_cast<unsigned char>(out[0]) != cmf) {
    // FLG: the level bits kept, FCHECK anew.
    unsigned flg = static_cast<unsigned char>(out[1]) & 0xE0;
    // CMF * 256 + FLG must be a multiple of 31. With CMF 0x38 and level bits 0xC0, 14528 leaves
    // 20, so 11 is added and 14539 = 31 * 469.
    flg += 31 - (cmf * 256 + flg) % 31;
    out[0] = static_cast<char>(cmf);
    out[1] = static_cast<char>(flg);
  }
  return out;
}

}  // namespace

Rgba8 WindowedPngPixel(const WindowedPngImage& png, uint32_t x, uint32_t y) {
  const uint32_t bytesPerPixel = png.alpha ? 4 : 3;
  // In whole pixels: reach 15 without alpha gives 98304 / 4 / 3 = 8192 pixels, which the default
  // 96 x 96 image (9216 pixels) just exceeds.
  const uint32_t period = std::max<uint32_t>(1, (3u << ReachBits(png)) / 4 / bytesPerPixel);
  const uint32_t index = (y * png.width + x) % period;
  const uint32_t h = (index * 2654435761u) ^ (index >> 3) * 40503u;
  // Setting the low bit keeps alpha odd, so it is never 0.
  return Rgba8{static_cast<uint8_t>(h >> 24), static_cast<uint8_t>(h >> 16), static_cast<uint8_t>(h >> 8),
               png.alpha ? static_cast<uint8_t>(h | 1) : uint8_t{255}};
}

std::string WriteWindowedPng(const WindowedPngImage& png) {
  if (png.windowBits < 8 || png.windowBits > 15 || png.reachBits > 15) {
    throw std::invalid_argument("windows are 8 to 15 bits");
  }
  std::string raw;
  for (uint32_t y = 0; y < png.height; ++y) {
    raw += '\0';  // filter None
    for (uint32_t x = 0; x < png.width; ++x) {
      const Rgba8 p = WindowedPngPixel(png, x, y);
      raw += static_cast<char>(p.r);
      raw += static_cast<char>(p.g);
      raw += static_cast<char>(p.b);
      if (png.alpha) raw += static_cast<char>(p.a);
    }
  }
  const std::string zlib = Deflate(raw, png.windowBits, ReachBits(png));

  std::string file("\x89PNG\r\n\x1a\n", 8);
  std::string ihdr;
  PutBigEndian(ihdr, png.width);
  PutBigEndian(ihdr, png.height);
  ihdr += '\x08';                       // bit depth
  ihdr += png.alpha ? '\x06' : '\x02';  // RGBA or RGB
  ihdr += std::string(3, '\0');          // deflate, adaptive filters, not interlaced
  AppendChunk(file, "IHDR", ihdr);
  // 10000 bytes become chunks of 4096, 4096 and 1808; substr cuts the last one short.
  for (size_t at = 0; at < zlib.size(); at += 4096) AppendChunk(file, "IDAT", zlib.substr(at, 4096));
  AppendChunk(file, "IEND", std::string());
  return file;
}

std::vector<WindowedPngImage> EveryZlibWindow() {
  std::vector<WindowedPngImage> cases;
  const auto add = [&](int windowBits, int reachBits, bool alpha) {
    WindowedPngImage png;
    png.windowBits = windowBits;
    png.reachBits = reachBits;
    png.alpha = alpha;
    cases.push_back(png);
  };
  for (int bits = 8; bits <= 15; ++bits) add(bits, 0, false);
  for (int bits : {8, 11, 15}) add(bits, 0, true);
  for (int bits : {8, 11, 14}) add(bits, 15, false);
  add(11, 15, true);
  return cases;
}

std::string WindowCaseName(const WindowedPngImage& png) {
  return std::to_string(1 << png.windowBits) +
         (png.reachBits > png.windowBits ? "Reaching" + std::to_string(1 << png.reachBits) : "") +
         (png.alpha ? "Rgba" : "Rgb");
}

}  // namespace pexolt::testing
