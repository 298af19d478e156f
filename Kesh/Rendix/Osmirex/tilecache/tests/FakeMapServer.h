// Fakes of a map service for the tile cache tests: the tile cache calls only the map name,
// the server info and the supertile export; every other method answers E_NOTIMPL.
#pragma once

#include <Carto/ServiceDescription.h>
#include <Osmirex/MapServerInterfaces.h>
#include <Osmirex/SupertileInterfaces.h>
#include <Qzbase/ClassRegistry.h>
#include <ole/refcounted.h>

namespace {

// Creates an object of a registered class and asks for the interface T in one step. The interface
// id comes from T, so the two cannot disagree. The creation result is not passed on; callers use
// the pointer straight away.
template <class T>
ComPtr<T> Make(const CLSID& clsid) {
  ComPtr<T> object;
  QzCreateInstance(clsid, nullptr, CLSCTX_ALL, ole::iid_of<T>(), object.OutVoid());
  return object;
}

// The tiles of one exported supertile; subclasses write each tile's bytes.
class FakeSupertile : public ole::RefCounted<IMapServerTiles> {
 public:
  // A refusal also sets the caller's pointer to null, as COM requires; the comma expression does
  // both in one statement.
  HRESULT QueryInterface(REFIID iid, void** out) override {
    if (iid != IID_IUnknown && iid != IID_IMapServerTiles) return *out = nullptr, E_NOINTERFACE;
    // The reference added here belongs to the caller, who releases it.
    AddRef();
    *out = static_cast<IMapServerTiles*>(this);
    return S_OK;
  }
  // Succeeds without doing anything, for subclasses that do not care about draws. One that counts
  // them overrides it.
  HRESULT DrawSupertile(IEnvelope*) override { return S_OK; }
};

// One map "Layers" described by `info_`; subclasses fill `info_` and export the supertiles.
class FakeMapServer : public ole::RefCounted<IMapServer, IMapServerTileManager> {
 public:
  HRESULT QueryInterface(REFIID iid, void** out) override {
    // The object has two interface bases and so two possible addresses. IUnknown is answered
    // through the IMapServer base each time, because COM compares objects by that pointer.
    if (iid == IID_IUnknown || iid == IID_IMapServer) *out = static_cast<IMapServer*>(this);
    else if (iid == IID_IMapServerTileManager) *out = static_cast<IMapServerTileManager*>(this);
    else return *out = nullptr, E_NOINTERFACE;
    AddRef();
    return S_OK;
  }
  HRESULT get_DefaultMapName(BSTR* name) override { return *name = SysAllocString(L"Layers"), S_OK; }
  // The map name is ignored: whatever map is asked for, the answer is info_, so a subclass must
  // fill it before the service is used.
  HRESULT GetServerInfo(BSTR, IMapServerInfo** info) override { return info_.CopyTo(info); }
// Supplies the override and the body of a refused method. An unexpected call then shows up as
// E_NOTIMPL instead of passing quietly. The macro is undefined after the class so that the name
// does not reach the including test.
#define NOT_SERVED(...) override { return E_NOTIMPL; }
  HRESULT GetDocumentInfo(IPropertySet**) NOT_SERVED()
  HRESULT get_MapCount(LONG*) NOT_SERVED()
  HRESULT get_MapName(LONG, BSTR*) NOT_SERVED()
  HRESULT ExportMapImage(IUnknown*, IUnknown*, IUnknown**) NOT_SERVED()
  HRESULT Find(IUnknown*, IUnknown*, BSTR, VARIANT_BOOL, BSTR, LONG, ILongArray*, IUnknown**) NOT_SERVED()
  HRESULT Identify(IUnknown*, IUnknown*, IGeometry*, LONG, LONG, ILongArray*, IUnknown**) NOT_SERVED()
  HRESULT ComputeScale(IUnknown*, IUnknown*, double*) NOT_SERVED()
  HRESULT ComputeDistance(BSTR, IPoint*, IPoint*, LONG, double*) NOT_SERVED()
  HRESULT ToMapPoints(IUnknown*, IUnknown*, ILongArray*, ILongArray*, IUnknown**) NOT_SERVED()
  HRESULT FromMapPoints(IUnknown*, IUnknown*, IUnknown*, ILongArray**, ILongArray**) NOT_SERVED()
  HRESULT GetLegendInfo(IUnknown*, BSTR, ILongArray*, IUnknown*, IUnknown*, IUnknown**) NOT_SERVED()
  HRESULT GetSQLSyntaxInfo(BSTR, LONG, IUnknown**) NOT_SERVED()
  HRESULT GetSupportedImageReturnTypes(LONG*) NOT_SERVED()
  HRESULT QueryDataStatistics(BSTR, IUnknown*, IUnknown*, IQueryFilter*, IUnknown**) NOT_SERVED()
  HRESULT QueryData(BSTR, IUnknown*, IQueryFilter*, IUnknown*, IUnknown**) NOT_SERVED()
  HRESULT QueryRowCount(BSTR, IUnknown*, IQueryFilter*, LONG*) NOT_SERVED()
  HRESULT QueryRowIDs(BSTR, IUnknown*, IQueryFilter*, ILongArray**) NOT_SERVED()
  HRESULT QueryRelatedRecords(BSTR, IUnknown*, IFIDSet*, IUnknown*, IUnknown**) NOT_SERVED()
  HRESULT QueryRasterValue(BSTR, IUnknown*, ILongArray*, BSTR, IUnknown*, IUnknown**) NOT_SERVED()
  HRESULT get_FilePath(BSTR*) NOT_SERVED()
  HRESULT get_PhysicalOutputDirectory(BSTR*) NOT_SERVED()
  HRESULT get_PhysicalCacheDirectory(BSTR*) NOT_SERVED()
#undef NOT_SERVED

  ComPtr<IMapServerInfo> info_;
};

}  // namespace
