// SPDX-License-Identifier: Apache-2.0
// The worker behind XpsInteropSaveXpsPngPage: makes a one-page XPS file that
// shows a PNG file, through the document writer.
#pragma once

#include <cstdint>
#include <string>

#include "engine/XpsUtility.h"

namespace pexolt {

class SaveXpsPngPage : public XpsUtility {
 public:
  static constexpr int kDefaultError = -5;

  SaveXpsPngPage() : XpsUtility(kDefaultError) {}

  int DoWork() override;

  std::u16string m_fileName;
  std::u16string m_imageFile;
  int32_t m_imageWidth = 0;
  int32_t m_imageHeight = 0;
  int32_t m_xDPI = 0;
  int32_t m_yDPI = 0;
  int32_t m_bUseImageDPI = 0;
};

}  // namespace pexolt
