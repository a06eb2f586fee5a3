// SPDX-License-Identifier: Apache-2.0
// The worker behind XpsInteropSaveXpsJpgPage: makes a one-page XPS file that
// shows a JPEG file, whose bytes go into the package unchanged, with page
// markup of its own.
#pragma once

#include <cstdint>
#include <string>

#include "engine/XpsUtility.h"
#include "engine/platform/xml/Writer.h"
#include "engine/platform/xps/PackagingWriters.h"

namespace pexolt {

class XpsSaveJpgPage : public XpsUtility {
 public:
  static constexpr int kDefaultError = -5;
  // Taken for a resolution of 0, per axis.
  static constexpr int32_t kDefaultDpi = 150;

  XpsSaveJpgPage() : XpsUtility(kDefaultError) {}

  int DoWork() override;

  // Copies the file into the stream in blocks of up to 1024 bytes.
  static void WriteStream(xps::ResourceStream& stream, const std::u16string& resFile);
  // The page markup: a W x H path filled with the image resource res.
  static void WritePageContent(xml::Writer& xmlWriter, const xps::XpsImage& res, int32_t imageWidth,
                               int32_t imageHeight, int32_t xDPI, int32_t yDPI, int32_t bUseImageDPI);

  std::u16string m_fileName;
  std::u16string m_imageFile;
  int32_t m_imageWidth = 0;
  int32_t m_imageHeight = 0;
  int32_t m_xDPI = 0;
  int32_t m_yDPI = 0;
  int32_t m_bUseImageDPI = 0;
};

}  // namespace pexolt
