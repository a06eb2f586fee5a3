// SPDX-License-Identifier: Apache-2.0
#include "engine/platform/package/ZipLibrary.h"

#include <string>

#include "engine/platform/package/PackageError.h"

#ifndef PEXOLT_ZIP_SONAME
#error "PEXOLT_ZIP_SONAME names the libzip to load (set by the build)"
#endif

namespace pexolt::package {
namespace {

// Opens libzip at run time and fills a table of function pointers from it. The constructor hands
// this function to the RuntimeLibrary member as its failure handler, which turns a failure text
// into a PackageError of kind Io; Load then looks up each function by name through that member
// before it gives the table out.
[[noreturn]] void Unavailable(const std::string& what) {
  throw PackageError(PackageErrorKind::Io, "ZIP support is not available: " + what);
}

}  // namespace

ZipLibrary::ZipLibrary() : library_(PEXOLT_ZIP_SONAME, Unavailable) {}

std::shared_ptr<const ZipLibrary> ZipLibrary::Load() {
  // The constructor is private, which rules out std::make_shared. Owning the object before the
  // first Resolve means an exception from a lookup still destroys it.
  std::shared_ptr<ZipLibrary> library(new ZipLibrary());
  const os::RuntimeLibrary& zip = library->library_;
  // Each member's type comes from the declaration in zip.h, while the symbol is found by its
  // string, so the two must name the same function on every line.
  zip.Resolve("zip_close", library->close);
  zip.Resolve("zip_delete", library->delete_entry);
  zip.Resolve("zip_discard", library->discard);
  zip.Resolve("zip_error_fini", library->error_fini);
  zip.Resolve("zip_error_init", library->error_init);
  zip.Resolve("zip_error_init_with_code", library->error_init_with_code);
  zip.Resolve("zip_error_set", library->error_set);
  zip.Resolve("zip_error_strerror", library->error_strerror);
  zip.Resolve("zip_error_to_data", library->error_to_data);
  zip.Resolve("zip_fclose", library->fclose);
  zip.Resolve("zip_fdopen", library->fdopen);
  zip.Resolve("zip_file_add", library->file_add);
  zip.Resolve("zip_file_replace", library->file_replace);
  zip.Resolve("zip_file_strerror", library->file_strerror);
  zip.Resolve("zip_fopen_index", library->fopen_index);
  zip.Resolve("zip_fread", library->fread);
  zip.Resolve("zip_get_name", library->get_name);
  zip.Resolve("zip_get_num_entries", library->get_num_entries);
  zip.Resolve("zip_open", library->open);
  zip.Resolve("zip_set_file_compression", library->set_file_compression);
  zip.Resolve("zip_source_buffer", library->source_buffer);
  zip.Resolve("zip_source_free", library->source_free);
  zip.Resolve("zip_source_function", library->source_function);
  zip.Resolve("zip_source_make_command_bitmap", library->source_make_command_bitmap);
  zip.Resolve("zip_stat_index", library->stat_index);
  zip.Resolve("zip_stat_init", library->stat_init);
  zip.Resolve("zip_strerror", library->strerror);
  // Converts to a pointer to const, so callers can call through the members but not reassign them.
  return library;
}

}  // namespace pexolt::package
