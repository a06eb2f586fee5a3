// SPDX-License-Identifier: Apache-2.0
// Decodes PNG, JPEG, TIFF and JPEG XR data into cairo-ready pixels, converting
// ICC-tagged images to sRGB.
#pragma once

#include <optional>
#include <string_view>

#include "engine/platform/imaging/Image.h"

namespace pexolt::imaging {

enum class ImageType { Png, Jpeg, Tiff, JpegXr, Unknown };

// Recognises the type from the leading signature bytes only.
ImageType DetectImageType(std::string_view bytes);

// Throws ImageError. An embedded ICC profile whose colour space does not
// match the image, or that lcms2 cannot read, is kept in Image::iccProfile
// but not applied.
Image DecodeImage(std::string_view bytes, const DecodeLimits& limits);

// What a file declares of its size (pixels) and resolution, read from its
// header alone; only for a type that DecodeImage can decode at a reduced size
// (JPEG, through libjpeg's scaled inverse DCT). nullopt for any other type or
// an unreadable header, which DecodeImage then reports.
std::optional<ImageHeader> ReadReducibleImageHeader(std::string_view bytes);

// As above, but `overrideProfile` (ICC bytes) is used as the image's source
// profile in place of any embedded one (XPS ColorConvertedBitmap). An empty
// override means none.
Image DecodeImage(std::string_view bytes, const DecodeLimits& limits,
                  std::string_view overrideProfile);

// As above at 1/reduction of the size (1, 2, 4 or 8; each axis rounded up, the
// resolution lowered to match) when ReadReducibleImageHeader describes the
// file; any other file is decoded whole. The limits hold for the declared size.
Image DecodeImage(std::string_view bytes, const DecodeLimits& limits, std::string_view overrideProfile,
                  int reduction);

}  // namespace pexolt::imaging
