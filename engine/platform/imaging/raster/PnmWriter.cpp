// SPDX-License-Identifier: Apache-2.0
#include <string>

#include "engine/platform/imaging/raster/RasterWriters.h"

namespace pexolt::imaging::raster {
namespace {

// Builds uncompressed PNM and PAM files in memory: a text header describing the raster, then its
// pixel bytes copied unchanged. EncodePnm and EncodePam differ only in the header function whose
// result they pass here.
std::vector<uint8_t> WithHeader(const std::string& header, const Raster& raster) {
  std::vector<uint8_t> out;
  out.reserve(header.size() + raster.pixels.size());
  out.assign(header.begin(), header.end());
  out.insert(out.end(), raster.pixels.begin(), raster.pixels.end());
  return out;
}

}  // namespace

// A 640 x 480 gray raster gives "P5\n640 480\n255\n"; the pixels start right after that last
// newline.
std::string PnmHeader(const Raster& raster) {
  if (raster.channels == 4) throw EncodeError{"PNM holds no alpha channel (write PAM)"};
  const std::string magic = raster.channels == 1 ? "P5" : "P6";
  return magic + "\n" + std::to_string(raster.width) + " " + std::to_string(raster.height) + "\n255\n";
}

// Unlike PnmHeader this takes four channels: any count but 1 or 3 is labelled RGB_ALPHA.
std::string PamHeader(const Raster& raster) {
  const char* type = raster.channels == 1 ? "GRAYSCALE" : raster.channels == 3 ? "RGB" : "RGB_ALPHA";
  return "P7\nWIDTH " + std::to_string(raster.width) + "\nHEIGHT " + std::to_string(raster.height) + "\nDEPTH " +
         std::to_string(raster.channels) + "\nMAXVAL 255\nTUPLTYPE " + type + "\nENDHDR\n";
}

std::vector<uint8_t> EncodePnm(const Raster& raster) { return WithHeader(PnmHeader(raster), raster); }

std::vector<uint8_t> EncodePam(const Raster& raster) { return WithHeader(PamHeader(raster), raster); }

}  // namespace pexolt::imaging::raster
