// SPDX-License-Identifier: Apache-2.0
// What every benchmark program shares: --help, a scratch folder of its own in
// the temporary folder that goes on every way out, and failures reported as a
// message and exit status 1 instead of an abort that would leave files behind.
#pragma once

#include <stdlib.h>

#include <cstdio>
#include <cstring>
#include <exception>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <system_error>

namespace pexolt::bench {

// A new folder in the temporary folder, removed with all it holds.
class ScratchFolder {
 public:
  explicit ScratchFolder(const char* prefix) {
    std::string pattern = (std::filesystem::temp_directory_path() / (std::string(prefix) + "-XXXXXX")).string();
    if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("cannot make a folder in " + pattern);
    path_ = pattern;
  }
  ~ScratchFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  ScratchFolder(const ScratchFolder&) = delete;
  ScratchFolder& operator=(const ScratchFolder&) = delete;

  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

// main() of a benchmark: `--help` or `-h` prints `help` and exits 0; fewer
// than `minArgs` arguments print it on standard error and exit 2; an exception
// escaping `run` is reported and gives 1, after every destructor has run.
template <typename Run>
int Main(int argc, char** argv, const char* help, int minArgs, Run run) {
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
      std::printf("%s", help);
      return 0;
    }
  }
  if (argc - 1 < minArgs) {
    std::fprintf(stderr, "%s", help);
    return 2;
  }
  try {
    return run(argc, argv);
  } catch (const std::exception& error) {
    std::fprintf(stderr, "%s: %s\n", argv[0], error.what());
  } catch (...) {
    std::fprintf(stderr, "%s: failed\n", argv[0]);
  }
  return 1;
}

}  // namespace pexolt::bench
