// SPDX-License-Identifier: Apache-2.0
// The page encoder: straight-alpha RGBA and over-white RGB output checked
// with libpng itself, exact round trips through the decoder, the host's
// decoder making the same bitmap of both forms, pHYs, and file write failures.
#include <png.h>
#include <zlib.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "engine/platform/imaging/Compositing.h"
#include "engine/platform/imaging/ImageDecoder.h"
#include "engine/platform/imaging/ImageError.h"
#include "engine/platform/imaging/PixelFinishing.h"
#include "engine/platform/imaging/PngEncoder.h"
#include "engine/platform/imaging/bgr/PngBands.h"
#include "tests/support/ScratchFolder.h"
#include "tests/platform/imaging/ImageFixtures.h"

namespace pexolt::imaging {
namespace {

uint32_t Word(int a, int r, int g, int b) {
  return (static_cast<uint32_t>(a) << 24) | (static_cast<uint32_t>(r) << 16) | (static_cast<uint32_t>(g) << 8) |
         static_cast<uint32_t>(b);
}

// A premultiplied buffer with an optional gap at the end of every row.
struct Canvas {
  int width, height, stride;
  std::vector<uint8_t> bytes;
  Canvas(int w, int h, int padding = 0) : width(w), height(h), stride(w * 4 + padding), bytes(stride * h, 0xEE) {}
  void Set(int x, int y, uint32_t word) { std::memcpy(&bytes[y * stride + x * 4], &word, 4); }
};

// Every valid premultiplied (colour, alpha) pair: x is the colour, y the
// alpha; cells with colour above alpha are fully transparent instead.
Canvas AllPremultipliedPairs(int padding = 0) {
  Canvas canvas(256, 256, padding);
  for (int a = 0; a < 256; ++a) {
    for (int c = 0; c < 256; ++c) {
      canvas.Set(c, a, c <= a ? Word(a, c, a - c, c / 2) : 0);
    }
  }
  return canvas;
}

struct DecodedPng {
  png_uint_32 width = 0, height = 0;
  int bitDepth = 0, colorType = 0;
  bool hasPhys = false;
  png_uint_32 ppmX = 0, ppmY = 0;
  int unit = -1;
  std::vector<uint8_t> rgba;
};

void ReadFromString(png_structp png, png_bytep out, size_t length) {
  auto* source = static_cast<std::pair<const std::string*, size_t>*>(png_get_io_ptr(png));
  if (source->second + length > source->first->size()) png_error(png, "short");
  std::memcpy(out, source->first->data() + source->second, length);
  source->second += length;
}

// Reads the PNG with libpng, without transformations.
DecodedPng ReadRaw(const std::string& file) {
  DecodedPng result;
  std::pair<const std::string*, size_t> source(&file, 0);
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  std::vector<png_bytep> rows;
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_read_struct(&png, &info, nullptr);
    ADD_FAILURE() << "libpng could not read the encoder's output";
    return DecodedPng();
  }
  png_set_read_fn(png, &source, ReadFromString);
  png_read_info(png, info);
  result.width = png_get_image_width(png, info);
  result.height = png_get_image_height(png, info);
  result.bitDepth = png_get_bit_depth(png, info);
  result.colorType = png_get_color_type(png, info);
  result.hasPhys = png_get_pHYs(png, info, &result.ppmX, &result.ppmY, &result.unit) != 0;
  result.rgba.resize(png_get_rowbytes(png, info) * result.height);
  for (png_uint_32 y = 0; y < result.height; ++y) rows.push_back(result.rgba.data() + y * png_get_rowbytes(png, info));
  png_read_image(png, rows.data());
  png_read_end(png, nullptr);
  png_destroy_read_struct(&png, &info, nullptr);
  return result;
}

// Every 8-bit pair, the colour above the alpha (no valid premultiplied
// pixel) too: the rounded quotient, clamped; 0 for alpha 0.
TEST(Unpremultiply, IsTheRoundedQuotientForEveryPair) {
  int mismatches = 0;
  for (unsigned alpha = 0; alpha < 256; ++alpha) {
    for (unsigned colour = 0; colour < 256; ++colour) {
      const unsigned quotient = alpha == 0 ? 0 : (colour * 255 + alpha / 2) / alpha;
      const unsigned want = quotient > 255 ? 255 : quotient;
      const unsigned got = pexolt::imaging::Unpremultiply(colour, alpha);
      if (got != want && mismatches++ < 5) ADD_FAILURE() << colour << "/" << alpha << ": " << got << " want " << want;
    }
  }
  EXPECT_EQ(mismatches, 0);
}

// The encoder's over-white pixels against what the host's decoder makes of
// the straight-alpha pixels: the same for every 8-bit pair, the colour
// above the alpha too.
TEST(PremultipliedOverWhite, IsTheStraightAlphaRoundTripForEveryPair) {
  int mismatches = 0;
  for (unsigned alpha = 0; alpha < 256; ++alpha) {
    for (unsigned colour = 0; colour < 256; ++colour) {
      const unsigned want = OverWhite(Unpremultiply(colour, alpha), alpha);
      const unsigned got = PremultipliedOverWhite(colour, alpha);
      if (got != want && mismatches++ < 5) ADD_FAILURE() << colour << "/" << alpha << ": " << got << " want " << want;
    }
  }
  EXPECT_EQ(mismatches, 0);
}

TEST(EncodePng, WritesStraightAlphaRgbaForEveryPremultipliedPair) {
  const Canvas canvas = AllPremultipliedPairs();
  const DecodedPng png = ReadRaw(EncodePng(canvas.bytes.data(), 256, 256, canvas.stride, 96, 96));
  ASSERT_EQ(png.width, 256u);
  ASSERT_EQ(png.height, 256u);
  ASSERT_EQ(png.bitDepth, 8);
  ASSERT_EQ(png.colorType, PNG_COLOR_TYPE_RGB_ALPHA);
  int mismatches = 0;
  for (int a = 0; a < 256; ++a) {
    for (int c = 0; c < 256; ++c) {
      const uint8_t* got = &png.rgba[(a * 256 + c) * 4];
      uint8_t want[4] = {0, 0, 0, 0};
      if (c <= a && a > 0) {
        const auto straight = [a](int value) { return static_cast<uint8_t>(std::lround(value * 255.0 / a)); };
        want[0] = straight(c), want[1] = straight(a - c), want[2] = straight(c / 2), want[3] = static_cast<uint8_t>(a);
      }
      if (std::memcmp(got, want, 4) != 0 && mismatches++ < 5) {
        ADD_FAILURE() << "colour " << c << " alpha " << a << ": got " << int(got[0]) << "," << int(got[1]) << ","
                      << int(got[2]) << "," << int(got[3]) << " want " << int(want[0]) << "," << int(want[1]) << ","
                      << int(want[2]) << "," << int(want[3]);
      }
    }
  }
  EXPECT_EQ(mismatches, 0);
}

// Every valid pair again, as RGB over white: the straight colour (the
// rounded quotient) composited over white and rounded to nearest, worked
// out here in floating point; white where nothing is.
TEST(EncodePng, WritesRgbOverWhiteForEveryPremultipliedPair) {
  const Canvas canvas = AllPremultipliedPairs(/*padding=*/4);
  const DecodedPng png =
      ReadRaw(EncodePng(canvas.bytes.data(), 256, 256, canvas.stride, 96, 96, PngPixels::kRgbOverWhite));
  ASSERT_EQ(png.width, 256u);
  ASSERT_EQ(png.height, 256u);
  ASSERT_EQ(png.bitDepth, 8);
  ASSERT_EQ(png.colorType, PNG_COLOR_TYPE_RGB);
  ASSERT_EQ(png.rgba.size(), size_t{256} * 256 * 3);
  int mismatches = 0;
  for (int a = 0; a < 256; ++a) {
    for (int c = 0; c < 256; ++c) {
      const uint8_t* got = &png.rgba[(a * 256 + c) * 3];
      uint8_t want[3] = {255, 255, 255};
      if (c <= a && a > 0) {
        const auto overWhite = [a](int value) {
          const long straight = std::lround(value * 255.0 / a);
          return static_cast<uint8_t>(std::lround((straight * a + 255.0 * (255 - a)) / 255.0));
        };
        want[0] = overWhite(c), want[1] = overWhite(a - c), want[2] = overWhite(c / 2);
      }
      if (std::memcmp(got, want, 3) != 0 && mismatches++ < 5) {
        ADD_FAILURE() << "colour " << c << " alpha " << a << ": got " << int(got[0]) << "," << int(got[1]) << ","
                      << int(got[2]) << " want " << int(want[0]) << "," << int(want[1]) << "," << int(want[2]);
      }
    }
  }
  EXPECT_EQ(mismatches, 0);
}

TEST(EncodePng, RoundTripsExactlyThroughTheDecoder) {
  const Canvas canvas = AllPremultipliedPairs(/*padding=*/12);
  const Image image = DecodeImage(EncodePng(canvas.bytes.data(), 256, 256, canvas.stride, 300, 150), DecodeLimits());
  ASSERT_EQ(image.width, 256);
  ASSERT_EQ(image.height, 256);
  EXPECT_TRUE(image.hasAlpha);
  for (int y = 0; y < 256; ++y) {
    ASSERT_EQ(std::memcmp(&image.pixels[y * image.stride], &canvas.bytes[y * canvas.stride], 256 * 4), 0)
        << "row " << y;
  }
  // pHYs holds whole pixels per metre: 5906 for 150 dpi.
  EXPECT_NEAR(image.dpiX, 300, 0.02);
  EXPECT_NEAR(image.dpiY, 150, 0.02);
}

// A page tall enough to be cut into several bands, with rows that deflate to
// almost nothing next to rows of noise that do not shrink at all, so that
// band boundaries fall inside both and a band's output outgrows its buffer.
Canvas BandedPage() {
  Canvas canvas(700, 2400, /*padding=*/8);
  uint32_t noise = 12345;
  for (int y = 0; y < canvas.height; ++y) {
    for (int x = 0; x < canvas.width; ++x) {
      uint32_t word = 0;
      if ((y / 150) % 2 == 1) {
        noise = noise * 1103515245u + 12345u;
        const int a = static_cast<int>(noise >> 24);
        word = Word(a, (noise >> 8) % (a + 1), (noise >> 16) % (a + 1), x % (a + 1));
      } else if (x % 50 < 3) {
        word = Word(255, y % 256, 0, 40);
      }
      canvas.Set(x, y, word);
    }
  }
  return canvas;
}

TEST(EncodePng, BandedPageReadsBackExactlyWithLibpng) {
  const Canvas canvas = BandedPage();
  const std::string encoded = EncodePng(canvas.bytes.data(), canvas.width, canvas.height, canvas.stride, 300, 300);
  const DecodedPng png = ReadRaw(encoded);  // libpng checks every CRC and the Adler-32 of the joined bands
  ASSERT_EQ(png.width, 700u);
  ASSERT_EQ(png.height, 2400u);
  // libpng takes a wrong Adler-32 after the last row for a warning; zlib
  // itself does not, so the joined IDAT data must inflate cleanly as one stream.
  std::string stream;
  int idatChunks = 0;
  for (size_t at = 8; at + 12 <= encoded.size();) {
    const auto byte = [&](size_t i) { return static_cast<uint32_t>(static_cast<uint8_t>(encoded[i])); };
    const uint32_t length = byte(at) << 24 | byte(at + 1) << 16 | byte(at + 2) << 8 | byte(at + 3);
    if (encoded.compare(at + 4, 4, "IDAT") == 0) stream += encoded.substr(at + 8, length), ++idatChunks;
    at += 12 + length;
  }
  EXPECT_GE(idatChunks, 4) << "the page should have been cut into several bands";
  std::vector<uint8_t> inflated(static_cast<size_t>(canvas.height) * (canvas.width * 4 + 1) + 1);
  uLongf inflatedLength = inflated.size();
  ASSERT_EQ(uncompress(inflated.data(), &inflatedLength, reinterpret_cast<const Bytef*>(stream.data()), stream.size()),
            Z_OK);
  EXPECT_EQ(inflatedLength, inflated.size() - 1);
  const Image image = DecodeImage(encoded, DecodeLimits());
  for (int y = 0; y < canvas.height; ++y) {
    ASSERT_EQ(std::memcmp(&image.pixels[y * image.stride], &canvas.bytes[y * canvas.stride], canvas.width * 4), 0)
        << "row " << y;
  }
}

// Rows in plain memory, B G R, as the host's decoder fills them.
class BgrRowsInMemory final : public bgr::PixelDestination {
 public:
  bool Reserve(uint32_t width, uint32_t height, int32_t, int32_t) override {
    this->width = width, this->height = height;
    pixels.assign(size_t{width} * 3 * height, 0);
    return true;
  }
  uint8_t* Row(uint32_t y) override { return pixels.data() + size_t{y} * width * 3; }

  uint32_t width = 0, height = 0;
  std::vector<uint8_t> pixels;
};

struct PageCase {
  const char* name;
  std::function<Canvas()> canvas;
};
void PrintTo(const PageCase& c, std::ostream* os) { *os << c.name; }

class BothPngForms : public ::testing::TestWithParam<PageCase> {};

// What the host's decoder makes of a page must not depend on the form the
// page took: composited by the encoder, or with alpha for the decoder to
// composite. Both go the decoder's banded way.
TEST_P(BothPngForms, DecodeToTheSameHostBitmap) {
  const Canvas canvas = GetParam().canvas();
  const auto hostPixels = [&canvas](PngPixels form) {
    const std::string png = EncodePng(canvas.bytes.data(), canvas.width, canvas.height, canvas.stride, 96, 96, form);
    BgrRowsInMemory rows;
    EXPECT_EQ(bgr::DecodeBandedPng(reinterpret_cast<const uint8_t*>(png.data()), png.size(), rows),
              bgr::BandedStatus::kOk);
    EXPECT_EQ(rows.width, static_cast<uint32_t>(canvas.width));
    EXPECT_EQ(rows.height, static_cast<uint32_t>(canvas.height));
    return rows.pixels;
  };
  const std::vector<uint8_t> composited = hostPixels(PngPixels::kRgbOverWhite);
  const std::vector<uint8_t> straight = hostPixels(PngPixels::kStraightRgba);
  ASSERT_EQ(composited.size(), size_t{3} * canvas.width * canvas.height);
  EXPECT_TRUE(composited == straight) << "the host's bitmaps differ";
}

INSTANTIATE_TEST_SUITE_P(Pages, BothPngForms,
                         ::testing::Values(PageCase{"EveryPair", [] { return AllPremultipliedPairs(12); }},
                                           PageCase{"Banded", BandedPage},
                                           // No premultiplied pixel has these; both forms still agree.
                                           PageCase{"ColourAboveAlpha", [] {
                                             Canvas canvas(256, 256);
                                             for (int a = 0; a < 256; ++a) {
                                               for (int c = 0; c < 256; ++c) canvas.Set(c, a, Word(a, c, 255 - c, c | 1));
                                             }
                                             return canvas;
                                           }},
                                           PageCase{"OddWidth", [] {
                                             Canvas canvas(13, 5);  // groups of 8 and a remainder
                                             for (int y = 0; y < 5; ++y) {
                                               for (int x = 0; x < 13; ++x) {
                                                 const int a = (x * 40 + y * 61) % 256;
                                                 canvas.Set(x, y, Word(a, a / 3, a, a / 2));
                                               }
                                             }
                                             return canvas;
                                           }}),
                         [](const ::testing::TestParamInfo<PageCase>& info) { return std::string(info.param.name); });

struct FormCase {
  PngPixels pixels;
  size_t pixelBytes;
};
void PrintTo(const FormCase& c, std::ostream* os) { *os << c.pixelBytes << " bytes a pixel"; }

class EncodedBands : public ::testing::TestWithParam<FormCase> {};

// The "pxBN" chunk before the image data tells a decoder where the bands
// are: rows per band and band count, one IDAT chunk per band and one more
// for the Adler-32, each band starting on a row filtered without the row above.
TEST_P(EncodedBands, AreLaidOutInAPrivateChunk) {
  const Canvas canvas = BandedPage();
  const std::string encoded =
      EncodePng(canvas.bytes.data(), canvas.width, canvas.height, canvas.stride, 300, 300, GetParam().pixels);
  const auto byte = [&](size_t i) { return static_cast<uint32_t>(static_cast<uint8_t>(encoded[i])); };
  const auto word = [&](size_t i) { return byte(i) << 24 | byte(i + 1) << 16 | byte(i + 2) << 8 | byte(i + 3); };
  std::vector<std::pair<size_t, uint32_t>> idat;  // data offset, length
  size_t layoutAt = 0;
  for (size_t at = 8; at + 12 <= encoded.size();) {
    const uint32_t length = word(at);
    if (encoded.compare(at + 4, 4, "IDAT") == 0) idat.emplace_back(at + 8, length);
    if (encoded.compare(at + 4, 4, "pxBN") == 0) {
      ASSERT_EQ(length, 9u);
      ASSERT_TRUE(idat.empty()) << "the layout comes before the image data";
      layoutAt = at + 8;
    }
    at += 12 + length;
  }
  ASSERT_NE(layoutAt, 0u) << "no pxBN chunk";
  EXPECT_EQ(byte(layoutAt), 1u) << "layout version";
  const uint32_t rowsPerBand = word(layoutAt + 1);
  const uint32_t bands = word(layoutAt + 5);
  ASSERT_GE(rowsPerBand, 1u);
  EXPECT_EQ(bands, (2400 + rowsPerBand - 1) / rowsPerBand);
  ASSERT_EQ(idat.size(), bands + 1u);
  EXPECT_EQ(idat.back().second, 4u) << "the last IDAT holds the Adler-32 alone";
  // Each band inflates alone (the one before the last ends on an empty
  // stored block, which a final one closes) to its own rows.
  for (uint32_t band = 0; band < bands; ++band) {
    std::string data = encoded.substr(idat[band].first, idat[band].second);
    if (band == 0) data.erase(0, 2);
    if (band + 1 < bands) data += std::string("\x01\x00\x00\xFF\xFF", 5);
    z_stream stream{};
    ASSERT_EQ(inflateInit2(&stream, -15), Z_OK);
    const uint32_t rows = std::min(rowsPerBand, 2400 - band * rowsPerBand);
    std::vector<uint8_t> raw(static_cast<size_t>(rows) * (700 * GetParam().pixelBytes + 1) + 1);
    stream.next_in = reinterpret_cast<Bytef*>(&data[0]);
    stream.avail_in = static_cast<uInt>(data.size());
    stream.next_out = raw.data();
    stream.avail_out = static_cast<uInt>(raw.size());
    EXPECT_EQ(inflate(&stream, Z_FINISH), Z_STREAM_END) << "band " << band;
    EXPECT_EQ(stream.avail_out, 1u) << "band " << band;
    inflateEnd(&stream);
    EXPECT_LE(raw[0], 1) << "band " << band << " starts with a row filtered against the band above";
  }
}

INSTANTIATE_TEST_SUITE_P(Forms, EncodedBands,
                         ::testing::Values(FormCase{PngPixels::kStraightRgba, 4}, FormCase{PngPixels::kRgbOverWhite, 3}),
                         [](const ::testing::TestParamInfo<FormCase>& info) {
                           return info.param.pixelBytes == 4 ? std::string("StraightRgba") : std::string("RgbOverWhite");
                         });

TEST(EncodePngToFile, BandedPageOpensInMutoolWithoutComplaint) {
  if (std::system("command -v mutool >/dev/null 2>&1") != 0) GTEST_SKIP() << "no mutool here";
  testing::ScratchFolder folder;
  const Canvas canvas = BandedPage();
  const std::string png = (folder.path() / "page.png").string();
  const std::string pam = (folder.path() / "page.pam").string();
  const std::string log = (folder.path() / "mutool.log").string();
  EncodePngToFile(png, canvas.bytes.data(), canvas.width, canvas.height, canvas.stride, 96, 96);
  const std::string command = "mutool draw -q -r 96 -c rgba -o '" + pam + "' '" + png + "' >'" + log + "' 2>&1";
  ASSERT_EQ(std::system(command.c_str()), 0);
  // mutool reports a broken stream ("zlib error: incorrect data check") but
  // still exits 0; its note on missing colour management is no problem.
  std::ifstream in(log);
  std::string problems;
  for (std::string line; std::getline(in, line);) {
    if (line.find("ICC support is not available") == std::string::npos) problems += line + "\n";
  }
  EXPECT_EQ(problems, "");
  std::ifstream image(pam, std::ios::binary);
  std::stringstream header;
  for (std::string line; std::getline(image, line) && line != "ENDHDR";) header << line << "\n";
  EXPECT_NE(header.str().find("WIDTH 700"), std::string::npos) << header.str();
  EXPECT_NE(header.str().find("HEIGHT 2400"), std::string::npos) << header.str();
}

struct PhysCase {
  double dpiX, dpiY;
  png_uint_32 ppmX, ppmY;
};
void PrintTo(const PhysCase& c, std::ostream* os) { *os << c.dpiX << "x" << c.dpiY << " dpi"; }

class EncodedResolution : public ::testing::TestWithParam<PhysCase> {};

TEST_P(EncodedResolution, IsPixelsPerMetreRounded) {
  const uint32_t white = 0xFFFFFFFF;
  const DecodedPng png = ReadRaw(EncodePng(reinterpret_cast<const uint8_t*>(&white), 1, 1, 4, GetParam().dpiX,
                                           GetParam().dpiY));
  ASSERT_TRUE(png.hasPhys);
  EXPECT_EQ(png.unit, PNG_RESOLUTION_METER);
  EXPECT_EQ(png.ppmX, GetParam().ppmX);
  EXPECT_EQ(png.ppmY, GetParam().ppmY);
}

INSTANTIATE_TEST_SUITE_P(Dpi, EncodedResolution,
                         ::testing::Values(PhysCase{96, 96, 3780, 3780}, PhysCase{300, 300, 11811, 11811},
                                           PhysCase{72, 600, 2835, 23622}, PhysCase{150.5, 96, 5925, 3780}));

TEST(EncodePng, RejectsImpossibleBuffers) {
  const std::vector<uint8_t> pixels(64, 0);
  const auto kind = [&](int width, int height, int stride, const uint8_t* data) {
    try {
      EncodePng(data, width, height, stride, 96, 96);
    } catch (const ImageError& error) {
      return error.Kind();
    }
    return ImageErrorKind::Corrupt;  // not thrown: anything but InvalidArgument
  };
  EXPECT_EQ(kind(0, 1, 4, pixels.data()), ImageErrorKind::InvalidArgument);
  EXPECT_EQ(kind(4, 0, 16, pixels.data()), ImageErrorKind::InvalidArgument);
  EXPECT_EQ(kind(4, 1, 12, pixels.data()), ImageErrorKind::InvalidArgument);  // stride shorter than a row
  EXPECT_EQ(kind(4, 1, 16, nullptr), ImageErrorKind::InvalidArgument);
}

TEST(EncodePngToFile, WritesTheSameBytes) {
  testing::ScratchFolder folder;
  const Canvas canvas = AllPremultipliedPairs();
  const std::string path = (folder.path() / "page.png").string();
  EncodePngToFile(path, canvas.bytes.data(), 256, 256, canvas.stride, 200, 200);
  std::ifstream in(path, std::ios::binary);
  std::stringstream content;
  content << in.rdbuf();
  EXPECT_EQ(content.str(), EncodePng(canvas.bytes.data(), 256, 256, canvas.stride, 200, 200));
}

TEST(EncodePngToFile, ReportsAFullDisk) {
  if (!std::ifstream("/dev/full")) GTEST_SKIP() << "no /dev/full here";
  const Canvas canvas = AllPremultipliedPairs();
  try {
    EncodePngToFile("/dev/full", canvas.bytes.data(), 256, 256, canvas.stride, 96, 96);
    FAIL() << "the write to /dev/full was reported as successful";
  } catch (const ImageError& error) {
    EXPECT_EQ(error.Kind(), ImageErrorKind::WriteFailed);
    EXPECT_NE(std::string(error.what()).find("/dev/full"), std::string::npos) << error.what();
  }
}

TEST(EncodePngToFile, ReportsAMissingFolder) {
  testing::ScratchFolder folder;
  const uint32_t white = 0xFFFFFFFF;
  try {
    EncodePngToFile((folder.path() / "absent" / "page.png").string(), reinterpret_cast<const uint8_t*>(&white), 1, 1,
                    4, 96, 96);
    FAIL() << "no error";
  } catch (const ImageError& error) {
    EXPECT_EQ(error.Kind(), ImageErrorKind::WriteFailed);
  }
}

}  // namespace
}  // namespace pexolt::imaging
