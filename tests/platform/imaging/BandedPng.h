// SPDX-License-Identifier: Apache-2.0
// PNGs whose "pxBN" chunk lays out independently compressed bands, built here
// with zlib chunk by chunk (never by the encoder under test), the ways to
// break their promises, and the case tables the band decoder's tests share:
// alone (tests/platform/imaging) and behind the host's LoadFromMemory
// (tests/hostkit).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <ostream>
#include <vector>

#include "engine/platform/imaging/bgr/PngBands.h"

namespace pexolt::imaging::fixtures {

using Bytes = std::vector<uint8_t>;

void PutBigEndian(uint32_t value, Bytes& out);
void AppendChunk(Bytes& png, const char* type, const Bytes& body);

struct BandedImage {
  uint32_t width = 31;
  uint32_t height = 23;
  bool alpha = true;
  uint32_t rowsPerBand = 5;
  // Filter of each row; the first rows of bands after the first take
  // `bandStartFilter`, as the layout asks (None or Sub), unless a case breaks it.
  std::function<int(uint32_t y)> filterOf = [](uint32_t y) { return static_cast<int>(y % 5); };
  int bandStartFilter = 1;
  bool withLayout = true;
  uint32_t layoutBandCount = 0;  // 0: the right count
  uint32_t layoutRows = 0;       // 0: rowsPerBand
  bool withPhys = true;          // 300 x 150 dpi (11811 x 5906 per metre)
};

// Pixels with runs, steps and every alpha, so that every filter has work.
Bytes BandedSamples(const BandedImage& picture);

// The PNG as the filter writes its pages: one IDAT per band, each band a raw
// deflate stream ended by a sync flush (the last by the final block), then an
// IDAT with the Adler-32.
Bytes EncodeBanded(const BandedImage& picture, const Bytes& samples);

// R, G, B of pixel (x, y) composited over white, as both decoding paths give it.
std::array<int, 3> ExpectedOverWhite(const BandedImage& picture, const Bytes& samples, uint32_t x, uint32_t y);

struct ChunkAt {
  size_t offset;  // of the length field
  uint32_t length;
};
std::vector<ChunkAt> ChunksOfType(const Bytes& png, const char* type);
// Makes the chunk's CRC hold again after its body was changed.
void FixCrc(Bytes& png, const ChunkAt& chunk);
Bytes WithoutLayout(Bytes png);
// `plain` with a layout chunk right after IHDR that claims `rowsPerBand` rows
// a band and one band per IDAT chunk it holds.
Bytes WithLayoutAfterHeader(const Bytes& plain, uint32_t rowsPerBand);

// --- the cases ------------------------------------------------------------------

// A layout, kept or broken, and what the fast path alone makes of it.
struct LayoutCase {
  const char* name;
  std::function<void(BandedImage&)> adjust;
  bgr::BandedStatus fastPath = bgr::BandedStatus::kOk;
};
const std::vector<LayoutCase>& LayoutCases();

// Damage to a band's data of the default BandedImage, with every chunk CRC
// made to hold again where asked, so that only the inflating can notice.
struct DamageCase {
  const char* name;
  std::function<void(Bytes&)> damage;
};
const std::vector<DamageCase>& DamageCases();

// Cases print as their names in test failures.
void PrintTo(const LayoutCase& c, std::ostream* os);
void PrintTo(const DamageCase& c, std::ostream* os);

// Images the fast path does not serve (palette, 16 bits, interlaced, grey, a
// transparent colour), to be given a layout chunk all the same.
struct ForeignCase {
  const char* name;
  int colorType;  // PNG_COLOR_TYPE_*
  int bitDepth;
  bool interlaced;
  bool transparentColour;
};
const std::vector<ForeignCase>& ForeignCases();
void PrintTo(const ForeignCase& c, std::ostream* os);
// The image of a case, 12 x 9 pixels, written by libpng (ImageFixtures.h).
Bytes ForeignPng(const ForeignCase& c);

}  // namespace pexolt::imaging::fixtures
