// The file an image page writer makes: written as a temporary file in the
// target's folder and moved over the target only once it is complete, so a
// failed save never leaves a half-written file where a good one stood.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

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
  // Creates the temporary file beside target. Throws std::runtime_error for
  // a target that is not an absolute path or a folder where no file can be made.
  explicit ImagePageFile(const std::u16string& target);
  // Deletes the temporary file unless Commit has moved it.
  ~ImagePageFile();
  ImagePageFile(const ImagePageFile&) = delete;
  ImagePageFile& operator=(const ImagePageFile&) = delete;

  // Where to write the new content (native form).
  const std::string& TemporaryPath() const { return native_temporary_; }

  // Gives the new file the permissions of the file it replaces (or the
  // usual ones for a new file, 0666 less the umask) and moves it over the
  // target. Throws std::runtime_error when the move fails.
  void Commit();

 private:
  std::u16string target_;
  std::u16string temporary_;
  std::string native_temporary_;
  bool committed_ = false;
};

}  // namespace pexolt
