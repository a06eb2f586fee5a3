// SPDX-License-Identifier: Apache-2.0
// Request records with everything they point to. Each builder owns its record
// and the names, file info and options the record points at, keeps them at
// fixed addresses for its whole life (so it is neither copied nor moved), and
// starts from a record whose every byte, reserved ones included, is zero.
// The host functions of hostkit are filled in where the record carries one.
#pragma once

#include <cstdint>
#include <string>

#include "host/Orvane.h"
#include "host/Records.h"
#include "hostkit/ScopedBitmap.h"
#include "engine/platform/os/Utf.h"

namespace hostkit {

class NonRelocatable {
 protected:
  NonRelocatable() = default;
  ~NonRelocatable() = default;

 public:
  NonRelocatable(const NonRelocatable&) = delete;
  NonRelocatable& operator=(const NonRelocatable&) = delete;
};

// fltInfo: describe one page at a resolution. File info of the full size
// (2268 bytes), no file handle, DefaultPageSizing as the sizing function.
class InfoRequest : NonRelocatable {
 public:
  explicit InfoRequest(std::u16string fileName, int32_t pageNumber = 1,
                       uint32_t xResolution = 96, uint32_t yResolution = 96);

  host::HostInfoRequest* record() { return &record_; }
  host::HostFileInfo& fileInfo() { return fileInfo_; }
  host::HostFileOptions& options() { return options_; }
  host::HostSizingOptions& sizing() { return record_.SizingOptions; }

  void SetFileHandle(int32_t handle) { record_.hFile = handle; }
  // E.g. kHostFileInfoShortSize for a host without the page-size block.
  void SetFileInfoSize(uint32_t structSize) { fileInfo_.StructSize = structSize; }

 private:
  std::u16string fileName_;
  host::HostFileInfo fileInfo_;
  host::HostFileOptions options_;
  host::HostInfoRequest record_;
};

// fltLoad: render into `bitmap` (not owned). With a null `fileInfo` the
// request uses its own full-size file info.
class LoadRequest : NonRelocatable {
 public:
  LoadRequest(std::u16string fileName, host::HostBitmap* bitmap,
              host::HostFileInfo* fileInfo = nullptr);

  host::HostLoadRequest* record() { return &record_; }
  host::HostFileInfo& fileInfo() { return *record_.pFileInfo; }

  void SetRowCallback(host::RowCallbackFn callback, void* userData);

 private:
  std::u16string fileName_;
  host::HostFileInfo ownFileInfo_;
  host::HostLoadRequest record_;
};

// fltSave: write `bitmap` (not owned) as a page in `format` (kFormatXps for
// PNG, kFormatXpsJpeg444/422/411), 24 bits per pixel.
class SaveRequest : NonRelocatable {
 public:
  SaveRequest(std::u16string fileName, host::HostBitmap* bitmap, int32_t format);

  host::HostSaveRequest* record() { return &record_; }
  host::HostFileOptions& options() { return options_; }

  void SetSaveFlags(uint32_t saveFlags) { record_.SaveFlags = saveFlags; }
  void SetQualityFactor(int32_t qualityFactor) { record_.QualityFactor = qualityFactor; }
  // kSaveFlagAppend, kSaveFlagInsert, kSaveFlagReplace, kSaveFlagUseImageDpi.
  void SetOptionFlags(uint32_t flags) { options_.Flags = flags; }
  void SetPageNumber(int32_t pageNumber) { options_.PageNumber = pageNumber; }

 private:
  std::u16string fileName_;
  host::HostFileOptions options_;
  host::HostSaveRequest record_;
};

// fltDeletePage.
class DeleteRequest : NonRelocatable {
 public:
  DeleteRequest(std::u16string fileName, int32_t pageNumber);

  host::HostDeleteRequest* record() { return &record_; }

 private:
  std::u16string fileName_;
  host::HostDeleteRequest record_;
};

}  // namespace hostkit
