// The SVG picture object: reads an SVG file with librsvg and hands it to a CIM picture
// marker as a PNG data URL, the form the symbol painter draws.
//
// The file is outside input: it is read from bytes with no base location, so no other
// file or URL is ever loaded; documents with a type declaration or entities, references
// other than in-document ("#id") or data URLs, files over kMaxSvgBytes and pictures
// without a positive size are refused.
#pragma once

#include <ole/oleauto.h>

#if defined(__GNUC__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wnon-virtual-dtor"
#endif

struct ISvgPicture : IUnknown {
  // Reads `path` into `marker` (an ICIMPictureMarker): its "url" becomes the PNG data URL,
  // its size the picture's height in points. `flags` must be 0; `envelope` is not read.
  // E_POINTER without path or marker, E_INVALIDARG (with error info) for what is refused
  // or what librsvg cannot read.
  virtual HRESULT ReadFile(BSTR path, LONG flags, IUnknown* envelope, IUnknown* marker) = 0;

 protected:
  ~ISvgPicture() = default;
};
OLE_DECLARE_IID(ISvgPicture, "{364729D2-B6F3-47B5-A8F4-F6C1157F3B59}");
inline constexpr CLSID CLSID_SvgPicture = OLE_GUID("{2F560389-EC4B-4722-9C85-C0867C57F9B7}");

namespace Kesh {
inline constexpr size_t kMaxSvgBytes = 1024 * 1024;
// The longer side of the drawn picture is at most this many pixels.
inline constexpr int kMaxSvgPixels = 1024;
}  // namespace Kesh

#if defined(__GNUC__)
#pragma GCC diagnostic pop
#endif
