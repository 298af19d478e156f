#include "rest/LayerOptions.h"

#include <Qzbase/BString.h>
#include <Qzbase/Variant.h>
#include <Mervel/JSONDeserializerRendix.h>
#include <Rendix/MapServiceHelpers.h>
#include <Servimo/DynamicMapService.h>
#include <Servimo/MEMap.h>
#include <Tabulon/JSONDeserializerGdbImpl.h>

#include "operations/QueryFilterValidation.h"
#include "rest/RequestFrame.h"
#include "service/OsmirexInternal.h"
#include "service/ServiceInstance.h"

namespace ovra {
namespace {

DynamicMapService* EngineOf(ServiceInstance* instance) { return instance ? instance->engine.get() : nullptr; }

// The shape type of the description's data source, else that of the engine's layer.
LONG GeometryTypeOf(ServiceInstance* instance, const LayerDescription& description) {
  LONG type = 0;
  ComPtr<IFeatureClass> featureClass = ComPtr<IUnknown>(description.dataSource).As<IFeatureClass>();
  if (featureClass && SUCCEEDED(featureClass->get_ShapeType(&type))) return type;
  DynamicMapService* engine = EngineOf(instance);
  IMELayer* layer = engine ? engine->Layer(description.layerId) : nullptr;
  if (!layer || FAILED(layer->get_GeometryType(&type))) type = 0;
  return type;
}

HRESULT MakeSafe(ServiceInstance* instance, long layerId, const wchar_t* expression, String& out) {
  ComPtr<ITable> table = GetQueryTable(instance, static_cast<LONG>(layerId));
  return GetSafeWhereClauseSQL92(table.get(), expression, out);
}

// One "layerDefs" expression for the layer named by `idText` and, for a composite layer,
// its members; unknown layers pass over.
HRESULT ApplyDefinition(ServiceInstance* instance, const wchar_t* idText, const wchar_t* expression,
                        LayerDescriptionMap& map, bool ownershipFlag) {
  DynamicMapService* engine = EngineOf(instance);
  LayerDescription* description = LookupLayerDescriptionByText(engine, idText, map);
  if (!description) return S_OK;
  String combined;
  HRESULT hr = ApplyLayerDefinitionExpression(instance, *description, expression, ownershipFlag, combined);
  if (FAILED(hr)) return hr;
  return ApplyMemberLayerDefinitions(instance, engine->Layer(description->layerId), expression, map, ownershipFlag);
}

HRESULT ReadLayerDefs(ServiceInstance* instance, IJSONObject* input, LayerDescriptionMap& map, bool ownershipFlag) {
  ovraJSONType type = ovraJSONNone;
  if (FAILED(input->GetMemberType(BString(L"layerDefs"), &type)) || type == ovraJSONNone) return S_OK;
  if (type == ovraJSONNull) return S_OK;
  if (type == ovraJSONObject) {
    ComPtr<IJSONObject> defs;
    VARIANT_BOOL found = VARIANT_FALSE;
    if (FAILED(input->GetChild(BString(L"layerDefs"), &defs, &found)) || !found || !defs) return E_FAIL;
    LONG count = 0;
    defs->GetMemberCount(&count);
    for (LONG i = 0; i < count; ++i) {
      BString name;
      Variant value;
      if (FAILED(defs->GetMemberAt(i, name.Out(), &value)) || value.vt != VT_BSTR) continue;
      HRESULT hr = ApplyDefinition(instance, name.c_str(), value.bstrVal ? value.bstrVal : L"", map, ownershipFlag);
      if (FAILED(hr)) return hr;
    }
    return S_OK;
  }
  BString text;
  if (type != ovraJSONString || !ReadText(input, L"layerDefs", text) || text.IsEmpty()) return E_FAIL;
  const std::wstring all = text.c_str();
  size_t start = 0;
  while (start <= all.size()) {
    size_t end = all.find(L';', start);
    if (end == std::wstring::npos) end = all.size();
    const std::wstring item = all.substr(start, end - start);
    start = end + 1;
    if (item.find_first_not_of(L" \t") == std::wstring::npos) continue;
    std::wstring id, expression;
    JSONDeserializerGdbImpl::ExtractMemberValue(item.c_str(), id, expression);
    if (id.empty()) return E_FAIL;
    HRESULT hr = ApplyDefinition(instance, id.c_str(), expression.c_str(), map, ownershipFlag);
    if (FAILED(hr)) return hr;
  }
  return S_OK;
}

// Calls `read` with each layer named by a member of the input's `member` object whose
// value is an object (its member lookup made case-insensitive).
template <typename Read>
void ForEachLayerOption(ServiceInstance* instance, IJSONObject* input, const wchar_t* member,
                        LayerDescriptionMap& map, Read read) {
  ComPtr<IJSONObject> options;
  VARIANT_BOOL found = VARIANT_FALSE;
  if (FAILED(input->GetChild(BString(member), &options, &found)) || !found || !options) return;
  LONG count = 0;
  options->GetMemberCount(&count);
  for (LONG i = 0; i < count; ++i) {
    BString name;
    Variant value;
    if (FAILED(options->GetMemberAt(i, name.Out(), &value))) continue;
    LayerDescription* description = LookupLayerDescriptionByText(EngineOf(instance), name.c_str(), map);
    if (!description || value.vt != VT_UNKNOWN) continue;
    ComPtr<IJSONObject> item = ComPtr<IUnknown>(value.punkVal).As<IJSONObject>();
    if (!item) continue;
    item->SetCaseSensitive(VARIANT_FALSE);
    read(description, item.get());
  }
}

void ReadTimeOptions(ServiceInstance* instance, IJSONObject* input, LayerDescriptionMap& map) {
  ForEachLayerOption(instance, input, L"layerTimeOptions", map, [&](LayerDescription* description, IJSONObject* item) {
    bool useTime = false;
    if (!ReadBoolean(item, L"useTime", &useTime)) return;
    if (!useTime) {
      description->useTime = false;
      return;
    }
    bool cumulative = false;
    if (ReadBoolean(item, L"timeDataCumulative", &cumulative)) description->timeDataCumulative = cumulative;
    double offset = 0.0;
    VARIANT_BOOL has = VARIANT_FALSE;
    if (SUCCEEDED(item->GetDouble(BString(L"timeOffset"), &offset, &has)) && has) description->timeOffset = offset;
    BString units;
    if (ReadText(item, L"timeOffsetUnits", units))
      description->timeOffsetUnits = static_cast<int32_t>(TimeUnitsFromKeyword(units.c_str()));
  });
}

void ReadDrawingOptions(ServiceInstance* instance, IJSONObject* input, LayerDescriptionMap& map) {
  ForEachLayerOption(instance, input, L"layerDrawingOptions", map, [&](LayerDescription* description, IJSONObject* item) {
    ComPtr<IJSONObject> rendererJson;
    VARIANT_BOOL hasRenderer = VARIANT_FALSE;
    if (SUCCEEDED(item->GetChild(BString(L"renderer"), &rendererJson, &hasRenderer)) && hasRenderer && rendererJson) {
      // The request's renderer replaces the description's; one that cannot be read leaves
      // none, and the layer draws with its own.
      description->renderer = nullptr;
      ComPtr<ICIMRenderer> renderer;
      if (FAILED(Kesh::JSONDeserializerRendix().CreateCIMRendererEx(rendererJson.get(),
                                                                     GeometryTypeOf(instance, *description), &renderer)))
        renderer = nullptr;
      if (renderer) description->renderer = renderer.As<IUnknown>();
    }
    double transparency = 0.0;
    VARIANT_BOOL has = VARIANT_FALSE;
    if (SUCCEEDED(item->GetDouble(BString(L"transparency"), &transparency, &has)) && has)
      description->transparency = transparency;
  });
}

}  // namespace

long TimeUnitsFromKeyword(const wchar_t* keyword) {
  static const wchar_t* const kUnits[] = {
      L"ovraTimeUnitsUnknown", L"ovraTimeUnitsMilliseconds", L"ovraTimeUnitsSeconds", L"ovraTimeUnitsMinutes",
      L"ovraTimeUnitsHours",   L"ovraTimeUnitsDays",         L"ovraTimeUnitsWeeks",   L"ovraTimeUnitsMonths",
      L"ovraTimeUnitsYears",   L"ovraTimeUnitsDecades",      L"ovraTimeUnitsCenturies"};
  for (long i = 0; i < 11; ++i)
    if (keyword && QzCompareNoCase(keyword, kUnits[i]) == 0) return i;
  return 0;
}

IMELayer* FindChildLayerByName(IMELayer* layer, const wchar_t* name) {
  ComPtr<IMELayerContainer> container = layer ? ComPtr<IMELayer>(layer).As<IMELayerContainer>() : nullptr;
  LONG count = 0;
  if (!container || FAILED(container->get_LayerCount(&count))) return nullptr;
  for (LONG i = 0; i < count; ++i) {
    ComPtr<IMELayer> child;
    BString childName;
    if (FAILED(container->get_Layer(i, &child)) || !child || FAILED(child->get_Name(childName.Out()))) continue;
    if (QzCompareNoCase(childName.c_str(), name ? name : L"") == 0) return child.get();
  }
  return nullptr;
}

HRESULT ApplyMemberLayerDefinitions(ServiceInstance* instance, IMELayer* layer, const wchar_t* expression,
                                    LayerDescriptionMap& map, bool ownershipFlag) {
  ComPtr<IMECompositeLayer> composite = layer ? ComPtr<IMELayer>(layer).As<IMECompositeLayer>() : nullptr;
  DynamicMapService* engine = EngineOf(instance);
  if (!composite || !engine) return S_OK;
  BString first, second;
  composite->get_FirstMemberName(first.Out());
  composite->get_SecondMemberName(second.Out());
  // Each member combines the request's expression with its own definition: handing the
  // second the first's combined clause would drop its definition.
  for (const wchar_t* name : {first.c_str(), second.c_str()}) {
    IMELayer* member = FindChildLayerByName(layer, name);
    LayerDescription* description = member ? LookupLayerDescription(engine, engine->GetLayerID(member), map) : nullptr;
    if (!description) continue;
    String combined;
    HRESULT hr = ApplyLayerDefinitionExpression(instance, *description, expression, ownershipFlag, combined);
    if (FAILED(hr)) return hr;
  }
  return S_OK;
}

HRESULT ApplyLayerDefinitionExpression(ServiceInstance* instance, LayerDescription& description,
                                       const wchar_t* expression, bool ownershipFlag, String& result) {
  // The request's text is checked on its own also when the ownership pass checks the
  // combined clause later: a fragment such as "1=1) OR (1=1" would read as valid there
  // and widen the layer's definition.
  (void)ownershipFlag;
  HRESULT hr = MakeSafe(instance, description.layerId, expression ? expression : L"", result);
  if (FAILED(hr)) return hr;
  const String& own = description.definitionExpression;
  if (!own.IsEmpty() && !result.IsEmpty())
    result = String::Format(L"( %s ) AND ( %s )", own.c_str(), result.c_str());
  else if (!own.IsEmpty())
    result = own;
  description.definitionExpression = result;
  return S_OK;
}

HRESULT ApplyOwnershipWhereClauses(ServiceInstance* instance, LayerDescriptionMap& map) {
  if (!instance) return E_POINTER;
  DynamicMapService* engine = EngineOf(instance);
  ComPtr<IMELayerContainer> container;
  if (engine && engine->GetMap()) container = ComPtr<IUnknown>(engine->GetMap()).As<IMELayerContainer>();
  if (!container) return E_INVALIDARG;
  ComPtr<IEnumMELayer> layers;
  if (FAILED(container->GetLayers(&IID_IMELayer, VARIANT_TRUE, &layers)) || !layers) return S_OK;
  BString user;
  MapServiceHelpers::GetLoggedInUsername(user.Out());
  ComPtr<IMELayer> layer;
  while (layers->Next(&layer) == S_OK && layer) {
    const long id = engine->LayerID(layer.get());
    layer.Reset();
    LayerDescription* description = LookupLayerDescription(engine, id, map);
    if (!description) continue;
    String safe;
    HRESULT hr = MakeSafe(instance, id, description->definitionExpression.c_str(), safe);
    if (FAILED(hr)) return hr;
    description->definitionExpression = safe;
    ComPtr<ITable> table = GetQueryTable(instance, static_cast<LONG>(id));
    String restricted;
    if (MapServiceHelpers::UpdateWhereClauseForOwnershipAccessControl(table.get(), safe.c_str(), user.c_str(),
                                                                      restricted, false))
      description->definitionExpression = restricted;
  }
  return S_OK;
}

HRESULT ParseLayerOptions(Osmirex*, ServiceInstance* instance, IJSONObject* input, LayerDescriptionMap& map,
                          bool ownershipFlag) {
  if (!input) return S_OK;
  HRESULT hr = ReadLayerDefs(instance, input, map, ownershipFlag);
  if (FAILED(hr)) return hr;
  ReadTimeOptions(instance, input, map);
  ReadDrawingOptions(instance, input, map);
  if (ownershipFlag && FAILED(hr = ApplyOwnershipWhereClauses(instance, map))) return hr;
  return S_OK;
}

}  // namespace ovra
