#include "Mervel/CatalogLayerUtil.h"

#include <Formix/GeometryTypes.h>
#include <Qzbase/BString.h>
#include <Qzbase/ClassRegistry.h>
#include <Qzbase/IClone.h>
#include <Tabulon/Workspace.h>
#include <ole/comptr.h>
#include <ole/errorinfo.h>

namespace Kesh {

HRESULT CatalogLayerUtil::CreateCatalogLayerDefinitionFromData(ICIMDataConnection* connection,
                                                               IFeatureClass* featureClass, ICIMRepository*, ICIMMap*,
                                                               IArrayOfCIMDefinition*, ICIMLayerDefinition** layer) {
  if (!layer) return E_POINTER;
  *layer = nullptr;
  if (!connection || !featureClass) return E_POINTER;
  LONG shapeType = formix::kGeometryNull;
  HRESULT hr = featureClass->get_ShapeType(&shapeType);
  if (FAILED(hr)) return hr;
  if (shapeType != formix::kGeometryPolygon)
    return ole::PostErrorInfo(GUID_NULL, L"Mervel", L"The footprints of a catalog layer must be polygons.",
                              E_INVALIDARG);
  ComPtr<IClone> source, copy;
  ComPtr<ICIMDataConnection> kept;
  if (FAILED(hr = connection->QueryInterface(IID_IClone, source.OutVoid())) ||
      FAILED(hr = source->Clone(copy.GetAddressOf())) ||
      FAILED(hr = copy->QueryInterface(IID_ICIMDataConnection, kept.OutVoid())))
    return hr;
  ComPtr<ICIMCatalogLayerDefinition> catalog;
  ComPtr<ICIMLayerDefinition> common;
  if (FAILED(hr = QzCreateInstance(CLSID_CIMCatalogLayer, nullptr, CLSCTX_ALL, IID_ICIMCatalogLayerDefinition,
                                   catalog.OutVoid())) ||
      FAILED(hr = catalog->QueryInterface(IID_ICIMLayerDefinition, common.OutVoid())) ||
      FAILED(hr = catalog->putref_DataConnection(kept)))
    return hr;
  BSTR name = nullptr;
  ComPtr<IDataset> dataset;
  if (SUCCEEDED(featureClass->QueryInterface(IID_IDataset, dataset.OutVoid())) &&
      SUCCEEDED(dataset->get_Name(&name)) && name && SysStringLen(name) > 0)
    hr = common->put_Name(name);
  SysFreeString(name);
  if (FAILED(hr)) return hr;
  *layer = common.Detach();
  return S_OK;
}

}  // namespace Kesh
