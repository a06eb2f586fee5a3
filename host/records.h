// SPDX-License-Identifier: Apache-2.0
// C++ names of the host records (host/pexolt/records.h holds the records
// themselves, for C and C++): the record types and host-function types in
// namespace host, and the record constants as typed constants.
#pragma once

#include <cstddef>
#include <cstdint>

#include "host/pexolt/records.h"

namespace host {

using ::HostBitmap;
using ::HostDeleteRequest;
using ::HostFileInfo;
using ::HostFileOptions;
using ::HostInfoRequest;
using ::HostLoadRequest;
using ::HostSaveRequest;
using ::HostSizingOptions;

using PageSizingFn = ::PexoltPageSizingFn;
using LengthToPixelsFn = ::PexoltLengthToPixelsFn;
using LoadFromMemoryFn = ::PexoltLoadFromMemoryFn;
using RowCallbackFn = ::PexoltRowCallbackFn;
using SaveBitmapFileFn = ::PexoltSaveBitmapFileFn;

// Sizes the host fixes for the version that the filter serves.
constexpr uint32_t kHostFileInfoSize = PEXOLT_HOST_FILE_INFO_SIZE;
constexpr uint32_t kHostFileInfoShortSize = PEXOLT_HOST_FILE_INFO_SHORT_SIZE;
constexpr int32_t kHostBitmapSize = PEXOLT_HOST_BITMAP_SIZE;
constexpr uint32_t kHostSizingOptionsSize = PEXOLT_HOST_SIZING_OPTIONS_SIZE;

// Bits of HostFileOptions.Flags read by a save.
constexpr uint32_t kSaveFlagAppend = PEXOLT_SAVE_FLAG_APPEND;
constexpr uint32_t kSaveFlagUseImageDpi = PEXOLT_SAVE_FLAG_USE_IMAGE_DPI;
constexpr uint32_t kSaveFlagReplace = PEXOLT_SAVE_FLAG_REPLACE;
constexpr uint32_t kSaveFlagInsert = PEXOLT_SAVE_FLAG_INSERT;

// HostBitmap.Flags bit: the descriptor holds image data released by Z_DisposeBitmap.
constexpr uint32_t kBitmapOwnsData = PEXOLT_BITMAP_OWNS_DATA;

// Format codes.
constexpr int32_t kFormatXps = PEXOLT_FORMAT_XPS;
constexpr int32_t kFormatXpsJpeg444 = PEXOLT_FORMAT_XPS_JPEG444;
constexpr int32_t kFormatXpsJpeg422 = PEXOLT_FORMAT_XPS_JPEG422;
constexpr int32_t kFormatXpsJpeg411 = PEXOLT_FORMAT_XPS_JPEG411;
constexpr int32_t kHostFormatPng = PEXOLT_HOST_FORMAT_PNG;
constexpr int32_t kHostFormatJpeg444 = PEXOLT_HOST_FORMAT_JPEG444;
constexpr int32_t kHostFormatJpeg422 = PEXOLT_HOST_FORMAT_JPEG422;
constexpr int32_t kHostFormatJpeg411 = PEXOLT_HOST_FORMAT_JPEG411;

constexpr int32_t kPageUnitInches = PEXOLT_PAGE_UNIT_INCHES;

}  // namespace host
