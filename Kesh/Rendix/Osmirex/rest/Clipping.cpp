/*
 * Reads the "clipping" object of a request into a clip geometry and a list of layer keys on the
 * map description. The geometry is checked first, then the excluded ids are gathered from an array
 * or a comma list, and last they are turned into engine keys. With a view, ids are the request's
 * own and are translated through the dynamic id map; without one, they are the engine's ids.
 */
#include "rest/Clipping.h"

#include <set>

#include <Modelra/CIM.h>
#include <Qzbase/BString.h>
#include <Qzbase/ValueArrays.h>
#include <Servimo/RequestDefinition.h>
#include <Servimo/DynamicMapService.h>

#include "frame/TypedCreators.h"
#include "operations/MapServerInfoBuilder.h"
#include "rest/LayerDescriptionMap.h"
#include "rest/ParameterGeometry.h"
#include "rest/RequestFrame.h"
#include "service/ServiceInstance.h"

namespace ovra {
namespace {

std::unique_ptr<RESTSupport::RESTError> BadRequest(const wchar_t* text, const wchar_t* operationName) {
  String message = String::Format(L"%s for %s operation.", text, operationName ? operationName : L"");
  return std::make_unique<RESTSupport::RESTError>(400, message.c_str());
}

}  // namespace

std::unique_ptr<RESTSupport::RESTError> ParseClipping(IJSONObject* input, Osmirex* context, CXMapView* view,
                                                      const DynamicIdMap& dynamicIds, ServiceInstance* instance,
                                                      IJSONConverterGeometry* converter, const wchar_t* operationName,
                                                      MapDescription& mapDescription) {
  if (!input) return nullptr;
  ComPtr<IJSONObject> clipping;
  VARIANT_BOOL found = VARIANT_FALSE;
  if (FAILED(input->GetChild(BString(L"clipping"), &clipping, &found)) || !found || !clipping) return nullptr;
  // Member names inside the object then match in whatever case the request wrote them.
  clipping->SetCaseSensitive(VARIANT_FALSE);

  BString typeName;
  // A missing or empty type becomes 0, which the check below refuses along with the other geometry
  // types.
  const long type = ReadText(clipping.get(), L"geometryType", typeName) && !typeName.IsEmpty()
                        ? ParameterGeometryTypeCode(typeName.c_str())
                        : 0;
  if (type != 4 && type != 5)
    return BadRequest(L"Incorrect or missing `geometryType` specified in `clipping`", operationName);

  ComPtr<ISpatialReference> mapSr = ComPtr<IUnknown>(mapDescription.spatialReference).As<ISpatialReference>();
  ComPtr<IGeometry> geometry;
  switch (ReadParameterGeometry(clipping.get(), type, converter, mapSr.get(), geometry)) {
    case ParameterGeometryResult::ConversionFailed:
      return BadRequest(L"Incorrect `geometry` conversion happened in `clipping`", operationName);
    case ParameterGeometryResult::Missing:
      return BadRequest(L"Missing 'geometry' for input `clipping`", operationName);
    case ParameterGeometryResult::Read:
      break;
  }

  HRESULT built = S_OK;
  CachedMapServerInfo* info = GetCachedMapServerInfo(context, instance, true, &built);
  ComPtr<IStringArray> keys = CreateStringArray();
  if (!keys) return std::make_unique<RESTSupport::RESTError>(RESTSupport::RESTError::GenericError);

  std::set<long> ids;
  ComPtr<IJSONArray> list;
  found = VARIANT_FALSE;
  if (SUCCEEDED(clipping->GetArray(BString(L"excludedLayers"), &list, &found)) && found && list) {
    LONG count = 0;
    list->GetCount(&count);
    for (LONG i = 0; i < count; ++i) {
      LONG id = -1;
      VARIANT_BOOL read = VARIANT_FALSE;
      // Entries that do not read as a number become -1 and are dropped with the negative ones.
      if (FAILED(list->GetLong(i, &id, &read)) || !read) id = -1;
      if (id >= 0) ids.insert(id);
    }
  } else {
    BString text;
    if (ReadText(clipping.get(), L"excludedLayers", text) && !text.IsEmpty()) {
      const std::wstring all = text.c_str();
      size_t start = 0;
      // The bound includes the text's end: for "3," the second pass takes an empty item at
      // position 2, which is skipped as blank, and then the loop ends.
      while (start <= all.size()) {
        size_t end = all.find(L',', start);
        if (end == std::wstring::npos) end = all.size();
        const std::wstring item = all.substr(start, end - start);
        start = end + 1;
        if (item.find_first_not_of(L" \t") != std::wstring::npos) ids.insert(LayerIdFromText(item.c_str()));
      }
    }
  }
  if (!view && info) {
    // A copy is walked because the call adds to `ids`; iterating over `ids` itself would also
    // visit the ids just added.
    const std::set<long> listed = ids;
    for (long id : listed) CollectDescendantLayerIds(info->layerInfos, id, ids);
  }

  DynamicMapService* engine = instance ? instance->engine.get() : nullptr;
  for (long id : ids) {
    IMELayer* layer = nullptr;
    long engineId = id;
    if (view) {
      engineId = -1;
      // The map is keyed by engine id, so the request's id is searched for among the values. With
      // {101: 5}, a request's 5 becomes engine id 101; an id not in the map stays -1 and finds no
      // layer.
      for (const auto& [dynamicEngineId, requestId] : dynamicIds)
        if (requestId == id) {
          engineId = dynamicEngineId;
          break;
        }
      CXViewLayer* viewLayer = engineId >= 0 ? view->GetViewLayer(engineId) : nullptr;
      layer = viewLayer ? viewLayer->Layer() : nullptr;
    } else if (engine) {
      layer = engine->Layer(id);
    }
    String key = layer ? servimo::LayerKey(layer, engineId) : String();
    keys->Add(BString(key.c_str()));
  }

  // The description is written only here, after the last error return, so a refused request leaves
  // it as it was.
  mapDescription.clipGeometry = geometry ? geometry.As<IUnknown>() : ComPtr<IUnknown>();
  mapDescription.clipExcludedLayers = keys.As<IUnknown>();
  return nullptr;
}

}  // namespace ovra
