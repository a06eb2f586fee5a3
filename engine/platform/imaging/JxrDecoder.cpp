// SPDX-License-Identifier: Apache-2.0
// JPEG XR (HD Photo) through libjxr, loaded when the first such image is
// decoded rather than with the module, as libtiff is (TiffLibrary.h): few
// pages hold one. libjxr decodes the whole image in its own pixel format;
// JxrPixelFormats turns its rows into the working layout.
//
// This is the one file that includes libjxr's headers: they define many
// macros of their own (Bool, ERR, Call, min, max ...), and need __ANSI__ and
// DISABLE_PERF_MEASUREMENT, which the build sets for this file alone.
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "engine/platform/imaging/FormatDecoders.h"
#include "engine/platform/imaging/ImageError.h"
#include "engine/platform/imaging/JxrPixelFormats.h"
#include "engine/platform/os/RuntimeLibrary.h"

#include <JXRGlue.h>  // last: its macros stay out of the headers above

#ifndef PEXOLT_JXR_SONAME
#error "PEXOLT_JXR_SONAME names the libjxrglue to load (set by the build)"
#endif

namespace pexolt::imaging {
namespace {

[[noreturn]] void Unavailable(const std::string& what) {
  throw ImageError(ImageErrorKind::UnsupportedType, "JPEG XR decoding is not available: " + what);
}

[[noreturn]] void Corrupt(const std::string& what, ERR code) {
  throw ImageError(ImageErrorKind::Corrupt, "corrupt JPEG XR: " + what + " (libjxr error " +
                                                std::to_string(static_cast<long>(code)) + ")");
}

// libjxrglue with the entry points that are not reached through the objects
// it makes (libjpegxr comes in as its dependency). Held for one
// decode; once loaded it stays (RTLD_NODELETE).
class JxrLibrary {
 public:
  JxrLibrary() : library_(PEXOLT_JXR_SONAME, Unavailable) {
    library_.Resolve("PKImageDecode_Create_WMP", CreateDecoder);
    library_.Resolve("CreateWS_Memory", CreateMemoryStream);
    library_.Resolve("ImageStrDecTerm", TerminateCodec);
  }

  decltype(&::PKImageDecode_Create_WMP) CreateDecoder = nullptr;
  decltype(&::CreateWS_Memory) CreateMemoryStream = nullptr;
  decltype(&::ImageStrDecTerm) TerminateCodec = nullptr;

 private:
  os::RuntimeLibrary library_;
};

// The memory stream over the file's bytes, and the decoder reading it; both
// released in reverse order. libjxr only reads through the stream.
class JxrDecoderHandle {
 public:
  JxrDecoderHandle(const JxrLibrary& lib, std::string_view bytes) {
    ERR code = lib.CreateMemoryStream(&stream_, const_cast<char*>(bytes.data()), bytes.size());
    if (Failed(code) || stream_ == nullptr) throw std::bad_alloc();
    code = lib.CreateDecoder(&decoder_);
    if (Failed(code) || decoder_ == nullptr) {
      Release();
      throw std::bad_alloc();
    }
    code = decoder_->Initialize(decoder_, stream_);
    if (Failed(code)) {
      Release();
      Corrupt("cannot read the container and image header", code);
    }
  }
  ~JxrDecoderHandle() { Release(); }
  JxrDecoderHandle(const JxrDecoderHandle&) = delete;
  JxrDecoderHandle& operator=(const JxrDecoderHandle&) = delete;

  PKImageDecode* get() const { return decoder_; }

 private:
  void Release() {
    if (decoder_ != nullptr) decoder_->Release(&decoder_);
    if (stream_ != nullptr) stream_->Close(&stream_);
    decoder_ = nullptr;
    stream_ = nullptr;
  }
  struct WMPStream* stream_ = nullptr;
  PKImageDecode* decoder_ = nullptr;
};

std::string ColourContext(PKImageDecode* decoder) {
  U32 length = 0;
  if (Failed(decoder->GetColorContext(decoder, nullptr, &length)) || length == 0) return std::string();
  std::string profile(length, '\0');
  if (Failed(decoder->GetColorContext(decoder, reinterpret_cast<U8*>(&profile[0]), &length))) return std::string();
  profile.resize(length);
  return profile;
}

// A failed Copy returns without ending the codec it was running, which then
// leaks. Copy runs the colour plane's codec (ctxSC), then for planar alpha the
// alpha plane's (ctxSC_Alpha), each started (ImageStrDecInit, which first sets
// its handle to null), run and ended in turn. With a marker in ctxSC_Alpha
// before the call, what is left unended can be told apart afterwards.
class CodecEnder {
 public:
  CodecEnder(const JxrLibrary& lib, PKImageDecode* decoder) : lib_(lib), decoder_(decoder) {
    decoder_->WMP.ctxSC = nullptr;
    decoder_->WMP.ctxSC_Alpha = Marker();
  }
  // After a failed Copy only.
  void EndUnfinished() {
    CTXSTRCODEC alpha = decoder_->WMP.ctxSC_Alpha;
    if (alpha == Marker()) {
      // The alpha plane never started: the colour plane's codec failed, if it started.
      if (decoder_->WMP.ctxSC != nullptr) lib_.TerminateCodec(decoder_->WMP.ctxSC);
    } else if (alpha != nullptr) {
      lib_.TerminateCodec(alpha);  // the colour plane was ended before the alpha plane started
    }
    decoder_->WMP.ctxSC = nullptr;
    decoder_->WMP.ctxSC_Alpha = nullptr;
  }
  ~CodecEnder() {
    if (decoder_->WMP.ctxSC_Alpha == Marker()) decoder_->WMP.ctxSC_Alpha = nullptr;
  }
  CodecEnder(const CodecEnder&) = delete;
  CodecEnder& operator=(const CodecEnder&) = delete;

 private:
  CTXSTRCODEC Marker() const { return const_cast<char*>(&kMarker); }
  static constexpr char kMarker = 0;
  const JxrLibrary& lib_;
  PKImageDecode* decoder_;
};

}  // namespace

DecodedRaster DecodeJpegXr(std::string_view bytes, const DecodeLimits& limits) {
  const JxrLibrary lib;
  JxrDecoderHandle handle(lib, bytes);
  PKImageDecode* decoder = handle.get();

  PKPixelFormatGUID guid;
  if (Failed(decoder->GetPixelFormat(decoder, &guid))) Corrupt("no pixel format", WMP_errFail);
  uint8_t guidBytes[16];
  static_assert(sizeof guid == sizeof guidBytes, "a GUID is 16 bytes");
  std::memcpy(guidBytes, &guid, sizeof guidBytes);
  const JxrPixelFormat* format = FindJxrPixelFormat(guidBytes);
  if (format == nullptr) {
    throw ImageError(ImageErrorKind::UnsupportedType,
                     "unsupported JPEG XR pixel format (GUID ending " + std::to_string(guidBytes[15]) + ")");
  }

  I32 width = 0, height = 0;
  if (Failed(decoder->GetSize(decoder, &width, &height))) Corrupt("no image size", WMP_errFail);
  if (width < 0 || height < 0) Corrupt("a negative image size", WMP_errFail);

  DecodedRaster raster;
  Image& image = raster.image;
  // Checked before libjxr allocates anything for the pixels.
  AllocatePixels(image, static_cast<uint64_t>(width), static_cast<uint64_t>(height), limits, "JPEG XR");
  raster.layout = JxrLayout(*format);
  raster.model = JxrModel(*format);
  image.hasAlpha = format->alpha != JxrAlpha::None;

  Float dpiX = 0, dpiY = 0;
  if (!Failed(decoder->GetResolution(decoder, &dpiX, &dpiY))) {
    image.dpiX = DpiOrDefault(dpiX);
    image.dpiY = DpiOrDefault(dpiY);
  }
  // A profile describes the stored values; linear-light samples are encoded
  // to sRGB here, so theirs would no longer fit.
  if (!IsLinearLight(*format)) image.iccProfile = ColourContext(decoder);

  // Have libjxr decode the alpha channel too, interleaved or planar (a
  // second image in the file); without this it leaves alpha, and with
  // interleaved alpha the whole image, unwritten.
  decoder->WMP.wmiSCP.uAlphaMode = format->alpha != JxrAlpha::None ? 2 : 0;

  // Whole rows of the native format, 4-byte aligned as libjxr's own tools keep them.
  const size_t stride = (JxrRowBytes(*format, image.width) + 3) & ~size_t{3};
  std::vector<uint8_t> native(stride * static_cast<size_t>(image.height));
  PKRect rect = {0, 0, width, height};
  CodecEnder ender(lib, decoder);
  const ERR copied = decoder->Copy(decoder, &rect, native.data(), static_cast<U32>(stride));
  if (Failed(copied)) {
    ender.EndUnfinished();
    Corrupt("cannot decode the image data", copied);
  }

  if (raster.model == ColorModel::Cmyk && image.hasAlpha) {
    raster.inkAlpha.resize(static_cast<size_t>(image.width) * image.height);
  }
  for (int y = 0; y < image.height; ++y) {
    uint8_t* inkAlpha = raster.inkAlpha.empty() ? nullptr : raster.inkAlpha.data() + static_cast<size_t>(y) * image.width;
    ConvertJxrRow(*format, native.data() + static_cast<size_t>(y) * stride, static_cast<uint32_t>(image.width),
                  image.pixels.data() + static_cast<size_t>(y) * image.stride, inkAlpha);
  }
  return raster;
}

}  // namespace pexolt::imaging
