// The steps of the queryDataElements operation over the map engine.
#pragma once

#include <map>
#include <string>
#include <vector>

#include <Qzbase/IJSONObject.h>
#include <Qzbase/PropertySet.h>
#include <Qzbase/ServerLogger.h>
#include <Servimo/MapLayerIDs.h>
#include <Tabulon/SQLSyntax.h>

#include "rest/DynamicLayerSources.h"

class DynamicMapService;

namespace ovra {

// The distinct integer ids of "layers" in their first order; elements of another kind,
// and a "layers" that is no array, are ignored.
std::vector<long> ReadRequestedDataElementIds(IJSONObject* input);

// The SQL syntax of the first feature layer's workspace (nested layers included); E_FAIL
// when no layer has one.
HRESULT GetMapSQLSyntax(const DynamicMapService* engine, ComPtr<ISQLSyntax>& syntax);

// Fills `classLayerIds` (unqualified class name -> layer id, a later layer winning) and
// `shapeFields` (layer id -> shape field name, the first entry staying); an empty
// `requested` becomes every layer id in listing order, then every standalone table id.
void CollectServiceLayerIds(const DynamicMapService* engine, ISQLSyntax* syntax, IPropertySet* classLayerIds,
                            std::vector<long>& requested, std::map<long, std::wstring>& shapeFields);

// The field names of the feature class or table of `id` as properties of `fieldNames`;
// nothing for an id of neither. 400 without a set or without the table's fields.
RESTErrorPtr BuildFieldNameSet(const MapLayerIDs* engine, long id, IPropertySet* fieldNames);

// For each id in order its element {"layerId", "dataElement"} appended to `elements`, the
// data element written with `options` and the id's field names (its shape field among
// them). Ids without a data element, or whose element fails to write (logged at level 2),
// are left out; an error of the lookup ends the walk.
RESTErrorPtr WriteLayerDataElements(const MapLayerIDs* engine, IMEMap* map, const std::vector<long>& ids,
                                    const std::map<long, std::wstring>& shapeFields, IPropertySet* options,
                                    IJSONArray* elements, const ServerLogger& logger);

}  // namespace ovra
