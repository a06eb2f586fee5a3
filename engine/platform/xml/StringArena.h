// SPDX-License-Identifier: Apache-2.0
// Append-only storage for the strings of a parsed document. Copies never move
// once stored, so the views handed out stay valid for the arena's lifetime;
// many small strings share one block instead of one heap allocation each.
#pragma once

#include <cstddef>
#include <cstring>
#include <memory>
#include <string_view>
#include <vector>

namespace pexolt::xml {

class StringArena {
 public:
  StringArena() = default;
  StringArena(const StringArena&) = delete;
  StringArena& operator=(const StringArena&) = delete;
  StringArena(StringArena&&) = default;
  StringArena& operator=(StringArena&&) = default;

  // Copies text into the arena and returns a view of the copy. In line:
  // the parse stores a value per attribute, and a call would hand the view
  // back through memory.
  std::string_view Store(std::string_view text) {
    const size_t size = text.size();
    if (size == 0) return {};
    if (size > remaining_) return StoreInNewBlock(text);
    char* const copy = cursor_;
    std::memcpy(copy, text.data(), size);
    cursor_ += size;
    remaining_ -= size;
    return {copy, size};
  }


 private:
  static constexpr size_t kBlockSize = 64 * 1024;

  // Store for text that does not fit in the current block.
  std::string_view StoreInNewBlock(std::string_view text);

  std::vector<std::unique_ptr<char[]>> blocks_;
  char* cursor_ = nullptr;
  size_t remaining_ = 0;
};

}  // namespace pexolt::xml
