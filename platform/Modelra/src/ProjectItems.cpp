#include "ProjectItems.h"

#include <Qzbase/BString.h>

namespace Modelra {

HRESULT EnumCIMItems::Reset() {
  next_ = 0;
  return S_OK;
}

HRESULT EnumCIMItems::Next(IUnknown** item) {
  if (!item) return E_POINTER;
  *item = nullptr;
  if (next_ >= items_.size()) return S_FALSE;
  return items_[next_++].CopyTo(item);
}

HRESULT EnumCIMItemNames::Reset() {
  next_ = 0;
  return S_OK;
}

HRESULT EnumCIMItemNames::Next(BSTR* name) {
  if (!name) return E_POINTER;
  *name = nullptr;
  if (next_ >= names_.size()) return S_FALSE;
  return BString(names_[next_++]).CopyTo(name);
}

HRESULT CIMFontItem::get_Name(BSTR* name) {
  if (!name) return E_POINTER;
  return BString(name_).CopyTo(name);
}

HRESULT CIMFontItem::get_Data(SAFEARRAY** bytes) {
  if (!bytes) return E_POINTER;
  *bytes = nullptr;
  HRESULT hr = reference_->get_Data(bytes);
  if (hr == S_FALSE) {
    *bytes = SafeArrayCreateVector(VT_UI1, 0, 0);
    return *bytes ? S_OK : E_OUTOFMEMORY;
  }
  return hr;
}

HRESULT ProjectDocumentProperties::get_DefaultMapName(BSTR* name) {
  if (!name) return E_POINTER;
  return BString(defaultMapName_).CopyTo(name);
}

HRESULT ProjectDocumentProperties::get_Version(BSTR* version) {
  if (!version) return E_POINTER;
  return BString(version_).CopyTo(version);
}

HRESULT ProjectDocumentProperties::get_Path(BSTR* path) {
  if (!path) return E_POINTER;
  return BString(path_).CopyTo(path);
}

}  // namespace Modelra
