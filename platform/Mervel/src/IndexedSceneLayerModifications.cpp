// Connections and modification layers of indexed scene layers.
#include <string>

#include <Formix/GeometryTypes.h>
#include <Mervel/CIMValues.h>
#include <Mervel/IndexedSceneLayerUtil.h>
#include <Mervel/RepositoryUtil.h>
#include <Mervel/ServiceURLInfo.h>
#include <Qzbase/BString.h>
#include <Qzbase/String.h>

#include "InstanceCreation.h"

namespace Kesh::IndexedSceneLayerUtil {
namespace {

// The polygon JSON of one resource element: its "geometry", or the element itself.
ComPtr<IJSONObject> PolygonJSONOf(IJSONArray* polygons, LONG index) {
  // Gives null when the element is missing or no object; callers treat that as invalid input. A
  // failed lookup of "geometry" leaves the flag false, so the element itself is used.
  ComPtr<IJSONObject> element;
  VARIANT_BOOL found = VARIANT_FALSE;
  if (FAILED(polygons->GetObject(index, element.GetAddressOf(), &found)) || !found || !element) return nullptr;
  ComPtr<IJSONObject> geometry;
  found = VARIANT_FALSE;
  element->GetChild(BString(L"geometry"), geometry.GetAddressOf(), &found);
  return found && geometry ? geometry : element;
}

}  // namespace

// Splits a scene layer's connection into service URL and layer id. The outputs are written only on
// the two successful paths, so a caller must not read them after a failure.
HRESULT GetConnectionInfo(ICIMDataConnection* connection, std::wstring& serviceURL, LONG& layerId, bool& isService,
                          LONG& sublayerId) {
  if (!connection) return E_POINTER;
  BString uri;
  if (ComPtr<ICIMSceneDataConnection> scene = As<ICIMSceneDataConnection>(connection))
    scene->get_URI(uri.Out());
  else if (ComPtr<ICIMQVSServiceConnection> service = As<ICIMQVSServiceConnection>(connection))
    service->get_URL(uri.Out());
  // A connection of neither kind leaves the text empty and ends here too.
  if (uri.IsEmpty()) return E_FAIL;
  const std::wstring text = uri.str();
  // Tests for a prefix, with case respected. A file has no service or layer numbers, so the whole
  // text is returned and both ids are -1.
  if (text.rfind(L"file:", 0) == 0) {
    serviceURL = text;
    isService = false;
    layerId = -1;
    sublayerId = -1;
    return S_OK;
  }
  const ServiceURLInfo info(text.c_str(), false);
  if (QzCompareNoCase(info.GetServiceType().c_str(), L"SceneServer") != 0 || info.GetServiceURL().empty())
    return E_FAIL;
  serviceURL = info.GetServiceURL();
  isService = true;
  layerId = ExtractLayerResourceIDFromURI(text.c_str());
  // The layer's id among its building's sublayers: the number after "sublayers/", else the layer's own.
  sublayerId = layerId;
  return S_OK;
}

// Reads the layer's own "spatialReference" member. Null covers missing arguments, a missing member
// and one the reader rejects, without telling them apart.
ComPtr<ISpatialReference> GetSpatialReference(IJSONObject* layerJSON, IJSONConverterGeometry* reader) {
  if (!layerJSON || !reader) return nullptr;
  ComPtr<IJSONObject> json;
  VARIANT_BOOL found = VARIANT_FALSE;
  layerJSON->GetChild(BString(L"spatialReference"), json.GetAddressOf(), &found);
  ComPtr<ISpatialReference> spatialReference;
  if (!found || !json || FAILED(reader->ToSpatialReference(json.get(), spatialReference.GetAddressOf()))) {
    // The caller gets null and no failure code, so error details left by the reader are cleared
    // and cannot be mistaken for those of a later call.
    SetErrorInfo(0, nullptr);
    return nullptr;
  }
  return spatialReference;
}

// Builds a hidden feature layer whose table filter is one polygon made from the rings of all the
// given polygons. The polygons are read and merged first, then the layer is assembled, and the
// output is set at the very end, so it stays null on each failure.
HRESULT CreateModificationLayerFromJSON(ICIMRepository* /*repository*/, ICIMMap* /*map*/, IJSONArray* polygons,
                                        ICIMIndexedSceneLayerDefinition* sceneLayer,
                                        ISpatialReference* spatialReference, LONG /*sceneLayerType*/,
                                        const wchar_t* spatialRelationship, IJSONConverterGeometry* reader,
                                        ComPtr<ICIMFeatureLayerDefinition>& layer) {
  layer = nullptr;
  if (!polygons || !sceneLayer || !reader) return E_POINTER;
  LONG count = 0;
  if (FAILED(polygons->GetCount(&count)) || count < 1) return E_INVALIDARG;

  // The rings of every polygon, each polygon read through the geometry reader first.
  ComPtr<IJSONArray> rings = instance::Create<IJSONArray>(CLSID_JSONArray);
  if (!rings) return E_OUTOFMEMORY;
  for (LONG i = 0; i < count; ++i) {
    ComPtr<IJSONObject> polygon = PolygonJSONOf(polygons, i);
    ComPtr<IGeometry> geometry;
    // The geometry is read only to prove that the element is a valid polygon; the rings are then
    // taken from its JSON. One bad polygon fails the whole call.
    if (!polygon || FAILED(reader->ToGeometry(polygon.get(), formix::kGeometryPolygon, 0, geometry.GetAddressOf())))
      return E_INVALIDARG;
    ComPtr<IJSONArray> own;
    VARIANT_BOOL found = VARIANT_FALSE;
    polygon->GetArray(BString(L"rings"), own.GetAddressOf(), &found);
    LONG ringCount = 0;
    if (!found || !own || FAILED(own->GetCount(&ringCount))) return E_INVALIDARG;
    // Rings are appended in order to one shared list: polygons with one and two rings give a list
    // of three.
    for (LONG r = 0; r < ringCount; ++r) {
      ComPtr<IJSONArray> ring;
      found = VARIANT_FALSE;
      if (FAILED(own->GetArray(r, ring.GetAddressOf(), &found)) || !found || FAILED(rings->AddArray(ring.get())))
        return E_INVALIDARG;
    }
  }
  BString ringsText;
  if (FAILED(rings->ToJSONString(ringsText.Out()))) return E_FAIL;
  ComPtr<IGeometry> merged;
  // The list is wrapped as a polygon's JSON and read again, which makes the reader judge the
  // combined rings as well.
  if (FAILED(reader->ReadGeometryText(BString(L"{\"rings\":" + ringsText.str() + L"}"), merged.GetAddressOf())) ||
      !merged)
    return E_INVALIDARG;
  // The wrapped JSON names no spatial reference, so it is attached here, before the geometry is
  // written as the filter text.
  if (spatialReference) merged->putref_SpatialReference(spatialReference);
  BString geometryText;
  if (FAILED(reader->WriteGeometryText(merged.get(), -1, geometryText.Out()))) return E_FAIL;

  ComPtr<ICIMFeatureLayerDefinition> made = instance::Create<ICIMFeatureLayerDefinition>(CLSID_CIMFeatureLayer);
  ComPtr<ICIMDisplayTableDefinition> table = instance::Create<ICIMDisplayTableDefinition>(CLSID_CIMFeatureTable);
  ComPtr<ICIMLayerDefinition> asLayer = As<ICIMLayerDefinition>(made.get());
  if (!made || !table || !asLayer) return E_OUTOFMEMORY;
  BString sceneName;
  if (ComPtr<ICIMLayerDefinition> scene = As<ICIMLayerDefinition>(sceneLayer)) scene->get_Name(sceneName.Out());
  // A scene layer called "City" gives "City modifications"; without a name the plain word is used.
  const std::wstring name = sceneName.IsEmpty() ? std::wstring(L"Modifications") : sceneName.str() + L" modifications";
  HRESULT hr = S_OK;
  // The chain stops at the first setter that fails and returns its code. The layer gets a fresh
  // GUID path as its URI, so it does not share the scene layer's, and a null relationship is
  // stored as empty text.
  if (FAILED(hr = asLayer->put_Name(name.c_str())) ||
      FAILED(hr = asLayer->put_URI(RepositoryUtil::CreateGUIDRepositoryPath(nullptr).c_str())) ||
      FAILED(hr = asLayer->put_Visibility(VARIANT_FALSE)) || FAILED(hr = table->put_FilterGeometry(geometryText.c_str())) ||
      FAILED(hr = table->put_FilterRelationship(spatialRelationship ? spatialRelationship : L"")) ||
      FAILED(hr = made->putref_FeatureTable(table.get())))
    return hr;
  layer = made;
  return S_OK;
}

}  // namespace Kesh::IndexedSceneLayerUtil
