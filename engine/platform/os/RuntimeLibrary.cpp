// SPDX-License-Identifier: Apache-2.0
#include "engine/platform/os/RuntimeLibrary.h"

#include <dlfcn.h>

#include <stdexcept>

namespace pexolt::os {

RuntimeLibrary::RuntimeLibrary(const char* soname, Fail fail) : soname_(soname), fail_(fail) {
  handle_ = dlopen(soname, RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
  if (handle_ == nullptr) {
    const char* why = dlerror();
    const std::string reason = why != nullptr ? why : soname;
    fail_(reason);
    throw std::runtime_error(reason);  // a `fail` that returned
  }
}

// The library itself stays loaded (RTLD_NODELETE); this drops the reference.
RuntimeLibrary::~RuntimeLibrary() {
  if (handle_ != nullptr) dlclose(handle_);
}

void* RuntimeLibrary::Find(const char* name) const {
  void* address = dlsym(handle_, name);
  if (address == nullptr) {
    const std::string reason = std::string(soname_) + " has no " + name;
    fail_(reason);
    throw std::runtime_error(reason);  // a `fail` that returned
  }
  return address;
}

}  // namespace pexolt::os
