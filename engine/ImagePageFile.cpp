// SPDX-License-Identifier: Apache-2.0
#include "engine/ImagePageFile.h"

namespace pexolt {

// Takes hold of the target first, since the temporary file is created beside its native path;
// Commit moves it over.
ImagePageFile::ImagePageFile(const std::u16string& target)
    : target_(target, os::WriteTarget::Presence::MayBeMissing),
      temporary_(os::ScopedTempFile::Beside(target_.NativePath())) {}

void ImagePageFile::Commit() { temporary_.ReplaceKeepingMode(target_.NativePath()); }

}  // namespace pexolt
