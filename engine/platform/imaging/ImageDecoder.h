// Decodes PNG, JPEG and TIFF data into cairo-ready pixels, converting
// ICC-tagged images to sRGB.
#pragma once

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

// As above, but `overrideProfile` (ICC bytes) is used as the image's source
// profile in place of any embedded one (XPS ColorConvertedBitmap). An empty
// override means none.
Image DecodeImage(std::string_view bytes, const DecodeLimits& limits,
                  std::string_view overrideProfile);

}  // namespace pexolt::imaging
