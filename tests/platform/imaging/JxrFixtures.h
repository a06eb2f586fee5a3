// SPDX-License-Identifier: Apache-2.0
// JPEG XR test images: a TIFF of raw samples written here, encoded by
// libjxr's own encoder (JxrEncApp, Debian's libjxr-tools) - never by the code
// under test - and small edits of the container that encoder cannot make.
#pragma once

#include <cstdint>
#include <string>

namespace pexolt::imaging::fixtures {

enum class SampleKind { Uint, Int, Float };  // TIFF SampleFormat 1, 2, 3

// An uncompressed, single-strip little-endian TIFF, written by hand so that
// any sample format and width can be had.
struct RawTiff {
  uint32_t width = 1;
  uint32_t height = 1;
  int samplesPerPixel = 3;
  int bitsPerSample = 8;
  SampleKind kind = SampleKind::Uint;
  int photometric = 2;    // 1 grey, 2 RGB, 5 separated (CMYK)
  bool alpha = false;     // the last sample is (unassociated) alpha
  std::string samples;    // native-endian raw samples, row by row
  double dpiX = 0, dpiY = 0;  // written when dpiX > 0
};
std::string WriteRawTiff(const RawTiff& tiff);

// Runs JxrEncApp on `source` (a TIFF, or what `extension` names: ".hdr"
// for Radiance RGBE) with the given arguments (-c format, -a alpha mode
// ...); lossless unless they say otherwise. Fails the test and returns
// nothing when the tool is missing or refuses.
std::string EncodeJxr(const std::string& source, const std::string& arguments, const std::string& extension = ".tif");

// Sets the last byte of the container's pixel format GUID (tag 0xBC01).
std::string WithPixelFormat(std::string jxr, uint8_t id);

// Replaces the whole pixel format GUID (16 bytes, memory order).
std::string WithPixelFormatGuid(std::string jxr, const uint8_t guid[16]);

// The value (or offset) field of a container tag's entry, 0 when it has none;
// e.g. 0xBCC2, where the planar alpha image starts.
uint32_t JxrTagValue(const std::string& jxr, uint16_t tag);

// Adds an ICC profile entry (tag 0x8773) to the container.
std::string WithIccProfile(std::string jxr, const std::string& profile);

// A 24bppRGB image of one grey level.
std::string FlatRgbJxr(uint32_t width, uint32_t height, uint8_t level, double dpiX = 0, double dpiY = 0);

}  // namespace pexolt::imaging::fixtures
