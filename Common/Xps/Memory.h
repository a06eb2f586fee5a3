// SPDX-License-Identifier: Apache-2.0
// Kernel memory for the host-facing half: every block carries our source tag.
#pragma once

#include <cstdint>

#include "host/Orvane.h"

namespace pexolt::common {

inline constexpr const char* kSourceTag = "Common\\Xps";

// A block of Z_AllocMemory, released with the same tag when it goes out of scope.
class KernelBlock {
 public:
  KernelBlock() = default;
  KernelBlock(uint32_t size, int32_t line) : data_(Z_AllocMemory(size, 1, line, kSourceTag)), line_(line) {}
  ~KernelBlock() { Release(); }
  KernelBlock(const KernelBlock&) = delete;
  KernelBlock& operator=(const KernelBlock&) = delete;
  KernelBlock(KernelBlock&& other) noexcept : data_(other.data_), line_(other.line_) { other.data_ = nullptr; }
  KernelBlock& operator=(KernelBlock&& other) noexcept {
    if (this != &other) {
      Release();
      data_ = other.data_;
      line_ = other.line_;
      other.data_ = nullptr;
    }
    return *this;
  }

  void Release() {
    if (data_ != nullptr) {
      Z_FreeMemory(data_, line_, kSourceTag);
      data_ = nullptr;
    }
  }
  explicit operator bool() const { return data_ != nullptr; }
  uint8_t* bytes() const { return static_cast<uint8_t*>(data_); }
  void* get() const { return data_; }

 private:
  void* data_ = nullptr;
  int32_t line_ = 0;
};

}  // namespace pexolt::common
