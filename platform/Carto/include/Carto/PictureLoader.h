// The picture loader: reads a BMP or EMF file into a picture (IPicture, also answering
// IPictureDisp) that keeps the file's bytes and its size in pixels.
#pragma once

#include <string>

#include <ole/olefont.h>

#include "Carto/CartoProperties.h"

#if defined(__GNUC__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wnon-virtual-dtor"
#endif

struct IPictureLoader : IUnknown {
  // E_FAIL (with error info) for a file that cannot be read or is neither a BMP nor an
  // EMF picture of 1 to 32767 pixels a side.
  virtual HRESULT LoadPicture(BSTR file, IPicture** picture) = 0;

 protected:
  ~IPictureLoader() = default;
};
OLE_DECLARE_IID(IPictureLoader, "{B9D391CA-BA04-42D0-8071-3E4A65C3864E}");

#if defined(__GNUC__)
#pragma GCC diagnostic pop
#endif

namespace carto {
inline constexpr CLSID CLSID_PictureLoader = OLE_GUID("{5493E197-6D9E-4F6C-B5C3-93FB26286642}");

// A picture of `bytes` when they hold a picture of `type` (PICTYPE_BITMAP for a BMP,
// PICTYPE_ENHMETAFILE for an EMF, PICTYPE_NONE for either); E_FAIL with error info
// naming `file` otherwise.
HRESULT MakePicture(const std::string& bytes, SHORT type, const wchar_t* file, IPicture** picture);
// The bytes of `file`; E_FAIL with error info when it cannot be read.
HRESULT ReadPictureFile(const wchar_t* file, std::string* bytes);
}  // namespace carto
