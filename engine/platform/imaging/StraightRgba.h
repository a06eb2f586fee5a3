// SPDX-License-Identifier: Apache-2.0
// A rendered page's premultiplied pixels as straight-alpha R, G, B, A bytes,
// rounded as a straight-alpha PNG of the page has them (Compositing.h): for
// the PNG encoder's RGBA form and for the CLI's transparent pages alike.
#pragma once

#include <cstdint>

namespace pexolt::imaging {

// `width` premultiplied native 0xAARRGGBB words (cairo's ARGB32) from `argb`
// as `width` straight R, G, B, A pixels at `rgba`.
void StraightRgbaRow(const uint8_t* argb, uint8_t* rgba, int width);

}  // namespace pexolt::imaging
