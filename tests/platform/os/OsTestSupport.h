// SPDX-License-Identifier: Apache-2.0
// Small file helpers for the OS-layer tests; they work on the system's bytes
// directly so that the code under test is not used to check itself.
#pragma once

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace pexolt::os::testing {

inline bool Exists(const std::string& path) {
  struct stat status {};
  return lstat(path.c_str(), &status) == 0;
}

inline void WriteFile(const std::string& path, const std::string& content) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << content;
}

inline std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

inline unsigned PermissionBits(const std::string& path) {
  struct stat status {};
  if (stat(path.c_str(), &status) != 0) return ~0u;
  return status.st_mode & 07777;
}

inline std::u16string ToU16(const std::string& ascii) { return std::u16string(ascii.begin(), ascii.end()); }

// A folder on /dev/shm when that is another file system than the scratch
// folder; removed with its contents.
class OtherFileSystemFolder {
 public:
  explicit OtherFileSystemFolder(const std::filesystem::path& here) {
    struct stat shm {}, local {};
    if (stat("/dev/shm", &shm) != 0 || stat(here.c_str(), &local) != 0 || shm.st_dev == local.st_dev) return;
    std::string pattern = "/dev/shm/pexolt-os-test-XXXXXX";
    if (mkdtemp(pattern.data()) != nullptr) path_ = pattern;
  }
  ~OtherFileSystemFolder() {
    std::error_code ignored;
    if (!path_.empty()) std::filesystem::remove_all(path_, ignored);
  }
  bool available() const { return !path_.empty(); }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

}  // namespace pexolt::os::testing
