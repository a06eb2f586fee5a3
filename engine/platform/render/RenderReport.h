// SPDX-License-Identifier: Apache-2.0
// What a page render tells besides its pixels: the elements it left out.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "engine/platform/package/PartUri.h"
#include "engine/platform/xml/Document.h"

namespace pexolt::render {

// One element left out of the page (with all it contains) because a value
// it carries, or one of a brush, geometry, transform, image or font it
// uses, is bad (ElementError, README.md).
struct SkippedElement {
  std::string part;     // the part whose markup holds it: the page, or a remote resource dictionary
  uint32_t line = 0;    // of its start tag
  std::string element;  // its local name: Canvas, Path or Glyphs
  std::string why;
};

struct RenderReport {
  // Elements left out, each counted once however often it is drawn (the
  // visual of a tiled visual brush is drawn once per tile).
  uint64_t skippedElements = 0;
  // The first of them in the order of their parts' names and their places
  // in the markup, at most kReportedSkips.
  std::vector<SkippedElement> firstSkipped;

  static constexpr size_t kReportedSkips = 16;
};

// The elements one walk of the page left out, as RenderReport counts them.
class SkippedElements {
 public:
  void Add(const package::PartUri& part, const xml::Element& element, const std::string& why);
  // Takes in another walk's elements (another band of the same page).
  void Merge(const SkippedElements& other);
  RenderReport Report() const;

 private:
  // An element by its part and its place in that part's markup (elements are
  // numbered in document order): the same in every band, which parse remote
  // dictionaries each for itself.
  using Key = std::pair<std::string, size_t>;
  void Keep(const Key& key, const SkippedElement& element);

  std::map<std::string, std::set<size_t>> places_;  // by part
  std::map<Key, SkippedElement> first_;             // the first kReportedSkips
};

}  // namespace pexolt::render
