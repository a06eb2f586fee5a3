// SPDX-License-Identifier: Apache-2.0
#include "tests/platform/imaging/JxrFixtures.h"

#include <gtest/gtest.h>

#include <sys/wait.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <vector>

#include "tests/support/ScratchFolder.h"

namespace pexolt::imaging::fixtures {
namespace {

// Makes JPEG XR test files and edits their containers. WriteRawTiff lays out a TIFF in memory,
// EncodeJxr runs it through the external encoder in a scratch folder and reads the result back,
// and FlatRgbJxr chains the two. The With... functions take a finished container by value, find
// its first directory through the offset at byte 4, and return a changed copy. Integers are
// written and read low byte first, whatever the host's byte order. Le16 and Le32 read through
// at(), so an empty or truncated container throws std::out_of_range.
void Put16(std::string& out, uint32_t v) { out.append({static_cast<char>(v), static_cast<char>(v >> 8)}); }
void Put32(std::string& out, uint32_t v) {
  Put16(out, v & 0xFFFF);
  Put16(out, v >> 16);
}

}  // namespace

std::string WriteRawTiff(const RawTiff& t) {
  struct Entry {
    uint16_t tag, type;
    uint32_t count, value;
  };
  std::string extra;  // arrays and rationals, after the samples
  // Offsets in a TIFF count from the start of the file: 8 bytes of header, the samples, then
  // extra. Two RGB pixels of 8 bits are 6 bytes, so extra starts at 14.
  const uint32_t extraAt = 8 + static_cast<uint32_t>(t.samples.size());
  // One SHORT fits in the entry itself. For three samples, 6 bytes go to extra and the entry
  // carries their file offset instead.
  const auto shorts = [&](uint16_t value) {
    if (t.samplesPerPixel == 1) return uint32_t{value};
    const uint32_t at = extraAt + static_cast<uint32_t>(extra.size());
    for (int i = 0; i < t.samplesPerPixel; ++i) Put16(extra, value);
    return at;
  };
  // Keeps two decimals as a fraction over 100: 72.5 becomes 7250/100.
  const auto rational = [&](double value) {
    const uint32_t at = extraAt + static_cast<uint32_t>(extra.size());
    Put32(extra, static_cast<uint32_t>(std::lround(value * 100)));
    Put32(extra, 100);
    return at;
  };
  const uint16_t sampleFormat = t.kind == SampleKind::Uint ? 1 : t.kind == SampleKind::Int ? 2 : 3;
  // Each entry is tag, type, count and value, where type 3 is SHORT, 4 LONG and 5 RATIONAL. The
  // strip offset of 8 must agree with where the samples are written below.
  std::vector<Entry> entries = {
      {256, 4, 1, t.width},
      {257, 4, 1, t.height},
      {258, 3, static_cast<uint32_t>(t.samplesPerPixel), shorts(static_cast<uint16_t>(t.bitsPerSample))},
      {259, 3, 1, 1},
      {262, 3, 1, static_cast<uint32_t>(t.photometric)},
      {273, 4, 1, 8},
      {277, 3, 1, static_cast<uint32_t>(t.samplesPerPixel)},
      {278, 4, 1, t.height},
      {279, 4, 1, static_cast<uint32_t>(t.samples.size())},
  };
  if (t.dpiX > 0) {
    entries.push_back({282, 5, 1, rational(t.dpiX)});
    entries.push_back({283, 5, 1, rational(t.dpiY)});
    entries.push_back({296, 3, 1, 2});  // inches
  }
  entries.push_back({284, 3, 1, 1});
  if (t.alpha) entries.push_back({338, 3, 1, 2});  // unassociated alpha
  entries.push_back({339, 3, static_cast<uint32_t>(t.samplesPerPixel), shorts(sampleFormat)});
  // TIFF wants the directory in ascending tag order, and the pushes above are not. Sorting moves
  // no data, since the offsets point into extra and not at entries.
  std::sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) { return a.tag < b.tag; });

  // The signature is "II", then 42 as a 16-bit number: '*' and a zero byte, which is added apart
  // because appending a literal stops at its first NUL.
  std::string file = "II*";
  file += '\0';
  // The directory comes last, so its offset is known only once every array and rational is in
  // extra.
  Put32(file, extraAt + static_cast<uint32_t>(extra.size()));
  file += t.samples;
  file += extra;
  Put16(file, static_cast<uint32_t>(entries.size()));
  for (const Entry& e : entries) {
    Put16(file, e.tag);
    Put16(file, e.type);
    Put32(file, e.count);
    Put32(file, e.value);  // a single SHORT sits in the low half, as little-endian TIFF has it
  }
  // No further directory follows.
  Put32(file, 0);
  return file;
}

namespace {

std::string ReadFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

}  // namespace

std::string EncodeJxr(const std::string& source, const std::string& arguments, const std::string& extension) {
  pexolt::testing::ScratchFolder folder;
  const std::filesystem::path input = folder.path() / ("source" + extension);
  const std::filesystem::path output = folder.path() / "image.jxr";
  // The temporary stream is closed at the end of this statement, so the file is complete before
  // the encoder starts.
  std::ofstream(input, std::ios::binary) << source;
  const std::string command = "JxrEncApp -i '" + input.string() + "' -o '" + output.string() + "' " + arguments +
                              " >/dev/null 2>&1";
  const int status = std::system(command.c_str());
  // The shell exits with 127 when it cannot find the command; the exit status means something only
  // after WIFEXITED.
  if (status == -1 || !WIFEXITED(status) || WEXITSTATUS(status) == 127) {
    ADD_FAILURE() << "JxrEncApp (Debian libjxr-tools) is not installed: run scripts/setup.sh";
    return std::string();
  }
  EXPECT_EQ(WEXITSTATUS(status), 0) << command;
  return ReadFile(output);
}

namespace {

// The container's first directory: where each tag's entry sits.
uint32_t Le32(const std::string& bytes, size_t at) {
  uint32_t v = 0;
  // Starts at the highest byte. The cast to uint8_t keeps bytes from 0x80 up from being
  // sign-extended into the bits above.
  for (int i = 3; i >= 0; --i) v = v << 8 | static_cast<uint8_t>(bytes.at(at + i));
  return v;
}
uint16_t Le16(const std::string& bytes, size_t at) {
  return static_cast<uint16_t>(static_cast<uint8_t>(bytes.at(at)) | static_cast<uint8_t>(bytes.at(at + 1)) << 8);
}

}  // namespace

uint32_t JxrTagValue(const std::string& jxr, uint16_t tag) {
  const uint32_t ifd = Le32(jxr, 4);
  for (uint16_t i = 0; i < Le16(jxr, ifd); ++i) {
    // A directory is a 16-bit count followed by 12-byte entries: tag, type, count, value. With the
    // directory at 100, entry 2 starts at 126 and its value at 134.
    const size_t entry = ifd + 2 + 12 * i;
    if (Le16(jxr, entry) == tag) return Le32(jxr, entry + 8);
  }
  return 0;
}

std::string WithPixelFormatGuid(std::string jxr, const uint8_t guid[16]) {
  // Sixteen bytes do not fit in an entry's value field, so it holds their offset. The container
  // must have this tag, as 0 would point at the header.
  const uint32_t at = JxrTagValue(jxr, 0xBC01);
  for (int i = 0; i < 16; ++i) jxr.at(at + i) = static_cast<char>(guid[i]);
  return jxr;
}

std::string WithPixelFormat(std::string jxr, uint8_t id) {
  const uint32_t ifd = Le32(jxr, 4);
  for (uint16_t i = 0; i < Le16(jxr, ifd); ++i) {
    const size_t entry = ifd + 2 + 12 * i;
    if (Le16(jxr, entry) == 0xBC01) jxr.at(Le32(jxr, entry + 8) + 15) = static_cast<char>(id);
  }
  return jxr;
}

// The profile and a new directory are appended, the old entries kept.
std::string WithIccProfile(std::string jxr, const std::string& profile) {
  const uint32_t ifd = Le32(jxr, 4);
  const uint16_t count = Le16(jxr, ifd);
  const uint32_t profileAt = static_cast<uint32_t>(jxr.size());
  jxr += profile;
  // Puts the new directory on an even offset. A 5-byte profile added to 1000 bytes ends at 1005,
  // so the directory starts at 1006; the size written below leaves the padding out.
  if (jxr.size() % 2 != 0) jxr += '\0';
  const uint32_t newIfd = static_cast<uint32_t>(jxr.size());
  Put16(jxr, count + 1u);
  Put16(jxr, 0x8773);
  Put16(jxr, 7);  // UNDEFINED
  Put32(jxr, static_cast<uint32_t>(profile.size()));
  Put32(jxr, profileAt);
  // The old entries can be copied as they are: nothing before the profile has moved, so their
  // offsets still hold.
  jxr += jxr.substr(ifd + 2, 12 * size_t{count});  // all sort after 0x8773
  Put32(jxr, 0);
  // Points the header at the new directory, which later edits and lookups then follow.
  for (int i = 0; i < 4; ++i) jxr[4 + i] = static_cast<char>(newIfd >> (8 * i));
  return jxr;
}

std::string FlatRgbJxr(uint32_t width, uint32_t height, uint8_t level, double dpiX, double dpiY) {
  RawTiff t;
  t.width = width;
  t.height = height;
  t.dpiX = dpiX;
  t.dpiY = dpiY;
  // Widening to size_t first keeps the product from wrapping at 32 bits.
  t.samples.assign(size_t{width} * height * 3, static_cast<char>(level));
  return EncodeJxr(WriteRawTiff(t), "-c 9");
}

}  // namespace pexolt::imaging::fixtures
