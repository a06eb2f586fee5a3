/*
 * Decodes image parts once and gives brushes cairo surfaces over the pixels, at full size or
 * halved. ImageCache looks in its own map first and then asks DecodedImages, which reads and
 * decodes under a mutex. The map in ImageCache has no lock, so threads need a cache each.
 * CachedImage puts its own surface over the shared pixels and builds smaller levels when ForScale
 * first needs them.
 */
#include "engine/platform/render/ImageCache.h"

#include "engine/platform/imaging/ImageDecoder.h"
#include "engine/platform/imaging/ImageError.h"

namespace pexolt::render {
namespace {

// The profile is part of the key because the same image converted with another profile has other
// pixels.
std::pair<std::string, std::string> KeyOf(const opc::PartUri& image, const std::optional<opc::PartUri>& profile) {
  return {image.Normalized(), profile ? profile->Normalized() : std::string()};
}

}  // namespace

// Holding the shared_ptr keeps the pixels alive for as long as the surface points at them.
CachedImage::CachedImage(std::shared_ptr<const imaging::Image> image) : image_(std::move(image)) {
  if (image_->width > 0 && image_->height > 0 && !image_->pixels.empty()) {
    // cairo takes a mutable pointer but never writes to a surface used only as a source.
    surface_ = cairo_image_surface_create_for_data(const_cast<uint8_t*>(image_->pixels.data()), CAIRO_FORMAT_ARGB32,
                                                   image_->width, image_->height, image_->stride);
  } else {
    surface_ = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 0, 0);
  }
  // A resolution of zero or less leaves the default of 96, which keeps Width() and Height() from
  // dividing by zero.
  if (image_->dpiX > 0) dpiX_ = image_->dpiX;
  if (image_->dpiY > 0) dpiY_ = image_->dpiY;
}

CachedImage::~CachedImage() {
  // This body runs before the members are destroyed, so the surfaces go before the pixel buffers
  // they point into.
  for (Reduced& level : levels_) cairo_surface_destroy(level.surface);
  cairo_surface_destroy(surface_);
}

namespace {

// Each pixel of `out` (ceil(width / 2) x ceil(height / 2)) the average of
// the up to 2 x 2 premultiplied pixels of `in` it covers.
void Halve(const uint8_t* in, int width, int height, int inStride, uint8_t* out, int outWidth, int outHeight) {
  const int outStride = outWidth * 4;
  for (int y = 0; y < outHeight; ++y) {
    const uint8_t* row0 = in + static_cast<size_t>(2 * y) * inStride;
    // With an odd height the last row has no partner and is counted twice, as is the last column
    // of an odd width: width 5 gives outWidth 3, and x = 2 reads column 4 for both sides.
    const uint8_t* row1 = 2 * y + 1 < height ? row0 + inStride : row0;
    uint8_t* target = out + static_cast<size_t>(y) * outStride;
    for (int x = 0; x < outWidth; ++x) {
      const int left = 2 * x * 4;
      const int right = 2 * x + 1 < width ? left + 4 : left;
      for (int c = 0; c < 4; ++c) {
        const unsigned sum = row0[left + c] + row0[right + c] + row1[left + c] + row1[right + c];
        // Adding 2 rounds to the nearest value: a sum of 6 gives 2, and the largest sum, 1020,
        // gives 255.
        target[4 * x + c] = static_cast<uint8_t>((sum + 2) / 4);
      }
    }
  }
}

}  // namespace

CachedImage::Level CachedImage::ForScale(double pixelsPerPixel) {
  const Level full{surface_, image_->width, image_->height};
  // Written as a negation so that NaN also gets the full image.
  if (!(pixelsPerPixel > 0) || image_->pixels.empty()) return full;
  // Halvings that keep at least one image pixel per device pixel.
  int halvings = 0;
  // A scale of 0.3 gives one halving, since 0.6 still fits and 1.2 would not; 0.25 gives two,
  // ending at exactly 1.
  for (double scale = pixelsPerPixel; scale * 2 <= 1.0 && halvings < 16; scale *= 2) ++halvings;
  const Reduced* level = nullptr;
  for (int i = 0; i < halvings; ++i) {
    if (static_cast<size_t>(i) < levels_.size()) {
      level = &levels_[i];
      continue;
    }
    const uint8_t* in = level != nullptr ? level->pixels.data() : image_->pixels.data();
    const int width = level != nullptr ? level->width : image_->width;
    const int height = level != nullptr ? level->height : image_->height;
    const int stride = level != nullptr ? level->width * 4 : image_->stride;
    // A 1 x 1 image cannot shrink further: the last level reached is used, or the full image if
    // there is none.
    if (width < 2 && height < 2) break;
    Reduced reduced;
    reduced.width = (width + 1) / 2;
    reduced.height = (height + 1) / 2;
    reduced.pixels.resize(static_cast<size_t>(reduced.width) * reduced.height * 4);
    Halve(in, width, height, stride, reduced.pixels.data(), reduced.width, reduced.height);
    reduced.surface = cairo_image_surface_create_for_data(reduced.pixels.data(), CAIRO_FORMAT_ARGB32, reduced.width,
                                                          reduced.height, reduced.width * 4);
    // Moving a vector keeps its heap buffer, so the surface's pointer into the pixels stays valid
    // here and when levels_ grows. `level` does not survive such growth and is taken again below.
    levels_.push_back(std::move(reduced));
    level = &levels_.back();
  }
  if (level == nullptr) return full;
  return Level{level->surface, level->width, level->height};
}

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
    // The key is moved only once decoding has succeeded, so the handler below can still use it.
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

CachedImage& ImageCache::Get(const PartReader& parts, const opc::PartUri& image,
                                   const std::optional<opc::PartUri>& profile, const RenderLimits& limits) {
  auto key = KeyOf(image, profile);
  auto found = images_.find(key);
  if (found != images_.end()) return *found->second;
  auto cached = std::make_unique<CachedImage>(decoded_->Get(parts, image, profile, limits));
  // Entries are not removed, so the reference stays valid for the life of the cache. When decoding
  // throws, nothing is added here.
  return *images_.emplace(std::move(key), std::move(cached)).first->second;
}

}  // namespace pexolt::render
