// SPDX-License-Identifier: Apache-2.0
// libzip, loaded when a package is first edited, or opened that our own
// directory reader (PlainZipDirectory.h) leaves to libzip, rather than with
// the module: with libcrypto and libbz2, which it brings, it costs every
// process that loads the filter several milliseconds, while reading an
// ordinary package needs none of it. Once loaded it stays (RTLD_NODELETE),
// so the functions resolved here stay valid as long as the process runs and
// later loads find it at once.
#pragma once

#include <zip.h>

#include <memory>

#include "engine/platform/os/RuntimeLibrary.h"

namespace pexolt::package {

class ZipLibrary {
 public:
  // Loads libzip (by the soname the build found) and resolves its functions;
  // throws PackageError(Io) when either fails.
  static std::shared_ptr<const ZipLibrary> Load();
  ZipLibrary(const ZipLibrary&) = delete;
  ZipLibrary& operator=(const ZipLibrary&) = delete;

  decltype(&::zip_close) close = nullptr;
  decltype(&::zip_delete) delete_entry = nullptr;
  decltype(&::zip_discard) discard = nullptr;
  decltype(&::zip_error_fini) error_fini = nullptr;
  decltype(&::zip_error_init) error_init = nullptr;
  decltype(&::zip_error_init_with_code) error_init_with_code = nullptr;
  decltype(&::zip_error_set) error_set = nullptr;
  decltype(&::zip_error_strerror) error_strerror = nullptr;
  decltype(&::zip_error_to_data) error_to_data = nullptr;
  decltype(&::zip_fclose) fclose = nullptr;
  decltype(&::zip_fdopen) fdopen = nullptr;
  decltype(&::zip_file_add) file_add = nullptr;
  decltype(&::zip_file_replace) file_replace = nullptr;
  decltype(&::zip_file_strerror) file_strerror = nullptr;
  decltype(&::zip_fopen_index) fopen_index = nullptr;
  decltype(&::zip_fread) fread = nullptr;
  decltype(&::zip_get_name) get_name = nullptr;
  decltype(&::zip_get_num_entries) get_num_entries = nullptr;
  decltype(&::zip_open) open = nullptr;
  decltype(&::zip_set_file_compression) set_file_compression = nullptr;
  decltype(&::zip_source_buffer) source_buffer = nullptr;
  decltype(&::zip_source_free) source_free = nullptr;
  decltype(&::zip_source_function) source_function = nullptr;
  decltype(&::zip_source_make_command_bitmap) source_make_command_bitmap = nullptr;
  decltype(&::zip_stat_index) stat_index = nullptr;
  decltype(&::zip_stat_init) stat_init = nullptr;
  decltype(&::zip_strerror) strerror = nullptr;

 private:
  ZipLibrary();
  os::RuntimeLibrary library_;
};

}  // namespace pexolt::package
