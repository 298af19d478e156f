#include "tilecache/TileDescription.h"

namespace ovra {

HRESULT TileDescription::InternalQueryInterface(REFIID iid, void** out) {
  if (!out) return E_POINTER;
  if (iid == IID_ITileDescription) return Answer(static_cast<ITileDescription2*>(this), out);
  return ClassShell::InternalQueryInterface(iid, out);
}

HRESULT TileDescription::get_TileWidth(LONG*) { return E_NOTIMPL; }
HRESULT TileDescription::put_TileWidth(LONG) { return E_NOTIMPL; }
HRESULT TileDescription::get_TileHeight(LONG*) { return E_NOTIMPL; }
HRESULT TileDescription::put_TileHeight(LONG) { return E_NOTIMPL; }
HRESULT TileDescription::get_SupertileColumns(LONG*) { return E_NOTIMPL; }
HRESULT TileDescription::put_SupertileColumns(LONG) { return E_NOTIMPL; }
HRESULT TileDescription::get_SupertileRows(LONG*) { return E_NOTIMPL; }
HRESULT TileDescription::put_SupertileRows(LONG) { return E_NOTIMPL; }
HRESULT TileDescription::get_DPI(double*) { return E_NOTIMPL; }
HRESULT TileDescription::put_DPI(double) { return E_NOTIMPL; }
HRESULT TileDescription::get_ImageFormat(LONG*) { return E_NOTIMPL; }
HRESULT TileDescription::put_ImageFormat(LONG) { return E_NOTIMPL; }
HRESULT TileDescription::get_CompressionQuality(short*) { return E_NOTIMPL; }
HRESULT TileDescription::put_CompressionQuality(short) { return E_NOTIMPL; }
HRESULT TileDescription::get_ExtraValue(double*) { return E_NOTIMPL; }
HRESULT TileDescription::put_ExtraValue(double) { return E_NOTIMPL; }

}  // namespace ovra
