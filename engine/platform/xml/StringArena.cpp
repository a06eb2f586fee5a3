// SPDX-License-Identifier: Apache-2.0
#include "engine/platform/xml/StringArena.h"

#include <cstring>

namespace pexolt::xml {

std::string_view StringArena::StoreInNewBlock(std::string_view text) {
  const size_t size = text.size();
  // Long strings get a block of their own so the current block's free tail
  // is not wasted on them.
  if (size > kBlockSize / 4) {
    blocks_.push_back(std::unique_ptr<char[]>(new char[size]));
    std::memcpy(blocks_.back().get(), text.data(), size);
    return {blocks_.back().get(), size};
  }
  blocks_.push_back(std::unique_ptr<char[]>(new char[kBlockSize]));
  cursor_ = blocks_.back().get();
  remaining_ = kBlockSize;
  return Store(text);
}

}  // namespace pexolt::xml
