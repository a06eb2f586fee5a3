// SPDX-License-Identifier: Apache-2.0
#include "engine/platform/render/pages/VectorDevice.h"

#include <cairo-ft.h>
#include <ft2build.h>
#include FT_FREETYPE_H

#include <memory>
#include <vector>

#include "engine/platform/render/RenderLimits.h"
#include "engine/platform/render/device/GradientStrips.h"

namespace pexolt::render::pages {

using device::ClipArea;
using device::PaintWithPattern;
namespace {

// What a cairo font face needs kept: a FreeType library of its own (cairo
// may let the face go on any thread, at any time), the face and its bytes.
struct KeptFace {
  FT_Library library = nullptr;
  FT_Face face = nullptr;
  // FreeType reads a memory face from this buffer without copying it, so the bytes must outlive
  // the face.
  std::shared_ptr<const std::string> bytes;

  // The face goes before the library it belongs to, and the bytes last, as a member released after
  // this body. The null checks cover a setup that failed partway.
  ~KeptFace() {
    if (face != nullptr) FT_Done_Face(face);
    if (library != nullptr) FT_Done_FreeType(library);
  }
};

void ReleaseKeptFace(void* kept) { delete static_cast<KeptFace*>(kept); }

// Cairo identifies user data by the address of the key, so its content does not matter.
const cairo_user_data_key_t kKeptFaceKey{};

cairo_matrix_t ToCairo(const Matrix& m) {
  cairo_matrix_t c;
  cairo_matrix_init(&c, m.m11, m.m12, m.m21, m.m22, m.dx, m.dy);
  return c;
}

}  // namespace

VectorFonts::~VectorFonts() {
  // Drops the cache's own reference. A face cairo still uses lives on, and its KeptFace with it,
  // until the last reference goes. Null entries are fonts that failed to load.
  for (auto& [key, face] : faces_) {
    if (face != nullptr) cairo_font_face_destroy(face);
  }
}

cairo_font_face_t* VectorFonts::Face(const DeviceText& text) {
  if (!text.fontBytes) return nullptr;
  // Fonts are told apart by the address of their bytes, not by content. Bold is part of the key
  // because emboldening is set on the face itself, so the plain and bold forms need separate
  // faces.
  const auto key = std::make_pair(std::make_pair(text.fontBytes.get(), text.faceIndex), text.bold);
  const auto found = faces_.find(key);
  if (found != faces_.end()) return found->second;

  cairo_font_face_t* made = nullptr;
  auto kept = std::make_unique<KeptFace>();
  kept->bytes = text.fontBytes;
  if (FT_Init_FreeType(&kept->library) == 0 &&
      FT_New_Memory_Face(kept->library, reinterpret_cast<const FT_Byte*>(kept->bytes->data()),
                         static_cast<FT_Long>(kept->bytes->size()), text.faceIndex, &kept->face) == 0) {
    made = cairo_ft_font_face_create_for_ft_face(kept->face, 0);
    // Ownership passes to cairo only once the user data is attached. If either check fails, the
    // cairo face is destroyed here while kept is still alive, and kept then frees the FreeType
    // side on return.
    if (cairo_font_face_status(made) == CAIRO_STATUS_SUCCESS &&
        cairo_font_face_set_user_data(made, &kKeptFaceKey, kept.get(), ReleaseKeptFace) == CAIRO_STATUS_SUCCESS) {
      kept.release();  // the face owns it now
      if (text.bold) cairo_ft_font_face_set_synthesize(made, CAIRO_FT_SYNTHESIZE_BOLD);
    } else {
      cairo_font_face_destroy(made);
      made = nullptr;
    }
  }
  // Failures are stored as null too, so a font that cannot be loaded is not tried again for each
  // run.
  faces_.emplace(key, made);
  return made;
}

// The inner device and the direct cairo calls share one context, so their drawing lands in call
// order and their groups nest.
VectorDevice::VectorDevice(cairo_t* cr, VectorFonts& fonts) : inner_(cr, nullptr), cr_(cr), fonts_(fonts) {}

void VectorDevice::StrokePath(const PathData& path, const PathData& extra, const Matrix& ctm,
                              const DeviceStrokeStyle& style, cairo_pattern_t* paint, double alpha) {
  if (extra.Empty()) {
    inner_.StrokePath(path, extra, ctm, style, paint, alpha);
    return;
  }
  // Written as a negation so that a NaN alpha is turned away as well.
  if (paint == nullptr || !(alpha > 0)) return;
  // The stroke and the extra geometry are painted separately. At alpha 0.5 with an opaque paint,
  // an overlap would reach 0.75 coverage, so both are drawn at full alpha into a group that is
  // faded once. An opaque stroke needs no group.
  const bool grouped = alpha < 1;
  if (grouped) inner_.BeginGroup(std::nullopt);
  inner_.StrokePath(path, PathData{}, ctm, style, paint, 1);
  inner_.FillPath(extra, ctm, FillRule::NonZero, paint, 1);
  if (grouped) inner_.EndGroup(alpha, nullptr);
}

void VectorDevice::FillText(const DeviceText& text, const std::vector<PlacedPath>& glyphs, const Matrix& ctm,
                            cairo_pattern_t* paint, double alpha) {
  if (paint == nullptr || !(alpha > 0)) return;
  cairo_font_face_t* face = fonts_.Face(text);
  // Without a usable face the run is drawn from its outlines instead. A singular matrix takes the
  // same way, because cairo_set_matrix would put the context into an error state.
  if (face == nullptr || !ctm.IsInvertible()) {
    inner_.FillGlyphs(glyphs, ctm, paint, alpha);
    return;
  }
  std::vector<cairo_glyph_t> placed;
  placed.reserve(text.glyphs.size());
  for (const DeviceText::Glyph& glyph : text.glyphs) {
    placed.push_back(cairo_glyph_t{glyph.index, glyph.origin.x, glyph.origin.y});
  }
  std::vector<cairo_text_cluster_t> clusters;
  clusters.reserve(text.clusters.size());
  // A cluster ties a number of UTF-8 bytes to a number of glyphs, so an "fi" ligature can be 2
  // bytes and 1 glyph. Cairo requires the clusters together to cover the whole text and all
  // glyphs.
  for (const auto& [bytes, count] : text.clusters) clusters.push_back(cairo_text_cluster_t{bytes, count});

  const cairo_matrix_t userToDevice = ToCairo(ctm);
  const cairo_matrix_t fontMatrix = ToCairo(text.fontMatrix);
  cairo_font_options_t* options = cairo_font_options_create();
  // Hinting is off for shapes and metrics alike, so neither is fitted to a pixel grid and glyphs
  // keep their proportions at any scale.
  cairo_font_options_set_hint_style(options, CAIRO_HINT_STYLE_NONE);
  cairo_font_options_set_hint_metrics(options, CAIRO_HINT_METRICS_OFF);
  PaintWithPattern(cr_, paint, ClipArea(cr_), [&](cairo_pattern_t* source) {
    // Showing glyphs takes no alpha, so a translucent run is drawn into a group and faded as a
    // whole, which also keeps overlapping glyphs from darkening where they meet.
    if (alpha < 1) cairo_push_group(cr_);
    // The source is set in device space, before the run's matrix.
    cairo_set_source(cr_, source);
    // Glyph origins are in user space, so the run's matrix has to be in place before they are
    // shown; the font matrix then sets size and shape within that space.
    cairo_set_matrix(cr_, &userToDevice);
    cairo_set_font_face(cr_, face);
    cairo_set_font_matrix(cr_, &fontMatrix);
    cairo_set_font_options(cr_, options);
    cairo_show_text_glyphs(cr_, text.utf8.data(), static_cast<int>(text.utf8.size()), placed.data(),
                           static_cast<int>(placed.size()), clusters.data(), static_cast<int>(clusters.size()),
                           static_cast<cairo_text_cluster_flags_t>(0));
    // Back to device space, so the run's matrix does not carry over into later drawing.
    cairo_identity_matrix(cr_);
    if (alpha < 1) {
      cairo_pop_group_to_source(cr_);
      cairo_paint_with_alpha(cr_, alpha);
    }
  });
  cairo_font_options_destroy(options);
  // Cairo errors stick to the context, so one check here covers the calls above. It comes after
  // the options are destroyed, so the throw does not leak them.
  const cairo_status_t status = cairo_status(cr_);
  if (status != CAIRO_STATUS_SUCCESS) {
    throw RenderError(std::string("drawing text failed: ") + cairo_status_to_string(status));
  }
}

}  // namespace pexolt::render::pages
