// SPDX-License-Identifier: Apache-2.0
// Groups the entries of a ZIP archive into the logical items of a package.
// An item is usually one entry; an interleaved item is stored as pieces
// "name/[0].piece", "name/[1].piece", ..., "name/[n].last.piece", which may
// appear in any order among the other entries and join, by number, into the
// item "name". Directory entries (names ending in '/') are no items.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace pexolt::package {

struct ZipEntryName {
  uint64_t index;
  std::string name;
};

struct ZipItem {
  std::string name;               // ZIP item name, without a leading '/'
  std::vector<uint64_t> entries;  // in content order
  bool interleaved = false;
};

// True when the last segment of name reads "[n].piece" or "[n].last.piece".
bool IsPieceName(std::string_view name);

// Items in the order their first entry appears. Throws PackageError(Corrupt)
// for an item whose pieces are incomplete (a number missing, no last piece,
// pieces after the last one), numbered twice, or that also exists as a plain
// entry. file_name is for messages. Names compare ignoring ASCII case.
std::vector<ZipItem> GroupZipItems(const std::vector<ZipEntryName>& entries, const std::string& file_name);

}  // namespace pexolt::package
