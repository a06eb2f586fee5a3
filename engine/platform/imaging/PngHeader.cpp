// SPDX-License-Identifier: Apache-2.0
#include "engine/platform/imaging/PngHeader.h"

#include <stdexcept>

namespace pexolt::imaging {
namespace {

constexpr std::string_view kSignature("\x89PNG\r\n\x1a\n", 8);
constexpr double kMetresPerInch = 0.0254;

// Checks no bounds itself, so the caller must know that four bytes exist at `at`. Going through
// unsigned char keeps bytes from 0x80 up from sign-extending into the higher bits.
uint32_t BigEndian32(std::string_view bytes, size_t at) {
  const auto byte = [&](size_t i) { return static_cast<uint32_t>(static_cast<unsigned char>(bytes[at + i])); };
  return byte(0) << 24 | byte(1) << 16 | byte(2) << 8 | byte(3);
}

[[noreturn]] void NotPng(const char* why) { throw std::invalid_argument(std::string("not a PNG file: ") + why); }

}  // namespace

// Walks the chunks in file order and keeps the defaults of PngHeader unless a usable pHYs turns
// up; if there are several, the last usable one wins.
PngHeader ReadPngHeader(std::string_view file) {
  if (file.substr(0, kSignature.size()) != kSignature) NotPng("no signature");
  PngHeader header;
  bool first = true;
  // Chunks: length (4), type (4), data, CRC (4).
  for (size_t at = kSignature.size();;) {
    if (file.size() - at < 8) NotPng("truncated chunk header");
    const uint32_t length = BigEndian32(file, at);
    const std::string_view type = file.substr(at + 4, 4);
    if (length > file.size() - at - 12) NotPng("chunk past the end");
    const size_t data = at + 8;
    if (first) {
      if (type != "IHDR" || length != 13) NotPng("IHDR is not the first chunk");
      header.width = BigEndian32(file, data);
      header.height = BigEndian32(file, data + 4);
      if (header.width == 0 || header.height == 0 || header.width > 0x7fffffffu || header.height > 0x7fffffffu) {
        NotPng("bad dimensions");
      }
      first = false;
    } else if (type == "pHYs" && length == 9) {
      const uint32_t per_unit_x = BigEndian32(file, data);
      const uint32_t per_unit_y = BigEndian32(file, data + 4);
      // Any other unit gives only the pixel's aspect ratio, so the resolution stays at its
      // default.
      const bool metre = file[data + 8] == 1;
      if (metre && per_unit_x != 0 && per_unit_y != 0) {
        // For example, 3780 pixels per metre * 0.0254 gives 96.012 dpi.
        header.dpi_x = per_unit_x * kMetresPerInch;
        header.dpi_y = per_unit_y * kMetresPerInch;
      }
    } else if (type == "IDAT") {
      // PNG puts pHYs before the first IDAT, so nothing later can change the result.
      return header;
    } else if (type == "IEND") {
      NotPng("no image data");
    }
    // Steps over the data and the CRC, which is not verified: IHDR at 8 has its data at 16, so the
    // next chunk starts at 16 + 13 + 4 = 33.
    at = data + length + 4;
  }
}

}  // namespace pexolt::imaging
