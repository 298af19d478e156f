/*
 * Builds CIM layer definitions for a catalog layer, for its footprint layer and for a dynamic
 * group layer, in functions that share no state. Each function clears its out parameter first and
 * detaches the finished object into it only after the last step has succeeded, so a caller sees
 * null after a failure. The catalog and footprint functions turn away feature classes that are not
 * polygons, with an error text posted for the caller.
 */
#include "Mervel/CatalogLayerUtil.h"

#include <Formix/GeometryTypes.h>
#include <Qzbase/BString.h>
#include <Qzbase/ClassRegistry.h>
#include <Qzbase/IClone.h>
#include <Tabulon/Workspace.h>
#include <Mervel/FeatureLayerUtil.h>
#include <Mervel/RepositoryUtil.h>
#include <ole/comptr.h>
#include <ole/errorinfo.h>

namespace Kesh {

// Needs both the connection and the feature class: the connection becomes the definition's data
// source, while the class supplies the shape check and the layer name.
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
  // The definition gets a clone of the connection, so it does not share the caller's object. A
  // connection that cannot be cloned fails the call.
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
  // Naming is optional: hr still holds the success of putref_DataConnection, so a class without
  // IDataset, or with an empty name, gives an unnamed layer and S_OK. A failing put_Name does fail
  // the call.
  BSTR name = nullptr;
  ComPtr<IDataset> dataset;
  if (SUCCEEDED(featureClass->QueryInterface(IID_IDataset, dataset.OutVoid())) &&
      SUCCEEDED(dataset->get_Name(&name)) && name && SysStringLen(name) > 0)
    hr = common->put_Name(name);
  // The string is freed before hr is tested, so both the failing and the succeeding path release
  // it; SysFreeString accepts null.
  SysFreeString(name);
  if (FAILED(hr)) return hr;
  *layer = common.Detach();
  return S_OK;
}

HRESULT CatalogLayerUtil::CreateFootprintLayerDefinition(ICIMDataConnection* connection, IFeatureClass* featureClass,
                                                         ICIMRepository*, ICIMMap* map,
                                                         ICIMLayerDefinition** footprint) {
  if (!footprint) return E_POINTER;
  *footprint = nullptr;
  if (!connection) return E_POINTER;
  // The feature class is optional here, unlike in CreateCatalogLayerDefinitionFromData. With null
  // the shape check is skipped and the layer is built from the connection alone.
  if (featureClass) {
    LONG shapeType = formix::kGeometryNull;
    HRESULT hr = featureClass->get_ShapeType(&shapeType);
    if (FAILED(hr)) return hr;
    if (shapeType != formix::kGeometryPolygon)
      return ole::PostErrorInfo(GUID_NULL, L"Mervel", L"The footprints of a catalog layer must be polygons.",
                                E_INVALIDARG);
  }
  // This helper returns a pointer and no HRESULT, so a null result is turned into E_FAIL below, as
  // is a layer without ICIMLayerDefinition.
  ComPtr<ICIMFeatureLayerDefinition> layer =
      FeatureLayerUtil::CreateCIMFeatureLayerDefinition(connection, L"Footprint", nullptr, map, false);
  ComPtr<ICIMLayerDefinition> common;
  if (!layer || FAILED(layer->QueryInterface(IID_ICIMLayerDefinition, common.OutVoid())))
    return ole::PostErrorInfo(GUID_NULL, L"Mervel", L"The footprint layer could not be made.", E_FAIL);
  // The temporary path string lives until the end of the full expression, so its c_str() stays
  // valid during put_URI.
  HRESULT hr = common->put_URI(RepositoryUtil::CreateGUIDRepositoryPath(nullptr).c_str());
  if (FAILED(hr)) return hr;
  *footprint = common.Detach();
  return S_OK;
}

HRESULT CatalogLayerUtil::CreateDefaultDynamicGroupLayer(ICIMRepository*, const wchar_t*, ICIMLayerDefinition** layer) {
  if (!layer) return E_POINTER;
  *layer = nullptr;
  ComPtr<ICIMLayerDefinition> group;
  HRESULT hr = QzCreateInstance(CLSID_CIMCatalogDynamicGroupLayer, nullptr, CLSCTX_ALL, IID_ICIMLayerDefinition,
                                group.OutVoid());
  if (FAILED(hr)) return hr;
  // The chain stops at the first failing setter, and the half-filled group is released by its
  // ComPtr on return.
  if (FAILED(hr = group->put_Name(L"Dynamic Group")) || FAILED(hr = group->put_Visibility(VARIANT_TRUE)) ||
      FAILED(hr = group->put_URI(RepositoryUtil::CreateGUIDRepositoryPath(nullptr).c_str())))
    return hr;
  *layer = group.Detach();
  return S_OK;
}

}  // namespace Kesh
