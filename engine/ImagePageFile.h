// SPDX-License-Identifier: Apache-2.0
// The file an image page writer makes: written as a temporary file beside the
// target and moved over the target only once it is complete, so a failed
// save never leaves a half-written file where a good one stood. The target is
// held for this one writer meanwhile (os::WriteTarget): a link is followed,
// and what is no regular file is refused.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "engine/platform/os/ScopedTempFile.h"
#include "engine/platform/os/WriteTarget.h"

namespace pexolt {

// The entry of an image page writer: fills a new worker of type Worker (a
// null path is kept as an empty one, which fails inside the work) and runs it.
template <typename Worker>
int32_t RunImagePageWriter(const char16_t* pszFile, const char16_t* pszImageFile, int32_t imageWidth,
                           int32_t imageHeight, int32_t xDPI, int32_t yDPI, int32_t bUseImageDPI) {
  auto worker = std::make_shared<Worker>();
  worker->m_fileName = pszFile != nullptr ? pszFile : u"";
  worker->m_imageFile = pszImageFile != nullptr ? pszImageFile : u"";
  worker->m_imageWidth = imageWidth;
  worker->m_imageHeight = imageHeight;
  worker->m_xDPI = xDPI;
  worker->m_yDPI = yDPI;
  worker->m_bUseImageDPI = bUseImageDPI;
  return worker->Run();
}

class ImagePageFile {
 public:
  // Takes the target and creates the temporary file beside it. Throws
  // os::FileError for a target that is not an absolute path, is refused, is
  // held by another writer for too long, or a folder where no file can be made.
  explicit ImagePageFile(const std::u16string& target);

  // Where to write the new content (native form).
  const std::string& TemporaryPath() const { return temporary_.NativeName(); }

  // Gives the new file the mode, owner and group of the file it replaces (or
  // the usual mode of a new file, 0666 less the umask) and moves it over the
  // target. Throws os::FileError when the move fails.
  void Commit();

 private:
  os::WriteTarget target_;
  os::ScopedTempFile temporary_;
};

}  // namespace pexolt
