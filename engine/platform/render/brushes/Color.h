// SPDX-License-Identifier: Apache-2.0
// Colours of fixed-page markup: the XPS colour syntaxes parsed into sRGB with
// straight alpha, and the page render's ICC state (profiles read from parts,
// lcms2 transforms to sRGB) kept in a ColorContext.
#pragma once

#include <memory>
#include <string_view>
#include <vector>

#include "engine/platform/package/PartUri.h"
#include "engine/platform/render/PartReader.h"

namespace pexolt::render::brushes {

// sRGB (gamma-encoded), straight alpha, each channel 0..1.
struct Color {
  double a = 1, r = 0, g = 0, b = 0;
};

// Owns what colour management caches for one page render: the ICC profiles
// of ContextColor by part and their lcms2 transforms to sRGB. Not
// thread-safe: one per render.
class ColorContext {
 public:
  explicit ColorContext(const PartReader& parts);
  ~ColorContext();
  ColorContext(const ColorContext&) = delete;
  ColorContext& operator=(const ColorContext&) = delete;

  // Converts device channels (each 0..1) described by the ICC profile part
  // `profile` to sRGB. When the profile is missing, unreadable or its channel
  // count differs from channels.size(), the channels are mapped naively:
  // 1 = grey, 3 = RGB, 4 = CMYK (r = (1-c)(1-k) ...), other counts are taken
  // as CMYK-like inks (the first three subtract from white, plus k if present).
  // XPS gives ContextColor no sRGB fallback value, hence the naive mapping.
  Color ConvertDeviceColor(const package::PartUri& profile, double alpha, const std::vector<double>& channels);

  const PartReader& Parts() const { return parts_; }

 private:
  struct ProfileCache;
  const PartReader& parts_;
  std::unique_ptr<ProfileCache> profiles_;
};

// Forms: "#RRGGBB", "#AARRGGBB", "sc#A,R,G,B", "sc#R,G,B" (scRGB, linear; converted
// to sRGB with the sRGB transfer function, clamped to 0..1) and
// "ContextColor uri a,c1,...,cn" (the profile URI resolved against `basePart`).
// Surrounding blanks are allowed. Throws ElementError for malformed text.
Color ParseColor(std::string_view text, const package::PartUri& basePart, ColorContext& context);

// The sRGB transfer function and its inverse, on 0..1 (values outside are clamped).
double LinearToSrgb(double linear);
double SrgbToLinear(double encoded);

}  // namespace pexolt::render::brushes
