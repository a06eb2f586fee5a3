// SPDX-License-Identifier: Apache-2.0
// Both merges of the engine with a fuzzed XPS file on each side: inserting
// a page (the fuzzed file as the document that receives the page, then as
// the one that gives it) and appending documents (the fuzzed file first,
// then second), each against a small well-formed document.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>

#include "engine/XpsInterop.h"
#include "engine/platform/package/Package.h"
#include "fuzz/FuzzSupport.h"

namespace {

// A merge that reports success must have written a package; one that fails
// must have left nothing at the target.
void CheckTarget(int32_t result, const std::string& target, const char* merge) {
  std::FILE* file = std::fopen(target.c_str(), "rb");
  if (file != nullptr) std::fclose(file);
  if (result != 1) {
    if (file != nullptr) {
      std::fprintf(stderr, "%s failed (%d) but left a file at the target\n", merge, result);
      std::abort();
    }
    return;
  }
  try {
    const auto package = pexolt::package::Package::Open(target, pexolt::package::FileMode::Open,
                                                    pexolt::package::FileAccess::Read, pexolt::package::FileShare::Read);
    package->Close();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s reported success but wrote no package: %s\n", merge, e.what());
    std::abort();
  }
  std::remove(target.c_str());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  pexolt::fuzz::ScratchFolder scratch;
  const std::string fuzzedPath = scratch.File("fuzzed.xps");
  const std::string wellFormedPath = scratch.File("small.xps");
  const std::string targetPath = scratch.File("merged.xps");
  if (!pexolt::fuzz::WriteFuzzedPackage(data, size, fuzzedPath)) return 0;
  if (!pexolt::fuzz::WriteZip(pexolt::fuzz::SmallXpsDocument(2), wellFormedPath)) std::abort();
  const std::u16string fuzzed = pexolt::fuzz::Utf16FromAscii(fuzzedPath);
  const std::u16string wellFormed = pexolt::fuzz::Utf16FromAscii(wellFormedPath);
  const std::u16string target = pexolt::fuzz::Utf16FromAscii(targetPath);
  const int32_t page = static_cast<int32_t>(size % 3) + 1;

  CheckTarget(pexolt::CreateXPSStreamPages(target.c_str(), wellFormed.c_str(), fuzzed.c_str(), page), targetPath,
              "inserting into the fuzzed file");
  CheckTarget(pexolt::CreateXPSStreamPages(target.c_str(), fuzzed.c_str(), wellFormed.c_str(), page), targetPath,
              "inserting the fuzzed file's page");
  CheckTarget(pexolt::CreateXPSStreamPages(target.c_str(), wellFormed.c_str(), fuzzed.c_str()), targetPath,
              "appending to the fuzzed file");
  CheckTarget(pexolt::CreateXPSStreamPages(target.c_str(), fuzzed.c_str(), wellFormed.c_str()), targetPath,
              "appending the fuzzed file");
  return 0;
}
