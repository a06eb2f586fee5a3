// SPDX-License-Identifier: Apache-2.0
// ImageBrush: an image part (optionally ColorConvertedBitmap) as the tile.
#include <cmath>
#include <sstream>
#include <string>
#include <vector>

#include "engine/platform/imaging/ImageError.h"
#include "engine/platform/render/brushes/BrushKinds.h"
#include "engine/platform/render/brushes/ImageCache.h"
#include "engine/platform/render/Markup.h"

namespace pexolt::render::brushes {
namespace {

struct ImageReference {
  package::PartUri image;
  std::optional<package::PartUri> profile;
};

// "/image.jpg" or "{ColorConvertedBitmap /image.jpg /profile.icc}".
ImageReference ParseImageSource(const xml::Element& brush, std::string_view source, const package::PartUri& base) {
  std::istringstream words{std::string(source)};
  std::vector<std::string> tokens;
  for (std::string word; words >> word;) tokens.push_back(word);
  if (tokens.size() == 1 && tokens[0].front() != '{') return {package::ResolvePartUri(base, tokens[0]), std::nullopt};
  if (tokens.size() == 3 && tokens[0] == "{ColorConvertedBitmap" && tokens[2].size() > 1 && tokens[2].back() == '}') {
    tokens[2].pop_back();
    return {package::ResolvePartUri(base, tokens[1]), package::ResolvePartUri(base, tokens[2])};
  }
  throw ElementError(Where(brush) + ": malformed ImageSource \"" + std::string(source.substr(0, 80)) + "\"");
}

}  // namespace

Pattern ImageBrushPattern(const xml::Element& brush, const Matrix& userToDevice, const BrushEnvironment& env,
                          const Bounds& bounds) {
  const std::optional<std::string_view> source = Attribute(brush, "ImageSource");
  if (!source) throw ElementError(Where(brush) + ": ImageSource is missing");
  const ImageReference reference = ParseImageSource(brush, *source, env.basePart);
  CachedImage* image = nullptr;
  try {
    image = &env.images.Get(env.parts, reference.image, reference.profile, env.limits);
  } catch (const imaging::ImageError& error) {
    // A format without a decoder here (or whose library is missing) shows nothing; an image that cannot be
    // decoded leaves its element out, one beyond the pixel bound fails the page.
    if (error.Kind() == imaging::ImageErrorKind::UnsupportedType) return Pattern();
    throw;
  }
  if (image->PixelWidth() <= 0 || image->PixelHeight() <= 0) return Pattern();

  TileContent content;
  content.extent = Rect{0, 0, image->Width(), image->Height()};
  content.wholePixels = true;
  content.draw = [image](const TileCanvas& tile, const Matrix& contentToTile) {
    cairo_t* cr = tile.cr;
    const cairo_matrix_t place = ToCairoMatrix(contentToTile);
    cairo_set_matrix(cr, &place);
    // Clipped to the image, padded inside it: tile edges stay opaque where the image is.
    cairo_rectangle(cr, 0, 0, image->Width(), image->Height());
    cairo_clip(cr);
    cairo_scale(cr, image->Width() / image->PixelWidth(), image->Height() / image->PixelHeight());
    // Drawn small, a large image is filtered from a reduced copy.
    cairo_matrix_t toDevice;
    cairo_get_matrix(cr, &toDevice);
    const double scale = std::fmax(std::hypot(toDevice.xx, toDevice.yx), std::hypot(toDevice.xy, toDevice.yy));
    const CachedImage::Level level = image->ForScale(scale);
    cairo_scale(cr, static_cast<double>(image->PixelWidth()) / level.width,
                static_cast<double>(image->PixelHeight()) / level.height);
    cairo_set_source_surface(cr, level.surface, 0, 0);
    cairo_pattern_set_extend(cairo_get_source(cr), CAIRO_EXTEND_PAD);
    cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_GOOD);
    cairo_paint(cr);
  };
  return TileBrushPattern(brush, userToDevice, env, bounds, content);
}

}  // namespace pexolt::render::brushes
