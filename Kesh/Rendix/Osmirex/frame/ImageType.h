// The platform's image type: the image format code and how the image is returned.
#pragma once

#include <ole/oleauto.h>

#if defined(__GNUC__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wnon-virtual-dtor"
#endif

struct IImageType : IUnknown {
  virtual HRESULT get_Format(LONG* format) = 0;
  virtual HRESULT put_Format(LONG format) = 0;
  // 0: a file URL, 1: the image data.
  virtual HRESULT get_ReturnType(LONG* returnType) = 0;
  virtual HRESULT put_ReturnType(LONG returnType) = 0;

 protected:
  ~IImageType() = default;
};
OLE_DECLARE_IID(IImageType, "{EC27718B-0FA5-40E1-9685-376E49E93CB5}");

#if defined(__GNUC__)
#pragma GCC diagnostic pop
#endif

inline constexpr CLSID CLSID_ImageType = OLE_GUID("{56204983-18F4-4C25-969A-6F8EE6C11357}");
