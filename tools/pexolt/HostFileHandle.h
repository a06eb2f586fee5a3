// SPDX-License-Identifier: Apache-2.0
// A kernel handle on a bare-named input, as a host hands one over with it.
#pragma once

#include <string>

#include "host/Orvane.h"

namespace pexolt::cli {

// A kernel handle on a bare-named file, opened as the host opens its inputs;
// none for a path, which the filter opens itself.
class HostFileHandle {
 public:
  explicit HostFileHandle(const std::u16string& name) {
    if (name.find(u'/') == std::u16string::npos) {
      handle_ = Z_OpenFile(name.c_str(), host::kOpenBinary, host::kPermissionRead);
    }
  }
  ~HostFileHandle() {
    if (handle_ != host::kInvalidHandle) Z_CloseFile(handle_);
  }
  HostFileHandle(const HostFileHandle&) = delete;
  HostFileHandle& operator=(const HostFileHandle&) = delete;
  int32_t get() const { return handle_; }

 private:
  int32_t handle_ = host::kInvalidHandle;
};

}  // namespace pexolt::cli
