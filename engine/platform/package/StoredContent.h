// SPDX-License-Identifier: Apache-2.0
// A part's content as read on the package's thread, to be made whole on
// any thread: either the content itself, or an entry's compressed bytes
// with the size and CRC they must inflate to. Inflating them fails exactly
// where Part::Read would have failed on them.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "engine/platform/package/WholeInflate.h"

namespace pexolt::package {

class StoredContent {
 public:
  // Content already whole.
  static StoredContent Whole(std::string part_name, std::string content);
  // Raw deflate data to inflate to size bytes of CRC-32 crc.
  static StoredContent Deflated(std::string part_name, std::string deflated, uint64_t size, uint32_t crc);
  // Content stored as it is, size bytes of CRC-32 crc at offset of the file
  // open at fd, read only when it is made whole: straight into the buffer
  // that the parsing thread reuses, with nothing held meanwhile. fd must stay
  // open until then (the package's file, for the package's life).
  static StoredContent OnFile(std::string part_name, int fd, uint64_t offset, uint64_t size, uint32_t crc);

  // The bytes held now (compressed, or the content; none when on file).
  size_t HeldBytes() const { return content_ ? content_->size() : deflated_.size(); }
  // The size of the content.
  uint64_t ContentBytes() const { return content_ ? content_->size() : size_; }

  // The content, checked as Part::Read checks it: the bytes held when they
  // are the content, else inflated or read into buffer (replacing what it
  // held; the view may be shorter than the buffer). Throws PackageError as
  // Part::Read does for the same bytes.
  std::string_view Inflate(WholeInflater& inflater, std::string& buffer) const;

 private:
  StoredContent() = default;

  std::string part_name_;
  std::optional<std::string> content_;
  std::string deflated_;
  int fd_ = -1;  // content on file, from offset_
  uint64_t offset_ = 0;
  uint64_t size_ = 0;
  uint32_t crc_ = 0;
};

}  // namespace pexolt::package
