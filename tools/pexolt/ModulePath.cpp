// SPDX-License-Identifier: Apache-2.0
#include "tools/pexolt/ModulePath.h"

#include <filesystem>
#include <system_error>

namespace pexolt::cli {

// The folders of pexolt's RUNPATH, looked in here rather than left to dlopen:
// a sanitizer's dlopen interceptor loses the caller's RUNPATH.
std::string ModuleBesidePexolt(const std::string& soname) {
  std::error_code error;
  const std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", error);
  if (!error) {
    for (const std::filesystem::path& folder : {exe.parent_path(), exe.parent_path() / PEXOLT_BIN_TO_LIB}) {
      const std::filesystem::path candidate = folder / soname;
      if (std::filesystem::exists(candidate, error)) return candidate.lexically_normal().string();
    }
  }
  return soname;
}

}  // namespace pexolt::cli
