/*
 * Walks lists of items and names, and serves font bytes and document properties. The enumerators
 * keep a position that Next moves forward until it answers S_FALSE with a null result, and Reset
 * takes it back to the start. A font item gets its bytes from its binary reference; count and
 * pointer share one cached load, so they describe the same bytes.
 */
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
  // S_FALSE from the reference becomes an empty array with S_OK, so callers need not handle a
  // missing one.
  if (hr == S_FALSE) {
    *bytes = SafeArrayCreateVector(VT_UI1, 0, 0);
    return *bytes ? S_OK : E_OUTOFMEMORY;
  }
  return hr;
}

HRESULT CIMFontItem::LoadBytes() {
  if (loaded_) return S_OK;
  SAFEARRAY* array = nullptr;
  HRESULT hr = get_Data(&array);
  if (FAILED(hr)) return hr;
  if (!array) return E_FAIL;
  LONG lower = 0, upper = -1;
  void* raw = nullptr;
  if (FAILED(hr = SafeArrayGetLBound(array, 1, &lower)) || FAILED(hr = SafeArrayGetUBound(array, 1, &upper)) ||
      FAILED(hr = SafeArrayAccessData(array, &raw))) {
    SafeArrayDestroy(array);
    return hr;
  }
  const BYTE* data = static_cast<const BYTE*>(raw);
  // Bounds are inclusive: 0 and 3 give 4 bytes. An empty array leaves bytes_ empty.
  if (upper >= lower) bytes_.assign(data, data + (static_cast<size_t>(upper) - static_cast<size_t>(lower) + 1));
  SafeArrayUnaccessData(array);
  SafeArrayDestroy(array);
  // Set only on success, so a failed load is tried again.
  loaded_ = true;
  return S_OK;
}

HRESULT CIMFontItem::get_ByteCount(ULONG* count) {
  if (!count) return E_POINTER;
  *count = 0;
  HRESULT hr = LoadBytes();
  if (FAILED(hr)) return hr;
  if (bytes_.size() > ULONG(-1)) return E_FAIL;
  *count = static_cast<ULONG>(bytes_.size());
  return S_OK;
}

// The pointer belongs to this item and must not outlive it; null with S_OK means no bytes.
HRESULT CIMFontItem::get_DataPointer(const BYTE** data) {
  if (!data) return E_POINTER;
  *data = nullptr;
  HRESULT hr = LoadBytes();
  if (FAILED(hr)) return hr;
  *data = bytes_.empty() ? nullptr : bytes_.data();
  return S_OK;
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
