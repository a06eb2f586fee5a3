// SPDX-License-Identifier: Apache-2.0
#include "engine/platform/render/brushes/ImageCache.h"

#include "engine/platform/imaging/ImageDecoder.h"
#include "engine/platform/imaging/ImageError.h"

namespace pexolt::render::brushes {
namespace {

std::pair<std::string, std::string> KeyOf(const package::PartUri& image, const std::optional<package::PartUri>& profile) {
  return {image.Normalized(), profile ? profile->Normalized() : std::string()};
}

}  // namespace

CachedImage::CachedImage(std::shared_ptr<const imaging::Image> image) {
  width_ = image->width;
  height_ = image->height;
  if (image->dpiX > 0) dpiX_ = image->dpiX;
  if (image->dpiY > 0) dpiY_ = image->dpiY;
  Adopt(bases_[0], std::move(image));
}

CachedImage::CachedImage(const imaging::ImageHeader& header, ReducedDecoder decode) : decode_(std::move(decode)) {
  width_ = header.width;
  height_ = header.height;
  if (header.dpiX > 0) dpiX_ = header.dpiX;
  if (header.dpiY > 0) dpiY_ = header.dpiY;
}

CachedImage::~CachedImage() {
  for (Base& base : bases_) {
    for (Reduced& level : base.levels) cairo_surface_destroy(level.surface);
    if (base.surface != nullptr) cairo_surface_destroy(base.surface);
  }
}

void CachedImage::Adopt(Base& base, std::shared_ptr<const imaging::Image> image) {
  if (image->width > 0 && image->height > 0 && !image->pixels.empty()) {
    // cairo takes a mutable pointer but never writes to a surface used only as a source.
    base.surface = cairo_image_surface_create_for_data(const_cast<uint8_t*>(image->pixels.data()),
                                                       CAIRO_FORMAT_ARGB32, image->width, image->height,
                                                       image->stride);
  } else {
    base.surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 0, 0);
  }
  base.image = std::move(image);
}

CachedImage::Base& CachedImage::Decoded(int decoderHalvings) {
  Base& base = bases_[decoderHalvings == 0 ? 0 : 1];
  if (!base.image) Adopt(base, decode_(1 << decoderHalvings));
  return base;
}

namespace {

// Each pixel of `out` (ceil(width / 2) x ceil(height / 2)) the average of
// the up to 2 x 2 premultiplied pixels of `in` it covers.
void Halve(const uint8_t* in, int width, int height, int inStride, uint8_t* out, int outWidth, int outHeight) {
  const int outStride = outWidth * 4;
  for (int y = 0; y < outHeight; ++y) {
    const uint8_t* row0 = in + static_cast<size_t>(2 * y) * inStride;
    const uint8_t* row1 = 2 * y + 1 < height ? row0 + inStride : row0;
    uint8_t* target = out + static_cast<size_t>(y) * outStride;
    for (int x = 0; x < outWidth; ++x) {
      const int left = 2 * x * 4;
      const int right = 2 * x + 1 < width ? left + 4 : left;
      for (int c = 0; c < 4; ++c) {
        const unsigned sum = row0[left + c] + row0[right + c] + row1[left + c] + row1[right + c];
        target[4 * x + c] = static_cast<uint8_t>((sum + 2) / 4);
      }
    }
  }
}

}  // namespace

CachedImage::Level CachedImage::ForScale(double pixelsPerPixel) {
  // Halvings that keep at least one image pixel per device pixel.
  int halvings = 0;
  if (pixelsPerPixel > 0) {
    for (double scale = pixelsPerPixel; scale * 2 <= 1.0 && halvings < 16; scale *= 2) ++halvings;
  }
  // The decoder reads all of the file whatever size it decodes to, so an
  // image drawn at several sizes is decoded at two at most: whole, or at a
  // quarter once two halvings are wanted; the rest are halvings of those.
  const int decoderHalvings = decode_ && halvings >= kDecoderHalvings ? kDecoderHalvings : 0;
  Base& base = Decoded(decoderHalvings);
  const imaging::Image& decoded = *base.image;
  const Level whole{base.surface, decoded.width, decoded.height};
  if (decoded.pixels.empty()) return whole;
  const Reduced* level = nullptr;
  for (int i = 0; i < halvings - decoderHalvings; ++i) {
    if (static_cast<size_t>(i) < base.levels.size()) {
      level = &base.levels[i];
      continue;
    }
    const uint8_t* in = level != nullptr ? level->pixels.data() : decoded.pixels.data();
    const int width = level != nullptr ? level->width : decoded.width;
    const int height = level != nullptr ? level->height : decoded.height;
    const int stride = level != nullptr ? level->width * 4 : decoded.stride;
    if (width < 2 && height < 2) break;
    Reduced reduced;
    reduced.width = (width + 1) / 2;
    reduced.height = (height + 1) / 2;
    reduced.pixels.resize(static_cast<size_t>(reduced.width) * reduced.height * 4);
    Halve(in, width, height, stride, reduced.pixels.data(), reduced.width, reduced.height);
    reduced.surface = cairo_image_surface_create_for_data(reduced.pixels.data(), CAIRO_FORMAT_ARGB32, reduced.width,
                                                          reduced.height, reduced.width * 4);
    base.levels.push_back(std::move(reduced));
    level = &base.levels.back();
  }
  if (level == nullptr) return whole;
  return Level{level->surface, level->width, level->height};
}

std::shared_ptr<const std::string> DecodedImages::SourceBytes(const PartReader& parts, const package::PartUri& image,
                                                              Source& source) {
  if (source.bytes) return source.bytes;
  source.bytes = std::make_shared<const std::string>(parts.Read(image));
  if (!source.probed) {
    source.header = imaging::ReadReducibleImageHeader(*source.bytes);
    source.probed = true;
  }
  return source.bytes;
}

std::optional<imaging::ImageHeader> DecodedImages::ReducibleHeader(const PartReader& parts,
                                                                   const package::PartUri& image) {
  const std::lock_guard<std::mutex> lock(mutex_);
  Source& source = sources_[image.Normalized()];
  if (!source.probed) SourceBytes(parts, image, source);
  return source.header;
}

std::shared_ptr<const imaging::Image> DecodedImages::Get(const PartReader& parts, const package::PartUri& image,
                                                         const std::optional<package::PartUri>& profile,
                                                         const RenderLimits& limits, int reduction) {
  // Decoding under the lock: threads asking for one image wait for it
  // rather than decode it again.
  const std::lock_guard<std::mutex> lock(mutex_);
  Source& source = sources_[image.Normalized()];
  if (source.probed && !source.header) reduction = 1;
  const auto [imageKey, profileKey] = KeyOf(image, profile);
  auto key = std::make_tuple(imageKey, profileKey, reduction);
  if (const auto found = images_.find(key); found != images_.end()) return found->second;
  if (const auto failed = failures_.find(key); failed != failures_.end()) throw failed->second;

  imaging::DecodeLimits decodeLimits;
  decodeLimits.maxPixels = limits.maxImagePixels;
  const std::shared_ptr<const std::string> bytes = SourceBytes(parts, image, source);
  if (!source.header) {
    // Decoded whole, once: its bytes are not needed again.
    source.bytes.reset();
    reduction = 1;
  }
  std::get<2>(key) = reduction;
  // A ColorConvertedBitmap whose profile part is missing keeps the image's own colours.
  const std::string profileBytes = profile && parts.Exists(*profile) ? parts.Read(*profile) : std::string();
  try {
    auto decoded =
        std::make_shared<const imaging::Image>(imaging::DecodeImage(*bytes, decodeLimits, profileBytes, reduction));
    return images_.emplace(std::move(key), std::move(decoded)).first->second;
  } catch (const imaging::ImageError& error) {
    // An image that cannot be decoded stays so: remember why rather than
    // read and decode the part again for every brush that paints it.
    failures_.emplace(std::move(key), error);
    throw;
  }
}

ImageCache::ImageCache(DecodedImages* shared)
    : own_(shared == nullptr ? std::make_unique<DecodedImages>() : nullptr),
      decoded_(shared == nullptr ? own_.get() : shared) {}

CachedImage& ImageCache::Get(const PartReader& parts, const package::PartUri& image,
                                   const std::optional<package::PartUri>& profile, const RenderLimits& limits) {
  auto key = KeyOf(image, profile);
  auto found = images_.find(key);
  if (found != images_.end()) return *found->second;
  std::unique_ptr<CachedImage> cached;
  if (const std::optional<imaging::ImageHeader> header = decoded_->ReducibleHeader(parts, image)) {
    // The page's parts and this cache outlive every drawing of the image.
    DecodedImages* decoded = decoded_;
    const PartReader* source = &parts;
    cached = std::make_unique<CachedImage>(*header, [decoded, source, image, profile, limits](int reduction) {
      return decoded->Get(*source, image, profile, limits, reduction);
    });
  } else {
    cached = std::make_unique<CachedImage>(decoded_->Get(parts, image, profile, limits));
  }
  return *images_.emplace(std::move(key), std::move(cached)).first->second;
}

}  // namespace pexolt::render::brushes
