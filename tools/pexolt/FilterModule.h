// SPDX-License-Identifier: Apache-2.0
// The filter module, loaded at run time as a host loads its plug-ins.
#pragma once

#include <cstdint>
#include <string>

#include "host/Records.h"

namespace pexolt::cli {

class FilterModule {
 public:
  using InfoFn = int32_t (*)(host::HostInfoRequest*);
  using LoadFn = int32_t (*)(host::HostLoadRequest*);
  using SaveFn = int32_t (*)(host::HostSaveRequest*);
  using DeletePageFn = int32_t (*)(host::HostDeleteRequest*);

  // Loads the module at `path`; on failure `error()` says why.
  explicit FilterModule(const std::string& path);
  ~FilterModule();
  FilterModule(const FilterModule&) = delete;
  FilterModule& operator=(const FilterModule&) = delete;

  bool loaded() const { return handle_ != nullptr; }
  const std::string& error() const { return error_; }
  const std::string& path() const { return path_; }

  InfoFn info = nullptr;
  LoadFn load = nullptr;
  SaveFn save = nullptr;
  DeletePageFn deletePage = nullptr;

  // The module by its soname beside pexolt (the build tree), else in ../lib
  // of pexolt's folder (installed), else as the dynamic loader finds it.
  static std::string DefaultPath();

 private:
  void* handle_ = nullptr;
  std::string path_;
  std::string error_;
};

}  // namespace pexolt::cli
