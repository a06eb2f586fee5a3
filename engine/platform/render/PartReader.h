// SPDX-License-Identifier: Apache-2.0
// How the renderer reaches the package: parts by name, resolved against the
// part that references them.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "engine/platform/package/PartUri.h"

namespace pexolt::render {

class PartReader {
 public:
  virtual ~PartReader() = default;
  // The whole content of a part; throws (package::PackageError) when it is missing.
  virtual std::string Read(const package::PartUri& part) const = 0;
  virtual bool Exists(const package::PartUri& part) const = 0;
};

}  // namespace pexolt::render
