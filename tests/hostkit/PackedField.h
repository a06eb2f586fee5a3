// SPDX-License-Identifier: Apache-2.0
// Host records are packed: a field may sit at an address its type would not
// allow, so tests take fields by value (never bind a reference to one).
#pragma once

namespace hostkit_test {

template <typename T>
T Field(T value) {
  return value;
}

}  // namespace hostkit_test
