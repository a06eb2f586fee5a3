// SPDX-License-Identifier: Apache-2.0
// Without libFuzzer, a fuzz target is a program that feeds files to its
// LLVMFuzzerTestOneInput: each argument is a file, or a folder whose files
// (recursively, in name order) are fed one by one. A fault aborts the program,
// so a run that returns 0 has replayed every input cleanly. The slowest input
// is named at the end, for finding inputs that take too long.
#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

int main(int argc, char** argv) {
  std::vector<std::filesystem::path> inputs;
  for (int i = 1; i < argc; ++i) {
    const std::filesystem::path argument(argv[i]);
    if (std::filesystem::is_directory(argument)) {
      for (const auto& entry : std::filesystem::recursive_directory_iterator(argument)) {
        if (entry.is_regular_file()) inputs.push_back(entry.path());
      }
    } else if (std::filesystem::is_regular_file(argument)) {
      inputs.push_back(argument);
    } else {
      std::fprintf(stderr, "%s: no such file or folder\n", argv[i]);
      return 2;
    }
  }
  std::sort(inputs.begin(), inputs.end());
  std::chrono::steady_clock::duration slowestTime{};
  std::filesystem::path slowest;
  for (const std::filesystem::path& input : inputs) {
    std::ifstream in(input, std::ios::binary);
    const std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (!in.eof() && in.fail()) {
      std::fprintf(stderr, "%s: cannot read\n", input.c_str());
      return 2;
    }
    std::printf("replaying %s (%zu bytes)\n", input.c_str(), bytes.size());
    std::fflush(stdout);
    const auto start = std::chrono::steady_clock::now();
    LLVMFuzzerTestOneInput(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
    const auto took = std::chrono::steady_clock::now() - start;
    if (took >= slowestTime) {
      slowestTime = took;
      slowest = input;
    }
  }
  std::printf("replayed %zu inputs\n", inputs.size());
  if (!inputs.empty()) {
    std::printf("slowest: %s (%lld ms)\n", slowest.c_str(),
                static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(slowestTime).count()));
  }
  return 0;
}
