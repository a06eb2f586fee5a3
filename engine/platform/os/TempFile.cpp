// SPDX-License-Identifier: Apache-2.0
#include "engine/platform/os/Path.h"
#include "engine/platform/os/UniqueFile.h"
#include "engine/platform/os/Utf.h"

namespace pexolt::os {

// Builds a temporary-file name from folder and prefix, creating the file exclusively only when
// unique is 0, and reports every failure as an empty name.
std::u16string GetTempFileNameW(const std::u16string& folder, const std::u16string& prefix,
                                unsigned unique) {
  if (folder.empty() || folder.find(u'\0') != std::u16string::npos ||
      prefix.find_first_of(std::u16string_view(u"/\0", 2)) != std::u16string::npos) {
    return {};
  }
  std::u16string folderWithSlash = folder;
  if (folderWithSlash.back() != u'/') folderWithSlash.push_back(u'/');

  // This branch touches no disk, so the name may already be taken; 255 gives "FF.tmp", unpadded.
  if (unique != 0) return folderWithSlash + prefix + ToUtf16(detail::ToHex(unique)) + u".tmp";

  detail::UniqueFile file = detail::CreateUniqueFile(NativePath(folderWithSlash), NativePath(prefix));
  if (!file.descriptor.valid()) return {};
  // Built from the caller's own units, not from the system's bytes.
  std::u16string name = folderWithSlash + prefix + ToUtf16(file.uniquePart) + u".tmp";
  if (!file.descriptor.Close()) {
    // The file already exists by now, so it must go before its name is lost.
    DeleteFileW(name);
    return {};
  }
  return name;
}

}  // namespace pexolt::os
