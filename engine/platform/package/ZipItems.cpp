// SPDX-License-Identifier: Apache-2.0
#include "engine/platform/package/ZipItems.h"

#include <algorithm>
#include <map>
#include <optional>
#include <unordered_map>

#include "engine/platform/package/PackageError.h"
#include "engine/platform/package/PartUri.h"

namespace pexolt::package {
namespace {

// Turns a flat list of archive entries into package items in two passes. The first pass parses
// each entry name, finds or creates its item under a lowercased key, and files pieces by number in
// a PieceSet that shares the item's index. The second pass runs once all entries have been seen,
// since pieces may arrive in any order; it checks each set for gaps and then writes the entry
// indices out in numeric order.
struct PieceName {
  std::string_view item;  // the name before "/[n]..."
  uint32_t number;
  bool last;
};

// "item/[12].piece" or "item/[12].last.piece" (any case); nullopt otherwise.
std::optional<PieceName> ParsePieceName(std::string_view name) {
  const size_t slash = name.rfind('/');
  // A slash at position 0 would leave an empty item name, so "/[0].piece" counts as a plain name.
  if (slash == std::string_view::npos || slash == 0) return std::nullopt;
  const std::string segment = AsciiLowercase(name.substr(slash + 1));
  if (segment.size() < 3 || segment[0] != '[') return std::nullopt;
  const size_t close = segment.find(']');
  // At most nine digits fit before a bracket at index 10, so the number stays below 1,000,000,000
  // and cannot overflow uint32_t.
  if (close == std::string::npos || close == 1 || close > 10) return std::nullopt;
  uint32_t number = 0;
  for (size_t i = 1; i < close; ++i) {
    if (segment[i] < '0' || segment[i] > '9') return std::nullopt;
    number = number * 10 + static_cast<uint32_t>(segment[i] - '0');
  }
  const std::string_view rest = std::string_view(segment).substr(close + 1);
  // The item is cut from the caller's name, not from the lowercased copy, so it keeps its case and
  // is valid only while that name's storage lives.
  if (rest == ".piece") return PieceName{name.substr(0, slash), number, false};
  if (rest == ".last.piece") return PieceName{name.substr(0, slash), number, true};
  return std::nullopt;
}

struct PieceSet {
  std::map<uint32_t, uint64_t> by_number;  // number -> entry index
  std::optional<uint32_t> last;
};

}  // namespace

bool IsPieceName(std::string_view name) { return ParsePieceName(name).has_value(); }

std::vector<ZipItem> GroupZipItems(const std::vector<ZipEntryName>& entries, const std::string& file_name) {
  std::vector<ZipItem> items;
  std::vector<PieceSet> pieces;  // parallel to items; used by interleaved ones
  std::unordered_map<std::string, size_t> by_key;
  auto corrupt = [&](const std::string& item, const std::string& why) {
    return PackageError(PackageErrorKind::Corrupt, "package " + file_name + ": item \"" + item + "\" " + why);
  };

  for (const ZipEntryName& entry : entries) {
    if (entry.name.empty() || entry.name.back() == '/') continue;
    const std::optional<PieceName> piece = ParsePieceName(entry.name);
    const std::string_view item_name = piece ? piece->item : std::string_view(entry.name);
    const std::string key = AsciiLowercase(item_name);
    auto found = by_key.find(key);
    if (found == by_key.end()) {
      // Stores an index, not a pointer, because items may reallocate as it grows.
      found = by_key.emplace(key, items.size()).first;
      items.push_back(ZipItem{std::string(item_name), {}, piece.has_value()});
      pieces.emplace_back();
    }
    ZipItem& item = items[found->second];
    // Rejects a plain entry mixed with pieces in either order, and a second plain entry; an
    // interleaved item's entries stay empty until the second pass.
    if (item.interleaved != piece.has_value() || (!piece && !item.entries.empty())) {
      throw corrupt(item.name, "is stored more than once");
    }
    if (!piece) {
      item.entries.push_back(entry.index);
      continue;
    }
    PieceSet& set = pieces[found->second];
    // Numbers are compared by value, so "[1]" and "[01]" collide here.
    if (!set.by_number.emplace(piece->number, entry.index).second) {
      throw corrupt(item.name, "has two pieces numbered " + std::to_string(piece->number));
    }
    if (piece->last) {
      if (set.last) throw corrupt(item.name, "has two last pieces");
      set.last = piece->number;
    }
  }

  for (size_t i = 0; i < items.size(); ++i) {
    if (!items[i].interleaved) continue;
    const PieceSet& set = pieces[i];
    if (!set.last) throw corrupt(items[i].name, "has no last piece");
    if (set.by_number.rbegin()->first != *set.last) throw corrupt(items[i].name, "has pieces after its last piece");
    // Keys are distinct and the highest equals last, so a count of last + 1 proves 0 to last are
    // all present. Pieces 0 and 2 (last) give 2, not 3.
    if (set.by_number.size() != static_cast<size_t>(*set.last) + 1) {
      throw corrupt(items[i].name, "is missing a piece");
    }
    for (const auto& [number, index] : set.by_number) items[i].entries.push_back(index);
  }
  return items;
}

}  // namespace pexolt::package
