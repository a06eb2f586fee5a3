#include "engine/platform/render/ImageCache.h"

#include "engine/platform/imaging/ImageDecoder.h"
#include "engine/platform/imaging/ImageError.h"

namespace pexolt::render {
namespace {

std::pair<std::string, std::string> KeyOf(const opc::PartUri& image, const std::optional<opc::PartUri>& profile) {
  return {image.Normalized(), profile ? profile->Normalized() : std::string()};
}

}  // namespace

CachedImage::CachedImage(std::shared_ptr<const imaging::Image> image) : image_(std::move(image)) {
  if (image_->width > 0 && image_->height > 0 && !image_->pixels.empty()) {
    // cairo takes a mutable pointer but never writes to a surface used only as a source.
    surface_ = cairo_image_surface_create_for_data(const_cast<uint8_t*>(image_->pixels.data()), CAIRO_FORMAT_ARGB32,
                                                   image_->width, image_->height, image_->stride);
  } else {
    surface_ = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 0, 0);
  }
  if (image_->dpiX > 0) dpiX_ = image_->dpiX;
  if (image_->dpiY > 0) dpiY_ = image_->dpiY;
}

CachedImage::~CachedImage() { cairo_surface_destroy(surface_); }

std::shared_ptr<const imaging::Image> DecodedImages::Get(const PartReader& parts, const opc::PartUri& image,
                                                         const std::optional<opc::PartUri>& profile,
                                                         const RenderLimits& limits) {
  // Decoding under the lock: threads asking for one image wait for it
  // rather than decode it again.
  const std::lock_guard<std::mutex> lock(mutex_);
  auto key = KeyOf(image, profile);
  auto found = images_.find(key);
  if (found != images_.end()) {
    if (!found->second)
      throw imaging::ImageError(imaging::ImageErrorKind::UnsupportedType, "no decoder for " + image.str());
    return found->second;
  }

  imaging::DecodeLimits decodeLimits;
  decodeLimits.maxPixels = limits.maxImagePixels;
  const std::string bytes = parts.Read(image);
  // A ColorConvertedBitmap whose profile part is missing keeps the image's own colours.
  const std::string profileBytes = profile && parts.Exists(*profile) ? parts.Read(*profile) : std::string();
  try {
    auto decoded = std::make_shared<const imaging::Image>(imaging::DecodeImage(bytes, decodeLimits, profileBytes));
    return images_.emplace(std::move(key), std::move(decoded)).first->second;
  } catch (const imaging::ImageError& error) {
    // A type without a decoder stays so: remember it rather than read the part again.
    if (error.Kind() == imaging::ImageErrorKind::UnsupportedType) images_.emplace(std::move(key), nullptr);
    throw;
  }
}

ImageCache::ImageCache(DecodedImages* shared)
    : own_(shared == nullptr ? std::make_unique<DecodedImages>() : nullptr),
      decoded_(shared == nullptr ? own_.get() : shared) {}

const CachedImage& ImageCache::Get(const PartReader& parts, const opc::PartUri& image,
                                   const std::optional<opc::PartUri>& profile, const RenderLimits& limits) {
  auto key = KeyOf(image, profile);
  auto found = images_.find(key);
  if (found != images_.end()) return *found->second;
  auto cached = std::make_unique<CachedImage>(decoded_->Get(parts, image, profile, limits));
  return *images_.emplace(std::move(key), std::move(cached)).first->second;
}

}  // namespace pexolt::render
