// SPDX-License-Identifier: Apache-2.0
#include "engine/platform/package/StoredContent.h"

#include <libdeflate.h>

#include <utility>

#include "engine/platform/package/PackageError.h"
#include "engine/platform/package/ZipDirectory.h"

namespace pexolt::package {

// Keeps a part's content in one of three forms and produces its bytes on demand. Each factory
// fills just the fields of its form, and Inflate tells them apart by testing content_ first, then
// fd_, and taking the rest as deflated. Whole content is returned without a further check, while
// the other two forms are held to their size and CRC.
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

StoredContent StoredContent::OnFile(std::string part_name, int fd, uint64_t offset, uint64_t size, uint32_t crc) {
  StoredContent stored;
  stored.part_name_ = std::move(part_name);
  stored.fd_ = fd;
  stored.offset_ = offset;
  stored.size_ = size;
  stored.crc_ = crc;
  return stored;
}

// The view points into this object or into buffer, so it must not outlive either or a later reuse
// of buffer.
std::string_view StoredContent::Inflate(WholeInflater& inflater, std::string& buffer) const {
  if (content_) return *content_;
  if (fd_ >= 0) {
    const auto size = static_cast<size_t>(size_);
    // Grown only: the bytes read replace what the buffer held.
    if (buffer.size() < size) buffer.resize(size);
    if (!ZipReadInto(fd_, offset_, size, buffer.data())) throw PartDamaged(part_name_, "it is truncated");
    if (libdeflate_crc32(0, buffer.data(), size) != crc_) throw PartDamaged(part_name_, "its CRC does not match");
    // A buffer grown to 100 bytes earlier still yields a view of 40 for a part of 40.
    return std::string_view(buffer.data(), size);
  }
  // The inflater appends, so what an earlier part left has to go first.
  buffer.clear();
  inflater.AppendInflated(deflated_, size_, crc_, part_name_, buffer);
  return buffer;
}

}  // namespace pexolt::package
