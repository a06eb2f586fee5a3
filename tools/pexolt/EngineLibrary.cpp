// SPDX-License-Identifier: Apache-2.0
// pexolt's side of the engine module: opened on the first call that needs
// it, once for the process (also when commands run on several threads), and
// kept until the process ends, like the filter module.
#include <dlfcn.h>

#include "tools/pexolt/EngineDocument.h"
#include "tools/pexolt/EngineEntries.h"
#include "tools/pexolt/ModulePath.h"

#ifndef PEXOLT_ENGINE_SONAME
#error "PEXOLT_ENGINE_SONAME names the engine module (set by the build)"
#endif

namespace pexolt::cli {
namespace {

// The module's entries, or why there are none.
struct LoadedEngine {
  const EngineEntries* entries = nullptr;
  std::string why;

  LoadedEngine() {
    void* handle = dlopen(ModuleBesidePexolt(PEXOLT_ENGINE_SONAME).c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
      const char* error = dlerror();
      why = std::string("the engine module cannot be loaded: ") + (error != nullptr ? error : PEXOLT_ENGINE_SONAME);
      return;
    }
    const auto entriesFn = reinterpret_cast<EngineEntriesFn>(dlsym(handle, kEngineEntriesSymbol));
    entries = entriesFn != nullptr ? entriesFn() : nullptr;
    if (entries == nullptr) {
      why = std::string("the engine module exports no ") + kEngineEntriesSymbol;
      dlclose(handle);
    }
  }
};

const LoadedEngine& Engine() {
  static const LoadedEngine engine;
  return engine;
}

}  // namespace

std::unique_ptr<EngineDocument> EngineDocument::Open(const std::string& path, std::string& why) {
  const LoadedEngine& engine = Engine();
  if (engine.entries == nullptr) {
    why = engine.why;
    return nullptr;
  }
  return engine.entries->open(path, why);
}

std::optional<int> EnginePageCount(const std::string& path, std::string& why) {
  const std::unique_ptr<EngineDocument> document = EngineDocument::Open(path, why);
  if (!document) return std::nullopt;
  return document->PageCount();
}

std::string WriteVectorPages(const std::string& input, const std::vector<int>& pages, const std::string& output,
                             const VectorOptions& options) {
  const LoadedEngine& engine = Engine();
  if (engine.entries == nullptr) return input + ": " + engine.why;
  return engine.entries->writeVectorPages(input, pages, output, options);
}

}  // namespace pexolt::cli
