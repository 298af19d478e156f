/*
 * Answers the default background colour of a display as a new RgbColor object. The value is read
 * from the current user's registry settings on each call, so a changed setting shows up at the
 * next request without a restart.
 */
#include "Carto/DisplayDefaults.h"

#include <ole/registry.h>

#include "CartoRegistration.h"

namespace {

// Used when the setting can't be read: 253 in each of the three colour bytes, or 0xFDFDFD.
constexpr LONG kUnsetBackground = 253 | (253 << 8) | (253 << 16);

LONG BackgroundSetting() {
  HKEY key = nullptr;
  if (RegOpenKeyExW(HKEY_CURRENT_USER, carto::kDisplaySettingsKey, 0, KEY_READ, &key) != ERROR_SUCCESS) return kUnsetBackground;
  DWORD value = 0, type = 0, size = sizeof value;
  // A value of another type or length counts as unset, so its bytes never reach the colour.
  const bool read = RegQueryValueExW(key, carto::kDefaultBackgroundColorValue, nullptr, &type, reinterpret_cast<BYTE*>(&value),
                                     &size) == ERROR_SUCCESS &&
                    type == REG_DWORD && size == sizeof value;
  RegCloseKey(key);
  // Keeps the three colour bytes and drops the top one: 0xFF102030 becomes 0x102030.
  return read ? static_cast<LONG>(value & 0xFFFFFF) : kUnsetBackground;
}

}  // namespace

class DisplayDefaults : public QzObject<IDisplayDefaults> {
 public:
  HRESULT get_DefaultBackgroundColor(IColor** color) override {
    if (!color) return E_POINTER;
    *color = nullptr;
    ComPtr<IColor> made;
    HRESULT hr = QzCreateInstance(carto::CLSID_RgbColor, nullptr, CLSCTX_INPROC_SERVER, IID_IColor, made.OutVoid());
    if (FAILED(hr)) return hr;
    if (!made) return E_FAIL;
    if (FAILED(hr = made->put_RGB(BackgroundSetting()))) return hr;
    *color = made.Detach();
    return S_OK;
  }
};

CARTO_REGISTER(DisplayDefaults);
