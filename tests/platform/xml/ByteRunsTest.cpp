// SPDX-License-Identifier: Apache-2.0
// The runs read many bytes at a time against the same rule read one byte at
// a time: every byte value, at every offset of a block and past it.
#include <gtest/gtest.h>

#include <cstddef>
#include <string>
#include <string_view>

#include "engine/platform/xml/ByteRuns.h"

namespace {

using pexolt::xml::SkipNameRun;
using pexolt::xml::SkipTextRun;
using pexolt::xml::SkipValueRun;

bool IsNameByte(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '-' ||
         c == '.';
}
bool IsPrintable(unsigned char c) { return c >= 0x20 && c < 0x7F; }
bool IsTextRunByte(unsigned char c) { return IsPrintable(c) && c != '<' && c != '&' && c != ']'; }
bool IsValueRunByte(unsigned char c) { return IsPrintable(c) && c != '<' && c != '&' && c != '"' && c != '\''; }

struct RunCase {
  const char* name;
  size_t (*skip)(std::string_view, size_t);
  bool (*in_run)(unsigned char);
  char filler;  // a byte in the run
};

TEST(ByteRuns, EveryByteEndsARunOrNotAtEveryOffset) {
  const RunCase cases[] = {
      {"name", SkipNameRun, IsNameByte, 'a'},
      {"text", SkipTextRun, IsTextRunByte, 'a'},
      {"value", SkipValueRun, IsValueRunByte, 'a'},
  };
  for (const RunCase& c : cases) {
    for (int value = 0; value < 256; ++value) {
      const unsigned char byte = static_cast<unsigned char>(value);
      for (size_t start : {0u, 3u}) {
        for (size_t at = start; at < start + 40; ++at) {
          std::string bytes(start + 48, c.filler);
          bytes[at] = static_cast<char>(byte);
          const size_t expected = c.in_run(byte) ? bytes.size() : at;
          ASSERT_EQ(c.skip(bytes, start), expected) << c.name << " byte " << value << " at " << at;
          // The same bytes ending right after the one looked at.
          const std::string_view cut = std::string_view(bytes).substr(0, at + 1);
          ASSERT_EQ(c.skip(cut, start), c.in_run(byte) ? cut.size() : at) << c.name << " byte " << value;
        }
      }
    }
  }
}

TEST(ByteRuns, RunFromTheEndIsEmpty) {
  const std::string bytes = "abc";
  EXPECT_EQ(SkipNameRun(bytes, 3), 3u);
  EXPECT_EQ(SkipTextRun(bytes, 3), 3u);
  EXPECT_EQ(SkipValueRun(bytes, 3), 3u);
}

}  // namespace
