// SPDX-License-Identifier: Apache-2.0
// The one symbol the engine module exports: a table of the entries behind
// EngineDocument.h. pexolt and the module are built together, with the same
// compiler and C++ library, so the entries take and give C++ types.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "tools/pexolt/EngineDocument.h"

namespace pexolt::cli {

struct EngineEntries {
  std::unique_ptr<EngineDocument> (*open)(const std::string& path, std::string& why);
  std::string (*writeVectorPages)(const std::string& input, const std::vector<int>& pages,
                                  const std::string& output, const VectorOptions& options);
};

// extern "C" const EngineEntries* pexoltCliEngineEntries(void), by this name.
inline constexpr char kEngineEntriesSymbol[] = "pexoltCliEngineEntries";
using EngineEntriesFn = const EngineEntries* (*)();

}  // namespace pexolt::cli
