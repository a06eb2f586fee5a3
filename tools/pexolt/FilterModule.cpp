// SPDX-License-Identifier: Apache-2.0
#include "tools/pexolt/FilterModule.h"

#include <dlfcn.h>

#include "tools/pexolt/ModulePath.h"

namespace pexolt::cli {
namespace {

template <typename Fn>
bool Bind(void* handle, const char* name, Fn& fn, std::string& error) {
  dlerror();
  void* symbol = dlsym(handle, name);
  if (symbol == nullptr) {
    error = std::string("the module exports no ") + name;
    return false;
  }
  fn = reinterpret_cast<Fn>(symbol);
  return true;
}

}  // namespace

FilterModule::FilterModule(const std::string& path) : path_(path) {
  // Bound at once: a module missing a symbol is refused here with a message,
  // not ended in the middle of a request.
  handle_ = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle_ == nullptr) {
    const char* why = dlerror();
    error_ = why != nullptr ? why : "unknown error";
    return;
  }
  if (!Bind(handle_, "fltInfo", info, error_) || !Bind(handle_, "fltLoad", load, error_) ||
      !Bind(handle_, "fltSave", save, error_) ||
      !Bind(handle_, "fltDeletePage", deletePage, error_)) {
    dlclose(handle_);
    handle_ = nullptr;
  }
}

// The module stays loaded until the process ends, as a host keeps its
// plug-ins: what the module's runtime set up for itself (and the leak
// checkers of a sanitizer build) must not outlive its code.
FilterModule::~FilterModule() = default;

std::string FilterModule::DefaultPath() { return ModuleBesidePexolt(PEXOLT_FILTER_SONAME); }

}  // namespace pexolt::cli
