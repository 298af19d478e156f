// Range values and bind-variable values of a request: "rangeValues" and
// "parameterValues" for the one layer or table a query reads, "mapRangeValues",
// "layerRangeValues" and "layerParameterValues" for the whole map of an export,
// identify or find. Ranges become CIM layer ranges; parameter values become property
// sets whose values are value arrays. Every reader answers nothing on success or one
// 400 error, which its caller answers unchanged.
//
// A value array is a JSON array (VT_UNKNOWN in the property set) holding the values in
// order: one for a single-valued bind variable, the list for a multi-valued one.
#pragma once

#include <functional>
#include <memory>

#include <Modelra/CIM.h>
#include <Qzbase/IJSONObject.h>
#include <Qzbase/PropertySet.h>
#include <Qzbase/RESTSupport.h>
#include <Qzbase/String.h>
#include <Servimo/EngineRecords.h>

class DynamicMapService;
struct IMELayer;

namespace ovra {

using RangeValuesError = std::unique_ptr<RESTSupport::RESTError>;

// The key the engine names a layer by: its definition's URI, else its id as text.
String MapLayerKey(IMELayer* layer, long id);

// Whether a layer takes range values: its definition declares layer ranges.
bool IsRangeLayer(IMELayer* layer);

// One range item ({"name", "value": n or [min, max] with null for an open end,
// "isExclusion"}) into `layerRange`; its layer key is the caller's. An open end is left
// unset in the value range (its getter leaves a preset NaN).
RangeValuesError ParseRangeValue(IJSONObject* item, ICIMLayerRange* layerRange);

// Appends `range`, first removing the entry with the same layer key and name (any case).
HRESULT AddLayerRange(IArrayOfCIMLayerRange* ranges, ICIMLayerRange* range);

// "rangeValues" of a query: each item a range of `layerKey`, added to `ranges`.
RangeValuesError ParseQueryRangeValues(IJSONObject* input, DynamicMapService* engine, const wchar_t* layerKey,
                                       IArrayOfCIMLayerRange* ranges);

// "parameterValues" (any case) of a query: `target` gets one property named `layerKey`
// holding the parameter value set of layer or table `layerId`.
RangeValuesError ParseQueryParameterValues(IJSONObject* input, DynamicMapService* engine, const wchar_t* layerKey,
                                           long layerId, IPropertySet* target);

// "mapRangeValues": each item once for every range layer of the map; the map
// description's layer ranges are replaced by the array (created when needed).
RangeValuesError ParseMapRangeValues(IJSONObject* input, DynamicMapService* engine, MapDescription& mapDescription);

// "layerRangeValues": {"<layer id>": [range items]}, the ranges keyed by that layer.
RangeValuesError ParseLayerRangeValues(IJSONObject* input, DynamicMapService* engine,
                                       MapDescription& mapDescription);

// "layerParameterValues": [{"<layer id>": {"<bind variable>": value}}]: `target` gets a
// parameter value set per layer, named by the layer's key.
RangeValuesError ParseLayerParameterValues(IJSONObject* input, DynamicMapService* engine, IPropertySet* target);

// The members of `valuesObject` (bind-variable names, any case) as value arrays in
// `target`. A single-valued date variable given an integer takes it as milliseconds
// since 1970 and stores the OLE date as a double.
RangeValuesError ParseParameterValueSet(long layerId, DynamicMapService* engine, IJSONObject* valuesObject,
                                        IPropertySet* target);

// The allow-multiple and date flags of bind variable `name` of layer or table `layerId`.
// The bind variables are the query parameters of the table's definition (type 3 a date).
// E_POINTER without `allowMultiple`; E_FAIL when the data source declares no such bind
// variable (both flags false); `isDate` may be null.
HRESULT GetParameterBindingInfo(long layerId, DynamicMapService* engine, const wchar_t* name,
                                VARIANT_BOOL* allowMultiple, VARIANT_BOOL* isDate);

// The bind-variable flags of a data source, as GetParameterBindingInfo answers them.
using BindingLookup = std::function<HRESULT(const wchar_t* name, VARIANT_BOOL* allowMultiple, VARIANT_BOOL* isDate)>;
RangeValuesError ParseParameterValueSet(const BindingLookup& lookup, IJSONObject* valuesObject, IPropertySet* target);

// `definition` of layer `layerId` with its query parameters bound to the parameter value
// set `parameterValues` holds under `layerKey` (else to their defaults); a value that does
// not fit its parameter, or a parameter without a value, is 400 "Failed to execute query.".
RangeValuesError BindQueryParameterValues(DynamicMapService* engine, long layerId, const wchar_t* layerKey,
                                          IPropertySet* parameterValues, String& definition);

// The shared tail of the export, identify and find parsers: the placeholder ranges of the
// ranges the map's layers declare, then "mapRangeValues", "layerRangeValues" and
// "layerParameterValues" into the map description.
RangeValuesError ParseMapRangeAndParameterValues(IJSONObject* input, DynamicMapService* engine,
                                                 MapDescription& mapDescription);

}  // namespace ovra
