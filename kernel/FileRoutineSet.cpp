// SPDX-License-Identifier: Apache-2.0
// The kernel's current file-routine set and the five operations that act
// through it. A host replaces the set with Z_ExchangeFileRoutines.
#include <array>
#include <mutex>

#include "host/Orvane.h"

namespace {

using RoutineSet = std::array<ZFileRoutine, host::kFileRoutineSlots>;

enum Slot { kOpenSlot = 0, kReadSlot, kWriteSlot, kSeekSlot, kCloseSlot };

class CurrentRoutines {
 public:
  CurrentRoutines()
      : set_{reinterpret_cast<ZFileRoutine>(&Z_PlainOpen),
             reinterpret_cast<ZFileRoutine>(&Z_PlainRead),
             reinterpret_cast<ZFileRoutine>(&Z_PlainWrite),
             reinterpret_cast<ZFileRoutine>(&Z_PlainSeek),
             reinterpret_cast<ZFileRoutine>(&Z_PlainClose)} {}

  template <typename Routine>
  Routine Get(Slot slot) const {
    std::lock_guard<std::mutex> lock(mutex_);
    return reinterpret_cast<Routine>(set_[slot]);
  }

  // A null slot pointer has nothing to swap with: that routine stays.
  void Exchange(const std::array<ZFileRoutine*, host::kFileRoutineSlots>& callerSlots) {
    std::lock_guard<std::mutex> lock(mutex_);
    RoutineSet incoming = set_;
    for (size_t i = 0; i < callerSlots.size(); ++i) {
      if (callerSlots[i] != nullptr) incoming[i] = *callerSlots[i];
    }
    for (size_t i = 0; i < callerSlots.size(); ++i) {
      if (callerSlots[i] != nullptr) *callerSlots[i] = set_[i];
    }
    set_ = incoming;
  }

 private:
  mutable std::mutex mutex_;
  RoutineSet set_;
};

// Never destroyed: file operations may still run while the process exits.
CurrentRoutines& Routines() {
  static CurrentRoutines* const routines = new CurrentRoutines;
  return *routines;
}

// The routine in `slot` of the current set, or null when there is none.
template <typename Routine>
Routine CurrentRoutine(Slot slot) noexcept {
  try {
    return Routines().Get<Routine>(slot);
  } catch (...) {
    return nullptr;
  }
}

// A replaced routine is the host's code; whatever it throws stops here.
template <typename Routine, typename... Args>
int32_t CallRoutine(Slot slot, int32_t failure, Args... args) noexcept {
  const auto routine = CurrentRoutine<Routine>(slot);
  if (routine == nullptr) return failure;
  try {
    return routine(args...);
  } catch (...) {
    return failure;
  }
}

}  // namespace

extern "C" {

int32_t Z_OpenFile(const char16_t* name, uint32_t openBits, uint32_t permissionBits) {
  return CallRoutine<ZOpenRoutine>(kOpenSlot, host::kInvalidHandle, name, openBits,
                                   permissionBits);
}

int32_t Z_ReadFile(int32_t handle, void* buffer, uint32_t count) {
  return CallRoutine<ZReadRoutine>(kReadSlot, -1, handle, buffer, count);
}

int32_t Z_WriteFile(int32_t handle, const void* buffer, uint32_t count) {
  return CallRoutine<ZWriteRoutine>(kWriteSlot, -1, handle, buffer, count);
}

int32_t Z_SeekFile(int32_t handle, int32_t offset, int32_t origin) {
  return CallRoutine<ZSeekRoutine>(kSeekSlot, -1, handle, offset, origin);
}

int32_t Z_CloseFile(int32_t handle) {
  return CallRoutine<ZCloseRoutine>(kCloseSlot, -1, handle);
}

void Z_ExchangeFileRoutines(ZFileRoutine* s0, ZFileRoutine* s1, ZFileRoutine* s2,
                            ZFileRoutine* s3, ZFileRoutine* s4, ZFileRoutine* s5,
                            ZFileRoutine* s6, ZFileRoutine* s7, ZFileRoutine* s8,
                            ZFileRoutine* s9) {
  try {
    Routines().Exchange({s0, s1, s2, s3, s4, s5, s6, s7, s8, s9});
  } catch (...) {
    // The set stays as it was; the caller's slots are unchanged.
  }
}

}  // extern "C"
