// SPDX-License-Identifier: Apache-2.0
// JPEG decoding and encoding between memory buffers and PixelImage (libjpeg).
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "hostkit/PixelImage.h"

namespace hostkit {

bool HasJpegSignature(const uint8_t* data, size_t size);

// Grey, YCbCr, RGB, CMYK and YCCK; CMYK in a file with an Adobe marker is
// taken as stored inverted (as Adobe applications write it). Resolution from
// the JFIF density in dots per inch or per centimetre, else 0. A file cut
// short counts as corrupt.
CodecStatus DecodeJpeg(const uint8_t* data, size_t size, PixelImage& image);

// Luma sampling against 1x1 chroma: 4:4:4 is 1x1, 4:2:2 is 2x1, 4:1:1 is 4x1.
struct JpegSampling {
  int lumaHorizontal;
  int lumaVertical;
};
constexpr JpegSampling kSampling444{1, 1};
constexpr JpegSampling kSampling422{2, 1};
constexpr JpegSampling kSampling411{4, 1};

// Baseline YCbCr JFIF at libjpeg quality 1..100, JFIF density in dots per inch
// when both resolutions are positive.
CodecStatus EncodeJpeg(const PixelImage& image, int libjpegQuality, JpegSampling sampling,
                       std::vector<uint8_t>& encoded);

}  // namespace hostkit
