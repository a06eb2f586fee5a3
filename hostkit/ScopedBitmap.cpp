// SPDX-License-Identifier: Apache-2.0
#include "hostkit/ScopedBitmap.h"

#include <cstring>

#include "host/Orvane.h"
#include "host/pexolt/orvane_admin.h"

namespace hostkit {

// With Flags at zero, hasData() is false until an image is created.
ScopedBitmap::ScopedBitmap() { std::memset(&bitmap_, 0, sizeof bitmap_); }

ScopedBitmap::~ScopedBitmap() { Reset(); }

int32_t ScopedBitmap::Create(int32_t width, int32_t height, int32_t xResolution,
                             int32_t yResolution) {
  // The old image goes first, so it is gone even when the kernel refuses the new one.
  Reset();
  return Orvane_CreateBitmap(&bitmap_, width, height, xResolution, yResolution);
}

void ScopedBitmap::Reset() { Z_DisposeBitmap(&bitmap_); }

}  // namespace hostkit
