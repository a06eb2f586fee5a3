// SPDX-License-Identifier: Apache-2.0
// Append-only storage for the strings of a parsed document. Copies never move
// once stored, so the views handed out stay valid for the arena's lifetime;
// many small strings share one block instead of one heap allocation each.
#pragma once

#include <cstddef>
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

  // Copies text into the arena and returns a view of the copy.
  std::string_view Store(std::string_view text);


 private:
  static constexpr size_t kBlockSize = 64 * 1024;

  std::vector<std::unique_ptr<char[]>> blocks_;
  char* cursor_ = nullptr;
  size_t remaining_ = 0;
};

}  // namespace pexolt::xml
