// SPDX-License-Identifier: Apache-2.0
#include "tests/platform/render/brushes/BrushTestSupport.h"

#include <gtest/gtest.h>
#include <lcms2.h>

#include <cmath>
#include <sstream>
#include <stdexcept>

#include "engine/platform/imaging/PngEncoder.h"
#include "engine/platform/package/PackageError.h"
#include "engine/platform/render/Markup.h"
#include "engine/platform/xml/Reader.h"
#include "engine/platform/xps/XpsNames.h"
#include "tests/platform/imaging/ImageFixtures.h"

namespace pexolt::render::testing {

// Gives the brush tests what they need around a brush: parts in memory, parsed markup, an
// environment to create patterns in, a surface to paint on, and generated profiles and images. A
// test adds parts by name, wraps brush markup, turns it into a cairo pattern through the fixture,
// paints that over a transparent raster and compares single pixels as straight colour. Adding,
// reading and counting parts use the same normalized name as key, so two spellings that normalize
// alike mean one part.
MemoryParts& MemoryParts::Add(const std::string& name, std::string bytes) {
  parts_[package::PartUri::Parse(name).Normalized()] = std::move(bytes);
  return *this;
}

std::string MemoryParts::Read(const package::PartUri& part) const {
  // Counted before the lookup, so a read that throws counts too; a count of 0 means Read was not
  // called for that name at all.
  ++reads_[part.Normalized()];
  auto found = parts_.find(part.Normalized());
  if (found == parts_.end()) throw package::PackageError(package::PackageErrorKind::NotFound, "no part " + part.str());
  return found->second;
}

// Leaves the read count alone, so probing for a part does not disturb what the caching tests
// measure.
bool MemoryParts::Exists(const package::PartUri& part) const { return parts_.count(part.Normalized()) != 0; }

int MemoryParts::Reads(const std::string& name) const {
  auto found = reads_.find(package::PartUri::Parse(name).Normalized());
  return found == reads_.end() ? 0 : found->second;
}

// The wrapping Canvas binds both namespaces, so fragments can use x:Key without declaring the
// prefix. The document is held by shared pointer: copies share one tree, and element references
// stay valid while one of them lives.
Markup::Markup(const std::string& element)
    : document_(std::make_shared<xml::Document>(
          xml::ParseDocument("<Canvas xmlns=\"http://schemas.microsoft.com/xps/2005/06\" "
                             "xmlns:x=\"http://schemas.microsoft.com/xps/2005/06/resourcedictionary-key\">" +
                             element + "</Canvas>"))) {}

const xml::Element& Markup::Root() const { return document_->Root(); }

const xml::Element& Markup::Element() const {
  const xml::Element* first = document_->Root().FirstChild();
  if (first == nullptr) throw std::logic_error("markup without an element");
  return *first;
}

// Looks at direct children in document order, first match wins. The element the lookup starts from
// is ignored, so there is no nested scoping.
const xml::Element* BrushFixture::FixtureResources::Lookup(std::string_view key, const xml::Element&) {
  if (!fixture_.resources) return nullptr;
  for (const xml::Element& child : fixture_.resources->Root().Children()) {
    const xml::Attribute* name = child.FindAttribute(xps::kXps10ResourceKeyNamespace, "Key");
    if (name != nullptr && name->Value() == key) return &child;
  }
  return nullptr;
}

// Built anew on each call, so it picks up caches replaced by NewRender and a paintVisual set late.
// The visual painter is handed out only when paintVisual is set, because FixtureVisuals calls it
// unchecked and an empty std::function throws.
BrushEnvironment BrushFixture::Env() {
  return BrushEnvironment{parts,  *colors, *images, limits, lookup, basePart, paintVisual ? &visuals : nullptr,
                          nullptr, visualDepth};
}

void FillRed(Device& device, const Matrix& ctm, double width, double height) {
  PathData box;
  box.MoveTo({0, 0});
  box.LineTo({width, 0});
  box.LineTo({width, height});
  box.LineTo({0, height});
  box.Close();
  const Pattern red(cairo_pattern_create_rgb(1, 0, 0));
  device.FillPath(box, ctm, FillRule::NonZero, red.get(), 1);
}

// The result may be empty, as for a gradient without stops; Paint accepts that and leaves the
// raster transparent.
Pattern BrushFixture::Create(const Markup& brush, const Matrix& userToDevice,
                             const std::optional<std::pair<Point, Point>>& bounds) {
  return CreateBrushPattern(brush.Element(), userToDevice, Env(), bounds);
}

Raster::Raster(int width, int height)
    : width_(width),
      height_(height),
      surface_(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height)),
      cr_(cairo_create(surface_)) {}

// The source's handles are nulled because its destructor still runs and would otherwise release
// the same surface and context again.
Raster::Raster(Raster&& other) noexcept
    : width_(other.width_), height_(other.height_), surface_(other.surface_), cr_(other.cr_) {
  other.surface_ = nullptr;
  other.cr_ = nullptr;
}

Raster::~Raster() {
  if (cr_ != nullptr) cairo_destroy(cr_);
  if (surface_ != nullptr) cairo_surface_destroy(surface_);
}

Rgba Raster::At(int x, int y) const {
  // Cairo may still hold pending drawing; it must be flushed before the pixel memory is read
  // directly.
  cairo_surface_flush(surface_);
  const unsigned char* row = cairo_image_surface_get_data(surface_) + y * cairo_image_surface_get_stride(surface_);
  const uint32_t word = reinterpret_cast<const uint32_t*>(row)[x];
  const double a = (word >> 24) / 255.0;
  // A transparent pixel has no colour to recover, and the division below would be 0/0. Otherwise
  // 0x80800000 gives a = 128/255 and red 128/255/a = 1.
  if (a == 0) return kClear;
  return {((word >> 16) & 0xff) / 255.0 / a, ((word >> 8) & 0xff) / 255.0 / a, (word & 0xff) / 255.0 / a, a};
}

Raster Paint(const Pattern& pattern, int width, int height) {
  Raster raster(width, height);
  if (pattern) {
    cairo_set_source(raster.Context(), pattern.get());
    cairo_paint(raster.Context());
  }
  return raster;
}

::testing::AssertionResult ColorNear(const Rgba& actual, const Rgba& expected, double tolerance) {
  // The largest channel difference decides, alpha included. The default tolerance of 0.02 is about
  // five steps of 255.
  const double d = std::max({std::fabs(actual.r - expected.r), std::fabs(actual.g - expected.g),
                             std::fabs(actual.b - expected.b), std::fabs(actual.a - expected.a)});
  if (d <= tolerance) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "rgba(" << actual.r << ", " << actual.g << ", " << actual.b << ", "
                                       << actual.a << "), expected rgba(" << expected.r << ", " << expected.g << ", "
                                       << expected.b << ", " << expected.a << ")";
}

::testing::AssertionResult ColorNear(const Color& actual, const Color& expected, double tolerance) {
  return ColorNear(Rgba{actual.r, actual.g, actual.b, actual.a}, Rgba{expected.r, expected.g, expected.b, expected.a},
                   tolerance);
}

namespace {

// Called for each grid node, with `cargo` pointing to the channel index. An ink of 65535 gives L*
// 0, an ink of 0 gives L* 100; a* and b* stay 0, so the result is neutral grey.
int LightnessSampler(const cmsUInt16Number in[], cmsUInt16Number out[], void* cargo) {
  const int channel = *static_cast<const int*>(cargo);
  const cmsCIELab lab = {100.0 * (1.0 - in[channel] / 65535.0), 0.0, 0.0};
  cmsFloat2LabEncoded(out, &lab);
  return TRUE;
}

cmsColorSpaceSignature InkSpace(int channels) {
  switch (channels) {
    case 4:
      return cmsSigCmykData;
    case 5:
      return cmsSig5colorData;
    case 6:
      return cmsSig6colorData;
    case 7:
      return cmsSig7colorData;
    case 8:
      return cmsSig8colorData;
    default:
      throw std::invalid_argument("unsupported ink count");
  }
}

}  // namespace

std::string InkProfile(int channels, int lightnessChannel) {
  cmsHPROFILE profile = cmsCreateProfilePlaceholder(nullptr);
  cmsSetProfileVersion(profile, 4.3);
  cmsSetDeviceClass(profile, cmsSigInputClass);
  cmsSetColorSpace(profile, InkSpace(channels));
  cmsSetPCS(profile, cmsSigLabData);
  cmsPipeline* pipeline = cmsPipelineAlloc(nullptr, channels, 3);
  // Two grid points per channel are enough because L* is linear in the ink: interpolating between
  // 100 and 0 gives 50 at half ink. The table stays small too, 2^4 nodes for four inks and 2^8 for
  // eight.
  cmsStage* clut = cmsStageAllocCLut16bit(nullptr, 2, channels, 3, nullptr);
  cmsStageSampleCLut16bit(clut, LightnessSampler, &lightnessChannel, 0);
  // Null curves are identities. They are there because the version 4 table type stores a grid
  // between two sets of curves, so the order curves, grid, curves matters.
  cmsPipelineInsertStage(pipeline, cmsAT_END, cmsStageAllocToneCurves(nullptr, channels, nullptr));
  cmsPipelineInsertStage(pipeline, cmsAT_END, clut);
  cmsPipelineInsertStage(pipeline, cmsAT_END, cmsStageAllocToneCurves(nullptr, 3, nullptr));
  cmsWriteTag(profile, cmsSigAToB0Tag, pipeline);
  cmsWriteTag(profile, cmsSigMediaWhitePointTag, cmsD50_XYZ());
  // The written tag is the profile's own copy, so the pipeline and the stages it took over can be
  // freed before saving.
  cmsPipelineFree(pipeline);
  return imaging::fixtures::SaveProfile(profile);
}


std::string MakePng(int width, int height, double dpi, const std::function<uint32_t(int x, int y)>& pixel) {
  std::vector<uint32_t> words(static_cast<size_t>(width) * height);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const uint32_t rgba = pixel(x, y);
      const uint32_t a = rgba & 0xff;
      // Rounds to nearest; c = 255 gives exactly a, so no channel exceeds alpha, as premultiplied
      // pixels require. For example, 0xff000080 becomes the word 0x80800000.
      auto premultiply = [a](uint32_t c) { return (c * a + 127) / 255; };
      words[static_cast<size_t>(y) * width + x] = a << 24 | premultiply(rgba >> 24) << 16 |
                                                  premultiply((rgba >> 16) & 0xff) << 8 |
                                                  premultiply((rgba >> 8) & 0xff);
    }
  }
  return imaging::EncodePng(reinterpret_cast<const uint8_t*>(words.data()), width, height, width * 4, dpi, dpi);
}

// Column 10 and row 10 already belong to the right and bottom halves. `dpi` changes the stated
// resolution, not the number of pixels.
std::string QuadrantPng(double dpi) {
  return MakePng(20, 20, dpi, [](int x, int y) -> uint32_t {
    if (y < 10) return x < 10 ? 0xff0000ff : 0x00ff00ff;
    return x < 10 ? 0x0000ffff : 0xffffffff;
  });
}

}  // namespace pexolt::render::testing
