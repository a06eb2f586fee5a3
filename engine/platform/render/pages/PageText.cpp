// SPDX-License-Identifier: Apache-2.0
#include "engine/platform/render/pages/PageText.h"

#include <cmath>
#include <optional>

#include "engine/platform/os/Utf.h"
#include "engine/platform/render/Markup.h"
#include "engine/platform/render/glyphs/GlyphIndices.h"
#include "engine/platform/render/glyphs/Glyphs.h"
#include "engine/platform/render/interp/Resources.h"
#include "engine/platform/render/interp/Transforms.h"

namespace pexolt::render::pages {

using glyphs::FontCache;
using glyphs::GlyphRunParams;
namespace {

// Builds a page's text in markup order while tracking where the last visible run ended. Walk
// descends through Canvas elements, accumulating their transforms, and hands Glyphs elements to
// AddRun. AddRun decodes the string, measures the run in page units, drops it if it is off the
// page, and compares it with previous_ to choose a line break, a space or nothing before
// appending. Text() is read once the walk is over.
class TextWalk {
 public:
  TextWalk(const xps::FixedPage& page, const PartReader& parts)
      : width_(page.Width()), height_(page.Height()), resources_(parts, page.Uri()), fonts_(parts, limits_) {}

  void Walk(const xml::Element& parent, const Matrix& ctm) {
    ForEachChild(parent, [&](const xml::Element& child) {
      if (IsXps(child, "Canvas")) {
        // The element's own transform applies first and the inherited one after it; the other
        // order would scale or turn the inherited offset.
        Walk(child, interp::ReadTransformProperty(child, "RenderTransform", resources_).Then(ctm));
      } else if (IsXps(child, "Glyphs")) {
        AddRun(child, interp::ReadTransformProperty(child, "RenderTransform", resources_).Then(ctm));
      }
    });
  }

  std::string Text() const { return text_.empty() ? text_ : text_ + "\n"; }

 private:
  void AddRun(const xml::Element& glyphs, const Matrix& ctm) {
    std::string run;
    const std::string_view unicode = Attribute(glyphs, "UnicodeString").value_or(std::string_view());
    for (const glyphs::TextCharacter& c : glyphs::DecodeUnicodeString(unicode)) os::AppendUtf8(run, c.code);
    // Returning here leaves previous_ as it was, so an empty run does not affect the spacing of
    // the next.
    if (run.empty()) return;

    // Where the run lies on the page: its baseline, its start and its end
    // along the advances, and the em size, all in page units.
    GlyphRunParams params = glyphs::ReadGlyphRunParams(glyphs, resources_.PartOf(glyphs));
    const Point origin = ctm.Apply({params.originX, params.originY});
    // The length of the transformed vertical unit vector scales the em, so it also holds under
    // rotation: m21 0 and m22 2 turn an em of 12 into 24.
    const double em = params.emSize * std::hypot(ctm.m21, ctm.m22);
    double startX = origin.x, endX = origin.x;
    try {
      if (const auto bounds = glyphs::GlyphRunAdvanceBounds(params, fonts_)) {
        const double a = ctm.Apply({bounds->first.x, params.originY}).x;
        const double b = ctm.Apply({bounds->second.x, params.originY}).x;
        // A mirroring transform swaps the two ends, so they are sorted before use.
        startX = std::fmin(a, b), endX = std::fmax(a, b);
      }
    } catch (const std::exception&) {
      // A font that cannot be read gives no extent: the run's origin serves.
    }
    // A run that lies wholly off the page shows nothing.
    if (startX >= width_ || endX <= 0 || origin.y - em >= height_ || origin.y + em <= 0) return;
    // previous_ is set only after a non-empty run was appended, so text_.back() below has a
    // character to read.
    if (previous_) {
      const double lineHeight = std::fmax(em, previous_->em);
      // The larger em sets the tolerance: with ems of 10 and 20 the limit is 10 units, so a
      // superscript raised by 6 stays on its line, where a gap over 3 units earns a space.
      if (std::fabs(origin.y - previous_->baseline) > 0.5 * lineHeight) {
        text_ += '\n';
      } else if (startX - previous_->endX > 0.15 * lineHeight && text_.back() != ' ' && run.front() != ' ') {
        text_ += ' ';
      }
    }
    text_ += run;
    // Runs dropped above never get here, so spacing is measured from the last run that was kept.
    previous_ = Placed{origin.y, endX, em};
  }

  struct Placed {
    double baseline;
    double endX;
    double em;
  };
  const double width_;
  const double height_;
  // Must stay declared before fonts_, which is constructed from it; members are initialised in
  // declaration order.
  const RenderLimits limits_;
  interp::ResourceResolver resources_;
  FontCache fonts_;
  std::optional<Placed> previous_;
  std::string text_;
};

}  // namespace

std::string ReadPageText(const xps::FixedPage& page, const PartReader& parts) {
  const xml::Element& root = page.Root();
  if (!IsXps(root, "FixedPage")) throw RenderError(page.Uri().str() + ": the root element is not a FixedPage");
  TextWalk walk(page, parts);
  // Starting from identity makes the page's own units the ones AddRun measures in.
  walk.Walk(root, Matrix{});
  return walk.Text();
}

}  // namespace pexolt::render::pages
