// SPDX-License-Identifier: Apache-2.0
#include "engine/MergeFiles.h"

#include <stdexcept>

#include "engine/platform/os/Files.h"
#include "engine/platform/os/Path.h"
#include "engine/platform/xps/XpsError.h"

namespace pexolt {

// Checks the paths a merge is given, compares the target with its sources, and runs the writing of
// a new package with cleanup on failure. RequireTargetApart is meant to be called before
// WriteNewPackage, which does no such check itself.
std::u16string MergePath(const char16_t* path) {
  if (path == nullptr) throw std::invalid_argument("a merge path is null");
  std::u16string text(path);
  if (!os::IsAbsolutePath(text)) throw xps::XpsError("a merge path is not absolute");
  return text;
}

bool FileExists(const std::u16string& path) { return os::FileExists(os::NativePath(path)); }

void RequireTargetApart(const std::u16string& target, std::initializer_list<const char16_t*> sources) {
  const std::optional<os::FileIdentity> targetFile = os::IdentityOf(os::NativePath(target));
  // A target that does not exist yet cannot be one of the sources.
  if (!targetFile) return;
  for (const char16_t* source : sources) {
    // Compares file identities, not path text; a source without an identity gives an empty
    // optional, which never equals the target's.
    if (source != nullptr && os::IdentityOf(os::NativePath(source)) == targetFile) {
      throw xps::XpsError("the merge target is one of the files it merges");
    }
  }
}

void WriteNewPackage(const std::u16string& path, const std::function<void(package::Package&)>& work) {
  std::unique_ptr<package::Package> package = package::Package::Open(os::NativePath(path), package::FileMode::Create,
                                                             package::FileAccess::ReadWrite, package::FileShare::None);
  try {
    // The work and the closing save share one try, so a failed save is cleaned up like failed
    // work.
    work(*package);
    package->Close();
  } catch (...) {
    // Destroying the package saves what it holds; none of that may stay.
    package.reset();
    os::DeleteFileW(path);
    throw;
  }
}

}  // namespace pexolt
