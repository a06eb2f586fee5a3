// SPDX-License-Identifier: Apache-2.0
// A growing byte buffer whose append never throws, for codec callbacks that
// run inside C libraries (an exception must not cross them).
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace hostkit {

class ByteSink {
 public:
  // False (and nothing appended) when memory runs out.
  bool Append(const void* data, size_t count) noexcept;

  bool outOfMemory() const { return outOfMemory_; }
  std::vector<uint8_t>& bytes() { return bytes_; }

 private:
  std::vector<uint8_t> bytes_;
  bool outOfMemory_ = false;
};

}  // namespace hostkit
