// SPDX-License-Identifier: Apache-2.0
#include "engine/platform/render/brushes/Color.h"

#include <lcms2.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <string>

#include "engine/platform/package/PackageError.h"
#include "engine/platform/render/brushes/BrushValues.h"
#include "engine/platform/render/interp/NumberText.h"
#include "engine/platform/render/RenderLimits.h"

namespace pexolt::render::brushes {
namespace {

// lcms2 transforms carry at most this many input channels.
constexpr size_t kMaxDeviceChannels = 15;

double Clamp01(double v) { return v < 0 ? 0 : v > 1 ? 1 : v; }

// Quotes at most 80 characters. Being noreturn, it lets the parsers carry on after a failed check
// without a return value.
[[noreturn]] void Malformed(std::string_view text) {
  throw ElementError("malformed colour \"" + std::string(text.substr(0, 80)) + "\"");
}

// Returns -1 for a character that is no hex digit.
int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

Color ParseHexColor(std::string_view digits, std::string_view text) {
  // Besides selecting the two forms, this makes the length even, which the pairwise read of
  // digits[i + 1] below relies on.
  if (digits.size() != 6 && digits.size() != 8) Malformed(text);
  // Slots are A, R, G, B; alpha starts at 255 so that a six-digit colour is opaque.
  double bytes[4] = {255, 0, 0, 0};
  // Six digits skip the alpha slot: FF8000 writes 255, 128, 0 to slots 1 to 3.
  const size_t first = digits.size() == 8 ? 0 : 1;
  for (size_t i = 0; i < digits.size(); i += 2) {
    const int high = HexDigit(digits[i]), low = HexDigit(digits[i + 1]);
    if (high < 0 || low < 0) Malformed(text);
    bytes[first + i / 2] = high * 16 + low;
  }
  return {bytes[0] / 255.0, bytes[1] / 255.0, bytes[2] / 255.0, bytes[3] / 255.0};
}

Color ParseScRgbColor(std::string_view numbers, std::string_view text) {
  std::vector<double> v;
  try {
    v = interp::ParseNumbers(numbers, "scRGB colour");
  } catch (const RenderError&) {
    Malformed(text);
  }
  // Three numbers are R, G, B, so an opaque alpha goes in front to give both forms the order A, R,
  // G, B.
  if (v.size() == 3) v.insert(v.begin(), 1.0);
  if (v.size() != 4) Malformed(text);
  // Alpha is clamped but not gamma-encoded; a linear channel of 0.5 becomes about 0.735.
  return {Clamp01(v[0]), LinearToSrgb(v[1]), LinearToSrgb(v[2]), LinearToSrgb(v[3])};
}

// Inks missing from the list read as 0, so two channels work as cyan and magenta, and channels
// past the fourth are ignored. For c = 0.2, m = y = 0 and k = 0.5 the result is r = 0.8 * 0.5 =
// 0.4 and g = b = 0.5.
Color NaiveDeviceColor(double alpha, const std::vector<double>& channels) {
  auto channel = [&](size_t i) { return i < channels.size() ? Clamp01(channels[i]) : 0.0; };
  if (channels.size() == 1) return {alpha, channel(0), channel(0), channel(0)};
  if (channels.size() == 3) return {alpha, channel(0), channel(1), channel(2)};
  const double k = channels.size() >= 4 ? channel(3) : 0.0;
  return {alpha, (1 - channel(0)) * (1 - k), (1 - channel(1)) * (1 - k), (1 - channel(2)) * (1 - k)};
}

// Drops lcms2's messages; Load notices failures by the null handles it gets back.
void IgnoreLcmsMessage(cmsContext, cmsUInt32Number, const char*) {}

}  // namespace

double LinearToSrgb(double linear) {
  const double v = Clamp01(linear);
  if (v == 1) return 1;  // exactly, where the formula's rounding would miss it
  // The straight piece near black meets the power curve at 0.0031308, which encodes to about
  // 0.04045, the threshold SrgbToLinear uses.
  return v <= 0.0031308 ? 12.92 * v : 1.055 * std::pow(v, 1.0 / 2.4) - 0.055;
}

double SrgbToLinear(double encoded) {
  const double v = Clamp01(encoded);
  if (v == 1) return 1;
  return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
}

// One lcms2 context for the render (no process-wide lcms2 state is touched),
// and per profile part the transform to sRGB, null when the profile is unusable.
struct ColorContext::ProfileCache {
  // A default entry, with no transform and no channels, records a profile that cannot be used.
  // Copies share the handle and do not free it; ProfileCache's destructor does.
  struct Entry {
    cmsHTRANSFORM transform = nullptr;
    size_t channels = 0;
  };

  ProfileCache() : context(cmsCreateContext(nullptr, nullptr)) {
    if (context != nullptr) cmsSetLogErrorHandlerTHR(context, IgnoreLcmsMessage);
  }
  // The transforms were made in the context, so they are deleted before it.
  ~ProfileCache() {
    for (auto& [name, entry] : entries) {
      if (entry.transform != nullptr) cmsDeleteTransform(entry.transform);
    }
    if (context != nullptr) cmsDeleteContext(context);
  }
  ProfileCache(const ProfileCache&) = delete;
  ProfileCache& operator=(const ProfileCache&) = delete;

  Entry Load(const std::string& bytes) const {
    if (context == nullptr || bytes.empty()) return {};
    cmsHPROFILE source = cmsOpenProfileFromMemTHR(context, bytes.data(), static_cast<cmsUInt32Number>(bytes.size()));
    if (source == nullptr) return {};
    Entry entry;
    // Two bytes per channel, as integers, to match the cmsUInt16Number buffer ConvertDeviceColor
    // fills.
    const cmsUInt32Number format = cmsFormatterForColorspaceOfProfile(source, 2, FALSE);
    const size_t channels = T_CHANNELS(format);
    cmsHPROFILE srgb = cmsCreate_sRGBProfileTHR(context);
    // The upper bound keeps the transform from reading past that buffer, which holds
    // kMaxDeviceChannels values.
    if (srgb != nullptr && channels >= 1 && channels <= kMaxDeviceChannels) {
      // A page converts a handful of colours: evaluating the profile's own
      // pipeline for each is cheaper (and exact) than sampling it into the
      // optimised lookup table, which for a large CMYK profile takes longer
      // than drawing the page.
      entry.transform = cmsCreateTransformTHR(context, source, format, srgb, TYPE_RGB_16, INTENT_RELATIVE_COLORIMETRIC,
                                              cmsFLAGS_NOCACHE | cmsFLAGS_NOOPTIMIZE);
      entry.channels = channels;
    }
    // A finished transform does not need its profiles, so both are closed whether or not it could
    // be made.
    if (srgb != nullptr) cmsCloseProfile(srgb);
    cmsCloseProfile(source);
    return entry.transform != nullptr ? entry : Entry{};
  }

  cmsContext context;
  std::map<std::string, Entry> entries;  // by normalized part name
};

ColorContext::ColorContext(const PartReader& parts) : parts_(parts), profiles_(std::make_unique<ProfileCache>()) {}

// Defined here, where ProfileCache is complete, because unique_ptr needs the full type to delete
// it.
ColorContext::~ColorContext() = default;


Color ColorContext::ConvertDeviceColor(const package::PartUri& profile, double alpha, const std::vector<double>& channels) {
  alpha = Clamp01(alpha);
  auto found = profiles_->entries.find(profile.Normalized());
  if (found == profiles_->entries.end()) {
    ProfileCache::Entry entry;
    // A missing or unreadable profile leaves the naive mapping: ContextColor has no sRGB fallback.
    if (parts_.Exists(profile)) {
      // Only package errors are absorbed. Any other exception leaves before the entry is stored,
      // so a later call tries the profile again.
      try {
        entry = profiles_->Load(parts_.Read(profile));
      } catch (const package::PackageError&) {
      }
    }
    // Failures are stored too, so an unusable profile is not read again for each colour that names
    // it.
    found = profiles_->entries.emplace(profile.Normalized(), entry).first;
  }
  const ProfileCache::Entry& entry = found->second;
  // The transform reads exactly entry.channels values, so a list of another length cannot be
  // passed to it.
  if (entry.transform == nullptr || entry.channels != channels.size()) return NaiveDeviceColor(alpha, channels);

  cmsUInt16Number in[kMaxDeviceChannels] = {};
  for (size_t i = 0; i < channels.size(); ++i) {
    // Scales to the full 16-bit range: 0.5 * 65535 = 32767.5 rounds to 32768.
    in[i] = static_cast<cmsUInt16Number>(std::lround(Clamp01(channels[i]) * 65535.0));
  }
  cmsUInt16Number out[3] = {};
  // Converts one pixel; alpha bypasses the transform and is returned as clamped above.
  cmsDoTransform(entry.transform, in, out, 1);
  return {alpha, out[0] / 65535.0, out[1] / 65535.0, out[2] / 65535.0};
}

Color ParseColor(std::string_view text, const package::PartUri& basePart, ColorContext& context) {
  const std::string_view color = interp::TrimBlanks(text);
  constexpr std::string_view kScRgb = "sc#";
  constexpr std::string_view kContext = "ContextColor";
  if (color.substr(0, kScRgb.size()) == kScRgb) return ParseScRgbColor(color.substr(kScRgb.size()), text);
  if (!color.empty() && color.front() == '#') return ParseHexColor(color.substr(1), text);
  // The keyword must be followed by a blank, so a longer word that starts with it is rejected. The
  // size test comes first because it keeps the index in range.
  if (color.substr(0, kContext.size()) != kContext || color.size() == kContext.size() ||
      !interp::IsBlank(color[kContext.size()])) {
    Malformed(text);
  }
  std::string_view rest = interp::TrimBlanks(color.substr(kContext.size()));
  size_t uriEnd = 0;
  while (uriEnd < rest.size() && !interp::IsBlank(rest[uriEnd])) ++uriEnd;
  const std::string_view uri = rest.substr(0, uriEnd);
  std::vector<double> values;
  try {
    values = interp::ParseNumbers(rest.substr(uriEnd), "ContextColor");
  } catch (const RenderError&) {
    Malformed(text);
  }
  // One alpha plus 1 to 15 channels: "1,0.2,0,0,0.5" is alpha 1 and four inks.
  if (values.size() < 2 || values.size() > kMaxDeviceChannels + 1) Malformed(text);
  const double alpha = values.front();
  values.erase(values.begin());
  std::optional<package::PartUri> profile;
  try {
    profile = package::ResolvePartUri(basePart, uri);
  } catch (const package::PackageError&) {
  }
  // A URI that does not resolve is treated like a missing profile. Alpha is clamped here because
  // this path skips ConvertDeviceColor.
  if (!profile) return NaiveDeviceColor(Clamp01(alpha), values);
  return context.ConvertDeviceColor(*profile, alpha, values);
}

}  // namespace pexolt::render::brushes
