#include "engine/MergeFiles.h"

#include <sys/stat.h>

#include <stdexcept>

#include "engine/platform/os/Path.h"
#include "engine/platform/xps/FileUri.h"
#include "engine/platform/xps/XpsError.h"

namespace pexolt {

std::u16string MergePath(const char16_t* path) {
  if (path == nullptr) throw std::invalid_argument("a merge path is null");
  std::u16string text(path);
  if (!os::IsAbsolutePath(text)) throw xps::XpsError("a merge path is not absolute");
  return text;
}

bool FileExists(const std::u16string& path) {
  struct stat status;
  return stat(os::NativePath(path).c_str(), &status) == 0;
}

void RequireTargetApart(const std::u16string& target, std::initializer_list<const char16_t*> sources) {
  struct stat target_status;
  if (stat(os::NativePath(target).c_str(), &target_status) != 0) return;
  for (const char16_t* source : sources) {
    if (source == nullptr) continue;
    struct stat source_status;
    if (stat(os::NativePath(source).c_str(), &source_status) == 0 && source_status.st_dev == target_status.st_dev &&
        source_status.st_ino == target_status.st_ino) {
      throw xps::XpsError("the merge target is one of the files it merges");
    }
  }
}

SourceDocument::SourceDocument(const char16_t* path)
    : path_(MergePath(path)),
      package_(package::Package::Open(os::NativePath(path_), package::FileMode::Open, package::FileAccess::Read,
                                  package::FileShare::Read)),
      document_(*package_, xps::CompressionOption::Normal, xps::FileUriFromAbsolutePath(path_)) {}

SourceDocument::~SourceDocument() { document_.Close(); }

std::unique_ptr<xps::FixedDocumentSequence> SourceDocument::Sequence() const {
  std::unique_ptr<xps::FixedDocumentSequence> sequence = document_.GetFixedDocumentSequence();
  if (!sequence) throw xps::XpsError(package_->Path() + " holds no fixed document sequence");
  return sequence;
}

void WriteNewPackage(const std::u16string& path, const std::function<void(package::Package&)>& work) {
  std::unique_ptr<package::Package> package = package::Package::Open(os::NativePath(path), package::FileMode::Create,
                                                             package::FileAccess::ReadWrite, package::FileShare::None);
  try {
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
