// SPDX-License-Identifier: Apache-2.0
// The signatures and fixed-part sizes of the ZIP records that both the
// directory reader and the splicing writer handle, and the ID of the Zip64
// extra block.
#pragma once

#include <cstddef>
#include <cstdint>

namespace pexolt::package {

inline constexpr uint32_t kLocalSignature = 0x04034b50;
inline constexpr uint32_t kCentralSignature = 0x02014b50;
inline constexpr uint32_t kEndSignature = 0x06054b50;
inline constexpr uint32_t kZip64EndSignature = 0x06064b50;
inline constexpr uint32_t kZip64LocatorSignature = 0x07064b50;

inline constexpr size_t kLocalSize = 30;
inline constexpr size_t kCentralSize = 46;
inline constexpr size_t kEndSize = 22;
inline constexpr size_t kZip64EndSize = 56;
inline constexpr size_t kZip64LocatorSize = 20;

inline constexpr uint16_t kZip64ExtraId = 0x0001;

}  // namespace pexolt::package
