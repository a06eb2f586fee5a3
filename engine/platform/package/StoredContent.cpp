// SPDX-License-Identifier: Apache-2.0
#include "engine/platform/package/StoredContent.h"

#include <utility>

namespace pexolt::package {

StoredContent StoredContent::Whole(std::string part_name, std::string content) {
  StoredContent stored;
  stored.part_name_ = std::move(part_name);
  stored.content_ = std::move(content);
  return stored;
}

StoredContent StoredContent::Deflated(std::string part_name, std::string deflated, uint64_t size, uint32_t crc) {
  StoredContent stored;
  stored.part_name_ = std::move(part_name);
  stored.deflated_ = std::move(deflated);
  stored.size_ = size;
  stored.crc_ = crc;
  return stored;
}

std::string_view StoredContent::Inflate(WholeInflater& inflater, std::string& buffer) const {
  if (content_) return *content_;
  buffer.clear();
  inflater.AppendInflated(deflated_, size_, crc_, part_name_, buffer);
  return buffer;
}

}  // namespace pexolt::package
