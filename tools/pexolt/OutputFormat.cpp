// SPDX-License-Identifier: Apache-2.0
#include "tools/pexolt/OutputFormat.h"

#include <algorithm>
#include <cctype>
#include <filesystem>

namespace pexolt::cli {
namespace {

// Maps names and file extensions to an output format and answers what that format can do.
// FormatOfName cuts the extension off and leaves the matching to FormatNamed, which lowers the
// case first, so "PNG" and "out.Png" both give Png. The other functions work from the enum value,
// and a new format needs a place in their switches and comparisons.
std::string Lower(std::string text) {
  // The lambda takes an unsigned char because tolower is undefined for negative values other than
  // EOF, which a plain char can hold.
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text;
}

}  // namespace

std::optional<OutputFormat> FormatNamed(const std::string& name) {
  const std::string n = Lower(name);
  if (n == "png") return OutputFormat::Png;
  if (n == "jpeg" || n == "jpg") return OutputFormat::Jpeg;
  if (n == "tiff" || n == "tif") return OutputFormat::Tiff;
  if (n == "pnm" || n == "ppm" || n == "pgm") return OutputFormat::Pnm;
  if (n == "pam") return OutputFormat::Pam;
  if (n == "pdf") return OutputFormat::Pdf;
  if (n == "svg") return OutputFormat::Svg;
  return std::nullopt;
}

std::optional<OutputFormat> FormatOfName(const std::string& fileName) {
  const std::string extension = std::filesystem::path(fileName).extension().string();
  // The extension includes its dot, so "out." yields just "." and has no name to look up. A name
  // such as ".png" counts as a stem without an extension and ends here too.
  if (extension.size() < 2) return std::nullopt;
  return FormatNamed(extension.substr(1));
}

const char* FormatName(OutputFormat format) {
  switch (format) {
    case OutputFormat::Png: return "PNG";
    case OutputFormat::Jpeg: return "JPEG";
    case OutputFormat::Tiff: return "TIFF";
    case OutputFormat::Pnm: return "PNM";
    case OutputFormat::Pam: return "PAM";
    case OutputFormat::Pdf: return "PDF";
    case OutputFormat::Svg: return "SVG";
  }
  return "?";
}

bool IsVector(OutputFormat format) { return format == OutputFormat::Pdf || format == OutputFormat::Svg; }

std::optional<RasterFormat> RasterFormatOf(OutputFormat format) {
  switch (format) {
    case OutputFormat::Png: return RasterFormat::Png;
    case OutputFormat::Jpeg: return RasterFormat::Jpeg;
    case OutputFormat::Tiff: return RasterFormat::Tiff;
    case OutputFormat::Pnm: return RasterFormat::Pnm;
    case OutputFormat::Pam: return RasterFormat::Pam;
    // The vector formats are listed rather than left to a default, so that a compiler can warn
    // when a new enum value is not handled here.
    case OutputFormat::Pdf:
    case OutputFormat::Svg: break;
  }
  return std::nullopt;
}

bool Holds(OutputFormat format, Colour colour) {
  // Just the model with alpha needs a check; the others are accepted for every format, the vector
  // ones included.
  if (colour != Colour::Rgba) return true;
  return format == OutputFormat::Png || format == OutputFormat::Tiff || format == OutputFormat::Pam;
}

Colour DefaultColour(OutputFormat format, const std::string& fileName) {
  // ppm, pgm and pnm all become Pnm, so the format no longer tells gray from colour and the file
  // name is asked again. "out.PGM" gives Gray, "out.ppm" gives Rgb.
  if (format == OutputFormat::Pnm && Lower(std::filesystem::path(fileName).extension().string()) == ".pgm") {
    return Colour::Gray;
  }
  return Colour::Rgb;
}

}  // namespace pexolt::cli
