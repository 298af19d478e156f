// A picture the extension draws itself (legends, INIMAGE and BLANK reports): a canvas of
// the graphics library whose drawing is encoded, in the format the request names, into a
// stream when the caller finishes it. Made for one answer, then destroyed.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include <ole/comptr.h>
#include <ole/stream.h>

#include <Krgapi/KRGCanvas.h>

namespace ovra {

class WMSImage {
 public:
  // `background` is 0x00BBGGRR. A width or height not above 0 gives a one-pixel side; a
  // format text no row matches is a 32-bit PNG. Without a stream the image goes to a
  // memory stream of its own.
  WMSImage(const std::wstring& format, uint32_t background, bool transparent, int width, int height, IStream* stream);

  // The creation's failure; a failed image draws nothing and Finish returns it.
  HRESULT Status() const { return status_; }
  KRG::Canvas* Canvas() const { return canvas_.get(); }
  IStream* Stream() const { return stream_.get(); }
  // "bmp", "jpg", "tif", "gif", "svg" or "png".
  const std::string& Extension() const { return extension_; }
  const KRG::ExportSettings& Settings() const { return settings_; }
  // Encodes what was drawn into the stream; the canvas takes no more drawing.
  HRESULT Finish();

  // The encoder settings of a format text (the extension in `extension`).
  static KRG::ExportSettings SettingsOf(const std::wstring& format, uint32_t background, bool transparent,
                                        std::string* extension);
  static KRG::RGBA ColorOf(uint32_t colorref);

 private:
  HRESULT status_ = S_OK;
  std::unique_ptr<KRG::Canvas> canvas_;
  ComPtr<IStream> stream_;
  std::string extension_;
  KRG::ExportSettings settings_;
  bool finished_ = false;
};

}  // namespace ovra
