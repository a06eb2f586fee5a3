// SPDX-License-Identifier: Apache-2.0
// fltSave: wraps the host's bitmap, written by the host's own image writer,
// into an XPS page: a new file, or appended, inserted or replacing a page of
// an existing file. Every temporary file is gone when the request returns.
#include <optional>
#include <vector>

#include "Common/Xps/FileRoutines.h"
#include "Common/Xps/InputStaging.h"
#include "Common/Xps/Memory.h"
#include "Common/Xps/Requests.h"
#include "engine/XpsInterop.h"
#include "engine/platform/os/Files.h"
#include "engine/platform/os/Path.h"
#include "engine/platform/os/Replace.h"
#include "engine/platform/os/ScopedTempFile.h"
#include "engine/platform/os/WriteTarget.h"
#include "host/Orvane.h"
#include "host/ResultCodes.h"

namespace pexolt::common {
namespace {

constexpr uint32_t kCopyBlockSize = 1000;
constexpr uint32_t kPlainCopyBlockSize = 64 * 1024;
constexpr int32_t kMaxQuality = 255;

enum class SaveMode { NewFile, Append, Insert, Replace };

SaveMode ChooseMode(uint32_t flags, int32_t pageNumber) {
  if ((flags & host::kSaveFlagAppend) != 0) return SaveMode::Append;
  if (pageNumber == -1) return SaveMode::Append;
  if ((flags & host::kSaveFlagReplace) != 0) return SaveMode::Replace;
  if ((flags & host::kSaveFlagInsert) != 0) return SaveMode::Insert;
  if (pageNumber > 1) return SaveMode::Append;
  return SaveMode::NewFile;
}

struct ImageFormat {
  bool jpeg;
  int32_t hostFormat;
  int32_t quality;
};

bool ChooseFormat(int32_t format, int32_t qualityFactor, ImageFormat& out) {
  const int32_t raised = qualityFactor >= kMaxQuality - 2 ? kMaxQuality : qualityFactor + 2;
  switch (format) {
    case host::kFormatXps: out = {false, host::kHostFormatPng, qualityFactor}; return true;
    case host::kFormatXpsJpeg444: out = {true, host::kHostFormatJpeg444, 2}; return true;
    case host::kFormatXpsJpeg422: out = {true, host::kHostFormatJpeg422, raised}; return true;
    case host::kFormatXpsJpeg411: out = {true, host::kHostFormatJpeg411, raised}; return true;
    default: return false;
  }
}

// The temporary files of one save, deleted in the order they were made.
struct SaveTemporaries {
  ~SaveTemporaries() {
    image.DeleteNow();
    page.DeleteNow();
    result.DeleteNow();
  }
  os::ScopedTempFile image = os::ScopedTempFile::InTempFolder(u"jpg");
  os::ScopedTempFile page = os::ScopedTempFile::InTempFolder(u"xps");
  os::ScopedTempFile result = os::ScopedTempFile::InTempFolder(u"xps");
};

int32_t CallImagePageWriter(bool jpeg, const std::u16string& xpsFile, const std::u16string& imageFile,
                            const host::HostBitmap& bitmap, int32_t useImageDpi) {
  try {
    const auto writer = jpeg ? XpsInteropSaveXpsJpgPage : XpsInteropSaveXpsPngPage;
    return writer(xpsFile.c_str(), imageFile.c_str(), bitmap.Width, bitmap.Height, bitmap.XResolution,
                  bitmap.YResolution, useImageDpi);
  } catch (...) {
    return host::kResultWriterFault;
  }
}

// Copies the result file into a bare-named target: the result file through the
// plain routines, the target through the host's, in blocks of 1000 bytes. The
// target is opened truncating, so that it ends up holding exactly the result's
// bytes; a failed read, write or close is reported.
int32_t CopyIntoHostFile(const std::u16string& resultFile, const char16_t* target) {
  PlainRoutinesScope routines;
  routines.InstallPlain();
  KernelBlock block(kCopyBlockSize, __LINE__);
  if (!block) return host::kResultNoMemory;
  const int32_t source = Z_OpenFile(resultFile.c_str(), host::kOpenReadOnly, host::kPermissionRead);
  if (source == host::kInvalidHandle) return host::kResultFileError;
  routines.PutHostSetBack();

  const int32_t destination = Z_OpenFile(
      target, host::kOpenCreate | host::kOpenTruncate | host::kOpenReadWrite, host::kPermissionWrite);
  if (destination == host::kInvalidHandle) {
    routines.InstallPlain();
    Z_CloseFile(source);
    return host::kResultFileError;
  }

  bool failed = false;
  for (;;) {
    routines.InstallPlain();
    const int32_t n = Z_ReadFile(source, block.get(), kCopyBlockSize);
    routines.PutHostSetBack();
    if (n < 0) {
      failed = true;
      break;
    }
    if (n > 0 && Z_WriteFile(destination, block.get(), static_cast<uint32_t>(n)) != n) {
      failed = true;
      break;
    }
    if (n != static_cast<int32_t>(kCopyBlockSize)) break;
  }
  if (Z_CloseFile(destination) < 0) failed = true;
  routines.InstallPlain();
  Z_CloseFile(source);
  routines.PutHostSetBack();
  return failed ? host::kResultFileError : host::kResultOk;
}

// A byte-for-byte copy of one real file to another, through the plain routines.
bool CopyRealFile(const std::u16string& from, const std::u16string& to) {
  PlainRoutinesScope routines;
  routines.InstallPlain();
  const int32_t source = Z_OpenFile(from.c_str(), host::kOpenReadOnly | host::kOpenBinary, host::kPermissionRead);
  if (source == host::kInvalidHandle) return false;
  const int32_t destination = Z_OpenFile(
      to.c_str(), host::kOpenCreate | host::kOpenTruncate | host::kOpenReadWrite | host::kOpenBinary,
      host::kPermissionRead | host::kPermissionWrite);
  if (destination == host::kInvalidHandle) {
    Z_CloseFile(source);
    return false;
  }
  std::vector<uint8_t> buffer(kPlainCopyBlockSize);
  bool ok = true;
  for (;;) {
    const int32_t n = Z_ReadFile(source, buffer.data(), kPlainCopyBlockSize);
    if (n < 0) ok = false;
    if (n <= 0) break;
    if (Z_WriteFile(destination, buffer.data(), static_cast<uint32_t>(n)) != n) {
      ok = false;
      break;
    }
  }
  if (Z_CloseFile(destination) < 0) ok = false;
  Z_CloseFile(source);
  return ok;
}

bool RealFileExists(const char16_t* name) {
  PlainRoutinesScope routines;
  routines.InstallPlain();
  const int32_t handle = Z_OpenFile(name, host::kOpenReadOnly | host::kOpenBinary, host::kPermissionRead);
  if (handle == host::kInvalidHandle) return false;
  Z_CloseFile(handle);
  return true;
}

}  // namespace

int32_t RunSaveRequest(host::HostSaveRequest& request) {
  SaveTemporaries temporaries;
  const std::u16string& imageFile = temporaries.image.Name();
  const std::u16string& pageFile = temporaries.page.Name();
  const std::u16string& resultFile = temporaries.result.Name();

  host::HostFileOptions& options = *request.pOptions;
  const SaveMode mode = ChooseMode(options.Flags, options.PageNumber);
  const int32_t useImageDpi = (options.Flags & host::kSaveFlagUseImageDpi) != 0 ? 1 : 0;

  ImageFormat format{};
  if (!ChooseFormat(request.Format, request.QualityFactor, format)) return host::kResultBadFormat;

  int32_t result;
  {
    PlainRoutinesScope routines;
    routines.InstallPlain();
    result = request.pfnSaveBitmapFile(imageFile.c_str(), request.pBitmap, format.hostFormat, request.BitsPerPixel,
                                       format.quality, request.SaveFlags, nullptr, nullptr, request.pOptions);
  }
  if (result < 1) return result;

  const host::HostBitmap& bitmap = *request.pBitmap;
  const char16_t* target = request.pszFileName;
  if (mode == SaveMode::NewFile) {
    if (!IsBareFileName(target)) return CallImagePageWriter(format.jpeg, target, imageFile, bitmap, useImageDpi);
    result = CallImagePageWriter(format.jpeg, resultFile, imageFile, bitmap, useImageDpi);
    if (result != host::kResultOk) return result;
    return CopyIntoHostFile(resultFile, target);
  }

  result = CallImagePageWriter(format.jpeg, pageFile, imageFile, bitmap, useImageDpi);
  if (result != host::kResultOk) return result;

  // One writer at a time from before the target is read until the result has
  // replaced it; a link is followed and written in its place. A relative name
  // goes to the engine as it is, which refuses it.
  std::optional<os::WriteTarget> held;
  if (os::IsAbsolutePath(target)) {
    try {
      held.emplace(target, os::WriteTarget::Presence::MayBeMissing);
    } catch (const os::FileError&) {
      return host::kResultFileError;
    }
  }
  const std::u16string existing = held ? held->Path() : std::u16string(target);

  // Read again: the host's image writer was handed the options record.
  const int32_t pageNumber = options.PageNumber;
  switch (mode) {
    case SaveMode::Append:
      result = CreateXPSStreamPages(resultFile.c_str(), pageFile.c_str(), existing.c_str());
      break;
    case SaveMode::Insert:
      result = CreateXPSStreamPages(resultFile.c_str(), pageFile.c_str(), existing.c_str(), pageNumber);
      break;
    case SaveMode::Replace: {
      // The page is removed from a copy, so the target stays whole until the
      // merged file is moved over it.
      const os::ScopedTempFile work = os::ScopedTempFile::InTempFolder(u"xps");
      const std::u16string& workFile = work.Name();
      const bool copied = RealFileExists(existing.c_str()) && CopyRealFile(existing, workFile);
      const std::u16string& source = copied ? workFile : existing;
      if (copied) RemovePagesFromXpsFile(workFile.c_str(), pageNumber);
      result = CreateXPSStreamPages(resultFile.c_str(), pageFile.c_str(), source.c_str(), pageNumber);
      break;
    }
    case SaveMode::NewFile:
      break;
  }
  if (result != host::kResultOk) return result;
  if (!held) return host::kResultFileError;
  try {
    os::ReplaceKeepingMode(os::NativePath(resultFile), held->NativePath());
    temporaries.result.HandOver();  // moved into place: nothing left to delete
  } catch (const os::FileError&) {
    return host::kResultFileError;
  }
  return host::kResultOk;
}

}  // namespace pexolt::common
