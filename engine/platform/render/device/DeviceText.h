// SPDX-License-Identifier: Apache-2.0
// A glyph run as text, for devices that keep text as text (PDF, SVG): the
// font, each glyph's index and origin, and the characters with the map from
// character clusters to glyphs, so that a reader can select and search it.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "engine/platform/render/PathData.h"

namespace pexolt::render::device {

struct DeviceText {
  std::shared_ptr<const std::string> fontBytes;  // the font file as FreeType reads it
  int faceIndex = 0;
  // Maps the em box of a glyph (1 unit to the em, y down) into the run's
  // user space: the em size, with the shear of an italic simulation.
  Matrix fontMatrix;
  bool bold = false;  // emboldened as BoldSimulation asks
  struct Glyph {
    uint32_t index = 0;
    Point origin;  // in the run's user space
  };
  std::vector<Glyph> glyphs;
  std::string utf8;
  // (bytes of utf8, glyphs) per cluster, in order, covering both wholly.
  std::vector<std::pair<int, int>> clusters;
};

}  // namespace pexolt::render::device
