// SPDX-License-Identifier: Apache-2.0
// The stack every thread of the engine gets: the page walk and the markup
// parser recurse as deep as markup nests, which needs more than the usual
// 8 MiB. The request workers and the helper pool's threads use it alike.
#pragma once

#include <cstddef>

namespace pexolt::thread {

inline constexpr std::size_t kEngineStackSize = 16u << 20;

// `requested` (0 meaning kEngineStackSize) rounded up to whole pages and to
// the system's minimum.
std::size_t EffectiveStackSize(std::size_t requested);

}  // namespace pexolt::thread
