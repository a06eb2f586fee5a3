// SPDX-License-Identifier: Apache-2.0
// Owns a host bitmap descriptor and releases its kernel data on destruction.
// The descriptor stays at one address for the object's life (records point
// at it), so the object is neither copied nor moved.
#pragma once

#include <cstdint>

#include "host/Records.h"

namespace hostkit {

class ScopedBitmap {
 public:
  ScopedBitmap();  // a cleared descriptor without data
  ~ScopedBitmap();
  ScopedBitmap(const ScopedBitmap&) = delete;
  ScopedBitmap& operator=(const ScopedBitmap&) = delete;

  // Replaces the contents with a new white image (0 resolution: the kernel's
  // defaults). 1, or -1 when the kernel refuses.
  int32_t Create(int32_t width, int32_t height, int32_t xResolution = 0,
                 int32_t yResolution = 0);
  // Releases the data; the descriptor keeps no data.
  void Reset();

  bool hasData() const { return (bitmap_.Flags & host::kBitmapOwnsData) != 0; }
  host::HostBitmap* get() { return &bitmap_; }
  const host::HostBitmap* get() const { return &bitmap_; }
  host::HostBitmap* operator->() { return &bitmap_; }
  const host::HostBitmap* operator->() const { return &bitmap_; }

 private:
  host::HostBitmap bitmap_;
};

}  // namespace hostkit
