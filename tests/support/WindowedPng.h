// SPDX-License-Identifier: Apache-2.0
// PNG files whose zlib stream declares a chosen LZ77 window, written here
// with zlib and a chunk writer of our own (never by the code under test), to
// show that a decoder takes every window a valid stream may declare.
#pragma once

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

namespace pexolt::testing {

struct WindowedPngImage {
  // The declared window is 2^windowBits bytes, 8 (256 bytes) to 15 (32 KiB).
  int windowBits = 15;
  // The window deflate really uses, when larger than the declared one: the
  // stream then refers back further than its header admits, as some
  // producers' files do (zlib's inflate with its full window reads them).
  // 0: the declared window.
  int reachBits = 0;
  uint32_t width = 96;
  uint32_t height = 96;
  bool alpha = false;  // 8-bit RGBA, else 8-bit RGB
};

// The straight 8-bit samples of pixel (x, y): R, G, B, A (A is 255 without
// alpha). The pattern repeats at three quarters of the window deflate uses,
// so that it reaches far back into it, and differs everywhere else.
struct Rgba8 {
  uint8_t r, g, b, a;
};
Rgba8 WindowedPngPixel(const WindowedPngImage& png, uint32_t x, uint32_t y);

// The whole file: signature, IHDR, the image data split over IDAT chunks of
// at most 4096 bytes, IEND. zlib's deflate writes no window under 512 bytes
// (it takes windowBits 8 as 9), so the 256-byte stream is deflated with
// strategy Z_RLE, whose matches all reach back one byte, and its header is
// then set to declare 256 bytes: still a valid stream. A stream whose reach
// passes its declared window gets the declared window's header likewise.
std::string WriteWindowedPng(const WindowedPngImage& png);

// The table every PNG decoder is tested with: each window from 256 bytes
// to 32 KiB, with and without alpha, and streams reaching past their window.
std::vector<WindowedPngImage> EveryZlibWindow();
// A test name for a case, e.g. "2048Reaching32768Rgba".
std::string WindowCaseName(const WindowedPngImage& png);
inline void PrintTo(const WindowedPngImage& png, std::ostream* os) { *os << WindowCaseName(png); }

}  // namespace pexolt::testing
