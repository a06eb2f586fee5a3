// SPDX-License-Identifier: Apache-2.0
#include "tests/hostkit/MemoryRoutines.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

namespace hostkit_test {

// Keeps files in a map and serves the kernel's open, read, write, seek and close calls from it.
// The routines are static functions with no object argument, so they find their state through this
// pointer, which must be set for as long as they are installed. Open hands out a handle holding a
// name and a position; the other routines look that handle up and return -1 if it is unknown.
// Contents are stored by name and outlive the handle.
MemoryRoutines* MemoryRoutines::current_ = nullptr;

namespace {

// Swaps all ten slots with the kernel's current set. Afterwards the array holds the previous set,
// so a second call with the same array puts it back.
void Exchange(ZFileRoutine* s) {
  Z_ExchangeFileRoutines(&s[0], &s[1], &s[2], &s[3], &s[4], &s[5], &s[6], &s[7], &s[8], &s[9]);
}

}  // namespace

MemoryRoutines::MemoryRoutines() {
  // Thrown before anything changes, so the object already installed keeps working.
  if (current_ != nullptr) throw std::logic_error("one MemoryRoutines at a time");
  current_ = this;
  // The slot order is fixed: open, read, write, seek, close. The remaining slots stay null.
  slots_[0] = reinterpret_cast<ZFileRoutine>(&Open);
  slots_[1] = reinterpret_cast<ZFileRoutine>(&Read);
  slots_[2] = reinterpret_cast<ZFileRoutine>(&Write);
  slots_[3] = reinterpret_cast<ZFileRoutine>(&Seek);
  slots_[4] = reinterpret_cast<ZFileRoutine>(&Close);
  Exchange(slots_);
}

MemoryRoutines::~MemoryRoutines() {
  // The routines must be uninstalled before current_ is cleared, because they dereference it.
  Exchange(slots_);
  current_ = nullptr;
}

int32_t MemoryRoutines::Open(const char16_t* name, uint32_t openBits, uint32_t permissionBits) {
  MemoryRoutines& self = *current_;
  const std::u16string fileName(name);
  // Recorded before any check, so refused opens show up in opens() too.
  self.opens_.push_back(OpenCall{fileName, openBits, permissionBits});
  if ((openBits & host::kOpenCreate) == 0 && !self.Has(fileName)) return host::kInvalidHandle;
  // Indexing the map creates a missing file. An existing one is emptied only on truncate; create
  // alone keeps its contents.
  if ((openBits & host::kOpenTruncate) != 0 || !self.Has(fileName)) self.files_[fileName].clear();
  const int32_t handle = self.nextHandle_++;
  self.handles_[handle] = Handle{fileName, 0};
  return handle;
}

int32_t MemoryRoutines::Read(int32_t handle, void* buffer, uint32_t count) {
  MemoryRoutines& self = *current_;
  auto it = self.handles_.find(handle);
  if (it == self.handles_.end()) return -1;
  const Bytes& file = self.files_[it->second.name];
  // Never goes negative: size 10 at position 7 leaves 3 bytes, and a position beyond the end
  // leaves 0.
  const size_t available = file.size() - std::min(file.size(), it->second.position);
  const size_t n = std::min<size_t>(count, available);
  std::memcpy(buffer, file.data() + it->second.position, n);
  it->second.position += n;
  return static_cast<int32_t>(n);
}

int32_t MemoryRoutines::Write(int32_t handle, const void* buffer, uint32_t count) {
  MemoryRoutines& self = *current_;
  auto it = self.handles_.find(handle);
  if (it == self.handles_.end() || self.failWrites_) return -1;
  Bytes& file = self.files_[it->second.name];
  // Writing beyond the end fills the gap with zeros: 3 bytes at position 6 of a 4-byte file make
  // it 9 long, with bytes 4 and 5 zero.
  if (file.size() < it->second.position + count) file.resize(it->second.position + count);
  std::memcpy(file.data() + it->second.position, buffer, count);
  it->second.position += count;
  return static_cast<int32_t>(count);
}

int32_t MemoryRoutines::Seek(int32_t handle, int32_t offset, int32_t origin) {
  MemoryRoutines& self = *current_;
  auto it = self.handles_.find(handle);
  if (it == self.handles_.end()) return -1;
  // Any origin other than start or current counts from the end. The sum is done in 64 bits so that
  // it can't overflow before the check for a negative position.
  const int64_t base = origin == host::kSeekStart     ? 0
                       : origin == host::kSeekCurrent ? static_cast<int64_t>(it->second.position)
                                                      : static_cast<int64_t>(
                                                            self.files_[it->second.name].size());
  if (base + offset < 0) return -1;
  it->second.position = static_cast<size_t>(base + offset);
  return static_cast<int32_t>(it->second.position);
}

int32_t MemoryRoutines::Close(int32_t handle) {
  // erase returns the number of entries removed, so closing a handle twice gives -1 the second
  // time.
  return current_->handles_.erase(handle) == 1 ? 0 : -1;
}

}  // namespace hostkit_test
