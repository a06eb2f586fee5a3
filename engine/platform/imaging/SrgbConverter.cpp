// SPDX-License-Identifier: Apache-2.0
#include "engine/platform/imaging/SrgbConverter.h"

#include <lcms2.h>
#include <lcms2_plugin.h>

#include <array>
#include <cmath>
#include <cstring>
#include <limits>
#include <type_traits>
#include <vector>

namespace pexolt::imaging {
namespace {

// lcms2 logs nothing by default, but a per-context handler makes sure no
// message reaches a process-wide logger another component installed.
void IgnoreLcmsError(cmsContext, cmsUInt32Number, const char*) {}

cmsUInt32Number InputFormat(ColorModel model) {
  switch (model) {
    case ColorModel::Gray:
      // One grey byte followed by three bytes lcms2 skips (G, B, A).
      return COLORSPACE_SH(PT_GRAY) | CHANNELS_SH(1) | BYTES_SH(1) | EXTRA_SH(3);
    case ColorModel::Rgb:
      return TYPE_RGBA_8;
    case ColorModel::Cmyk:
      return TYPE_CMYK_8;
  }
  return 0;
}

// The input bytes lcms2 reads of a four-byte pixel (the rest are skipped).
uint32_t ColourKeyMask(ColorModel model) {
  switch (model) {
    case ColorModel::Gray: return 0xFF;
    case ColorModel::Rgb: return 0xFFFFFF;
    case ColorModel::Cmyk: return 0xFFFFFFFF;
  }
  return 0xFFFFFFFF;
}

cmsColorSpaceSignature ExpectedSpace(ColorModel model) {
  switch (model) {
    case ColorModel::Gray: return cmsSigGrayData;
    case ColorModel::Rgb: return cmsSigRgbData;
    case ColorModel::Cmyk: return cmsSigCmykData;
  }
  return cmsSigRgbData;
}

// The sRGB transfer function with lcms2's type 4 parameters (gamma, a, b,
// c, d): Y = (aX + b)^gamma for X >= d, else cX. lcms2's own type -4 inverse
// calls pow() twice per sample, and building one transform to sRGB samples
// it about 60k times, which costs ~15 ms with i386 libm. This private curve
// type computes the forward branch as lcms2 does and the inverse's power
// 1/2.4 as c * sqrt(sqrt(c)) with c = cbrt(Y) (5/12 = 1/3 + 1/12), equal to
// pow() within a few units in the last place, so 8-bit results do not change.
constexpr cmsInt32Number kSrgbCurveType = 1966;  // not one of lcms2's own types
constexpr cmsFloat64Number kSrgbCurveParams[5] = {2.4, 1 / 1.055, 0.055 / 1.055, 1 / 12.92, 0.04045};

cmsFloat64Number EvaluateSrgbCurve(cmsInt32Number type, const cmsFloat64Number params[10], cmsFloat64Number r) {
  const cmsFloat64Number gamma = params[0], a = params[1], b = params[2], c = params[3], d = params[4];
  if (type > 0) {
    if (r < d) return r * c;
    const cmsFloat64Number e = a * r + b;
    return e > 0 ? std::pow(e, gamma) : 0;
  }
  // The inverse switches branches at Y = (ad + b)^gamma, i.e. where
  // Y^(1/gamma) reaches ad + b.
  cmsFloat64Number root;
  if (gamma == 2.4) {
    const cmsFloat64Number third = std::cbrt(r);
    root = third * std::sqrt(std::sqrt(third));
  } else {
    root = r > 0 ? std::pow(r, 1 / gamma) : -1;
  }
  if (r > 0 && root >= a * d + b) return (root - b) / a;
  return r / c;
}

// Registers the curve type in `context` (lcms2 copies the description).
bool RegisterSrgbCurve(cmsContext context) {
  cmsPluginParametricCurves plugin{};
  plugin.base.Magic = cmsPluginMagicNumber;
  plugin.base.ExpectedVersion = LCMS_VERSION;
  plugin.base.Type = cmsPluginParametricCurveSig;
  plugin.nFunctions = 1;
  plugin.FunctionTypes[0] = kSrgbCurveType;
  plugin.ParameterCount[0] = 5;
  plugin.Evaluator = EvaluateSrgbCurve;
  return cmsPluginTHR(context, &plugin) != 0;
}

struct ContextDeleter {
  void operator()(cmsContext context) const { cmsDeleteContext(context); }
};
struct ProfileDeleter {
  void operator()(void* profile) const { cmsCloseProfile(profile); }
};
// cmsHPROFILE is an untyped handle.
using ProfilePtr = std::unique_ptr<void, ProfileDeleter>;
struct CurveDeleter {
  void operator()(cmsToneCurve* curve) const { cmsFreeToneCurve(curve); }
};

// The sRGB profile as lcms2 builds it (D65, Rec. 709 primaries), with the
// transfer curve of the type above; `context` must have it registered.
ProfilePtr CreateSrgbProfile(cmsContext context) {
  const std::unique_ptr<cmsToneCurve, CurveDeleter> curve(
      cmsBuildParametricToneCurve(context, kSrgbCurveType, kSrgbCurveParams));
  if (!curve) return nullptr;
  const cmsCIExyY d65 = {0.3127, 0.3290, 1.0};
  const cmsCIExyYTRIPLE primaries = {{0.6400, 0.3300, 1.0}, {0.3000, 0.6000, 1.0}, {0.1500, 0.0600, 1.0}};
  cmsToneCurve* curves[3] = {curve.get(), curve.get(), curve.get()};
  return ProfilePtr(cmsCreateRGBProfileTHR(context, &d65, &primaries, curves));
}

}  // namespace

namespace {

// Colours already converted, in a direct-mapped table. Drawings, charts and
// scans of them repeat few colours, and a lookup costs a fraction of
// lcms2's work per pixel; lcms2 converts each pixel on its own, so the
// results do not change. Images whose colours rarely repeat (photographs)
// stop using it after a trial.
class ColourMemo {
 public:
  explicit ColourMemo(uint32_t keyMask) : keyMask_(keyMask) {}

  // Converts `width` four-byte pixels with `transform`, which is only given
  // the pixels not found in the table.
  void ConvertRow(cmsHTRANSFORM transform, const uint8_t* in, uint8_t* rgbOut, int width) {
    if (!worthwhile_) {
      cmsDoTransform(transform, in, rgbOut, static_cast<cmsUInt32Number>(width));
      return;
    }
    missedAt_.clear();
    for (int x = 0; x < width; ++x) {
      const uint32_t key = KeyOf(in + 4 * static_cast<size_t>(x));
      const Entry& entry = entries_[SlotOf(key)];
      if (entry.filled && entry.key == key) {
        std::memcpy(rgbOut + 3 * static_cast<size_t>(x), entry.rgb, 3);
      } else {
        missedAt_.push_back(x);
      }
    }
    ConvertMissed(transform, in, rgbOut);
    pixelsSeen_ += static_cast<uint64_t>(width);
    pixelsMissed_ += missedAt_.size();
    if (pixelsSeen_ >= kTrialPixels && pixelsMissed_ * 4 > pixelsSeen_ * 3) worthwhile_ = false;
  }

 private:
  static constexpr int kSlotBits = 12;
  static constexpr uint64_t kTrialPixels = 1 << 16;
  struct Entry {
    uint32_t key = 0;
    uint8_t rgb[3] = {};
    bool filled = false;
  };

  uint32_t KeyOf(const uint8_t* pixel) const {
    const uint32_t bytes = uint32_t{pixel[0]} | uint32_t{pixel[1]} << 8 | uint32_t{pixel[2]} << 16 |
                           uint32_t{pixel[3]} << 24;
    return bytes & keyMask_;
  }
  static uint32_t SlotOf(uint32_t key) { return (key * 2654435761u) >> (32 - kSlotBits); }

  void ConvertMissed(cmsHTRANSFORM transform, const uint8_t* in, uint8_t* rgbOut) {
    const size_t count = missedAt_.size();
    if (count == 0) return;
    missedIn_.resize(4 * count);
    missedOut_.resize(3 * count);
    for (size_t i = 0; i < count; ++i) {
      std::memcpy(missedIn_.data() + 4 * i, in + 4 * static_cast<size_t>(missedAt_[i]), 4);
    }
    cmsDoTransform(transform, missedIn_.data(), missedOut_.data(), static_cast<cmsUInt32Number>(count));
    for (size_t i = 0; i < count; ++i) {
      const uint8_t* rgb = missedOut_.data() + 3 * i;
      std::memcpy(rgbOut + 3 * static_cast<size_t>(missedAt_[i]), rgb, 3);
      const uint32_t key = KeyOf(missedIn_.data() + 4 * i);
      Entry& entry = entries_[SlotOf(key)];
      entry.key = key;
      std::memcpy(entry.rgb, rgb, 3);
      entry.filled = true;
    }
  }

  uint32_t keyMask_;
  bool worthwhile_ = true;
  uint64_t pixelsSeen_ = 0, pixelsMissed_ = 0;
  std::array<Entry, size_t{1} << kSlotBits> entries_{};
  std::vector<int> missedAt_;
  std::vector<uint8_t> missedIn_, missedOut_;
};

}  // namespace

struct SrgbConverter::Handles {
  std::unique_ptr<std::remove_pointer_t<cmsContext>, ContextDeleter> context;
  cmsHTRANSFORM transform = nullptr;
  std::unique_ptr<ColourMemo> memo;
  ~Handles() {
    if (transform != nullptr) cmsDeleteTransform(transform);
  }
};

SrgbConverter::SrgbConverter(std::unique_ptr<Handles> handles) : handles_(std::move(handles)) {}
SrgbConverter::~SrgbConverter() = default;

std::unique_ptr<SrgbConverter> SrgbConverter::Create(std::string_view iccProfile, ColorModel model) {
  if (iccProfile.empty() || iccProfile.size() > std::numeric_limits<cmsUInt32Number>::max()) {
    return nullptr;
  }
  auto handles = std::make_unique<Handles>();
  handles->context.reset(cmsCreateContext(nullptr, nullptr));
  cmsContext context = handles->context.get();
  if (context == nullptr) return nullptr;
  cmsSetLogErrorHandlerTHR(context, IgnoreLcmsError);
  if (!RegisterSrgbCurve(context)) return nullptr;

  ProfilePtr source(cmsOpenProfileFromMemTHR(context, iccProfile.data(),
                                             static_cast<cmsUInt32Number>(iccProfile.size())));
  if (!source || cmsGetColorSpace(source.get()) != ExpectedSpace(model)) return nullptr;
  const cmsProfileClassSignature deviceClass = cmsGetDeviceClass(source.get());
  if (deviceClass == cmsSigLinkClass || deviceClass == cmsSigAbstractClass ||
      deviceClass == cmsSigNamedColorClass) {
    return nullptr;
  }
  const ProfilePtr srgb = CreateSrgbProfile(context);
  if (!srgb) return nullptr;
  handles->transform = cmsCreateTransformTHR(context, source.get(), InputFormat(model), srgb.get(),
                                             TYPE_RGB_8, INTENT_PERCEPTUAL, 0);
  if (handles->transform == nullptr) return nullptr;
  handles->memo = std::make_unique<ColourMemo>(ColourKeyMask(model));
  return std::unique_ptr<SrgbConverter>(new SrgbConverter(std::move(handles)));
}

void SrgbConverter::ConvertRow(const uint8_t* in, uint8_t* rgbOut, int width) {
  handles_->memo->ConvertRow(handles_->transform, in, rgbOut, width);
}

}  // namespace pexolt::imaging
