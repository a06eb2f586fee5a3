// SPDX-License-Identifier: Apache-2.0
#include "engine/platform/imaging/SrgbConverter.h"

#include <lcms2.h>

#include <limits>
#include <type_traits>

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

cmsColorSpaceSignature ExpectedSpace(ColorModel model) {
  switch (model) {
    case ColorModel::Gray: return cmsSigGrayData;
    case ColorModel::Rgb: return cmsSigRgbData;
    case ColorModel::Cmyk: return cmsSigCmykData;
  }
  return cmsSigRgbData;
}

struct ContextDeleter {
  void operator()(cmsContext context) const { cmsDeleteContext(context); }
};
struct ProfileDeleter {
  void operator()(void* profile) const { cmsCloseProfile(profile); }
};
// cmsHPROFILE is an untyped handle.
using ProfilePtr = std::unique_ptr<void, ProfileDeleter>;

}  // namespace

struct SrgbConverter::Handles {
  std::unique_ptr<std::remove_pointer_t<cmsContext>, ContextDeleter> context;
  cmsHTRANSFORM transform = nullptr;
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

  ProfilePtr source(cmsOpenProfileFromMemTHR(context, iccProfile.data(),
                                             static_cast<cmsUInt32Number>(iccProfile.size())));
  if (!source || cmsGetColorSpace(source.get()) != ExpectedSpace(model)) return nullptr;
  const cmsProfileClassSignature deviceClass = cmsGetDeviceClass(source.get());
  if (deviceClass == cmsSigLinkClass || deviceClass == cmsSigAbstractClass ||
      deviceClass == cmsSigNamedColorClass) {
    return nullptr;
  }
  ProfilePtr srgb(cmsCreate_sRGBProfileTHR(context));
  if (!srgb) return nullptr;
  handles->transform = cmsCreateTransformTHR(context, source.get(), InputFormat(model), srgb.get(),
                                             TYPE_RGB_8, INTENT_PERCEPTUAL, 0);
  if (handles->transform == nullptr) return nullptr;
  return std::unique_ptr<SrgbConverter>(new SrgbConverter(std::move(handles)));
}

void SrgbConverter::ConvertRow(const uint8_t* in, uint8_t* rgbOut, int width) const {
  cmsDoTransform(handles_->transform, in, rgbOut, static_cast<cmsUInt32Number>(width));
}

}  // namespace pexolt::imaging
