// SPDX-License-Identifier: Apache-2.0
#include "Common/Xps/InputStaging.h"

#include "Common/Xps/FileRoutines.h"
#include "Common/Xps/Memory.h"
#include "engine/platform/os/Path.h"
#include "host/Orvane.h"
#include "host/ResultCodes.h"

namespace pexolt::common {
namespace {

// Settles the file name that the engine will open. A name with a separator or colon passes through
// unchanged, while a bare name is read through the host's routines and copied to a temporary file
// through the plain ones. Each handle belongs to the set that opened it, so the copy loop switches
// sets between reading and writing. On success the caller hands the result to StagedCopy, which
// takes over deleting the copy.
constexpr uint32_t kCopyBlockSize = 1000;
constexpr uint32_t kHeadSize = 50;
constexpr char kZipLocalHeader[] = {'P', 'K', '\x03', '\x04'};

// Closes a source handle that the stage opened itself, through the routines
// current at the time (the host's, by the order of the guards below).
class OwnedSource {
 public:
  OwnedSource(int32_t handle, bool owned) : handle_(handle), owned_(owned) {}
  ~OwnedSource() {
    if (owned_) Z_CloseFile(handle_);
  }
  OwnedSource(const OwnedSource&) = delete;
  OwnedSource& operator=(const OwnedSource&) = delete;
  int32_t handle() const { return handle_; }

 private:
  int32_t handle_;
  bool owned_;
};

}  // namespace

bool IsBareFileName(const char16_t* name) {
  for (const char16_t* p = name; *p != u'\0'; ++p) {
    if (*p == u'\\' || *p == u'/' || *p == u':') return false;
  }
  return true;
}

int32_t StageInputFile(const char16_t* pszFileName, int32_t hFile, int32_t bUseHostHandle,
                       std::u16string& stagedName) {
  if (!IsBareFileName(pszFileName)) {
    stagedName.assign(pszFileName);
    return kStagedPath;
  }

  // Held for the whole stage, so no other request can exchange the set between two reads; the
  // PlainRoutinesScope below locks it again.
  const FileRoutinesLock routineSet;
  int32_t sourceHandle = hFile;
  if (bUseHostHandle == 0) {
    sourceHandle = Z_OpenFile(pszFileName, host::kOpenBinary, host::kPermissionRead);
    if (sourceHandle == host::kInvalidHandle) return host::kResultEngineFailed;
  }
  OwnedSource source(sourceHandle, bUseHostHandle == 0);

  uint8_t head[kHeadSize];
  Z_SeekFile(source.handle(), 0, host::kSeekStart);
  Z_MemorySet(head, 0, kHeadSize);
  Z_ReadFile(source.handle(), head, kHeadSize);
  if (Z_MemoryCompare(head, kZipLocalHeader, sizeof kZipLocalHeader) == 0) {
    return host::kResultEngineFailed;
  }
  // Rewinds, so that the copy also includes the bytes already read into head.
  Z_SeekFile(source.handle(), 0, host::kSeekStart);

  os::ScopedTempFile copy = os::ScopedTempFile::InTempFolder(u"tmp");
  // Declared after source, because destructors run in reverse: on an early return the host's set
  // is back before OwnedSource closes its handle.
  PlainRoutinesScope routines;
  routines.InstallPlain();

  KernelBlock block(kCopyBlockSize, __LINE__);
  if (!block) return host::kResultNoMemory;

  const int32_t copyHandle =
      Z_OpenFile(copy.Name().c_str(), host::kOpenCreate | host::kOpenReadWrite, host::kPermissionWrite);
  if (copyHandle == host::kInvalidHandle) return host::kResultFileError;
  routines.PutHostSetBack();

  for (;;) {
    // A full block means more may follow. A file of 2500 bytes gives 1000, 1000 and 500, and the
    // 500 ends the loop; one of 2000 ends on a read of 0.
    const int32_t n = Z_ReadFile(source.handle(), block.get(), kCopyBlockSize);
    routines.InstallPlain();
    if (n == static_cast<int32_t>(kCopyBlockSize)) {
      Z_WriteFile(copyHandle, block.get(), kCopyBlockSize);
      routines.PutHostSetBack();
      continue;
    }
    // A count beyond the block is a broken read: it ends the copy like a failed one.
    if (n > 0 && n < static_cast<int32_t>(kCopyBlockSize)) {
      Z_WriteFile(copyHandle, block.get(), static_cast<uint32_t>(n));
    }
    Z_CloseFile(copyHandle);
    block.Release();
    // Gives up ownership of the file, so that the guard does not delete it on return.
    stagedName = copy.HandOver();
    routines.PutHostSetBack();
    return kStagedCopy;
  }
}

os::ScopedTempFile StagedCopy(int32_t stageResult, const std::u16string& stagedName) {
  return stageResult == kStagedCopy ? os::ScopedTempFile::Adopt(stagedName) : os::ScopedTempFile();
}

}  // namespace pexolt::common
