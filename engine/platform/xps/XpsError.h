// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <stdexcept>

namespace pexolt::xps {

// A document that does not have the structure of an XPS document.
class XpsError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

}  // namespace pexolt::xps
