// SPDX-License-Identifier: Apache-2.0
// The output formats of `pexolt render`, told by the output's extension or --format.
#pragma once

#include <optional>
#include <string>

#include "engine/platform/imaging/raster/Raster.h"
#include "engine/platform/imaging/raster/RasterWriters.h"

namespace pexolt::cli {

using imaging::raster::Colour;
using imaging::raster::RasterFormat;

enum class OutputFormat { Png, Jpeg, Tiff, Pnm, Pam, Pdf, Svg };

// "png", "jpeg" (also "jpg"), "tiff" ("tif"), "pnm" ("ppm", "pgm"), "pam",
// "pdf", "svg"; nullopt for another name.
std::optional<OutputFormat> FormatNamed(const std::string& name);
// From the file name's extension, in any case; nullopt when it names none.
std::optional<OutputFormat> FormatOfName(const std::string& fileName);
const char* FormatName(OutputFormat format);

bool IsVector(OutputFormat format);
// The raster writer's format; nullopt for a vector format.
std::optional<RasterFormat> RasterFormatOf(OutputFormat format);
// True when the format can hold the colour model (JPEG and PNM have no alpha).
bool Holds(OutputFormat format, Colour colour);
// The colour model a format gets when none is asked for: gray for a .pgm name, else RGB.
Colour DefaultColour(OutputFormat format, const std::string& fileName);

}  // namespace pexolt::cli
