// SPDX-License-Identifier: Apache-2.0
#include "engine/platform/os/Path.h"

#include <cstdlib>

#include "engine/platform/os/Utf.h"

namespace pexolt::os {

// Converts names to the system's UTF-8 and picks the temporary folder.
bool IsAbsolutePath(std::u16string_view path) { return !path.empty() && path.front() == u'/'; }

std::string NativePath(std::u16string_view path) { return ToUtf8(path); }

std::u16string GetTempPathW() {
  const char* fromEnvironment = std::getenv("TMPDIR");
  std::u16string folder =
      fromEnvironment != nullptr && *fromEnvironment != '\0' ? ToUtf16(fromEnvironment) : u"/tmp";
  // An empty TMPDIR was replaced above, as back() needs at least one unit; "/var/tmp" becomes
  // "/var/tmp/".
  if (folder.back() != u'/') folder.push_back(u'/');
  return folder;
}

}  // namespace pexolt::os
