// SPDX-License-Identifier: Apache-2.0
// Writing a finished output: a file, or standard output for "-".
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace pexolt::cli {

// Writes `bytes` to `name` ("-" for standard output), replacing a file there.
// Nullopt when done, else why not ("cannot write OUT: permission denied").
std::optional<std::string> WriteOutput(const std::string& name, const std::vector<uint8_t>& bytes);

}  // namespace pexolt::cli
