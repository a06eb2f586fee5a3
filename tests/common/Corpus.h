// Where the real-world documents are: PEXOLT_CORPUS_DIR, else ../shared/corpus
// beside the project, as the build was configured.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>

namespace pexolt::testing {

inline std::filesystem::path CorpusDir() {
  if (const char* dir = std::getenv("PEXOLT_CORPUS_DIR"); dir != nullptr && *dir != '\0') return dir;
  return PEXOLT_DEFAULT_CORPUS_DIR;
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
