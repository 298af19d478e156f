#include "tilecache/MapCookerX.h"

namespace ovra {

HRESULT MapCookerX::InternalQueryInterface(REFIID iid, void** out) {
  if (!out) return E_POINTER;
  if (iid == IID_IMapCooker) return Answer(static_cast<IMapCooker2*>(this), out);
  return ClassShell::InternalQueryInterface(iid, out);
}

HRESULT MapCookerX::Connect(BSTR, BSTR, IMapServer*) { return E_NOTIMPL; }
HRESULT MapCookerX::AddLayer(BSTR, IMapLayerInfo*) { return E_NOTIMPL; }
HRESULT MapCookerX::DeleteAllTiles(IMapLayerInfo*, IGeometry*) { return E_NOTIMPL; }
HRESULT MapCookerX::HasLayerCache(IMapLayerInfo*, VARIANT_BOOL*) { return E_NOTIMPL; }
HRESULT MapCookerX::CreateCache(IMapServer*, IMapLayerInfo*, BSTR, IUnknown*) { return E_NOTIMPL; }
HRESULT MapCookerX::GetTile(IMapLayerInfo*, LONG, LONG, LONG, SAFEARRAY**) { return E_NOTIMPL; }
HRESULT MapCookerX::PutTileFile(IMapLayerInfo*, LONG, LONG, LONG, SAFEARRAY**) { return E_NOTIMPL; }
HRESULT MapCookerX::GetLayerCacheName(IMapLayerInfo*, BSTR*) { return E_NOTIMPL; }
HRESULT MapCookerX::GenerateWithLocalStaging(IMapServer*, IMapLayerInfo*, BSTR, IGeometry*, ILongArray*, LONG, IUnknown*) { return E_NOTIMPL; }
HRESULT MapCookerX::GenerateWithSupertileSize(IMapServer*, IMapLayerInfo*, BSTR, IGeometry*, ILongArray*, LONG, IUnknown*) { return E_NOTIMPL; }
HRESULT MapCookerX::GetErrors(IArray**) { return E_NOTIMPL; }
HRESULT MapCookerX::ConnectImpl(BSTR, BSTR, IMapServer*) { return E_NOTIMPL; }
HRESULT MapCookerX::GenerateImpl(IMapServer*, BSTR, IGeometry*, ILongArray*, LONG, IUnknown*) { return E_NOTIMPL; }

}  // namespace ovra
