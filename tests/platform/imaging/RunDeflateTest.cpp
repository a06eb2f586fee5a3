// SPDX-License-Identifier: Apache-2.0
// The run coder alone: rows of many shapes, of 4-byte and of 3-byte pixels,
// coded into one block and inflated back with zlib, byte for byte; a block
// that is not final must be followed by more deflate data, and a coder over
// its limit says so.
#include <zlib.h>

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "engine/platform/imaging/RunDeflate.h"

namespace pexolt::imaging {
namespace {

using Rows = std::vector<std::vector<uint8_t>>;

// `count` rows of `width` pixels of `pixelBytes` bytes, pixel(x, y) as a
// word of which the low bytes are taken, filter byte 0.
Rows MakeRows(int width, int count, const std::function<uint32_t(int, int)>& pixel, size_t pixelBytes = 4) {
  Rows rows;
  for (int y = 0; y < count; ++y) {
    std::vector<uint8_t> row(1 + static_cast<size_t>(width) * pixelBytes, 0);
    for (int x = 0; x < width; ++x) {
      const uint32_t word = pixel(x, y);
      for (size_t i = 0; i < pixelBytes; ++i) row[1 + x * pixelBytes + i] = static_cast<uint8_t>(word >> (8 * i));
    }
    rows.push_back(std::move(row));
  }
  return rows;
}

// Codes the rows as one block from byte 3 of a string whose first bytes must stay.
std::string Code(const Rows& rows, bool last, size_t pixelBytes = 4, size_t limit = ~size_t{0},
                 bool* withinLimit = nullptr) {
  std::string output = "abc";
  RunDeflater coder;
  coder.Start(&output, 3, rows.front().size(), pixelBytes, last, limit);
  bool fits = true;
  for (size_t y = 0; y < rows.size() && fits; ++y) {
    fits = coder.AddRow(rows[y].data(), y == 0 ? nullptr : rows[y - 1].data());
  }
  if (withinLimit != nullptr) *withinLimit = fits;
  if (!fits) return output;
  output.resize(3 + coder.Finish());
  EXPECT_EQ(output.compare(0, 3, "abc"), 0) << "the bytes before the offset were touched";
  return output.substr(3);
}

// Inflates a raw deflate stream that must end exactly at its end.
std::vector<uint8_t> Inflate(const std::string& stream, size_t expected, int* status) {
  std::vector<uint8_t> out(expected + 16);
  z_stream z{};
  EXPECT_EQ(inflateInit2(&z, -15), Z_OK);
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(stream.data()));
  z.avail_in = static_cast<uInt>(stream.size());
  z.next_out = out.data();
  z.avail_out = static_cast<uInt>(out.size());
  *status = inflate(&z, Z_FINISH);
  EXPECT_EQ(z.avail_in, 0u) << "bytes left after the block";
  out.resize(out.size() - z.avail_out);
  inflateEnd(&z);
  return out;
}

std::vector<uint8_t> Joined(const Rows& rows) {
  std::vector<uint8_t> all;
  for (const auto& row : rows) all.insert(all.end(), row.begin(), row.end());
  return all;
}

struct RowsCase {
  const char* name;
  int width;
  int count;
  std::function<uint32_t(int, int)> pixel;
  size_t pixelBytes = 4;
};

class RunDeflateRows : public ::testing::TestWithParam<RowsCase> {};

TEST_P(RunDeflateRows, InflateBackExactly) {
  const size_t pixelBytes = GetParam().pixelBytes;
  const Rows rows = MakeRows(GetParam().width, GetParam().count, GetParam().pixel, pixelBytes);
  const std::vector<uint8_t> raw = Joined(rows);
  int status = 0;
  EXPECT_EQ(Inflate(Code(rows, /*last=*/true, pixelBytes), raw.size(), &status), raw);
  EXPECT_EQ(status, Z_STREAM_END);
  // Not final: the block ends on an empty stored block and the stream goes on.
  const std::string open = Code(rows, /*last=*/false, pixelBytes);
  ASSERT_GE(open.size(), 4u);
  EXPECT_EQ(open.substr(open.size() - 4), std::string("\x00\x00\xFF\xFF", 4));
  EXPECT_EQ(Inflate(open + std::string("\x01\x00\x00\xFF\xFF", 5), raw.size(), &status), raw);
  EXPECT_EQ(status, Z_STREAM_END);
}

uint32_t Noise(int x, int y) { return (static_cast<uint32_t>(x) * 2654435761u) ^ (static_cast<uint32_t>(y) * 40503u); }

INSTANTIATE_TEST_SUITE_P(
    Shapes, RunDeflateRows,
    ::testing::Values(
        RowsCase{"OnePixel", 1, 1, [](int, int) { return 0xFF102030u; }},
        RowsCase{"FlatPage", 700, 40, [](int, int) { return 0xFFFFFFFFu; }},
        RowsCase{"GradientRowByRow", 300, 60, [](int, int y) { return 0xFF000000u | static_cast<uint32_t>(y / 3); }},
        RowsCase{"Noise", 97, 9, Noise},
        RowsCase{"EveryByteValue", 64, 4,
                 [](int x, int y) {
                   const uint32_t b = static_cast<uint32_t>(x * 4 + y * 256) & 0xFF;
                   return b | (b + 1) << 8 | (b + 2) << 16 | (b + 3) << 24;
                 }},
        RowsCase{"RunsOfEveryLengthAroundAMatch",  // 64..66 pixels: 256..264 bytes, pieces below 3 bytes avoided
                 400, 12,
                 [](int x, int y) { return x % (64 + y % 3) == 0 ? 0x80FF0000u : 0xFF00FF00u; }},
        RowsCase{"SameAsAboveNotLeft", 200, 20,
                 [](int x, int y) { return Noise(x, 0) + static_cast<uint32_t>(y / 5 % 2); }},
        RowsCase{"TextOnWhite", 500, 30,
                 [](int x, int y) { return (x / 7 + y / 3) % 11 == 0 ? Noise(x, y) | 0xFF000000u : 0xFFFFFFFFu; }},
        RowsCase{"RowsFarApart", 8200, 3,  // more than 32768 bytes a row: no match reaches the row above
                 [](int x, int y) { return x % 5 == 0 ? Noise(x, 0) : 0u + static_cast<uint32_t>(y); }},
        // 3-byte pixels: runs reach back 3 bytes, and a run of one pixel is
        // a match of the shortest length.
        RowsCase{"RgbOnePixel", 1, 1, [](int, int) { return 0x102030u; }, 3},
        RowsCase{"RgbFlatPage", 700, 40, [](int, int) { return 0xFFFFFFu; }, 3},
        RowsCase{"RgbNoise", 97, 9, Noise, 3},
        RowsCase{"RgbRunsOfEveryLengthAroundAMatch",  // 85..87 pixels: 255..261 bytes
                 400, 12, [](int x, int y) { return x % (85 + y % 3) == 0 ? 0x0000FFu : 0x00FF00u; }, 3},
        RowsCase{"RgbShortRunsAndPairs", 301, 7,  // runs of 1 to 4 pixels, left and above
                 [](int x, int y) { return static_cast<uint32_t>((x / (1 + (x + y) % 4)) * 0x010203) + (y & 1); }, 3},
        RowsCase{"RgbSameAsAboveNotLeft", 200, 20,
                 [](int x, int y) { return Noise(x, 0) + static_cast<uint32_t>(y / 5 % 2); }, 3},
        RowsCase{"RgbTextOnWhite", 500, 30,
                 [](int x, int y) { return (x / 7 + y / 3) % 11 == 0 ? Noise(x, y) : 0xFFFFFFu; }, 3},
        RowsCase{"RgbRowsFarApart", 11000, 3,  // more than 32768 bytes a row
                 [](int x, int y) { return x % 5 == 0 ? Noise(x, 0) : 0u + static_cast<uint32_t>(y); }, 3}),
    [](const ::testing::TestParamInfo<RowsCase>& info) { return std::string(info.param.name); });

TEST(RunDeflate, GivesUpPastItsLimit) {
  const Rows noise = MakeRows(300, 20, Noise);
  bool fits = true;
  Code(noise, true, 4, /*limit=*/4000, &fits);
  EXPECT_FALSE(fits);
  const Rows flat = MakeRows(300, 20, [](int, int) { return 0xFF336699u; });
  const std::string coded = Code(flat, true, 4, /*limit=*/4000, &fits);
  EXPECT_TRUE(fits);
  EXPECT_LT(coded.size(), 4000u / 10) << "a flat band should cost next to nothing";
}

}  // namespace
}  // namespace pexolt::imaging
