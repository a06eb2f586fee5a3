// SPDX-License-Identifier: Apache-2.0
// Where pexolt's own run-time modules lie.
#pragma once

#include <string>

namespace pexolt::cli {

// The module by its soname beside pexolt (the build tree), else in ../lib
// of pexolt's folder (installed), else the bare soname for the dynamic
// loader's own search.
std::string ModuleBesidePexolt(const std::string& soname);

}  // namespace pexolt::cli
