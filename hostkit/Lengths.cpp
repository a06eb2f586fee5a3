// SPDX-License-Identifier: Apache-2.0
#include "hostkit/HostFunctions.h"

namespace hostkit {
namespace {

// Computes the host's length conversion and its default page sizing, both without shared state. A
// length is multiplied by the dpi of its axis and divided by the number of units in an inch.
constexpr int32_t kAxisHorizontal = 1;

}  // namespace

double LengthToPixels(double length, int32_t axis, int32_t resolution, int32_t unit,
                      int32_t otherResolution, int32_t) {
  // Any axis value other than 1 counts as vertical.
  const double dotsPerInch = axis == kAxisHorizontal ? resolution : otherResolution;
  switch (unit) {
    case kUnitInches: return length * dotsPerInch;
    case kUnitCentimetres: return length * dotsPerInch / 2.54;
    // For example, 210 mm at 300 dpi gives about 2480.3 pixels.
    case kUnitMillimetres: return length * dotsPerInch / 25.4;
    case kUnitPoints: return length * dotsPerInch / 72.0;
    case kUnitNinetySixths: return length * dotsPerInch / 96.0;
    case kUnitPixels:
    default: return length;
  }
}

int32_t DefaultPageSizing(double width, double height, int32_t, host::HostSizingOptions* sizing,
                          int32_t) {
  if (sizing == nullptr) return 0;
  sizing->Width = width;
  sizing->Height = height;
  return 1;
}

}  // namespace hostkit
