#include "tests/support/WindowedPng.h"

#include <zlib.h>

#include <algorithm>
#include <stdexcept>
#include <vector>

namespace pexolt::testing {
namespace {

void PutBigEndian(std::string& out, uint32_t value) {
  out += static_cast<char>(value >> 24);
  out += static_cast<char>(value >> 16);
  out += static_cast<char>(value >> 8);
  out += static_cast<char>(value);
}

void AppendChunk(std::string& out, const char* type, const std::string& data) {
  PutBigEndian(out, static_cast<uint32_t>(data.size()));
  const std::string typed = std::string(type, 4) + data;
  out += typed;
  PutBigEndian(out, static_cast<uint32_t>(
                        crc32(0, reinterpret_cast<const Bytef*>(typed.data()), static_cast<uInt>(typed.size()))));
}

int ReachBits(const WindowedPngSpec& spec) { return spec.reachBits > spec.windowBits ? spec.reachBits : spec.windowBits; }

std::string Deflate(const std::string& raw, int declaredBits, int reachBits) {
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
  const unsigned cmf = static_cast<unsigned>(declaredBits - 8) << 4 | 8;  // deflate, the declared window
  if (static_cast<unsigned char>(out[0]) != cmf) {
    // FLG: the level bits kept, FCHECK anew.
    unsigned flg = static_cast<unsigned char>(out[1]) & 0xE0;
    flg += 31 - (cmf * 256 + flg) % 31;
    out[0] = static_cast<char>(cmf);
    out[1] = static_cast<char>(flg);
  }
  return out;
}

}  // namespace

Rgba8 WindowedPngPixel(const WindowedPngSpec& spec, uint32_t x, uint32_t y) {
  const uint32_t bytesPerPixel = spec.alpha ? 4 : 3;
  const uint32_t period = std::max<uint32_t>(1, (3u << ReachBits(spec)) / 4 / bytesPerPixel);
  const uint32_t index = (y * spec.width + x) % period;
  const uint32_t h = (index * 2654435761u) ^ (index >> 3) * 40503u;
  return Rgba8{static_cast<uint8_t>(h >> 24), static_cast<uint8_t>(h >> 16), static_cast<uint8_t>(h >> 8),
               spec.alpha ? static_cast<uint8_t>(h | 1) : uint8_t{255}};
}

std::string WriteWindowedPng(const WindowedPngSpec& spec) {
  if (spec.windowBits < 8 || spec.windowBits > 15 || spec.reachBits > 15) {
    throw std::invalid_argument("windows are 8 to 15 bits");
  }
  std::string raw;
  for (uint32_t y = 0; y < spec.height; ++y) {
    raw += '\0';  // filter None
    for (uint32_t x = 0; x < spec.width; ++x) {
      const Rgba8 p = WindowedPngPixel(spec, x, y);
      raw += static_cast<char>(p.r);
      raw += static_cast<char>(p.g);
      raw += static_cast<char>(p.b);
      if (spec.alpha) raw += static_cast<char>(p.a);
    }
  }
  const std::string zlib = Deflate(raw, spec.windowBits, ReachBits(spec));

  std::string png("\x89PNG\r\n\x1a\n", 8);
  std::string ihdr;
  PutBigEndian(ihdr, spec.width);
  PutBigEndian(ihdr, spec.height);
  ihdr += '\x08';                       // bit depth
  ihdr += spec.alpha ? '\x06' : '\x02';  // RGBA or RGB
  ihdr += std::string(3, '\0');          // deflate, adaptive filters, not interlaced
  AppendChunk(png, "IHDR", ihdr);
  for (size_t at = 0; at < zlib.size(); at += 4096) AppendChunk(png, "IDAT", zlib.substr(at, 4096));
  AppendChunk(png, "IEND", std::string());
  return png;
}

std::vector<WindowedPngSpec> EveryZlibWindow() {
  std::vector<WindowedPngSpec> cases;
  const auto add = [&](int windowBits, int reachBits, bool alpha) {
    WindowedPngSpec spec;
    spec.windowBits = windowBits;
    spec.reachBits = reachBits;
    spec.alpha = alpha;
    cases.push_back(spec);
  };
  for (int bits = 8; bits <= 15; ++bits) add(bits, 0, false);
  for (int bits : {8, 11, 15}) add(bits, 0, true);
  for (int bits : {8, 11, 14}) add(bits, 15, false);
  add(11, 15, true);
  return cases;
}

std::string WindowCaseName(const WindowedPngSpec& spec) {
  return std::to_string(1 << spec.windowBits) +
         (spec.reachBits > spec.windowBits ? "Reaching" + std::to_string(1 << spec.reachBits) : "") +
         (spec.alpha ? "Rgba" : "Rgb");
}

}  // namespace pexolt::testing
