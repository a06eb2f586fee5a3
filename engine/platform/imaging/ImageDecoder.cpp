// SPDX-License-Identifier: Apache-2.0
#include "engine/platform/imaging/ImageDecoder.h"

#include <cstring>
#include <new>

#include "engine/platform/imaging/FormatDecoders.h"
#include "engine/platform/imaging/ImageError.h"
#include "engine/platform/imaging/PixelFinishing.h"

namespace pexolt::imaging {
namespace {

// Chooses a decoder from a file's leading signature and turns the raster it returns into finished
// pixels. The shorter DecodeImage overloads forward to the longest one, which detects the type,
// runs that format's decoder and passes the raster to FinishPixels with the override profile.
// ReadReducibleImageHeader relies on the same detection, so both agree on what counts as a JPEG.
bool StartsWith(std::string_view bytes, const char* signature, size_t length) {
  // The explicit length lets a signature hold zero bytes, as the TIFF ones do; checking the size
  // first keeps memcmp inside short or empty input.
  return bytes.size() >= length && std::memcmp(bytes.data(), signature, length) == 0;
}

}  // namespace

ImageType DetectImageType(std::string_view bytes) {
  if (StartsWith(bytes, "\x89PNG\r\n\x1a\n", 8)) return ImageType::Png;
  if (StartsWith(bytes, "\xff\xd8\xff", 3)) return ImageType::Jpeg;
  // Classic TIFF (42) and BigTIFF (43), either byte order.
  if (StartsWith(bytes, "II*\0", 4) || StartsWith(bytes, "MM\0*", 4) || StartsWith(bytes, "II+\0", 4) ||
      StartsWith(bytes, "MM\0+", 4)) {
    return ImageType::Tiff;
  }
  // HD Photo / JPEG XR: a TIFF-like header with the identifier 0xBC.
  if (StartsWith(bytes, "II\xbc\x00", 4) || StartsWith(bytes, "II\xbc\x01", 4)) return ImageType::JpegXr;
  return ImageType::Unknown;
}

Image DecodeImage(std::string_view bytes, const DecodeLimits& limits) {
  return DecodeImage(bytes, limits, std::string_view());
}

std::optional<ImageHeader> ReadReducibleImageHeader(std::string_view bytes) {
  if (DetectImageType(bytes) != ImageType::Jpeg) return std::nullopt;
  return ReadJpegHeader(bytes);
}

Image DecodeImage(std::string_view bytes, const DecodeLimits& limits, std::string_view overrideProfile) {
  return DecodeImage(bytes, limits, overrideProfile, 1);
}

Image DecodeImage(std::string_view bytes, const DecodeLimits& limits, std::string_view overrideProfile,
                  int reduction) {
  try {
    DecodedRaster raster;
    switch (DetectImageType(bytes)) {
      case ImageType::Png: raster = DecodePng(bytes, limits); break;
      // Once the header is read, a reduction other than 1, 2, 4 or 8 raises std::invalid_argument,
      // which passes the handler below unconverted.
      case ImageType::Jpeg: raster = DecodeJpeg(bytes, limits, reduction); break;
      case ImageType::Tiff: raster = DecodeTiff(bytes, limits); break;
      case ImageType::JpegXr: raster = DecodeJpegXr(bytes, limits); break;
      case ImageType::Unknown:
        throw ImageError(ImageErrorKind::UnsupportedType, "unsupported image type: unrecognised signature");
    }
    return FinishPixels(std::move(raster), overrideProfile);
  } catch (const std::bad_alloc&) {
    // Covers finishing as well as decoding, and the bad_alloc JxrDecoderHandle throws when libjxr
    // cannot create its stream or decoder.
    throw ImageError(ImageErrorKind::TooLarge, "not enough memory to decode the image");
  }
}

}  // namespace pexolt::imaging
