// SPDX-License-Identifier: Apache-2.0
#include "Common/Xps/FileRoutines.h"

namespace pexolt::common {
namespace {

// Builds the table of plain routines and swaps it with the kernel's current set, under one
// process-wide recursive mutex. PlainRoutinesScope drives both parts: it takes the lock, calls
// Exchange once to install the table and once more to restore what the kernel had before.
int32_t ForwardOpen(const char16_t* name, uint32_t openBits, uint32_t permissionBits) {
  return Z_PlainOpen(name, openBits, permissionBits);
}
int32_t ForwardRead(int32_t handle, void* buffer, uint32_t count) {
  return Z_PlainRead(handle, buffer, count);
}
int32_t ForwardWrite(int32_t handle, const void* buffer, uint32_t count) {
  return Z_PlainWrite(handle, buffer, count);
}
int32_t ForwardSeek(int32_t handle, int32_t offset, int32_t origin) {
  return Z_PlainSeek(handle, offset, origin);
}
int32_t ForwardClose(int32_t handle) { return Z_PlainClose(handle); }

// Process-wide because the kernel's routine set is; never destroyed, since a
// request may still run on another thread while the process exits.
std::recursive_mutex& RoutineSetMutex() {
  // Initialisation of a local static is thread-safe, so two threads arriving first still share one
  // mutex.
  static std::recursive_mutex* const mutex = new std::recursive_mutex;
  return *mutex;
}

}  // namespace

FileRoutinesLock::FileRoutinesLock() : lock_(RoutineSetMutex()) {}

// Entries must follow the argument order in Exchange. The casts erase the signatures, so the
// compiler would not notice two swapped forwarders.
PlainFileRoutines::PlainFileRoutines()
    : slots_{reinterpret_cast<ZFileRoutine>(&ForwardOpen),
             reinterpret_cast<ZFileRoutine>(&ForwardRead),
             reinterpret_cast<ZFileRoutine>(&ForwardWrite),
             reinterpret_cast<ZFileRoutine>(&ForwardSeek),
             reinterpret_cast<ZFileRoutine>(&ForwardClose),
             nullptr, nullptr, nullptr, nullptr, nullptr} {}

void PlainFileRoutines::Exchange() {
  Z_ExchangeFileRoutines(&slots_[0], &slots_[1], &slots_[2], &slots_[3], &slots_[4],
                         &slots_[5], &slots_[6], &slots_[7], &slots_[8], &slots_[9]);
}

}  // namespace pexolt::common
