// Decoded images of one page render, kept so that an image painted by many
// brushes is read and decoded once. Owned by the page's ColorContext; when a
// page is drawn in bands, the bands' caches share one DecodedImages.
#pragma once

#include <cairo.h>

#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "engine/platform/imaging/Image.h"
#include "engine/platform/package/PartUri.h"
#include "engine/platform/render/PartReader.h"
#include "engine/platform/render/RenderLimits.h"

namespace pexolt::render {

// A decoded image (sRGB, premultiplied ARGB32) and a cairo surface over its
// pixels. The pixels may be shared with other threads' CachedImages: cairo
// only reads a surface it paints from, and each thread has its own surface.
class CachedImage {
 public:
  explicit CachedImage(std::shared_ptr<const imaging::Image> image);
  ~CachedImage();
  CachedImage(const CachedImage&) = delete;
  CachedImage& operator=(const CachedImage&) = delete;

  // Valid while this object lives; never null (an error surface when cairo refused it). Full size.
  cairo_surface_t* Surface() const { return surface_; }
  int PixelWidth() const { return image_->width; }
  int PixelHeight() const { return image_->height; }
  // The size in 1/96 inch: pixels x 96 / dpi, the unit of an image brush's Viewbox.
  double Width() const { return image_->width * 96.0 / dpiX_; }
  double Height() const { return image_->height * 96.0 / dpiY_; }

  // The image reduced for drawing at `pixelsPerPixel` device pixels per image
  // pixel (the larger of the two axes): halved as often as it stays at least
  // that sharp, each level the 2 x 2 average of the one before (made on first
  // use). Drawing a large image small then filters a few times its device
  // size instead of all of its pixels, however often it is drawn.
  struct Level {
    cairo_surface_t* surface;  // never null
    int width;
    int height;
  };
  Level ForScale(double pixelsPerPixel);

 private:
  struct Reduced {
    std::vector<uint8_t> pixels;
    int width = 0;
    int height = 0;
    cairo_surface_t* surface = nullptr;
  };

  std::shared_ptr<const imaging::Image> image_;
  std::vector<Reduced> levels_;  // levels_[i] is halved i + 1 times
  double dpiX_ = 96.0;
  double dpiY_ = 96.0;
  cairo_surface_t* surface_ = nullptr;
};

// Decoded pixels by (image part, profile part), decoded once however many
// threads ask. Thread-safe.
class DecodedImages {
 public:
  // As ImageCache::Get; null never (an unsupported type throws every time).
  std::shared_ptr<const imaging::Image> Get(const PartReader& parts, const opc::PartUri& image,
                                            const std::optional<opc::PartUri>& profile, const RenderLimits& limits);

 private:
  std::mutex mutex_;
  // Null for an image of a type without a decoder.
  std::map<std::pair<std::string, std::string>, std::shared_ptr<const imaging::Image>> images_;
};

class ImageCache {
 public:
  // Decodes into a store of its own, or into `shared` (which must outlive the cache).
  explicit ImageCache(DecodedImages* shared = nullptr);

  // The image part decoded (with `profile`, an ICC part, replacing its own
  // profile: ColorConvertedBitmap), read and decoded on first use. Throws
  // opc::PackageError for a missing part and imaging::ImageError when it
  // cannot be decoded or exceeds limits.maxImagePixels. Only an unsupported
  // type (UnsupportedType) is remembered; other failures are tried again.
  CachedImage& Get(const PartReader& parts, const opc::PartUri& image, const std::optional<opc::PartUri>& profile,
                   const RenderLimits& limits);

 private:
  std::unique_ptr<DecodedImages> own_;
  DecodedImages* decoded_;
  std::map<std::pair<std::string, std::string>, std::unique_ptr<CachedImage>> images_;
};

}  // namespace pexolt::render
