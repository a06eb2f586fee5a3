// SPDX-License-Identifier: Apache-2.0
// The host's streamed PNG output on its own: rows as the filter would
// deliver them, read back with libpng. Rows never delivered come out white;
// a row delivered twice or out of turn fails the page.
#include <png.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "tools/pexolt/StreamedPng.h"

namespace pexolt::cli {
namespace {

using Bytes = std::vector<uint8_t>;

constexpr int kWidth = 3;
constexpr int kHeight = 5;

// Row `index` as B, G, R: every sample tells the row and the channel.
Bytes RowOf(int index) {
  Bytes row;
  for (int x = 0; x < kWidth; ++x) {
    for (int c = 0; c < 3; ++c) row.push_back(static_cast<uint8_t>(index * 16 + x * 4 + c));
  }
  return row;
}

struct DeliveryCase {
  const char* name;
  std::vector<int> rows;  // delivered in this order
  bool accepted;          // every row taken and a file made
};

class StreamedPngTest : public ::testing::TestWithParam<DeliveryCase> {};

TEST_P(StreamedPngTest, KeepsTheRowsDeliveredAndWhitensTheRest) {
  const DeliveryCase& c = GetParam();
  StreamedPng png;
  png.Begin(kWidth, kHeight, 150, 150);
  bool taken = true;
  for (const int index : c.rows) taken = png.Take(index, RowOf(index).data()) && taken;
  png.End();
  Bytes encoded;
  const bool finished = png.Finish(encoded);
  ASSERT_EQ(taken && finished, c.accepted);
  if (!c.accepted) {
    EXPECT_TRUE(encoded.empty());
    return;
  }

  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  ASSERT_NE(png_image_begin_read_from_memory(&image, encoded.data(), encoded.size()), 0);
  image.format = PNG_FORMAT_BGR;
  Bytes bgr(PNG_IMAGE_SIZE(image));
  ASSERT_NE(png_image_finish_read(&image, nullptr, bgr.data(), 0, nullptr), 0);
  ASSERT_EQ(image.width, uint32_t{kWidth});
  ASSERT_EQ(image.height, uint32_t{kHeight});
  for (int y = 0; y < kHeight; ++y) {
    const bool delivered = std::find(c.rows.begin(), c.rows.end(), y) != c.rows.end();
    const Bytes expected = delivered ? RowOf(y) : Bytes(kWidth * 3, 255);
    EXPECT_EQ(Bytes(bgr.begin() + y * kWidth * 3, bgr.begin() + (y + 1) * kWidth * 3), expected) << "row " << y;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Deliveries, StreamedPngTest,
    ::testing::Values(DeliveryCase{"EveryRow", {0, 1, 2, 3, 4}, true},
                      DeliveryCase{"None", {}, true},
                      DeliveryCase{"GapsAndNoLastRows", {1, 3}, true},
                      DeliveryCase{"OnlyTheLast", {4}, true},
                      DeliveryCase{"OneTwice", {0, 1, 1, 2}, false},
                      DeliveryCase{"OutOfTurn", {0, 2, 1}, false}),
    [](const ::testing::TestParamInfo<DeliveryCase>& info) { return std::string(info.param.name); });

TEST(StreamedPng, MakesNoFileBeforeItBegins) {
  StreamedPng png;
  EXPECT_FALSE(png.Take(0, RowOf(0).data()));
  Bytes encoded;
  EXPECT_FALSE(png.Finish(encoded));
}

}  // namespace
}  // namespace pexolt::cli
