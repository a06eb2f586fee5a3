// SPDX-License-Identifier: Apache-2.0
// The renderer's view of an open package: its parts as the package holds them.
#pragma once

#include <string>

#include "engine/platform/package/Package.h"
#include "engine/platform/render/PartReader.h"

namespace pexolt::render {

class PackagePartReader : public PartReader {
 public:
  explicit PackagePartReader(const package::Package& package) : package_(package) {}
  std::string Read(const package::PartUri& part) const override { return package_.GetPart(part).Read(); }
  bool Exists(const package::PartUri& part) const override { return package_.PartExists(part); }

 private:
  const package::Package& package_;
};

}  // namespace pexolt::render
