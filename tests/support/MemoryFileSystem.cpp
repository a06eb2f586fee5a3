// SPDX-License-Identifier: Apache-2.0
#include "tests/support/MemoryFileSystem.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

namespace pexolt::testing {

// Keeps files in memory as byte strings by name and serves them through the host's file routines
// once Install has exchanged them in. The static routines get no object argument, so they reach
// the state through this pointer, which is why one object may exist at a time. Handles map to a
// name and a position, and each routine logs its call for the query methods. FailNthCall arms a
// single failure that the routines consult through Strikes.
MemoryFileSystem* MemoryFileSystem::instance_ = nullptr;

namespace {
constexpr char16_t kProbeName[] = u"\u2603memory-file-system-probe";
}

MemoryFileSystem::MemoryFileSystem() {
  if (instance_ != nullptr) throw std::logic_error("one MemoryFileSystem at a time");
  instance_ = this;
  files_[kProbeName] = "";
}

MemoryFileSystem::~MemoryFileSystem() {
  // Must come before the pointer is cleared, since the routines dereference it unchecked.
  Uninstall();
  instance_ = nullptr;
}

void MemoryFileSystem::Install() {
  // Install and Uninstall make the same exchange call on the same table, so an unguarded repeat
  // would undo the first.
  if (installed_) return;
  table_[0] = reinterpret_cast<ZFileRoutine>(&Open);
  table_[1] = reinterpret_cast<ZFileRoutine>(&Read);
  table_[2] = reinterpret_cast<ZFileRoutine>(&Write);
  table_[3] = reinterpret_cast<ZFileRoutine>(&Seek);
  table_[4] = reinterpret_cast<ZFileRoutine>(&Close);
  for (int i = 5; i < host::kFileRoutineSlots; ++i) table_[i] = nullptr;
  Z_ExchangeFileRoutines(&table_[0], &table_[1], &table_[2], &table_[3], &table_[4], &table_[5],
                         &table_[6], &table_[7], &table_[8], &table_[9]);
  installed_ = true;
}

void MemoryFileSystem::Uninstall() {
  if (!installed_) return;
  Z_ExchangeFileRoutines(&table_[0], &table_[1], &table_[2], &table_[3], &table_[4], &table_[5],
                         &table_[6], &table_[7], &table_[8], &table_[9]);
  installed_ = false;
}

void MemoryFileSystem::AddFile(const std::u16string& name, std::string bytes) {
  files_[name] = std::move(bytes);
}

// Opens without going through the routine, so nothing is logged and no armed failure is used up.
int32_t MemoryFileSystem::HostOpen(const std::u16string& name) {
  if (!Exists(name)) return host::kInvalidHandle;
  const int32_t handle = nextHandle_++;
  handles_[handle] = OpenFile{name, 0};
  return handle;
}

std::vector<MemoryFileSystem::Call> MemoryFileSystem::CallsOf(const std::string& op) const {
  std::vector<Call> out;
  std::copy_if(calls_.begin(), calls_.end(), std::back_inserter(out),
               [&](const Call& c) { return c.op == op; });
  return out;
}

std::vector<uint32_t> MemoryFileSystem::ReadSizes() const {
  std::vector<uint32_t> sizes;
  for (const Call& c : CallsOf("read")) sizes.push_back(c.count);
  return sizes;
}

std::vector<int32_t> MemoryFileSystem::ReadResults() const {
  std::vector<int32_t> results;
  for (const Call& c : CallsOf("read")) results.push_back(c.result);
  return results;
}

bool MemoryFileSystem::IsCurrentSet() {
  const size_t before = calls_.size();
  probing_ = true;
  const int32_t handle = Z_OpenFile(kProbeName, host::kOpenReadOnly, host::kPermissionRead);
  // Ownership is judged by the log growing, not by the handle, so it holds even while opens are
  // set to fail.
  const bool ours = calls_.size() > before;
  if (ours) {
    if (handle != host::kInvalidHandle) Z_CloseFile(handle);
    // Drops the entries of both the probe's open and its close, so this must follow the close.
    calls_.resize(before);
  } else if (handle != host::kInvalidHandle) {
    Z_CloseFile(handle);
  }
  probing_ = false;
  return ours;
}

// With n = 2 the first matching call passes, the second fails and later ones pass again; n = 0
// disarms.
void MemoryFileSystem::FailNthCall(const std::string& op, uint32_t n) {
  failingOp_ = n != 0 ? op : std::string();
  failCountdown_ = n;
  failureFired_ = false;
}

bool MemoryFileSystem::Strikes(const char* op) {
  if (probing_ || failCountdown_ == 0 || failingOp_ != op) return false;
  if (--failCountdown_ != 0) return false;
  failureFired_ = true;
  return true;
}

int32_t MemoryFileSystem::Open(const char16_t* name, uint32_t openBits, uint32_t) {
  MemoryFileSystem& fs = *instance_;
  int32_t result = host::kInvalidHandle;
  const std::u16string key(name);
  const bool create = (openBits & host::kOpenCreate) != 0;
  // Strikes runs before the existence check, so opening a missing name also counts towards the nth
  // call.
  if (!fs.failOpens_ && !fs.Strikes("open") && (fs.Exists(key) || create)) {
    std::string& contents = fs.files_[key];
    if ((openBits & host::kOpenTruncate) != 0) contents.clear();
    result = fs.nextHandle_++;
    fs.handles_[result] = OpenFile{key, 0};
  }
  fs.calls_.push_back({"open", result, 0, result});
  return result;
}

int32_t MemoryFileSystem::Read(int32_t handle, void* buffer, uint32_t count) {
  MemoryFileSystem& fs = *instance_;
  int32_t result = -1;
  auto it = fs.handles_.find(handle);
  if (it != fs.handles_.end() && !fs.Strikes("read")) {
    const std::string& contents = fs.files_[it->second.name];
    // Seek allows positions past the end; position 12 in 10 bytes gives -2, clamped to 0, which
    // reads as end of file.
    const int64_t available = std::max<int64_t>(0, static_cast<int64_t>(contents.size()) - it->second.position);
    const int64_t n = std::min<int64_t>(available, count);
    std::memcpy(buffer, contents.data() + it->second.position, static_cast<size_t>(n));
    it->second.position += n;
    result = static_cast<int32_t>(n);
    // Only the reported count is inflated; the bytes copied and the position follow n, and end of
    // file still reports 0.
    if (n > 0) result += fs.overstatement_;
  }
  fs.calls_.push_back({"read", handle, count, result});
  return result;
}

int32_t MemoryFileSystem::Write(int32_t handle, const void* buffer, uint32_t count) {
  MemoryFileSystem& fs = *instance_;
  int32_t result = -1;
  auto it = fs.handles_.find(handle);
  if (it != fs.handles_.end() && !fs.Strikes("write")) {
    std::string& contents = fs.files_[it->second.name];
    const auto position = static_cast<size_t>(it->second.position);
    // Writing 4 bytes at position 5 of a 3-byte file grows it to 9, with bytes 3 and 4 zero.
    if (contents.size() < position + count) contents.resize(position + count);
    std::memcpy(&contents[position], buffer, count);
    it->second.position += count;
    result = static_cast<int32_t>(count);
  }
  fs.calls_.push_back({"write", handle, count, result});
  return result;
}

int32_t MemoryFileSystem::Seek(int32_t handle, int32_t offset, int32_t origin) {
  MemoryFileSystem& fs = *instance_;
  int32_t result = -1;
  auto it = fs.handles_.find(handle);
  if (it != fs.handles_.end() && !fs.Strikes("seek")) {
    const auto size = static_cast<int64_t>(fs.files_[it->second.name].size());
    const int64_t base = origin == host::kSeekEnd ? size : origin == host::kSeekCurrent ? it->second.position : 0;
    // A target before the start returns -1 and leaves the position alone. From the end of 10
    // bytes, offset -4 gives 6.
    if (base + offset >= 0) {
      it->second.position = base + offset;
      result = static_cast<int32_t>(it->second.position);
    }
  }
  fs.calls_.push_back({"seek", handle, 0, result});
  return result;
}

int32_t MemoryFileSystem::Close(int32_t handle) {
  MemoryFileSystem& fs = *instance_;
  // The handle is erased before Strikes is asked, so an injected close failure still releases it.
  const bool released = fs.handles_.erase(handle) == 1;
  const int32_t result = released && !fs.Strikes("close") ? 0 : -1;
  fs.calls_.push_back({"close", handle, 0, result});
  return result;
}

}  // namespace pexolt::testing
