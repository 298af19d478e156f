/*
 * Reads the "spatialFilter" member of a request and copies its geometry, relation and pattern into
 * the map description and the layer descriptions. All parsing comes first, so a bad filter returns
 * its 400 error before any description is changed. With a view the layers are changed through the
 * view, without one through the caller's description map. Null is returned both when the filter
 * was applied and when there was none to apply.
 */
#include "rest/SpatialFilter.h"

#include <Qzbase/BString.h>
#include <Servimo/DynamicMapService.h>
#include <Tabulon/JSONHandlerHelpersGDB.h>

#include "rest/ParameterGeometry.h"
#include "rest/RequestFrame.h"
#include "service/ServiceInstance.h"

namespace ovra {
namespace {

// A null operation name is replaced by empty text, since %s needs a string. With "find" the
// message ends in "for find operation."
std::unique_ptr<RESTSupport::RESTError> BadRequest(const wchar_t* text, const wchar_t* operationName) {
  String message = String::Format(L"%s for %s operation.", text, operationName ? operationName : L"");
  return std::make_unique<RESTSupport::RESTError>(400, message.c_str());
}

}  // namespace

std::unique_ptr<RESTSupport::RESTError> ParseSpatialFilter(IJSONObject* input, CXMapView* view,
                                                           const DynamicIdMap& dynamicIds,
                                                           IJSONConverterGeometry* converter,
                                                           ServiceInstance* instance, const wchar_t* operationName,
                                                           MapDescription& mapDescription,
                                                           LayerDescriptionMap& layerDescriptions) {
  if (!input) return nullptr;
  ComPtr<IJSONObject> filter;
  VARIANT_BOOL found = VARIANT_FALSE;
  if (FAILED(input->GetChild(BString(L"spatialFilter"), &filter, &found)) || !found || !filter) return nullptr;
  // Member names of the filter match in any case from here on, so this must come before the first
  // read.
  filter->SetCaseSensitive(VARIANT_FALSE);

  BString typeName;
  ReadText(filter.get(), L"geometryType", typeName);
  const long type = ParameterGeometryTypeCode(typeName.c_str());
  ComPtr<ISpatialReference> mapSr = ComPtr<IUnknown>(mapDescription.spatialReference).As<ISpatialReference>();
  ComPtr<IGeometry> geometry;
  switch (ReadParameterGeometry(filter.get(), type, converter, mapSr.get(), geometry)) {
    case ParameterGeometryResult::ConversionFailed:
      return BadRequest(L"Incorrect `geometry` conversion happened in `spatialFilter`", operationName);
    case ParameterGeometryResult::Missing:
      return BadRequest(L"Missing 'geometry' for input `spatialFilter`", operationName);
    case ParameterGeometryResult::Read:
      break;
  }

  // An absent or empty "spatialRel" keeps relation 1; only a text that cannot be parsed is an
  // error.
  LONG relation = 1;
  BString relationName;
  if (ReadText(filter.get(), L"spatialRel", relationName) && !relationName.IsEmpty()) {
    LONG parsed = 1;
    if (FAILED(JSONHandlerHelpersGDB::ParseSpatialRel(relationName, &parsed)))
      return BadRequest(L"Incorrect 'spatialRel' for input `spatialFilter`", operationName);
    relation = parsed;
  }
  // The intersection matrix pattern of "ovraSpatialRelRelation", named as the query names it.
  BString patternText;
  ReadText(filter.get(), L"relationParam", patternText);
  const String pattern(patternText.c_str());
  // A geometry that was read without error but is null means no filter, and the descriptions stay
  // as they are.
  if (!geometry) return nullptr;

  ComPtr<IUnknown> shape = geometry.As<IUnknown>();
  mapDescription.spatialFilter = shape;
  mapDescription.spatialRelation = relation;
  mapDescription.spatialRelationDescription = pattern;
  // The map description is already changed here; without an instance only the layers are left out.
  if (!instance) return nullptr;

  if (view) {
    // Only engine layers listed in the dynamic ids get the filter here, and `layerDescriptions` is
    // not touched.
    for (const auto& [engineId, requestId] : dynamicIds) {
      (void)requestId;
      CXViewLayer* layer = view->GetViewLayer(engineId);
      if (!layer) continue;
      LayerDescription description;
      // The current description is fetched first so that the layer's other settings survive. It is
      // a local object, so the change takes effect only through ApplyLayerDescription.
      layer->QueryCurrentLayerDescription(description);
      description.spatialFilter = shape;
      description.spatialRelation = relation;
      description.spatialRelationDescription = pattern;
      layer->ApplyLayerDescription(description);
    }
    return nullptr;
  }
  DynamicMapService* engine = instance->engine.get();
  if (!engine) return nullptr;
  // Without a view every layer of the engine is visited, and the description found is edited in
  // place through its pointer, with no apply step. Layers without a description are passed over.
  for (long id : engine->LayerIds()) {
    LayerDescription* description = LookupLayerDescription(engine, id, layerDescriptions);
    if (!description) continue;
    description->spatialFilter = shape;
    description->spatialRelation = relation;
    description->spatialRelationDescription = pattern;
  }
  return nullptr;
}

}  // namespace ovra
