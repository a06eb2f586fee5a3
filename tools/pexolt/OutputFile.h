// SPDX-License-Identifier: Apache-2.0
// Writing a finished output: a file, or standard output for "-".
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace pexolt::cli {

// Writes `bytes` to `name` ("-" for standard output), replacing a file there.
// Nullopt when done, else why not ("cannot write OUT: permission denied").
std::optional<std::string> WriteOutput(const std::string& name, const std::vector<uint8_t>& bytes);

// Bytes that stay where they are, to be written.
struct ByteSpan {
  const uint8_t* data;
  size_t size;
};

// The same with the file's bytes in pieces, written in turn.
std::optional<std::string> WriteOutput(const std::string& name, const std::vector<ByteSpan>& pieces);

}  // namespace pexolt::cli
