// SPDX-License-Identifier: Apache-2.0
// Shared pieces of the glyph tests: parts held in memory, the DejaVu fonts
// from the Debian package, and looking at paths.
#pragma once

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <stdexcept>
#include <string>

#include <gtest/gtest.h>

#include "engine/platform/package/PackageError.h"
#include "engine/platform/package/PartUri.h"
#include "engine/platform/render/PartReader.h"
#include "engine/platform/render/PathData.h"
#include "tests/support/ZipFixture.h"

namespace pexolt::render::testing {

// Gives glyph tests their fonts and a way to compare outlines. ReadFont loads a font file into a
// string, MemoryParts serves such strings through the PartReader interface, and ControlBox and
// PathsNear examine the paths that come out. The fonts are read from fixed system paths, so they
// must be installed where the tests run.
inline constexpr const char* kDejaVuSans = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
inline constexpr const char* kDejaVuSansBold = "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf";

inline std::string ReadFont(const char* path) { return pexolt::testing::ReadFileBytes(path); }

// Parts by name, as a package would hand them out.
class MemoryParts : public PartReader {
 public:
  // Stored under the normalized name, which Read and Exists also look up, so spellings that
  // normalize alike find the same part. Adding a name again replaces its bytes.
  MemoryParts& Add(const std::string& name, std::string bytes) {
    parts_[package::PartUri::Parse(name).Normalized()] = std::move(bytes);
    return *this;
  }
  std::string Read(const package::PartUri& part) const override {
    // Counted before the lookup, so a read that throws counts too; Exists doesn't count.
    ++reads_;
    auto found = parts_.find(part.Normalized());
    if (found == parts_.end()) throw package::PackageError(package::PackageErrorKind::NotFound, "no part " + part.str());
    return found->second;
  }
  bool Exists(const package::PartUri& part) const override { return parts_.count(part.Normalized()) != 0; }
  int Reads() const { return reads_; }

 private:
  std::map<std::string, std::string> parts_;
  // Mutable because Read is const in the interface.
  mutable int reads_ = 0;
};

// Starts inside out, so the first point sets all four sides. With no points it stays that way and
// its width and height are negative infinity.
struct Box {
  Point min{std::numeric_limits<double>::infinity(), std::numeric_limits<double>::infinity()};
  Point max{-std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity()};
  double Width() const { return max.x - min.x; }
  double Height() const { return max.y - min.y; }
};

// The box around every point of the path (control points included).
inline Box ControlBox(const PathData& path) {
  Box box;
  for (const Point& p : path.Points()) {
    box.min.x = std::min(box.min.x, p.x);
    box.min.y = std::min(box.min.y, p.y);
    box.max.x = std::max(box.max.x, p.x);
    box.max.y = std::max(box.max.y, p.y);
  }
  return box;
}

// Same verbs, and every point within `tolerance`.
inline ::testing::AssertionResult PathsNear(const PathData& actual, const PathData& expected, double tolerance) {
  // Verbs are compared first, as the loop below is bounded by the actual points alone and relies
  // on equal verbs meaning equally many points.
  if (actual.Verbs() != expected.Verbs()) {
    return ::testing::AssertionFailure() << "verbs differ (" << actual.Verbs().size() << " vs "
                                         << expected.Verbs().size() << ")";
  }
  for (size_t i = 0; i < actual.Points().size(); ++i) {
    const Point& a = actual.Points()[i];
    const Point& e = expected.Points()[i];
    // The tolerance applies to each axis separately, not to the distance between the points.
    if (std::abs(a.x - e.x) > tolerance || std::abs(a.y - e.y) > tolerance) {
      return ::testing::AssertionFailure() << "point " << i << " is (" << a.x << ", " << a.y << "), expected ("
                                           << e.x << ", " << e.y << ")";
    }
  }
  return ::testing::AssertionSuccess();
}

}  // namespace pexolt::render::testing
