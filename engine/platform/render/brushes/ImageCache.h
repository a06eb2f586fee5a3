// SPDX-License-Identifier: Apache-2.0
// Decoded images of one page render, kept so that an image painted by many
// brushes is read and decoded once. Owned by the page's ColorContext; when a
// page is drawn in bands, the bands' caches share one DecodedImages.
#pragma once

#include <cairo.h>

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "engine/platform/imaging/Image.h"
#include "engine/platform/imaging/ImageError.h"
#include "engine/platform/package/PartUri.h"
#include "engine/platform/render/PartReader.h"
#include "engine/platform/render/RenderLimits.h"

namespace pexolt::render::brushes {

// A decoded image (sRGB, premultiplied ARGB32) and cairo surfaces over its
// pixels. The pixels may be shared with other threads' CachedImages: cairo
// only reads a surface it paints from, and each thread has its own surfaces.
class CachedImage {
 public:
  // Pixels at 1/reduction of the declared size (reduction 1, 2, 4 or 8).
  using ReducedDecoder = std::function<std::shared_ptr<const imaging::Image>(int reduction)>;

  // An image decoded whole.
  explicit CachedImage(std::shared_ptr<const imaging::Image> image);
  // An image that can be decoded at a reduced size (JPEG): `header` is what
  // it declares; each drawing decodes (once) only as much as it needs.
  CachedImage(const imaging::ImageHeader& header, ReducedDecoder decode);
  ~CachedImage();
  CachedImage(const CachedImage&) = delete;
  CachedImage& operator=(const CachedImage&) = delete;

  // The declared size in pixels: the space an image brush's Viewbox maps.
  int PixelWidth() const { return width_; }
  int PixelHeight() const { return height_; }
  // The size in 1/96 inch: pixels x 96 / dpi, the unit of an image brush's Viewbox.
  double Width() const { return width_ * 96.0 / dpiX_; }
  double Height() const { return height_ * 96.0 / dpiY_; }

  // The image reduced for drawing at `pixelsPerPixel` device pixels per
  // declared pixel (the larger of the two axes): halved as often as it stays
  // at least that sharp. A reducible image wanted at a quarter or less is
  // decoded at a quarter of its size; the other halvings (and every halving
  // of any other image) are each the 2 x 2 average of the level before, made
  // on first use. Drawing a large
  // image small then filters a few times its device size instead of all of
  // its pixels, however often it is drawn. The level depends on the scale
  // alone, so every band of a page draws an image from the same pixels.
  // Throws ImageError when a reducible image's data turns out bad.
  struct Level {
    cairo_surface_t* surface;  // never null (an error surface when cairo refused it)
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
  // Pixels as decoded and the levels halved from them.
  struct Base {
    std::shared_ptr<const imaging::Image> image;
    cairo_surface_t* surface = nullptr;
    std::vector<Reduced> levels;  // levels[i] is halved i + 1 times
  };
  static constexpr int kDecoderHalvings = 2;

  Base& Decoded(int decoderHalvings);
  void Adopt(Base& base, std::shared_ptr<const imaging::Image> image);

  ReducedDecoder decode_;  // empty for an image decoded whole
  Base bases_[2];           // decoded whole, and at a quarter (reducible images only)
  int width_ = 0;
  int height_ = 0;
  double dpiX_ = 96.0;
  double dpiY_ = 96.0;
};

// Decoded pixels by (image part, profile part, reduction), each decoded once
// however many threads ask. Thread-safe.
class DecodedImages {
 public:
  // As ImageCache::Get; null never (an image that cannot be decoded throws
  // the same ImageError every time, decoded once).
  // `reduction` (1, 2, 4 or 8) is taken only by an image that has a
  // ReducibleHeader; any other is decoded whole.
  std::shared_ptr<const imaging::Image> Get(const PartReader& parts, const package::PartUri& image,
                                            const std::optional<package::PartUri>& profile, const RenderLimits& limits,
                                            int reduction = 1);
  // The declared size of an image that can be decoded at a reduced size;
  // nullopt for any other. The bytes read for it are kept for the decodes to
  // come (a whole decode drops them).
  std::optional<imaging::ImageHeader> ReducibleHeader(const PartReader& parts, const package::PartUri& image);

 private:
  struct Source {
    bool probed = false;
    std::optional<imaging::ImageHeader> header;
    std::shared_ptr<const std::string> bytes;  // until an image that is not reducible is decoded
  };
  // The part's bytes; called with the lock held.
  std::shared_ptr<const std::string> SourceBytes(const PartReader& parts, const package::PartUri& image, Source& source);

  std::mutex mutex_;
  std::map<std::string, Source> sources_;
  std::map<std::tuple<std::string, std::string, int>, std::shared_ptr<const imaging::Image>> images_;
  // Why the images that cannot be decoded cannot: each is decoded once.
  std::map<std::tuple<std::string, std::string, int>, imaging::ImageError> failures_;
};

class ImageCache {
 public:
  // Decodes into a store of its own, or into `shared` (which must outlive the cache).
  explicit ImageCache(DecodedImages* shared = nullptr);

  // The image part decoded (with `profile`, an ICC part, replacing its own
  // profile: ColorConvertedBitmap), read and decoded on first use; a
  // reducible image has only its header read here, its pixels are decoded
  // when it is drawn. Throws package::PackageError for a missing part and
  // imaging::ImageError when it cannot be decoded or exceeds
  // limits.maxImagePixels (ImageErrorKind::TooLarge). A decoding failure is
  // remembered (the part is decoded once); a missing part is asked again.
  CachedImage& Get(const PartReader& parts, const package::PartUri& image, const std::optional<package::PartUri>& profile,
                   const RenderLimits& limits);

 private:
  std::unique_ptr<DecodedImages> own_;
  DecodedImages* decoded_;
  std::map<std::pair<std::string, std::string>, std::unique_ptr<CachedImage>> images_;
};

}  // namespace pexolt::render::brushes
