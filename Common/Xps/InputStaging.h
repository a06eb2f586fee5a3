// SPDX-License-Identifier: Apache-2.0
// Which name the engine gets for an input file: the host's own path, or a
// temporary copy of a bare-named file read through the host's file routines.
#pragma once

#include <cstdint>
#include <string>

#include "engine/platform/os/ScopedTempFile.h"

namespace pexolt::common {

// True when the name holds none of '\', '/' and ':' (an empty name is bare).
bool IsBareFileName(const char16_t* name);

// Results of StageInputFile besides the failure codes -9, -1 and -14.
inline constexpr int32_t kStagedPath = 2;  // the host's name, unchanged
inline constexpr int32_t kStagedCopy = 1;  // a temporary copy the caller must delete

// With bUseHostHandle nonzero the data is read through hFile, which is neither
// opened nor closed here; otherwise the name is opened and closed here.
// The data must start with a ZIP local-file header; where [Content_Types].xml
// sits inside the ZIP is the engine's business.
int32_t StageInputFile(const char16_t* pszFileName, int32_t hFile, int32_t bUseHostHandle,
                       std::u16string& stagedName);

// The staged copy of a stage that made one, deleted when it goes out of
// scope (or by DeleteNow); for the host's own name, nothing.
os::ScopedTempFile StagedCopy(int32_t stageResult, const std::u16string& stagedName);

}  // namespace pexolt::common
