// SPDX-License-Identifier: Apache-2.0
// Where the real-world documents are: PEXOLT_CORPUS_DIR, else ../shared/corpus
// beside the project, as the build was configured; which they are, and their bytes.
#pragma once

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <system_error>
#include <vector>

namespace pexolt::testing {

inline std::filesystem::path CorpusDir() {
  if (const char* dir = std::getenv("PEXOLT_CORPUS_DIR"); dir != nullptr && *dir != '\0') return dir;
  return PEXOLT_DEFAULT_CORPUS_DIR;
}

// The names of the XPS documents in the corpus, sorted; none when the folder is missing.
inline std::vector<std::string> CorpusDocumentNames() {
  std::vector<std::string> names;
  std::error_code error;
  for (std::filesystem::directory_iterator it(CorpusDir(), error), end; !error && it != end; it.increment(error)) {
    const std::string name = it->path().filename().string();
    if (name.size() > 4 && name.compare(name.size() - 4, 4, ".xps") == 0) names.push_back(name);
  }
  std::sort(names.begin(), names.end());
  return names;
}

// The bytes of a corpus file; throws with a clear message when it is missing.
inline std::string ReadCorpusFile(const std::string& name) {
  const std::filesystem::path path = CorpusDir() / name;
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    throw std::runtime_error("corpus file " + path.string() +
                             " is missing (the corpus lives in ../shared/corpus; set PEXOLT_CORPUS_DIR)");
  }
  return std::string(std::istreambuf_iterator<char>(in), {});
}

}  // namespace pexolt::testing
