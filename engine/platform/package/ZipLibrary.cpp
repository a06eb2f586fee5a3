// SPDX-License-Identifier: Apache-2.0
#include "engine/platform/package/ZipLibrary.h"

#include <dlfcn.h>

#include <string>

#include "engine/platform/package/PackageError.h"

#ifndef PEXOLT_ZIP_SONAME
#error "PEXOLT_ZIP_SONAME names the libzip to load (set by the build)"
#endif

namespace pexolt::package {
namespace {

[[noreturn]] void Unavailable(const std::string& what) {
  throw PackageError(PackageErrorKind::Io, "ZIP support is not available: " + what);
}

template <typename Function>
void Resolve(void* handle, const char* name, Function& function) {
  void* address = dlsym(handle, name);
  if (address == nullptr) Unavailable(std::string(PEXOLT_ZIP_SONAME) + " has no " + name);
  function = reinterpret_cast<Function>(address);
}

}  // namespace

std::shared_ptr<const ZipLibrary> ZipLibrary::Load() {
  std::shared_ptr<ZipLibrary> library(new ZipLibrary());
  library->handle_ = dlopen(PEXOLT_ZIP_SONAME, RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
  if (library->handle_ == nullptr) {
    const char* why = dlerror();
    Unavailable(why != nullptr ? why : PEXOLT_ZIP_SONAME);
  }
  void* handle = library->handle_;
  Resolve(handle, "zip_close", library->close);
  Resolve(handle, "zip_delete", library->delete_entry);
  Resolve(handle, "zip_discard", library->discard);
  Resolve(handle, "zip_error_fini", library->error_fini);
  Resolve(handle, "zip_error_init", library->error_init);
  Resolve(handle, "zip_error_init_with_code", library->error_init_with_code);
  Resolve(handle, "zip_error_set", library->error_set);
  Resolve(handle, "zip_error_strerror", library->error_strerror);
  Resolve(handle, "zip_error_to_data", library->error_to_data);
  Resolve(handle, "zip_fclose", library->fclose);
  Resolve(handle, "zip_fdopen", library->fdopen);
  Resolve(handle, "zip_file_add", library->file_add);
  Resolve(handle, "zip_file_replace", library->file_replace);
  Resolve(handle, "zip_file_strerror", library->file_strerror);
  Resolve(handle, "zip_fopen_index", library->fopen_index);
  Resolve(handle, "zip_fread", library->fread);
  Resolve(handle, "zip_get_name", library->get_name);
  Resolve(handle, "zip_get_num_entries", library->get_num_entries);
  Resolve(handle, "zip_open", library->open);
  Resolve(handle, "zip_set_file_compression", library->set_file_compression);
  Resolve(handle, "zip_source_buffer", library->source_buffer);
  Resolve(handle, "zip_source_free", library->source_free);
  Resolve(handle, "zip_source_function", library->source_function);
  Resolve(handle, "zip_source_make_command_bitmap", library->source_make_command_bitmap);
  Resolve(handle, "zip_stat_index", library->stat_index);
  Resolve(handle, "zip_stat_init", library->stat_init);
  Resolve(handle, "zip_strerror", library->strerror);
  return library;
}

// The library itself stays loaded (RTLD_NODELETE); this drops the reference.
ZipLibrary::~ZipLibrary() {
  if (handle_ != nullptr) dlclose(handle_);
}

}  // namespace pexolt::package
