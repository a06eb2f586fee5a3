// SPDX-License-Identifier: Apache-2.0
// A library opened when it is first needed rather than with the module (libzip,
// libtiff, libjxr): by its soname, its symbols kept to itself, and never
// unloaded once loaded (RTLD_NODELETE), so that functions resolved from it stay
// valid and later opens find it at once. Each holder raises its own error
// through `fail`, which must not return.
#pragma once

#include <string>

namespace pexolt::os {

class RuntimeLibrary {
 public:
  using Fail = void (*)(const std::string& why);

  // Opens `soname`; calls fail with the loader's reason when it cannot.
  RuntimeLibrary(const char* soname, Fail fail);
  ~RuntimeLibrary();
  RuntimeLibrary(const RuntimeLibrary&) = delete;
  RuntimeLibrary& operator=(const RuntimeLibrary&) = delete;

  // Sets `function` to the library's `name`; calls fail when it has none.
  template <typename Function>
  void Resolve(const char* name, Function& function) const {
    function = reinterpret_cast<Function>(Find(name));
  }

 private:
  // The address of `name`, never null (fail is called instead).
  void* Find(const char* name) const;

  const char* soname_;
  Fail fail_;
  void* handle_ = nullptr;
};

}  // namespace pexolt::os
