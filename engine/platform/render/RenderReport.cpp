// SPDX-License-Identifier: Apache-2.0
#include "engine/platform/render/RenderReport.h"

#include <iterator>

namespace pexolt::render {
namespace {

constexpr size_t kLongestReason = 240;

}  // namespace

void SkippedElements::Add(const package::PartUri& part, const xml::Element& element, const std::string& why) {
  const xml::Element* root = &element;
  while (root->Parent() != nullptr) root = root->Parent();
  // A document keeps its elements in one array in document order, the root
  // first (xml::Document::ElementsInDocumentOrder).
  const auto place = static_cast<size_t>(&element - root);
  const std::string& name = part.str();
  if (!places_[name].insert(place).second) return;
  Keep(Key{name, place}, SkippedElement{name, element.Line(), std::string(element.LocalName()),
                                        why.substr(0, kLongestReason)});
}

void SkippedElements::Keep(const Key& key, const SkippedElement& element) {
  if (first_.size() == RenderReport::kReportedSkips && !(key < first_.rbegin()->first)) return;
  first_.emplace(key, element);
  if (first_.size() > RenderReport::kReportedSkips) first_.erase(std::prev(first_.end()));
}

void SkippedElements::Merge(const SkippedElements& other) {
  for (const auto& [part, places] : other.places_) places_[part].insert(places.begin(), places.end());
  for (const auto& [key, element] : other.first_) Keep(key, element);
}

RenderReport SkippedElements::Report() const {
  RenderReport report;
  for (const auto& [part, places] : places_) report.skippedElements += places.size();
  for (const auto& [key, element] : first_) report.firstSkipped.push_back(element);
  return report;
}

}  // namespace pexolt::render
