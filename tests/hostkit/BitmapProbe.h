// SPDX-License-Identifier: Apache-2.0
// Reading and filling kernel bitmaps pixel by pixel in tests.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <vector>

#include "host/Records.h"
#include "host/Orvane.h"
#include "host/pexolt/orvane_admin.h"

namespace hostkit_test {

// Reads, compares and fills 24-bit bitmaps through the row functions, with colours held as plain
// ints. PixelNear combines PixelAt and Near into an assertion that names the pixel and both
// colours, and FillBitmap builds each row in a buffer before writing it.
struct Rgb {
  int red;
  int green;
  int blue;
};

inline Rgb PixelAt(host::HostBitmap* bitmap, int x, int y) {
  const uint8_t* row = Orvane_BitmapRow(bitmap, y);
  if (row == nullptr) {
    ADD_FAILURE() << "no row " << y;
    return Rgb{-1, -1, -1};
  }
  // Pixels are stored blue, green, red: for x = 2 the bytes are 6, 7 and 8, with red in 8.
  return Rgb{row[3 * x + 2], row[3 * x + 1], row[3 * x]};
}

inline bool Near(const Rgb& actual, const Rgb& expected, int tolerance) {
  return std::abs(actual.red - expected.red) <= tolerance &&
         std::abs(actual.green - expected.green) <= tolerance &&
         std::abs(actual.blue - expected.blue) <= tolerance;
}

inline ::testing::AssertionResult PixelNear(host::HostBitmap* bitmap, int x, int y,
                                            const Rgb& expected, int tolerance) {
  const Rgb actual = PixelAt(bitmap, x, y);
  if (Near(actual, expected, tolerance)) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure()
         << "pixel (" << x << "," << y << ") is " << actual.red << "," << actual.green << ","
         << actual.blue << ", expected " << expected.red << "," << expected.green << ","
         << expected.blue << " within " << tolerance;
}

// Writes colour(x, y) into every pixel of the bitmap.
template <typename ColourOf>
void FillBitmap(host::HostBitmap* bitmap, ColourOf colourOf) {
  // One buffer serves all rows. It spans the full BytesPerLine, so padding behind the last pixel
  // stays zero; BytesPerLine must be at least 3 * Width.
  std::vector<uint8_t> row(bitmap->BytesPerLine, 0);
  for (int y = 0; y < bitmap->Height; ++y) {
    for (int x = 0; x < bitmap->Width; ++x) {
      const Rgb c = colourOf(x, y);
      row[3 * x] = static_cast<uint8_t>(c.blue);
      row[3 * x + 1] = static_cast<uint8_t>(c.green);
      row[3 * x + 2] = static_cast<uint8_t>(c.red);
    }
    // A failed ASSERT returns from this function only, leaving the remaining rows unwritten while
    // the caller carries on.
    ASSERT_EQ(Orvane_WriteBitmapRow(bitmap, row.data(), y, bitmap->BytesPerLine), 1);
  }
}

inline bool HasData(const host::HostBitmap& bitmap) {
  return (bitmap.Flags & host::kBitmapOwnsData) != 0;
}

}  // namespace hostkit_test
