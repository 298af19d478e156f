// Pictures named by a symbol's source text, as graphics-library images. Only pictures at
// hand are read: local files (a path or a file:// URL) and data URLs; web addresses are
// refused, nothing is downloaded.
//
// A data URL of the media type "image/x-ovra-krgf" ("data:image/x-ovra-krgf;base64,...")
// holds a picture (any format GDAL reads, base64) that is to be drawn onto a canvas of
// the graphics library rather than copied as a file of its own.
#pragma once

#include <string>

#include <Krgapi/KRGImage.h>

namespace Kesh {

class KeshURLResourceConverter {
 public:
  // S_OK and the image; E_INVALIDARG (with error info) for a web address, a malformed
  // data URL or an empty text; the file's or the decoder's failure otherwise.
  static HRESULT GetKRGImageFromURL(const wchar_t* source, IKRGImage** image);

  // A base64 data URL of a picture's bytes: the media type sniffed from the bytes (PNG,
  // JPEG, GIF, BMP, TIFF) and the picture decoded once, so the URL is one a picture
  // marker draws. E_INVALIDARG for no picture or one of another format; E_OUTOFMEMORY
  // past kMaxPictureBytes.
  static HRESULT GetDataURLFromBytes(const std::string& bytes, BSTR* url);
  // The same for the bytes of a local file. The size argument is not used (pass null).
  static HRESULT GetDataURLFromFile(const wchar_t* path, BSTR* url, void* size);
  static constexpr size_t kMaxPictureBytes = 8 * 1024 * 1024;
};

}  // namespace Kesh
