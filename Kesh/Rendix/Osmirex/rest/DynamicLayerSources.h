// The "source" of a request's dynamic layers: which map layers the "mapLayer" sources
// use, and the data object behind a "dataLayer" source (a workspace table or raster, a
// query table, or a join of two sources). Each call answers null on success or the 400
// error to send back; none of them logs.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>

#include <Modelra/CIM.h>
#include <Qzbase/IJSONObject.h>
#include <Qzbase/RESTSupport.h>
#include <Qzbase/ServerLogger.h>

class CXMapView;
class DynamicDataSourceManager;
class DynamicMapService;

namespace ovra {

class Osmirex;
struct ServiceInstance;

using RESTErrorPtr = std::unique_ptr<RESTSupport::RESTError>;

// Checks every element of `layers` for a source and records in `mapLayerIds` the map
// layers its "mapLayer" sources use that the view does not hold as plain layers, and in
// `layerIds` those of them whose default description names a non-group layer.
RESTErrorPtr CollectMapLayerSources(Osmirex* service, ServiceInstance* instance, const CXMapView* view,
                                    IJSONArray* layers, std::set<long>& mapLayerIds, std::map<long, long>& layerIds);

// The data object of a "dataSource" object; a join also gives its sides' field
// descriptions, qualified by their tables (left side first). `*data` stays null on error.
RESTErrorPtr ResolveDataLayerSource(Osmirex* service, const DynamicMapService& ids, IJSONObject* dataSource,
                                    const wchar_t* method, const ServerLogger& logger, long dynamicLayerId,
                                    IUnknown** data, IArrayOfCIMFieldDescription** fields);

// One side of a join: a map layer or table (optionally at a version) or a data layer. A
// side of another type resolves to no data, without error.
RESTErrorPtr ResolveJoinSideSource(Osmirex* service, const DynamicMapService& ids, IJSONObject* side,
                                   const wchar_t* method, const ServerLogger& logger, long dynamicLayerId,
                                   IUnknown** data, IArrayOfCIMFieldDescription** fields);

// A 400 unless `workspaceId` names a workspace the manager declares.
RESTErrorPtr ValidateWorkspaceId(DynamicDataSourceManager* manager, const wchar_t* workspaceId, long dynamicLayerId);

// Key of a dynamic layer's field name: the name in upper case, its length counting a
// terminator (0 when empty) and its hash.
struct DynamicLayerFieldEntry {
  std::wstring name;
  uint32_t length = 0;
  uint32_t hash = 0;
};
DynamicLayerFieldEntry MakeDynamicLayerFieldEntry(const wchar_t* fieldName);

// Orders by hash, then length, then code units.
bool DynamicLayerFieldEntryLess(const DynamicLayerFieldEntry& a, const DynamicLayerFieldEntry& b);

}  // namespace ovra
