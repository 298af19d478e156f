// Drawing defaults of a new display: its default background colour comes from the user's
// setting HKEY_CURRENT_USER\Software\OVRA\Settings\Display "DefaultBackgroundColor"
// (REG_DWORD, an IColor RGB value), else RGB 253, 253, 253.
#pragma once

#include "Carto/Colors.h"

#if defined(__GNUC__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wnon-virtual-dtor"
#endif

struct IDisplayDefaults : IUnknown {
  // A new RGB colour each call.
  virtual HRESULT get_DefaultBackgroundColor(IColor** color) = 0;

 protected:
  ~IDisplayDefaults() = default;
};
OLE_DECLARE_IID(IDisplayDefaults, "{5C0F3A61-7B2E-4E39-9D4A-2F6B8C1E7A54}");

#if defined(__GNUC__)
#pragma GCC diagnostic pop
#endif

namespace carto {
inline constexpr CLSID CLSID_DisplayDefaults = OLE_GUID("{927B6010-1AC9-470F-99B5-BF95C98B9339}");
inline constexpr const wchar_t* kDisplaySettingsKey = L"Software\\OVRA\\Settings\\Display";
inline constexpr const wchar_t* kDefaultBackgroundColorValue = L"DefaultBackgroundColor";
}  // namespace carto
