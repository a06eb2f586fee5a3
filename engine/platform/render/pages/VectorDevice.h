// SPDX-License-Identifier: Apache-2.0
// Drawing on a cairo vector surface (PDF, SVG): everything as the cairo
// device draws it, and glyph runs as text in their own fonts, so that the
// text can be selected and searched.
#pragma once

#include <cairo.h>

#include <map>
#include <string>
#include <utility>

#include "engine/platform/render/device/Device.h"

namespace pexolt::render::pages {

using device::CairoDevice;
using device::Device;
using device::DeviceRect;
using device::DeviceStrokeStyle;
using device::DeviceText;

// The cairo font faces of a page's fonts, one per font file, face and
// emboldening. A face keeps its FreeType library and font bytes for as
// long as cairo holds it (a PDF surface holds its fonts until it is
// finished), so it may outlive this cache.
class VectorFonts {
 public:
  VectorFonts() = default;
  ~VectorFonts();
  VectorFonts(const VectorFonts&) = delete;
  VectorFonts& operator=(const VectorFonts&) = delete;

  // The face for the run's font; null when FreeType cannot load it.
  cairo_font_face_t* Face(const DeviceText& text);

 private:
  std::map<std::pair<std::pair<const std::string*, int>, bool>, cairo_font_face_t*> faces_;
};

class VectorDevice final : public Device {
 public:
  VectorDevice(cairo_t* cr, VectorFonts& fonts);

  void FillPath(const PathData& path, const Matrix& ctm, FillRule rule, cairo_pattern_t* paint,
                double alpha) override {
    inner_.FillPath(path, ctm, rule, paint, alpha);
  }
  void FillGlyphs(const std::vector<PlacedPath>& glyphs, const Matrix& ctm, cairo_pattern_t* paint,
                  double alpha) override {
    inner_.FillGlyphs(glyphs, ctm, paint, alpha);
  }
  bool KeepsText() const override { return true; }
  void FillText(const DeviceText& text, const std::vector<PlacedPath>& glyphs, const Matrix& ctm,
                cairo_pattern_t* paint, double alpha) override;
  // The stroke and its extra geometry as two paints (in a group when the
  // paint is partly transparent): the cairo device unites them in a mask by
  // adding coverage, which PDF cannot say, so cairo would draw the whole
  // page as an image.
  void StrokePath(const PathData& path, const PathData& extra, const Matrix& ctm, const DeviceStrokeStyle& style,
                  cairo_pattern_t* paint, double alpha) override;
  void PushClip(const PathData& path, const Matrix& ctm, FillRule rule) override { inner_.PushClip(path, ctm, rule); }
  void PopClip() override { inner_.PopClip(); }
  void BeginGroup(const std::optional<DeviceRect>& bounds) override { inner_.BeginGroup(bounds); }
  void EndGroup(double opacity, cairo_pattern_t* mask) override { inner_.EndGroup(opacity, mask); }
  void AbandonGroup() override { inner_.AbandonGroup(); }
  void SetAntialias(bool on) override { inner_.SetAntialias(on); }
  bool Antialias() const override { return inner_.Antialias(); }

 private:
  CairoDevice inner_;  // draws without glyph masks: outlines stay paths
  cairo_t* cr_;
  VectorFonts& fonts_;
};

}  // namespace pexolt::render::pages
