#include "rest/RangeParameterValues.h"

#include <Mervel/LayerRanges.h>
#include <cmath>
#include <limits>

#include <Qzbase/BString.h>
#include <Qzbase/TimeConversion.h>
#include <Qzbase/ValueArrays.h>
#include <Qzbase/Variant.h>
#include <Servimo/DynamicMapService.h>
#include <Mervel/BoundValues.h>
#include <Mervel/CIMValues.h>
#include <Servimo/MEMap.h>
#include <Servimo/RequestDefinition.h>

#include "frame/TypedCreators.h"
#include "rest/LayerDescriptionMap.h"

namespace ovra {
namespace {

RangeValuesError Bad(const wchar_t* message) { return std::make_unique<RESTSupport::RESTError>(400, message); }

constexpr wchar_t kBadRangeValue[] = L"incorrect range 'value' specified.";

bool IsNullAt(IJSONArray* array, LONG index) {
  ovraJSONType type = ovraJSONNone;
  return SUCCEEDED(array->GetType(index, &type)) && type == ovraJSONNull;
}

bool NumberAt(IJSONArray* array, LONG index, double* value) {
  VARIANT_BOOL found = VARIANT_FALSE;
  return SUCCEEDED(array->GetDouble(index, value, &found)) && found == VARIANT_TRUE;
}

ComPtr<ICIMLayerRange> NewLayerRange(const wchar_t* layerKey) {
  ComPtr<ICIMLayerRange> range = CreateAs<ICIMLayerRange>(CLSID_CIMLayerRange);
  if (range && FAILED(range->put_LayerKey(layerKey ? layerKey : L""))) range.Reset();
  return range;
}

// Reads `item` into a new range of `layerKey` and adds it to `ranges`.
RangeValuesError AddRangeItem(IJSONObject* item, const wchar_t* layerKey, IArrayOfCIMLayerRange* ranges) {
  ComPtr<ICIMLayerRange> range = NewLayerRange(layerKey);
  if (!range) return std::make_unique<RESTSupport::RESTError>(RESTSupport::RESTError::GenericError);
  if (RangeValuesError error = ParseRangeValue(item, range.get())) return error;
  if (FAILED(AddLayerRange(ranges, range.get())))
    return std::make_unique<RESTSupport::RESTError>(RESTSupport::RESTError::GenericError);
  return nullptr;
}

ComPtr<IArrayOfCIMLayerRange> RangesOf(MapDescription& mapDescription) {
  return mapDescription.layerRanges.As<IArrayOfCIMLayerRange>();
}

String KeyOfId(DynamicMapService* engine, long id) {
  IMELayer* layer = engine->Layer(id);
  return layer ? MapLayerKey(layer, id) : String();
}

HRESULT PutValueArray(IPropertySet* target, const wchar_t* name, IVariantArray* values) {
  VARIANT value;
  VariantInit(&value);
  value.vt = VT_UNKNOWN;
  value.punkVal = values;
  return target->SetProperty(BString(name), value);
}

HRESULT PutPropertySet(IPropertySet* target, const wchar_t* name, IPropertySet* set) {
  VARIANT value;
  VariantInit(&value);
  value.vt = VT_UNKNOWN;
  value.punkVal = set;
  return target->SetProperty(BString(name), value);
}

}  // namespace

String MapLayerKey(IMELayer* layer, long id) { return servimo::LayerKey(layer, id); }

bool IsRangeLayer(IMELayer* layer) {
  ComPtr<ICIMLayerDefinition> definition;
  return layer && layer->get_LayerDefinition(&definition) == S_OK && definition &&
         Kesh::GetLayerRanges(definition.get());
}

RangeValuesError ParseRangeValue(IJSONObject* item, ICIMLayerRange* layerRange) {
  if (!item || !layerRange) return Bad(L"Invalid input.");
  item->SetCaseSensitive(VARIANT_FALSE);
  BString name;
  VARIANT_BOOL found = VARIANT_FALSE;
  if (FAILED(item->GetString(BString(L"name"), name.Out(), &found)) || found != VARIANT_TRUE || name.IsEmpty())
    return Bad(L"'name' is required.");
  layerRange->put_Name(name.c_str());

  const double open = std::numeric_limits<double>::quiet_NaN();
  double minimum = open, maximum = open, single = 0.0;
  if (SUCCEEDED(item->GetDouble(BString(L"value"), &single, &found)) && found == VARIANT_TRUE) {
    minimum = maximum = single;
  } else {
    ComPtr<IJSONArray> pair;
    if (FAILED(item->GetArray(BString(L"value"), &pair, &found)) || found != VARIANT_TRUE || !pair)
      return Bad(kBadRangeValue);
    const bool firstNull = IsNullAt(pair.get(), 0), secondNull = IsNullAt(pair.get(), 1);
    if (!firstNull) {
      if (!NumberAt(pair.get(), 0, &minimum)) return Bad(kBadRangeValue);
      if (!secondNull && !NumberAt(pair.get(), 1, &maximum)) return Bad(kBadRangeValue);
    } else if (!NumberAt(pair.get(), 1, &maximum)) {
      return Bad(kBadRangeValue);
    }
  }
  // CIM numbers are finite: an open end stays unset, and readers preset it to NaN.
  ComPtr<ICIMValueRange> range = CreateAs<ICIMValueRange>(CLSID_CIMValueRange);
  if (!range || (!std::isnan(minimum) && FAILED(range->put_Min(minimum))) ||
      (!std::isnan(maximum) && FAILED(range->put_Max(maximum))) || FAILED(layerRange->putref_Range(range.get())))
    return std::make_unique<RESTSupport::RESTError>(RESTSupport::RESTError::GenericError);

  VARIANT_BOOL exclusion = VARIANT_FALSE;
  if (FAILED(item->GetBoolean(BString(L"isExclusion"), &exclusion, &found)) || found != VARIANT_TRUE)
    exclusion = VARIANT_FALSE;
  layerRange->put_IsExclusion(exclusion);
  return nullptr;
}

HRESULT AddLayerRange(IArrayOfCIMLayerRange* ranges, ICIMLayerRange* range) {
  if (!ranges || !range) return E_POINTER;
  BString key, name;
  range->get_LayerKey(key.Out());
  range->get_Name(name.Out());
  LONG count = 0;
  ranges->get_Count(&count);
  for (LONG i = 0; i < count; ++i) {
    ComPtr<ICIMLayerRange> entry;
    if (FAILED(ranges->get_Item(i, &entry)) || !entry) continue;
    BString entryKey, entryName;
    entry->get_LayerKey(entryKey.Out());
    entry->get_Name(entryName.Out());
    if (QzCompareNoCase(entryKey.c_str(), key.c_str()) == 0 && QzCompareNoCase(entryName.c_str(), name.c_str()) == 0) {
      ranges->Remove(i);
      break;
    }
  }
  return ranges->Add(range);
}

RangeValuesError ParseQueryRangeValues(IJSONObject* input, DynamicMapService* engine, const wchar_t* layerKey,
                                       IArrayOfCIMLayerRange* ranges) {
  if (!input || !engine || !ranges) return Bad(L"Invalid input.");
  ComPtr<IJSONArray> items;
  VARIANT_BOOL found = VARIANT_FALSE;
  if (FAILED(input->GetArray(BString(L"rangeValues"), &items, &found)) || found != VARIANT_TRUE || !items)
    return nullptr;
  LONG count = 0;
  items->GetCount(&count);
  for (LONG i = 0; i < count; ++i) {
    ComPtr<IJSONObject> item;
    if (FAILED(items->GetObject(i, &item, &found)) || found != VARIANT_TRUE || !item)
      return Bad(L"Invalid input: missing valid range input.");
    if (RangeValuesError error = AddRangeItem(item.get(), layerKey, ranges)) return error;
  }
  return nullptr;
}

RangeValuesError ParseQueryParameterValues(IJSONObject* input, DynamicMapService* engine, const wchar_t* layerKey,
                                           long layerId, IPropertySet* target) {
  if (!input || !engine || !target) return Bad(L"Invalid input.");
  // Request member names match in any case.
  VARIANT_BOOL wasSensitive = VARIANT_TRUE;
  input->GetCaseSensitive(&wasSensitive);
  input->SetCaseSensitive(VARIANT_FALSE);
  ComPtr<IJSONObject> values;
  VARIANT_BOOL found = VARIANT_FALSE;
  const bool present = SUCCEEDED(input->GetChild(BString(L"parametervalues"), &values, &found)) &&
                       found == VARIANT_TRUE && values;
  input->SetCaseSensitive(wasSensitive);
  if (!present) return nullptr;
  ComPtr<IPropertySet> set = CreateAsPropertySet(CLSID_PropertySet);
  if (!set) return std::make_unique<RESTSupport::RESTError>(RESTSupport::RESTError::GenericError);
  if (RangeValuesError error = ParseParameterValueSet(layerId, engine, values.get(), set.get())) return error;
  if (FAILED(PutPropertySet(target, layerKey ? layerKey : L"", set.get())))
    return std::make_unique<RESTSupport::RESTError>(RESTSupport::RESTError::GenericError);
  return nullptr;
}

RangeValuesError ParseMapRangeValues(IJSONObject* input, DynamicMapService* engine, MapDescription& mapDescription) {
  if (!input || !engine) return Bad(L"Invalid input.");
  IMEMap* map = engine->GetMap();
  ComPtr<IMELayerContainer> container = map ? ComPtr<IMEMap>(map).As<IMELayerContainer>() : nullptr;
  if (!container) return Bad(L"Map is invalid.");
  ComPtr<IArrayOfCIMLayerRange> ranges = RangesOf(mapDescription);
  ComPtr<IJSONArray> items;
  VARIANT_BOOL found = VARIANT_FALSE;
  LONG count = 0;
  if (SUCCEEDED(input->GetArray(BString(L"mapRangeValues"), &items, &found)) && found == VARIANT_TRUE && items)
    items->GetCount(&count);
  if (count > 0 && !ranges && (FAILED(TryCreateArrayOfCIMLayerRange(ranges)) || !ranges))
    return std::make_unique<RESTSupport::RESTError>(RESTSupport::RESTError::GenericError);
  for (LONG i = 0; i < count; ++i) {
    ComPtr<IJSONObject> item;
    if (FAILED(items->GetObject(i, &item, &found)) || found != VARIANT_TRUE || !item) continue;
    ComPtr<IEnumMELayer> layers;
    if (FAILED(container->GetLayers(nullptr, VARIANT_TRUE, &layers)) || !layers) continue;
    ComPtr<IMELayer> layer;
    while (layers->Next(&layer) == S_OK && layer) {
      if (IsRangeLayer(layer.get())) {
        const String key = MapLayerKey(layer.get(), engine->LayerID(layer.get()));
        if (RangeValuesError error = AddRangeItem(item.get(), key.c_str(), ranges.get())) return error;
      }
      layer.Reset();
    }
  }
  mapDescription.layerRanges = ranges.As<IUnknown>();
  return nullptr;
}

RangeValuesError ParseLayerRangeValues(IJSONObject* input, DynamicMapService* engine,
                                       MapDescription& mapDescription) {
  if (!input || !engine) return Bad(L"Invalid input.");
  ComPtr<IJSONObject> members;
  VARIANT_BOOL found = VARIANT_FALSE;
  if (FAILED(input->GetChild(BString(L"layerRangeValues"), &members, &found)) || found != VARIANT_TRUE || !members)
    return nullptr;
  LONG count = 0;
  members->GetMemberCount(&count);
  ComPtr<IArrayOfCIMLayerRange> ranges = RangesOf(mapDescription);
  if (count > 0 && !ranges && (FAILED(TryCreateArrayOfCIMLayerRange(ranges)) || !ranges))
    return std::make_unique<RESTSupport::RESTError>(RESTSupport::RESTError::GenericError);
  for (LONG i = 0; i < count; ++i) {
    BString name;
    VARIANT value;
    VariantInit(&value);
    if (FAILED(members->GetMemberAt(i, name.Out(), &value))) continue;
    ComPtr<IJSONArray> items;
    if (value.vt == VT_UNKNOWN && value.punkVal) items = ComPtr<IUnknown>(value.punkVal).As<IJSONArray>();
    VariantClear(&value);
    if (name.IsEmpty()) return Bad(L"'layerId' missing for layerRangeValues.");
    const long id = LayerIdFromText(name.c_str());
    if (id < 0) return Bad(L"Incorrect 'layerId' specified for layerRangeValues.");
    const String key = KeyOfId(engine, id);
    if (!items) continue;
    LONG itemCount = 0;
    items->GetCount(&itemCount);
    for (LONG j = 0; j < itemCount; ++j) {
      ComPtr<IJSONObject> item;
      if (FAILED(items->GetObject(j, &item, &found)) || found != VARIANT_TRUE || !item) continue;
      if (RangeValuesError error = AddRangeItem(item.get(), key.c_str(), ranges.get())) return error;
    }
  }
  mapDescription.layerRanges = ranges.As<IUnknown>();
  return nullptr;
}

RangeValuesError ParseLayerParameterValues(IJSONObject* input, DynamicMapService* engine, IPropertySet* target) {
  if (!input || !engine || !target) return Bad(L"Invalid input.");
  ComPtr<IJSONArray> elements;
  VARIANT_BOOL found = VARIANT_FALSE;
  if (FAILED(input->GetArray(BString(L"layerParameterValues"), &elements, &found)) || found != VARIANT_TRUE ||
      !elements)
    return nullptr;
  LONG count = 0;
  elements->GetCount(&count);
  for (LONG i = 0; i < count; ++i) {
    ComPtr<IJSONObject> element;
    if (FAILED(elements->GetObject(i, &element, &found)) || found != VARIANT_TRUE || !element) continue;
    LONG memberCount = 0;
    element->GetMemberCount(&memberCount);
    for (LONG j = 0; j < memberCount; ++j) {
      BString name;
      VARIANT value;
      VariantInit(&value);
      if (FAILED(element->GetMemberAt(j, name.Out(), &value))) continue;
      ComPtr<IJSONObject> values;
      if (value.vt == VT_UNKNOWN && value.punkVal) values = ComPtr<IUnknown>(value.punkVal).As<IJSONObject>();
      VariantClear(&value);
      if (name.IsEmpty()) return Bad(L"Expected 'layerId' missing for layerParameterValues.");
      const long id = LayerIdFromText(name.c_str());
      if (id < 0) return Bad(L"Incorrect 'layerId' specified for layerParameterValues.");
      const String key = KeyOfId(engine, id);
      if (!values) return Bad(L"Incorrect layerParameterValues specified.");
      ComPtr<IPropertySet> set = CreateAsPropertySet(CLSID_PropertySet);
      if (!set) return std::make_unique<RESTSupport::RESTError>(RESTSupport::RESTError::GenericError);
      if (RangeValuesError error = ParseParameterValueSet(id, engine, values.get(), set.get())) return error;
      if (FAILED(PutPropertySet(target, key.c_str(), set.get())))
        return std::make_unique<RESTSupport::RESTError>(RESTSupport::RESTError::GenericError);
    }
  }
  return nullptr;
}

RangeValuesError ParseParameterValueSet(long layerId, DynamicMapService* engine, IJSONObject* valuesObject,
                                        IPropertySet* target) {
  return ParseParameterValueSet(
      [layerId, engine](const wchar_t* name, VARIANT_BOOL* allowMultiple, VARIANT_BOOL* isDate) {
        return GetParameterBindingInfo(layerId, engine, name, allowMultiple, isDate);
      },
      valuesObject, target);
}

RangeValuesError ParseParameterValueSet(const BindingLookup& lookup, IJSONObject* valuesObject, IPropertySet* target) {
  if (!valuesObject || !target) return Bad(L"Invalid input.");
  valuesObject->SetCaseSensitive(VARIANT_FALSE);
  LONG count = 0;
  valuesObject->GetMemberCount(&count);
  for (LONG i = 0; i < count; ++i) {
    BString name;
    VARIANT value;
    VariantInit(&value);
    if (FAILED(valuesObject->GetMemberAt(i, name.Out(), &value))) continue;
    VARIANT_BOOL allowMultiple = VARIANT_FALSE, isDate = VARIANT_FALSE;
    // A name the data source does not declare is one value, not a date.
    if (lookup) lookup(name.c_str(), &allowMultiple, &isDate);
    ComPtr<IJSONArray> list;
    if (value.vt == VT_UNKNOWN && value.punkVal) list = ComPtr<IUnknown>(value.punkVal).As<IJSONArray>();
    ComPtr<IVariantArray> values = CreateAs<IVariantArray>(CLSID_VariantArray);
    if (!values) {
      VariantClear(&value);
      return std::make_unique<RESTSupport::RESTError>(RESTSupport::RESTError::GenericError);
    }
    HRESULT added = S_OK;
    if (allowMultiple != VARIANT_TRUE) {
      if (list) {
        VariantClear(&value);
        return Bad(L"When allowMultiple is false, a single input is expected.");
      }
      if (isDate == VARIANT_TRUE && (value.vt == VT_I4 || value.vt == VT_I8)) {
        const double milliseconds = value.vt == VT_I4 ? static_cast<double>(value.lVal)
                                                      : static_cast<double>(value.llVal);
        added = values->Add(Variant(ConvertFromJStime(milliseconds)));
      } else {
        added = values->Add(value);
      }
    } else {
      if (!list) {
        VariantClear(&value);
        return Bad(L"When allowMultiple is true, a JSON array input is expected.");
      }
      LONG elementCount = 0;
      list->GetCount(&elementCount);
      for (LONG j = 0; j < elementCount && SUCCEEDED(added); ++j) {
        VARIANT element;
        VariantInit(&element);
        VARIANT_BOOL found = VARIANT_FALSE;
        if (SUCCEEDED(list->GetValue(j, &element, &found)) && found == VARIANT_TRUE) added = values->Add(element);
        VariantClear(&element);
      }
    }
    VariantClear(&value);
    if (FAILED(added) || FAILED(PutValueArray(target, name.c_str(), values.get())))
      return std::make_unique<RESTSupport::RESTError>(RESTSupport::RESTError::GenericError);
  }
  return nullptr;
}

HRESULT GetParameterBindingInfo(long layerId, DynamicMapService* engine, const wchar_t* name,
                                VARIANT_BOOL* allowMultiple, VARIANT_BOOL* isDate) {
  if (!allowMultiple) return E_POINTER;
  *allowMultiple = VARIANT_FALSE;
  if (isDate) *isDate = VARIANT_FALSE;
  if (!engine) return E_FAIL;
  // The bind variables are the query parameters of the layer's or table's definition.
  ComPtr<IArrayOfCIMQueryParameter> parameters;
  if (IMELayer* layer = engine->Layer(layerId)) {
    parameters = servimo::LayerQueryParameters(layer);
  } else if (IMEStandaloneTable* table = engine->StandaloneTable(layerId)) {
    ComPtr<ICIMStandaloneTableDefinition> definition;
    table->get_Definition(&definition);
    if (auto display = Kesh::As<ICIMDisplayTableDefinition>(definition)) display->get_QueryParameters(&parameters);
  }
  ComPtr<ICIMQueryParameter> binding = Kesh::FindBinding(parameters.get(), name);
  if (!binding) return E_FAIL;
  VARIANT_BOOL multiple = VARIANT_FALSE;
  binding->get_MultipleValues(&multiple);
  *allowMultiple = multiple ? VARIANT_TRUE : VARIANT_FALSE;
  LONG type = 0;
  binding->get_DataType(&type);
  if (isDate) *isDate = type == 3 ? VARIANT_TRUE : VARIANT_FALSE;
  return S_OK;
}

RangeValuesError BindQueryParameterValues(DynamicMapService* engine, long layerId, const wchar_t* layerKey,
                                          IPropertySet* parameterValues, String& definition) {
  if (!engine) return Bad(L"Invalid input.");
  ComPtr<IPropertySet> values;
  Variant set;
  if (parameterValues && SUCCEEDED(parameterValues->GetProperty(BString(layerKey ? layerKey : L""), &set)) &&
      set.vt == VT_UNKNOWN && set.punkVal)
    values = ComPtr<IUnknown>(set.punkVal).As<IPropertySet>();
  std::wstring bound;
  if (FAILED(servimo::BoundDefinitionExpression(engine->Layer(layerId), definition.c_str(), values.get(), &bound)))
    return Bad(L"Failed to execute query.");
  definition = String(bound.c_str());
  return nullptr;
}

RangeValuesError ParseMapRangeAndParameterValues(IJSONObject* input, DynamicMapService* engine,
                                                 MapDescription& mapDescription) {
  // Placeholders first, which the request's ranges of the same layer and name replace.
  if (IMEMap* map = engine ? engine->GetMap() : nullptr) AddRangeBindVariableRanges(map, mapDescription, engine);
  if (RangeValuesError error = ParseMapRangeValues(input, engine, mapDescription)) return error;
  if (RangeValuesError error = ParseLayerRangeValues(input, engine, mapDescription)) return error;
  ComPtr<IPropertySet> values = CreateAsPropertySet(CLSID_PropertySet);
  if (!values) return std::make_unique<RESTSupport::RESTError>(RESTSupport::RESTError::GenericError);
  if (RangeValuesError error = ParseLayerParameterValues(input, engine, values.get())) return error;
  mapDescription.layerParameterValues = values.As<IUnknown>();
  return nullptr;
}

}  // namespace ovra
