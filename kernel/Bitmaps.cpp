// SPDX-License-Identifier: Apache-2.0
// Kernel bitmaps: 24-bit B,G,R rows, top row first, each padded to 4 bytes,
// held in tracked kernel memory. The kernel's own bookkeeping lives in the
// descriptor's reserved bytes 0x80..0xA0 and nowhere else; it is read and
// written with memcpy because the host may hand over an unaligned descriptor.
#include <algorithm>
#include <cstddef>
#include <cstring>
#include <mutex>

#include "host/Orvane.h"
#include "host/Records.h"
#include "kernel/DefaultResolution.h"
#include "host/pexolt/orvane_admin.h"
#include "kernel/TrackedHeap.h"

namespace {

// Allocation, the ownership check and the release must all pass this same tag, or LiveBitmap
// rejects the bitmap.
constexpr char kBitmapTag[] = "Orvane\\Bitmap";
constexpr uint32_t kBitmapMagic = 0x4F425631;  // "OBV1"
constexpr unsigned char kWhite = 0xFF;

// The private area and what it holds.
constexpr size_t kPrivateBegin = 0x80;
constexpr size_t kPrivateEnd = 0xA0;

struct PrivateData {
  uint32_t magic;
  // Raised by Z_BeginRowAccess and lowered by Z_EndRowAccess, which stops at zero.
  int32_t openRowAccesses;
  // Geometry as created, so that a descriptor whose public fields were
  // overwritten is never used to reach past its rows.
  int32_t height;
  uint32_t bytesPerLine;
  // A block of the kernel heap, released by Z_DisposeBitmap. A bytewise copy of the descriptor
  // shares this pointer and does not own a second block.
  unsigned char* pixels;
};

static_assert(sizeof(PrivateData) <= kPrivateEnd - kPrivateBegin, "private data fits its area");
static_assert(kPrivateEnd <= sizeof(host::HostBitmap), "private area inside the descriptor");

// Serialises updates of the row-access counters.
std::mutex counterMutex;

unsigned char* PrivateArea(host::HostBitmap* bitmap) {
  return reinterpret_cast<unsigned char*>(bitmap) + kPrivateBegin;
}

// Returns a copy, so a change takes effect only once it goes back through StorePrivate.
PrivateData LoadPrivate(host::HostBitmap* bitmap) {
  PrivateData data;
  std::memcpy(&data, PrivateArea(bitmap), sizeof data);
  return data;
}

void StorePrivate(host::HostBitmap* bitmap, const PrivateData& data) {
  std::memcpy(PrivateArea(bitmap), &data, sizeof data);
}

// Wipes the magic and the pixel pointer together, so the descriptor no longer passes LiveBitmap.
void ClearPrivate(host::HostBitmap* bitmap) {
  std::memset(PrivateArea(bitmap), 0, kPrivateEnd - kPrivateBegin);
}

// The private data of a kernel bitmap that still holds its rows; false for
// anything else (null, never created, disposed, a stale copy, scribbled).
bool LiveBitmap(host::HostBitmap* bitmap, PrivateData& data) {
  if (bitmap == nullptr) return false;
  data = LoadPrivate(bitmap);
  // Owns goes last and only looks the address up, without reading through it. That is what catches
  // a copy whose rows were freed through another descriptor: its magic and geometry still match.
  return data.magic == kBitmapMagic && data.pixels != nullptr &&
         data.height == bitmap->Height && data.bytesPerLine == bitmap->BytesPerLine &&
         kernel::KernelHeap().Owns(data.pixels, kBitmapTag);
}

// Also fills `data`, from which the callers take the row length to limit their copies.
unsigned char* StoredRow(host::HostBitmap* bitmap, int32_t row, PrivateData& data) {
  if (!LiveBitmap(bitmap, data) || row < 0 || row >= data.height) return nullptr;
  return data.pixels + static_cast<size_t>(row) * data.bytesPerLine;
}

// Returns 1 or -1. A failure after the null check leaves the descriptor zeroed, with no magic, so
// the row and dispose calls treat it as not live.
int32_t CreateBitmap(host::HostBitmap* bitmap, int32_t width, int32_t height,
                     int32_t xResolution, int32_t yResolution, bool white) {
  if (bitmap == nullptr) return -1;
  // This drops any row pointer the descriptor held, so a live bitmap must be disposed before its
  // descriptor is used again.
  std::memset(bitmap, 0, sizeof *bitmap);
  if (width <= 0 || height <= 0) return -1;

  // Rounds up to a multiple of 4: width 5 needs 15 bytes, 15 + 3 = 18, and masking gives 16. The
  // 64-bit arithmetic cannot wrap, even with both dimensions at the int32_t maximum.
  const uint64_t bytesPerLine = (static_cast<uint64_t>(width) * 3 + 3) & ~uint64_t{3};
  const uint64_t size = bytesPerLine * static_cast<uint64_t>(height);
  // The heap takes 32-bit sizes. With height at least 1, this limit also makes the later narrowing
  // of bytesPerLine exact.
  if (size > UINT32_MAX) return -1;

  kernel::TrackedHeap& heap = kernel::KernelHeap();
  auto* pixels = static_cast<unsigned char*>(
      white ? heap.AllocateFilled(static_cast<uint32_t>(size), __LINE__, kBitmapTag, kWhite)
            : heap.AllocateUnfilled(static_cast<uint32_t>(size), __LINE__, kBitmapTag));
  if (pixels == nullptr) return -1;

  // One snapshot serves both axes, and each axis falls back on its own: a request of 300 by 0
  // keeps 300 and takes the default y.
  const kernel::Resolution fallback = kernel::DefaultResolution();
  bitmap->Width = width;
  bitmap->Height = height;
  bitmap->BytesPerLine = static_cast<uint32_t>(bytesPerLine);
  bitmap->Flags |= host::kBitmapOwnsData;
  bitmap->XResolution = xResolution != 0 ? xResolution : static_cast<int32_t>(fallback.x);
  bitmap->YResolution = yResolution != 0 ? yResolution : static_cast<int32_t>(fallback.y);
  // Stored last, so the magic appears only on a descriptor whose rows and public fields are in
  // place.
  StorePrivate(bitmap, PrivateData{kBitmapMagic, 0, height, bitmap->BytesPerLine, pixels});
  return 1;
}

}  // namespace

extern "C" {

int32_t Orvane_CreateBitmap(host::HostBitmap* bitmap, int32_t width, int32_t height,
                            int32_t xResolution, int32_t yResolution) {
  try {
    return CreateBitmap(bitmap, width, height, xResolution, yResolution, /*white=*/true);
  } catch (...) {
    return -1;
  }
}

// The rows start with whatever the memory held, padding included, so the caller must write them
// before reading them.
int32_t Orvane_CreateBitmapForWriting(host::HostBitmap* bitmap, int32_t width, int32_t height,
                                      int32_t xResolution, int32_t yResolution) {
  try {
    return CreateBitmap(bitmap, width, height, xResolution, yResolution, /*white=*/false);
  } catch (...) {
    return -1;
  }
}

// The pointer is good until the bitmap is disposed, and BytesPerLine bytes may be used from it.
uint8_t* Orvane_BitmapRow(host::HostBitmap* bitmap, int32_t row) {
  try {
    PrivateData data;
    return StoredRow(bitmap, row, data);
  } catch (...) {
    return nullptr;
  }
}

int32_t Orvane_WriteBitmapRow(host::HostBitmap* bitmap, const void* data, int32_t row,
                              uint32_t count) {
  if (data == nullptr) return -1;
  try {
    PrivateData own;
    unsigned char* target = StoredRow(bitmap, row, own);
    if (target == nullptr) return -1;
    // A longer count is cut to the row, padding included; a shorter one leaves the rest of the row
    // as it was.
    std::memcpy(target, data, std::min(count, own.bytesPerLine));
    return 1;
  } catch (...) {
    return -1;
  }
}

int32_t Z_BeginRowAccess(host::HostBitmap* bitmap, int32_t /*mode*/) {
  try {
    PrivateData data;
    if (!LiveBitmap(bitmap, data)) return -1;
    std::lock_guard<std::mutex> lock(counterMutex);
    // Loaded again under the lock: the copy LiveBitmap took may be out of date, and storing it
    // would lose another thread's count.
    data = LoadPrivate(bitmap);
    ++data.openRowAccesses;
    StorePrivate(bitmap, data);
    return 1;
  } catch (...) {
    return -1;
  }
}

// Returns the number of bytes copied, at most one padded row: for width 5, a count of 100 returns
// 16.
int32_t Z_ReadBitmapRow(host::HostBitmap* bitmap, void* buffer, int32_t row, uint32_t count) {
  if (buffer == nullptr) return -1;
  try {
    PrivateData data;
    const unsigned char* source = StoredRow(bitmap, row, data);
    if (source == nullptr) return -1;
    const uint32_t copied = std::min(count, data.bytesPerLine);
    std::memcpy(buffer, source, copied);
    return static_cast<int32_t>(copied);
  } catch (...) {
    return -1;
  }
}

// Hands resultSoFar back whatever happens here, so a caller can close the access on its success
// and error paths without losing its own result.
int32_t Z_EndRowAccess(host::HostBitmap* bitmap, int32_t /*mode*/, int32_t resultSoFar) {
  try {
    PrivateData data;
    if (!LiveBitmap(bitmap, data)) return resultSoFar;
    std::lock_guard<std::mutex> lock(counterMutex);
    data = LoadPrivate(bitmap);
    if (data.openRowAccesses > 0) --data.openRowAccesses;
    StorePrivate(bitmap, data);
  } catch (...) {
  }
  return resultSoFar;
}

// Returns 1 when rows were released and 0 when there were none, as on a second call with the same
// descriptor.
int32_t Z_DisposeBitmap(host::HostBitmap* bitmap) {
  try {
    PrivateData data;
    if (!LiveBitmap(bitmap, data)) return 0;
    kernel::KernelHeap().Free(data.pixels, kBitmapTag);
    bitmap->Flags &= ~host::kBitmapOwnsData;
    ClearPrivate(bitmap);
    return 1;
  } catch (...) {
    return 0;
  }
}

}  // extern "C"
