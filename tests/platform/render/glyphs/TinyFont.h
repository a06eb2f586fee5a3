// SPDX-License-Identifier: Apache-2.0
// A minimal TrueType font built byte by byte for the tests: 1000 units to
// the em, glyph 1 a 400 x 700 rectangle (x 100..500) advancing 600, mapped
// from U+F041 (the symbol area's 'A') by a symbol (3,0) cmap only.
#pragma once

#include <cstdint>
#include <map>
#include <string>

namespace pexolt::render::testing {

class BigEndian {
 public:
  BigEndian& U16(uint32_t v) {
    bytes_.push_back(static_cast<char>((v >> 8) & 0xFF));
    bytes_.push_back(static_cast<char>(v & 0xFF));
    return *this;
  }
  BigEndian& U32(uint32_t v) { return U16(v >> 16).U16(v & 0xFFFF); }
  BigEndian& Zeros(size_t n) {
    bytes_.append(n, '\0');
    return *this;
  }
  const std::string& Bytes() const { return bytes_; }

 private:
  std::string bytes_;
};

inline std::string TinySymbolFont() {
  std::map<std::string, std::string> tables;  // by tag, so the directory is sorted
  tables["head"] = BigEndian()
                       .U32(0x00010000).U32(0x00010000).U32(0).U32(0x5F0F3CF5)
                       .U16(0).U16(1000)                 // flags, unitsPerEm
                       .Zeros(16)                        // created, modified
                       .U16(100).U16(0).U16(500).U16(700)  // bounding box
                       .U16(0).U16(8).U16(2).U16(0).U16(0)  // macStyle .. indexToLocFormat (short), glyphDataFormat
                       .Bytes();
  tables["hhea"] = BigEndian()
                       .U32(0x00010000).U16(800).U16(0x10000 - 200).U16(0)  // ascender, descender, lineGap
                       .U16(600).U16(0).U16(0).U16(500)                    // advanceWidthMax, minLSB, minRSB, xMaxExtent
                       .U16(1).U16(0).U16(0).Zeros(8).U16(0).U16(2)         // caret, reserved, format, hmetrics
                       .Bytes();
  tables["maxp"] = BigEndian().U32(0x00010000).U16(2).U16(4).U16(1).U16(0).U16(0).U16(2).Zeros(18).Bytes();
  tables["hmtx"] = BigEndian().U16(500).U16(0).U16(600).U16(100).Bytes();
  // Glyph 0 is empty; glyph 1 one contour of four on-curve points, coordinates as words.
  std::string rectangle = BigEndian()
                              .U16(1).U16(100).U16(0).U16(500).U16(700)  // contours, box
                              .U16(3).U16(0)                              // end point, no instructions
                              .Bytes();
  rectangle += std::string(4, '\x01');
  rectangle += BigEndian().U16(100).U16(400).U16(0).U16(0x10000 - 400).Bytes();  // x deltas
  rectangle += BigEndian().U16(0).U16(0).U16(700).U16(0).Bytes();                // y deltas
  tables["glyf"] = rectangle;
  tables["loca"] = BigEndian().U16(0).U16(0).U16(static_cast<uint32_t>(rectangle.size() / 2)).Bytes();
  tables["cmap"] = BigEndian()
                       .U16(0).U16(1).U16(3).U16(0).U32(12)  // one table: Windows symbol
                       .U16(4).U16(32).U16(0)                 // format 4, length, language
                       .U16(4).U16(4).U16(1).U16(0)           // two segments
                       .U16(0xF041).U16(0xFFFF).U16(0)        // end codes, pad
                       .U16(0xF041).U16(0xFFFF)               // start codes
                       .U16((1 - 0xF041) & 0xFFFF).U16(1)     // deltas
                       .U16(0).U16(0)                         // range offsets
                       .Bytes();

  BigEndian directory;
  directory.U32(0x00010000).U16(static_cast<uint32_t>(tables.size())).U16(0).U16(0).U16(0);
  uint32_t offset = static_cast<uint32_t>(12 + 16 * tables.size());
  std::string body;
  for (const auto& [tag, data] : tables) {
    directory.U32(static_cast<uint32_t>(tag[0]) << 24 | static_cast<uint32_t>(tag[1]) << 16 |
                  static_cast<uint32_t>(tag[2]) << 8 | static_cast<uint32_t>(tag[3]));
    directory.U32(0).U32(offset + static_cast<uint32_t>(body.size())).U32(static_cast<uint32_t>(data.size()));
    body += data;
    body.resize((body.size() + 3) / 4 * 4, '\0');
  }
  return directory.Bytes() + body;
}

}  // namespace pexolt::render::testing
