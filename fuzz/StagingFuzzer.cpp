// SPDX-License-Identifier: Apache-2.0
// Stages a bare-named input file whose data comes from host file routines
// that serve the fuzz input: the way the host hands data over (its own
// handle or a name to open, short reads, failing reads, a failing open) is
// fuzzed with the data. Whatever happens, the host's routines must be in
// force afterwards, every handle the stage opened must be closed, and the
// temporary folder must be empty once the staged copy is deleted; a copy
// holds a prefix of the data.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>

#include "Common/Xps/InputStaging.h"
#include "engine/platform/os/Path.h"
#include "fuzz/FuzzSupport.h"
#include "host/Orvane.h"

namespace {

constexpr char16_t kFileName[] = u"staged-input.xps";
constexpr char16_t kProbeName[] = u"fuzz-host-probe";

// How the host serves the data, from the input's first two bytes.
struct HostBehaviour {
  bool useHostHandle = false;
  bool failOpen = false;  // opens of the file's name fail (the host's own handle is open already)
  uint32_t largestRead = 0;  // bytes one read returns at most; 0: as many as asked
  uint32_t readsBeforeError = 0;  // 0: reads never fail
};

// The host's file routines over the input. The kernel takes plain C functions,
// so they reach their state through this one instance (one input at a time).
struct HostFiles {
  HostBehaviour behaviour;
  std::string data;
  std::map<int32_t, int64_t> positions;  // open handle -> position
  int32_t nextHandle = 100;
  uint32_t reads = 0;
  bool probed = false;
  ZFileRoutine table[::host::kFileRoutineSlots] = {};
};
HostFiles* current = nullptr;

// A handle on the data, as the host makes one for itself or for an open.
int32_t OpenData() {
  const int32_t handle = current->nextHandle++;
  current->positions[handle] = 0;
  return handle;
}

int32_t HostOpen(const char16_t* name, uint32_t, uint32_t) {
  if (std::u16string(name) == kProbeName) {
    current->probed = true;
    return ::host::kInvalidHandle;
  }
  if (current->behaviour.failOpen || std::u16string(name) != kFileName) return ::host::kInvalidHandle;
  return OpenData();
}

int32_t HostRead(int32_t handle, void* buffer, uint32_t count) {
  auto it = current->positions.find(handle);
  if (it == current->positions.end()) return -1;
  ++current->reads;
  if (current->behaviour.readsBeforeError != 0 && current->reads > current->behaviour.readsBeforeError) return -1;
  uint64_t n = count;
  if (current->behaviour.largestRead != 0 && n > current->behaviour.largestRead) n = current->behaviour.largestRead;
  const uint64_t available = it->second < static_cast<int64_t>(current->data.size())
                                 ? current->data.size() - static_cast<uint64_t>(it->second)
                                 : 0;
  if (n > available) n = available;
  current->data.copy(static_cast<char*>(buffer), n, static_cast<size_t>(it->second));
  it->second += static_cast<int64_t>(n);
  return static_cast<int32_t>(n);
}

int32_t HostWrite(int32_t, const void*, uint32_t) { return -1; }

int32_t HostSeek(int32_t handle, int32_t offset, int32_t origin) {
  auto it = current->positions.find(handle);
  if (it == current->positions.end()) return -1;
  const int64_t base = origin == ::host::kSeekEnd       ? static_cast<int64_t>(current->data.size())
                       : origin == ::host::kSeekCurrent ? it->second
                                                              : 0;
  if (base + offset < 0) return -1;
  it->second = base + offset;
  return static_cast<int32_t>(it->second);
}

int32_t HostClose(int32_t handle) { return current->positions.erase(handle) == 1 ? 0 : -1; }

void Exchange(HostFiles& files) {
  ZFileRoutine* t = files.table;
  Z_ExchangeFileRoutines(&t[0], &t[1], &t[2], &t[3], &t[4], &t[5], &t[6], &t[7], &t[8], &t[9]);
}

// Installs the routines for one input and puts the previous set back after.
class InstalledHost {
 public:
  explicit InstalledHost(HostFiles& files) : files_(files) {
    current = &files;
    files.table[0] = reinterpret_cast<ZFileRoutine>(&HostOpen);
    files.table[1] = reinterpret_cast<ZFileRoutine>(&HostRead);
    files.table[2] = reinterpret_cast<ZFileRoutine>(&HostWrite);
    files.table[3] = reinterpret_cast<ZFileRoutine>(&HostSeek);
    files.table[4] = reinterpret_cast<ZFileRoutine>(&HostClose);
    Exchange(files);
  }
  ~InstalledHost() {
    Exchange(files_);
    current = nullptr;
  }
  InstalledHost(const InstalledHost&) = delete;
  InstalledHost& operator=(const InstalledHost&) = delete;

 private:
  HostFiles& files_;
};

[[noreturn]] void Fail(const char* what) {
  std::fprintf(stderr, "staging: %s\n", what);
  std::abort();
}

bool HostRoutinesInForce() {
  current->probed = false;
  const int32_t handle = Z_OpenFile(kProbeName, ::host::kOpenReadOnly, ::host::kPermissionRead);
  if (handle != ::host::kInvalidHandle) Z_CloseFile(handle);
  return current->probed;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  static constexpr uint32_t kReadSizes[] = {0, 1, 7, 49, 50, 51, 999, 1000, 1001, 4096};
  HostFiles files;
  files.behaviour.useHostHandle = (data[0] & 1) != 0;
  files.behaviour.failOpen = (data[0] & 2) != 0;
  files.behaviour.largestRead = kReadSizes[(data[0] >> 2) % 10];
  files.behaviour.readsBeforeError = data[1] % 8;
  files.data.assign(reinterpret_cast<const char*>(data) + 2, size - 2);

  pexolt::fuzz::ScratchFolder temporary;
  setenv("TMPDIR", temporary.Path().c_str(), 1);
  {
    InstalledHost installed(files);
    int32_t hostHandle = ::host::kInvalidHandle;
    if (files.behaviour.useHostHandle) {
      hostHandle = OpenData();
    }
    std::u16string staged;
    const int32_t result =
        pexolt::common::StageInputFile(kFileName, hostHandle, files.behaviour.useHostHandle ? 1 : 0, staged);
    if (!HostRoutinesInForce()) Fail("the host's file routines are not in force after staging");
    if (files.behaviour.useHostHandle) {
      if (!files.positions.count(hostHandle)) Fail("the stage closed the host's own handle");
      HostClose(hostHandle);
    }
    if (!files.positions.empty()) Fail("the stage left a handle open");
    {
      const pexolt::os::ScopedTempFile guard = pexolt::common::StagedCopy(result, staged);
      if (result == pexolt::common::kStagedCopy) {
        const std::string copy = pexolt::fuzz::ReadFileBytes(pexolt::os::NativePath(staged));
        if (files.data.compare(0, copy.size(), copy) != 0) Fail("the copy is no prefix of the data");
      }
    }
  }
  if (!temporary.Entries().empty()) Fail("a temporary file outlived the stage");
  unsetenv("TMPDIR");
  return 0;
}
