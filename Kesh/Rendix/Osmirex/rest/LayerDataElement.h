// The data element behind one service layer or standalone-table id: a utility network's,
// a parcel fabric's (told the service ids of its parcel type classes first), or that of
// the table or feature class a layer or table reads.
#pragma once

#include <Qzbase/ValueArrays.h>
#include <Servimo/MapLayerIDs.h>
#include <Tabulon/DataElement.h>

#include "rest/DynamicLayerSources.h"

namespace ovra {

// No error and no element for an id that names nothing, a layer of another kind that
// names no table, a table whose inner table is a join, or a dataset without a data
// element. A table over an inner table (a join over its source) gives the inner one's. 400 errors name an
// unusable utility network or parcel fabric layer and a table without a data element.
RESTErrorPtr GetLayerDataElement(const MapLayerIDs* ids, IMEMap* map, long id, ComPtr<IDataElement>& element);

// The inner table of a table that wraps another, when it is another object; else null.
ComPtr<ITable> InnerTableOf(ITable* table);

// Appends (first class id, its service id or -1) for each parcel type and large parcel
// type of which either class is in the service.
RESTErrorPtr CollectParcelTypeLayerIds(const MapLayerIDs* ids, IMEMap* map, IParcelFabricDataset* dataset,
                                       ILongArray* list);

// The id of the first layer (in listing order) whose feature class has `classId`, else of
// the last standalone table that has it; -1 when none.
RESTErrorPtr FindServiceIdOfClass(const MapLayerIDs* ids, IMEMap* map, long classId, long* serviceId);

}  // namespace ovra
