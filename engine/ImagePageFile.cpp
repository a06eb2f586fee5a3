#include "engine/ImagePageFile.h"

#include <sys/stat.h>

#include <fstream>
#include <stdexcept>

#include "engine/platform/os/Path.h"

namespace pexolt {
namespace {

// The process's umask as the kernel reports it; reading it through umask()
// would change it for every thread for a moment.
mode_t CurrentUmask() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("Umask:", 0) == 0) return static_cast<mode_t>(std::stoul(line.substr(6), nullptr, 8));
  }
  return 022;
}

mode_t ModeForReplacement(const std::string& native_target) {
  struct stat existing {};
  if (stat(native_target.c_str(), &existing) == 0 && S_ISREG(existing.st_mode)) {
    return existing.st_mode & 07777;
  }
  return 0666 & ~CurrentUmask();
}

}  // namespace

ImagePageFile::ImagePageFile(const std::u16string& target) : target_(target) {
  if (!os::IsAbsolutePath(target_)) throw std::runtime_error("the XPS file name is not an absolute path");
  const size_t slash = target_.rfind(u'/');
  if (slash + 1 == target_.size()) throw std::runtime_error("the XPS file name names a folder");
  temporary_ = os::GetTempFileNameW(target_.substr(0, slash + 1), u"xps");
  if (temporary_.empty()) throw std::runtime_error("no temporary file can be made beside the XPS file");
  native_temporary_ = os::NativePath(temporary_);
}

ImagePageFile::~ImagePageFile() {
  if (!committed_) os::DeleteFileW(temporary_);
}

void ImagePageFile::Commit() {
  chmod(native_temporary_.c_str(), ModeForReplacement(os::NativePath(target_)));
  if (!os::MoveFileExW(temporary_, target_, os::MOVEFILE_REPLACE_EXISTING)) {
    throw std::runtime_error("the new XPS file cannot be moved over its target");
  }
  committed_ = true;
}

}  // namespace pexolt
