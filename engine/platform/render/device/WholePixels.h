// SPDX-License-Identifier: Apache-2.0
// Rounding to whole pixels in per-element and per-glyph code. On i386,
// std::floor and std::ceil are library calls that switch the x87 rounding
// mode; these are plain conversions with the same results for values within
// the range of int (callers clamp or check before).
#pragma once

namespace pexolt::render::device {

// floor(v) for a finite v with |v| < 2^31.
inline int FloorToInt(double v) {
  const int truncated = static_cast<int>(v);
  return v < truncated ? truncated - 1 : truncated;
}

// ceil(v) for a finite v with |v| < 2^31.
inline int CeilToInt(double v) {
  const int truncated = static_cast<int>(v);
  return v > truncated ? truncated + 1 : truncated;
}

}  // namespace pexolt::render::device
