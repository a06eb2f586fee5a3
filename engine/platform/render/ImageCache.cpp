#include "engine/platform/render/ImageCache.h"

#include "engine/platform/imaging/ImageDecoder.h"
#include "engine/platform/imaging/ImageError.h"

namespace pexolt::render {

CachedImage::CachedImage(imaging::Image image) : image_(std::move(image)) {
  if (image_.width > 0 && image_.height > 0 && !image_.pixels.empty()) {
    surface_ = cairo_image_surface_create_for_data(image_.pixels.data(), CAIRO_FORMAT_ARGB32, image_.width,
                                                   image_.height, image_.stride);
  } else {
    surface_ = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 0, 0);
  }
  if (!(image_.dpiX > 0)) image_.dpiX = 96.0;
  if (!(image_.dpiY > 0)) image_.dpiY = 96.0;
}

CachedImage::~CachedImage() { cairo_surface_destroy(surface_); }

const CachedImage& ImageCache::Get(const PartReader& parts, const opc::PartUri& image,
                                   const std::optional<opc::PartUri>& profile, const RenderLimits& limits) {
  auto key = std::make_pair(image.Normalized(), profile ? profile->Normalized() : std::string());
  auto found = images_.find(key);
  if (found != images_.end()) {
    if (!found->second)
      throw imaging::ImageError(imaging::ImageErrorKind::UnsupportedType, "no decoder for " + image.str());
    return *found->second;
  }

  imaging::DecodeLimits decodeLimits;
  decodeLimits.maxPixels = limits.maxImagePixels;
  const std::string bytes = parts.Read(image);
  // A ColorConvertedBitmap whose profile part is missing keeps the image's own colours.
  const std::string profileBytes = profile && parts.Exists(*profile) ? parts.Read(*profile) : std::string();
  try {
    auto decoded = std::make_unique<CachedImage>(imaging::DecodeImage(bytes, decodeLimits, profileBytes));
    return *images_.emplace(std::move(key), std::move(decoded)).first->second;
  } catch (const imaging::ImageError& error) {
    // A type without a decoder stays so: remember it rather than read the part again.
    if (error.Kind() == imaging::ImageErrorKind::UnsupportedType) images_.emplace(std::move(key), nullptr);
    throw;
  }
}

}  // namespace pexolt::render
