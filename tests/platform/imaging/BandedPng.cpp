// SPDX-License-Identifier: Apache-2.0
#include "tests/platform/imaging/BandedPng.h"

#include "tests/platform/imaging/ImageFixtures.h"

#include <gtest/gtest.h>

#include <png.h>
#include <zlib.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>

namespace pexolt::imaging::fixtures {
namespace {

// The PNG Paeth rule picks whichever neighbour is nearest to a + b - c, with ties going to a, then
// b. The distances are already simplified: (a + b - c) - a is b - c. For a = 10, b = 20, c = 15
// they are 5, 5 and 0, so c is chosen.
uint8_t PaethPredictor(int a, int b, int c) {
  const int pa = std::abs(b - c), pb = std::abs(a - c), pc = std::abs(a + b - 2 * c);
  return static_cast<uint8_t>(pa <= pb && pa <= pc ? a : pb <= pc ? b : c);
}

// One row filtered with `filter` against `previous` (null: the image's first row).
Bytes FilterRow(const uint8_t* row, const uint8_t* previous, size_t length, int bpp, int filter) {
  // The filter type leads the row, so the result is one byte longer than the samples.
  Bytes out{static_cast<uint8_t>(filter)};
  for (size_t i = 0; i < length; ++i) {
    // a is the same channel one pixel to the left, b the byte above and c the one above-left.
    // Neighbours outside the image count as 0, as PNG requires.
    const int a = i >= static_cast<size_t>(bpp) ? row[i - bpp] : 0;
    const int b = previous != nullptr ? previous[i] : 0;
    const int c = previous != nullptr && i >= static_cast<size_t>(bpp) ? previous[i - bpp] : 0;
    // Stays 0 for type 0 and for unknown types, so a row marked 9 carries its raw bytes behind an
    // invalid type.
    int predictor = 0;
    if (filter == 1) predictor = a;
    if (filter == 2) predictor = b;
    // The sum is taken as int: 200 + 100 gives 150 here, where an eight-bit sum would wrap.
    if (filter == 3) predictor = (a + b) / 2;
    if (filter == 4) predictor = PaethPredictor(a, b, c);
    // Differences wrap modulo 256: 5 - 10 is stored as 251, and a decoder adding 10 gets 5 again.
    out.push_back(static_cast<uint8_t>(row[i] - predictor));
  }
  return out;
}

// A band's deflate data overwritten with a block type that does not exist.
void InvalidBlockType(Bytes& png, size_t band) {
  // EncodeBanded writes one IDAT per band, in order, so the band number is also the chunk index.
  const ChunkAt idat = ChunksOfType(png, "IDAT")[band];
  // The 8 skips the chunk's length and type; band 0 also starts with the two-byte zlib header.
  png[idat.offset + 8 + (band == 0 ? 2 : 0)] = 0x07;  // BFINAL 1, BTYPE 3
  // With a matching CRC the damage gets past the chunk check and is met only when inflating.
  FixCrc(png, idat);
}

}  // namespace

void PutBigEndian(uint32_t value, Bytes& out) {
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<uint8_t>(value >> shift));
}

void AppendChunk(Bytes& png, const char* type, const Bytes& body) {
  PutBigEndian(static_cast<uint32_t>(body.size()), png);
  // An index, not a pointer, because the inserts below may move the vector's storage.
  const size_t typeAt = png.size();
  png.insert(png.end(), type, type + 4);
  png.insert(png.end(), body.begin(), body.end());
  // A PNG chunk's CRC covers the type and the body but not the length, hence the start at typeAt
  // and the 4 extra bytes.
  PutBigEndian(static_cast<uint32_t>(crc32(0, png.data() + typeAt, static_cast<uInt>(body.size() + 4))), png);
}

Bytes BandedSamples(const BandedImage& picture) {
  const int channels = picture.alpha ? 4 : 3;
  Bytes samples;
  for (uint32_t y = 0; y < picture.height; ++y) {
    for (uint32_t x = 0; x < picture.width; ++x) {
      // Unsigned arithmetic wraps, so the samples are varied yet identical on every run.
      const uint32_t h = (x * 73u + y * 151u + x * y * 11u + 5u) * 2654435761u;
      for (int ch = 0; ch < channels; ++ch) {
        // The channels take eight bits starting at bits 8, 13, 18 and 23, so they differ within a
        // pixel.
        uint8_t value = static_cast<uint8_t>((h >> (8 + 5 * ch)) & 0xFF);
        if (x < 6) value = static_cast<uint8_t>(40 * ch + y);  // a flat run on every row
        // Comes last, so it overrides the flat run too: columns 0, 7, 14 are fully transparent and
        // 1, 8, 15 fully opaque, whatever the hash gave.
        if (ch == 3) value = x % 7 == 0 ? 0 : x % 7 == 1 ? 255 : value;
        samples.push_back(value);
      }
    }
  }
  return samples;
}

Bytes EncodeBanded(const BandedImage& picture, const Bytes& samples) {
  const int channels = picture.alpha ? 4 : 3;
  const size_t rowLength = size_t{picture.width} * channels;
  Bytes png{0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  Bytes ihdr;
  PutBigEndian(picture.width, ihdr);
  PutBigEndian(picture.height, ihdr);
  // Bit depth 8, then colour type 6 for RGBA or 2 for RGB, then zero for compression, filter
  // method and interlacing.
  ihdr.insert(ihdr.end(), {8, static_cast<uint8_t>(picture.alpha ? 6 : 2), 0, 0, 0});
  AppendChunk(png, "IHDR", ihdr);
  if (picture.withPhys) {
    Bytes phys;
    PutBigEndian(11811, phys);
    PutBigEndian(5906, phys);
    phys.push_back(1);
    AppendChunk(png, "pHYs", phys);
  }
  // Rounds up so a short last band counts: 25 rows in bands of 6 give 30 / 6 = 5. rowsPerBand must
  // not be 0.
  const uint32_t bands = (picture.height + picture.rowsPerBand - 1) / picture.rowsPerBand;
  if (picture.withLayout) {
    Bytes layout{1};
    // A nonzero override puts a false value into the chunk, while the bands below still follow
    // rowsPerBand.
    PutBigEndian(picture.layoutRows != 0 ? picture.layoutRows : picture.rowsPerBand, layout);
    PutBigEndian(picture.layoutBandCount != 0 ? picture.layoutBandCount : bands, layout);
    AppendChunk(png, "pxBN", layout);
  }
  // One checksum runs through all the bands, because together the IDAT chunks form a single zlib
  // stream with one Adler-32 at its end.
  uLong adler = adler32(0, nullptr, 0);
  for (uint32_t band = 0; band < bands; ++band) {
    Bytes raw;
    const uint32_t first = band * picture.rowsPerBand;
    const uint32_t end = std::min(picture.height, first + picture.rowsPerBand);
    for (uint32_t y = first; y < end; ++y) {
      const uint8_t* row = samples.data() + y * rowLength;
      // Only the image's first row lacks a row above. A later band's first row is filtered against
      // the last row of the band before, so its filter type decides whether the band can be
      // decoded alone.
      const uint8_t* previous = y == 0 ? nullptr : row - rowLength;
      const int filter = y == first && band != 0 ? picture.bandStartFilter : picture.filterOf(y);
      const Bytes filtered = FilterRow(row, previous, rowLength, channels, filter);
      raw.insert(raw.end(), filtered.begin(), filtered.end());
    }
    adler = adler32(adler, raw.data(), static_cast<uInt>(raw.size()));
    z_stream stream{};
    // Each band gets a new compressor, so no match reaches back into an earlier band. Negative
    // window bits select raw deflate, without the zlib header and trailer, which are written by
    // hand here.
    EXPECT_EQ(deflateInit2(&stream, 6, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY), Z_OK);
    Bytes data(band == 0 ? 2 : 0);
    if (band == 0) data[0] = 0x78, data[1] = 0x9C;
    // deflate is called once per band, so the buffer must take all its output; the 16 extra bytes
    // leave room for the flush marker.
    Bytes out(deflateBound(&stream, raw.size()) + 16);
    stream.next_in = raw.data();
    stream.avail_in = static_cast<uInt>(raw.size());
    stream.next_out = out.data();
    stream.avail_out = static_cast<uInt>(out.size());
    // A sync flush ends on a byte boundary without marking the last block, so the next band's data
    // can follow directly. Only the last band finishes the stream.
    EXPECT_NE(deflate(&stream, band + 1 == bands ? Z_FINISH : Z_SYNC_FLUSH), Z_STREAM_ERROR);
    data.insert(data.end(), out.begin(), out.end() - stream.avail_out);
    deflateEnd(&stream);
    AppendChunk(png, "IDAT", data);
  }
  Bytes trailer;
  PutBigEndian(static_cast<uint32_t>(adler), trailer);
  // The checksum has a chunk of its own, so the file has one IDAT more than it has bands;
  // WithLayoutAfterHeader relies on this.
  AppendChunk(png, "IDAT", trailer);
  AppendChunk(png, "IEND", {});
  return png;
}

std::array<int, 3> ExpectedOverWhite(const BandedImage& picture, const Bytes& samples, uint32_t x, uint32_t y) {
  const int channels = picture.alpha ? 4 : 3;
  const uint8_t* s = &samples[(y * picture.width + x) * channels];
  const int a = picture.alpha ? s[3] : 255;
  // Blends with white, and the 127 rounds to nearest: c = 0 with a = 128 gives 32512 / 255 = 127.
  // With a = 0 the result is 255, and with a = 255 it is c.
  const auto over = [a](int c) { return (c * a + 255 * (255 - a) + 127) / 255; };
  return {over(s[0]), over(s[1]), over(s[2])};
}

std::vector<ChunkAt> ChunksOfType(const Bytes& png, const char* type) {
  std::vector<ChunkAt> found;
  // Starts after the 8-byte signature. 12 is the size of an empty chunk: length, type and CRC.
  for (size_t at = 8; at + 12 <= png.size();) {
    const uint32_t length = uint32_t{png[at]} << 24 | uint32_t{png[at + 1]} << 16 | uint32_t{png[at + 2]} << 8 |
                            png[at + 3];
    // The offset is that of the length field, so callers add 4 to reach the type and 8 to reach
    // the body.
    if (std::memcmp(&png[at + 4], type, 4) == 0) found.push_back(ChunkAt{at, length});
    at += 12 + size_t{length};
  }
  return found;
}

void FixCrc(Bytes& png, const ChunkAt& chunk) {
  // Uses the length in `chunk`, not the one stored in the file, so a caller that shortens a chunk
  // must pass the new length.
  const uint32_t crc = static_cast<uint32_t>(crc32(0, &png[chunk.offset + 4], chunk.length + 4));
  for (int i = 0; i < 4; ++i) png[chunk.offset + 8 + chunk.length + i] = static_cast<uint8_t>(crc >> (24 - 8 * i));
}

Bytes WithoutLayout(Bytes png) {
  const std::vector<ChunkAt> layout = ChunksOfType(png, "pxBN");
  if (!layout.empty()) {
    png.erase(png.begin() + layout[0].offset, png.begin() + layout[0].offset + 12 + layout[0].length);
  }
  return png;
}

Bytes WithLayoutAfterHeader(const Bytes& plain, uint32_t rowsPerBand) {
  constexpr size_t kAfterHeader = 33;  // signature 8, IHDR 12 + 13
  Bytes withChunk(plain.begin(), plain.begin() + kAfterHeader);
  const uint32_t idatChunks = static_cast<uint32_t>(ChunksOfType(plain, "IDAT").size());
  Bytes layout{1};
  PutBigEndian(rowsPerBand, layout);
  // The last IDAT holds only the checksum and is not a band. A file with a single IDAT would give
  // 0, which is raised to 1.
  PutBigEndian(std::max(1u, idatChunks - 1), layout);
  AppendChunk(withChunk, "pxBN", layout);
  withChunk.insert(withChunk.end(), plain.begin() + kAfterHeader, plain.end());
  return withChunk;
}

const std::vector<LayoutCase>& LayoutCases() {
  // Expected when the layout chunk agrees with the picture's height but the band data breaks the
  // promise. The other status is for a chunk that is absent or whose numbers do not fit the
  // picture.
  constexpr bgr::BandedStatus kFastPathFails = bgr::BandedStatus::kCorrupt;
  constexpr bgr::BandedStatus kNotServed = bgr::BandedStatus::kNotBanded;
  static const std::vector<LayoutCase> cases{
      LayoutCase{"RgbaEveryFilter", [](BandedImage&) {}},
      LayoutCase{"RgbEveryFilter", [](BandedImage& s) { s.alpha = false; }},
      LayoutCase{"BandsStartUnfiltered", [](BandedImage& s) { s.bandStartFilter = 0; }},
      LayoutCase{"FirstRowOfImageUsesRowAbove",  // counts as zero: Up, Average, Paeth alike
                 [](BandedImage& s) { s.filterOf = [](uint32_t y) { return y == 0 ? 4 : 3; }; }},
      LayoutCase{"OneBand", [](BandedImage& s) { s.rowsPerBand = 100; }},
      LayoutCase{"OneRowPerBand", [](BandedImage& s) { s.rowsPerBand = 1; }},
      LayoutCase{"HeightAMultipleOfTheBand", [](BandedImage& s) { s.height = 25; }},
      LayoutCase{"WithoutPhys", [](BandedImage& s) { s.withPhys = false; }},
      // Broken promises: the general path reads what is a valid PNG after all.
      LayoutCase{"BandStartsWithUp", [](BandedImage& s) { s.bandStartFilter = 2; }, kFastPathFails},
      LayoutCase{"BandStartsWithPaeth", [](BandedImage& s) { s.bandStartFilter = 4; }, kFastPathFails},
      LayoutCase{"WrongBandCount", [](BandedImage& s) { s.layoutBandCount = 4; }, kNotServed},
      LayoutCase{"WrongRowsPerBand", [](BandedImage& s) { s.layoutRows = 6; }, kNotServed},
      LayoutCase{"RowsPerBandShiftedWithTheSameCount",
                 [](BandedImage& s) {
                   s.height = 25, s.rowsPerBand = 5, s.layoutRows = 6;  // 5 bands either way
                 },
                 kFastPathFails},
      LayoutCase{"NoLayoutChunk", [](BandedImage& s) { s.withLayout = false; }, kNotServed}};
  return cases;
}

// The band numbers index the IDAT chunks without a bounds check, so the picture to damage needs at
// least five bands; with four, index 4 would be the checksum chunk.
const std::vector<DamageCase>& DamageCases() {
  static const std::vector<DamageCase> cases{
      DamageCase{"FirstBandInvalid", [](Bytes& png) { InvalidBlockType(png, 0); }},
      DamageCase{"MiddleBandInvalid", [](Bytes& png) { InvalidBlockType(png, 2); }},
      DamageCase{"LastBandInvalid", [](Bytes& png) { InvalidBlockType(png, 4); }},
      DamageCase{"MiddleBandCrcWrong",
                 [](Bytes& png) {
                   const ChunkAt idat = ChunksOfType(png, "IDAT")[2];
                   // Flips one bit in the middle of the body and leaves the stored CRC alone, so
                   // the two no longer match.
                   png[idat.offset + 8 + idat.length / 2] ^= 0x10;
                 }},
      DamageCase{"MiddleBandCutShort",  // fewer bytes, CRC rewritten: the rows run out
                 [](Bytes& png) {
                   const ChunkAt idat = ChunksOfType(png, "IDAT")[2];
                   const uint32_t shorter = idat.length / 2;
                   // Removes the second half of the body. The old CRC moves up behind what is
                   // left, the length field is rewritten next, and FixCrc then overwrites the CRC
                   // in its new place.
                   png.erase(png.begin() + idat.offset + 8 + shorter, png.begin() + idat.offset + 8 + idat.length);
                   for (int i = 0; i < 4; ++i) png[idat.offset + i] = static_cast<uint8_t>(shorter >> (24 - 8 * i));
                   FixCrc(png, ChunkAt{idat.offset, shorter});
                 }},
      DamageCase{"UnknownFilterType",
                 [](Bytes& png) {
                   // Rebuild band 1 with a row whose filter byte is 9.
                   BandedImage picture;
                   Bytes samples = BandedSamples(picture);
                   // The row must not be the first of a later band, because EncodeBanded uses
                   // bandStartFilter there and would never ask for type 9.
                   picture.filterOf = [](uint32_t y) { return y == 7 ? 9 : 0; };
                   png = EncodeBanded(picture, samples);
                 }}};
  return cases;
}

// Formats that EncodeBanded does not produce: it writes only 8-bit RGB or RGBA, without
// interlacing or a transparent colour.
const std::vector<ForeignCase>& ForeignCases() {
  static const std::vector<ForeignCase> cases{ForeignCase{"Palette", PNG_COLOR_TYPE_PALETTE, 8, false, false},
                                              ForeignCase{"Rgba16", PNG_COLOR_TYPE_RGB_ALPHA, 16, false, false},
                                              ForeignCase{"Rgb16", PNG_COLOR_TYPE_RGB, 16, false, false},
                                              ForeignCase{"RgbaInterlaced", PNG_COLOR_TYPE_RGB_ALPHA, 8, true, false},
                                              ForeignCase{"Grey8", PNG_COLOR_TYPE_GRAY, 8, false, false},
                                              ForeignCase{"RgbTransparentColour", PNG_COLOR_TYPE_RGB, 8, false, true}};
  return cases;
}

// GoogleTest finds these overloads through the argument's namespace and prints the case name
// instead of the object's raw bytes.
void PrintTo(const LayoutCase& c, std::ostream* os) { *os << c.name; }
void PrintTo(const DamageCase& c, std::ostream* os) { *os << c.name; }
void PrintTo(const ForeignCase& c, std::ostream* os) { *os << c.name; }

Bytes ForeignPng(const ForeignCase& c) {
  PngRecipe recipe;
  recipe.width = 12;
  recipe.height = 9;
  recipe.colorType = c.colorType;
  recipe.bitDepth = c.bitDepth;
  recipe.interlaced = c.interlaced;
  const int channels = PngChannels(c.colorType);
  // Palette samples are indices and must stay below the 8 entries added further down. Otherwise
  // the full range of the bit depth is used, 256 or 65536 values.
  const uint32_t modulus = c.colorType == PNG_COLOR_TYPE_PALETTE ? 8 : 1u << c.bitDepth;
  for (int i = 0; i < recipe.width * recipe.height * channels; ++i) {
    recipe.samples.push_back(static_cast<uint16_t>((static_cast<uint32_t>(i) * 2654435761u >> 7) % modulus));
  }
  // The colour type is part of the loop condition, so other formats get no palette. The last
  // entry, i = 7, is 210, 60, 77, so no value leaves the byte range.
  for (int i = 0; i < 8 && c.colorType == PNG_COLOR_TYPE_PALETTE; ++i) {
    recipe.palette.push_back(Rgb8{static_cast<uint8_t>(i * 30), static_cast<uint8_t>(200 - i * 20), 77});
  }
  if (c.transparentColour) {  // the first pixel's colour
    // Taking the colour from the picture itself ensures that at least one pixel matches it and is
    // transparent.
    recipe.transparentColour = std::vector<uint16_t>(recipe.samples.begin(), recipe.samples.begin() + channels);
  }
  const std::string png = WritePng(recipe);
  return Bytes(png.begin(), png.end());
}

}  // namespace pexolt::imaging::fixtures
