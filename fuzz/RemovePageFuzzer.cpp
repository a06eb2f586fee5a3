// SPDX-License-Identifier: Apache-2.0
// Removes pages from a fuzzed XPS file in place through the engine's entry
// function: a page that may exist, then one past any page, then the first.
// A removal that reports success must leave a package that opens again.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <exception>

#include "engine/XpsInterop.h"
#include "engine/platform/package/Package.h"
#include "fuzz/FuzzSupport.h"

namespace {

void RequireReadablePackage(const std::string& path, int32_t page) {
  try {
    const auto package = pexolt::package::Package::Open(path, pexolt::package::FileMode::Open,
                                                    pexolt::package::FileAccess::Read, pexolt::package::FileShare::Read);
    package->Close();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "removing page %d reported success but left no package: %s\n", page, e.what());
    std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  pexolt::fuzz::ScratchFolder scratch;
  const std::string path = scratch.File("input.xps");
  if (!pexolt::fuzz::WriteFuzzedPackage(data, size, path)) return 0;
  const std::u16string name = pexolt::fuzz::Utf16FromAscii(path);
  const int32_t pages[] = {static_cast<int32_t>(size % 4) + 1, 1000, 1};
  for (const int32_t page : pages) {
    if (pexolt::RemovePagesFromXpsFile(name.c_str(), page) != 1) break;
    RequireReadablePackage(path, page);
  }
  return 0;
}
