/*
 * Turns a format text and a background colour into encoder settings, opens a canvas with them and
 * encodes the drawing into a stream. The constructor runs these steps in order and keeps the first
 * failure in the status, which Finish checks before it touches the canvas. The caller draws
 * between construction and Finish.
 */
#include "wms/WMSImage.h"

#include <algorithm>

#include <Qzbase/Streams.h>
#include <Qzbase/String.h>

#include "frame/TypedCreators.h"

namespace ovra {

// Red sits in the lowest byte: 0x00FF8000 gives red 0, green 128, blue 255. Alpha is fixed at 255.
KRG::RGBA WMSImage::ColorOf(uint32_t colorref) {
  return KRG::RGBA{static_cast<uint8_t>(colorref & 0xFF), static_cast<uint8_t>((colorref >> 8) & 0xFF),
                   static_cast<uint8_t>((colorref >> 16) & 0xFF), 255};
}

KRG::ExportSettings WMSImage::SettingsOf(const std::wstring& format, uint32_t background, bool transparent,
                                         std::string* extension) {
  const String name(format);
  KRG::ExportSettings s;
  // Makes the background the transparent colour, so drawing in exactly that colour becomes
  // transparent too. Only branches that call this respond to the transparent flag.
  auto key = [&](bool on) {
    s.hasTransparentColor = on;
    s.transparency = on;
    if (on) s.transparentColor = ColorOf(background);
  };
  std::string ext = "png";
  if (name.EqualsNoCase(L"image/bmp")) {
    s.format = KRG::ImageFormat::BMP;
    ext = "bmp";
  } else if (name.EqualsNoCase(L"image/jpeg")) {
    s.format = KRG::ImageFormat::JPEG;
    s.quality = 85;
    ext = "jpg";
  } else if (name.EqualsNoCase(L"image/tiff")) {
    s.format = KRG::ImageFormat::TIFF;
    ext = "tif";
  } else if (name.EqualsNoCase(L"image/gif")) {
    s.format = KRG::ImageFormat::GIF;
    s.colorDepth = 8;
    key(transparent);
    // This test is a case-sensitive search anywhere in the text, so "image/svg+xml" matches.
    ext = "gif";
  } else if (format.find(L"svg") != std::wstring::npos) {
    s.format = KRG::ImageFormat::SVG;
    ext = "svg";
  } else if (name.EqualsNoCase(L"image/png8")) {
    s.format = KRG::ImageFormat::PNG;
    s.colorDepth = 8;
  } else if (name.EqualsNoCase(L"image/png") || name.EqualsNoCase(L"image/png24")) {
    s.format = KRG::ImageFormat::PNG;
    s.colorDepth = 24;
    key(transparent);
  } else {
    s.format = KRG::ImageFormat::PNG;
    s.colorDepth = 32;
    key(transparent);
  }
  if (extension) *extension = ext;
  return s;
}

WMSImage::WMSImage(const std::wstring& format, uint32_t background, bool transparent, int width, int height,
                   IStream* stream) {
  settings_ = SettingsOf(format, background, transparent, &extension_);
  if (stream) {
    stream_ = stream;
  } else if (FAILED(status_ = TryCreateAsStream(stream_, CLSID_MemoryBlobStream))) {
    return;
  }
  status_ = KRG::Canvas::Create(std::max(width, 1), std::max(height, 1), 96.0, settings_, &canvas_);
  if (FAILED(status_)) return;
  KRG::RGBA fill = ColorOf(background);
  // A keyed colour is cleared by the encoder; the canvas itself stays opaque.
  canvas_->Clear(fill);
}

HRESULT WMSImage::Finish() {
  // Checked before the finished flag, so a failed encode is reported again by a later call, while
  // a repeated call after success encodes nothing twice.
  if (FAILED(status_)) return status_;
  if (finished_) return S_OK;
  finished_ = true;
  return status_ = canvas_->Encode(stream_);
}

}  // namespace ovra
