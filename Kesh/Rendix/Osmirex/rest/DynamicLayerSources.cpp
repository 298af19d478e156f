/*
 * Opens the data behind a dynamic layer's JSON source and reports a bad source as a 400.
 * ResolveDataLayerSource picks a route by the source's type; a join resolves both sides through
 * ResolveJoinSideSource, which may lead back to ResolveDataLayerSource, so joins can nest. Opened
 * data leaves through `data` as a reference the caller must release, and a null error alone does
 * not prove there is any. Apart from that, CollectMapLayerSources gathers the map layers a request
 * refers to, and the field entries give field names a case-blind sort order.
 */
#include "rest/DynamicLayerSources.h"

#include <cwctype>

#include <Formix/ClassIds.h>
#include <Formix/JSONConverterGeometry.h>
#include <Mervel/FieldNames.h>
#include <Mervel/StringHash.h>
#include <Qzbase/BString.h>
#include <Qzbase/String.h>
#include <Rendix/DynamicDataSourceManager.h>
#include <Servimo/CXMapView.h>
#include <Servimo/DynamicMapService.h>
#include <Tabulon/GdbCoreUtil.h>
#include <Tabulon/RelQueryTable.h>

#include "frame/TypedCreators.h"
#include "operations/DynamicDataSources.h"
#include "rest/DynamicLayerMembers.h"
#include "service/Osmirex.h"
#include "service/ServiceInstance.h"

namespace ovra {
namespace {

// A 400 whose "%ld" is the dynamic layer's id.
RESTErrorPtr Refuse(const wchar_t* pattern, long id) {
  std::wstring text = pattern;
  // Only the first "%ld" is replaced, by text search: id 7 turns "with 'id': %ld." into "with
  // 'id': 7.", and a pattern without the mark is sent unchanged.
  const size_t at = text.find(L"%ld");
  if (at != std::wstring::npos) text.replace(at, 3, std::to_wstring(id));
  return std::make_unique<RESTSupport::RESTError>(400, text.c_str());
}

using dynamiclayerjson::IsNullMember;
using dynamiclayerjson::ReadLong;
using dynamiclayerjson::ReadObject;
using dynamiclayerjson::ReadText;

bool Is(const std::wstring& text, const wchar_t* keyword) { return QzCompareNoCase(text.c_str(), keyword) == 0; }

// A null layer gives false too, so false does not prove that a layer exists.
bool IsGroupLayer(IMELayer* layer) {
  if (!layer) return false;
  ComPtr<ICIMLayerDefinition> definition;
  layer->get_LayerDefinition(&definition);
  return static_cast<bool>(definition.As<ICIMGroupLayerDefinition>());
}

// Matches case exactly, unlike the keywords compared with Is. Missing or unknown text falls back
// to 1, the point code: "ovraGeometryPolygon" gives 4, "ovrageometrypolygon" gives 1.
long GeometryTypeCode(const std::wstring& keyword) {
  static const std::pair<const wchar_t*, long> kCodes[] = {{L"ovraGeometryPoint", 1},
                                                           {L"ovraGeometryMultipoint", 2},
                                                           {L"ovraGeometryPolyline", 3},
                                                           {L"ovraGeometryPolygon", 4},
                                                           {L"ovraGeometryLine", 13}};
  for (const auto& [name, code] : kCodes)
    if (keyword == name) return code;
  return 1;
}

// A name that could step out of the workspace ("a/b", "..") never reaches the manager.
bool IsPlainDatasetName(const std::wstring& name) {
  // The ".." is looked for anywhere, so "roads..old" is refused like "../roads", while single dots
  // as in "owner.roads" pass.
  return name.find(L'/') == std::wstring::npos && name.find(L'\\') == std::wstring::npos &&
         name.find(L"..") == std::wstring::npos;
}

// Opens a named dataset; `kind` is 0 for a table and 1 for a raster. The workspace is checked
// before the name, so a source lacking both gets the workspace error. `data` is written only on
// success.
RESTErrorPtr ResolveWorkspaceTable(IJSONObject* dataSource, DynamicDataSourceManager* manager,
                                   const std::wstring& workspaceId, long kind, const wchar_t* method,
                                   const ServerLogger& logger, long id, IUnknown** data) {
  if (RESTErrorPtr error = ValidateWorkspaceId(manager, workspaceId.c_str(), id)) return error;
  const std::wstring name = ReadText(dataSource, L"dataSourceName");
  const std::wstring version = ReadText(dataSource, L"gdbVersion");
  if (name.empty()) return Refuse(L"Missing 'dataSourceName' in 'dataSource' for dynamic dataLayer with 'id': %ld.", id);
  ComPtr<IUnknown> opened;
  HRESULT hr = IsPlainDatasetName(name)
                   ? manager->GetDatasource(workspaceId.c_str(), version.c_str(), method, &logger, kind, name.c_str(),
                                            &opened)
                   : E_INVALIDARG;
  if (FAILED(hr) || !opened) {
    // The wording depends on whether a version was sent, not on what failed: with "gdbVersion" set
    // the message names the version, otherwise the dataset name.
    return Refuse(version.empty()
                      ? L"Unable to find the specified 'dataSourceName' in 'dataSource' for dynamic dataLayer with 'id': %ld."
                      : L"Unable to find the specified 'gdbVersion' for 'id': %ld.",
                  id);
  }
  *data = opened.Detach();
  return nullptr;
}

RESTErrorPtr ResolveQueryTable(Osmirex* service, IJSONObject* dataSource, DynamicDataSourceManager* manager,
                               const std::wstring& workspaceId, long id, IUnknown** data) {
  if (RESTErrorPtr error = ValidateWorkspaceId(manager, workspaceId.c_str(), id)) return error;
  ComPtr<IJSONObject> reference = ReadObject(dataSource, L"spatialReference");
  const std::wstring oidFields = ReadText(dataSource, L"oidFields");
  const std::wstring query = ReadText(dataSource, L"query");
  const long geometryType = GeometryTypeCode(ReadText(dataSource, L"geometryType"));
  const std::wstring name = ReadText(dataSource, L"name");
  ComPtr<ISpatialReference> spatialReference;
  // A spatial reference that cannot be converted is dropped, not refused: the table is then
  // requested with a null one, just as when the member is missing.
  if (reference && service) {
    ComPtr<IJSONConverterGeometry> converter = service->geometryConverters[0].As<IJSONConverterGeometry>();
    if (converter && FAILED(converter->ToSpatialReference(reference, &spatialReference))) spatialReference = nullptr;
  }
  // Looked up again because ValidateWorkspaceId only tests for the workspace and does not hand it
  // over. The shared pointer keeps the info alive during GetQueryTable.
  std::shared_ptr<WorkspaceInfo> info = manager->GetWorkspaceInfo(workspaceId.c_str());
  if (!info) return Refuse(L"Unable to find 'workspaceId' in 'dataSource' for dynamic dataLayer with 'id': %ld.", id);
  // The workspace takes one read-only SELECT whose where clause passes the geodatabase's
  // check; anything else leaves no table.
  ComPtr<IUnknown> table;
  info->GetQueryTable(query.c_str(), oidFields.c_str(), geometryType, spatialReference.As<IUnknown>(), &table,
                      name.c_str());
  if (!table) return Refuse(L"Unable to create the 'queryTable' for dynamic dataLayer with 'id': %ld.", id);
  *data = table.Detach();
  return nullptr;
}

// Falls back to the key as sent when the call fails, which leaves it to the relationship to accept
// or refuse that name.
BString Unqualified(ITable* table, const std::wstring& key) {
  BString name;
  if (FAILED(Kesh::UnqualifyFieldName(table, key.c_str(), &name))) return BString(key);
  return name;
}

// Joins two resolved sides through an in-memory relationship. `fields` receives the combined
// descriptions before the join is opened, so it may be filled even when an error follows; `data`
// is written only on success.
RESTErrorPtr ResolveJoin(Osmirex* service, const DynamicMapService& ids, IJSONObject* dataSource,
                         const wchar_t* method, const ServerLogger& logger, long id, IUnknown** data,
                         IArrayOfCIMFieldDescription** fields) {
  ComPtr<IJSONObject> leftSource = ReadObject(dataSource, L"leftTableSource");
  ComPtr<IJSONObject> rightSource = ReadObject(dataSource, L"rightTableSource");
  const std::wstring leftKey = ReadText(dataSource, L"leftTableKey");
  const std::wstring rightKey = ReadText(dataSource, L"rightTableKey");
  // Only this keyword, in any case, asks for an inner join. Anything else, a missing type
  // included, gives a left outer join, which keeps left rows that have no match.
  const bool inner = Is(ReadText(dataSource, L"joinType"), L"ovraLefInnerJoin");
  ComPtr<IUnknown> left, right;
  ComPtr<IArrayOfCIMFieldDescription> leftFields, rightFields;
  if (RESTErrorPtr error = ResolveJoinSideSource(service, ids, leftSource, method, logger, id, &left, &leftFields))
    return error;
  if (RESTErrorPtr error = ResolveJoinSideSource(service, ids, rightSource, method, logger, id, &right, &rightFields))
    return error;
  // Also catches a side that resolved without an error but without data, such as one of unknown
  // type: its ITable is null here.
  ComPtr<ITable> leftTable = left.As<ITable>(), rightTable = right.As<ITable>();
  if (!leftTable || !rightTable || !AreDistinctDataSources(leftTable, rightTable))
    return Refuse(L"Invalid join was requested for dynamic dataLayer with 'id': %ld.", id);
  // Each side's descriptions are added together with their own table, left before right, since two
  // tables can share a field name. If the array cannot be created, the join goes on without them.
  if ((leftFields || rightFields) && fields) {
    ComPtr<IArrayOfCIMFieldDescription> all;
    if (SUCCEEDED(TryCreateArrayOfCIMFieldDescription(all)) && all) {
      if (leftFields) QualifyFieldNames(leftFields, leftTable, all);
      if (rightFields) QualifyFieldNames(rightFields, rightTable, all);
      // `fields` owns one reference, so an array already held there is released before the new one
      // replaces it.
      if (*fields) (*fields)->Release();
      *fields = all.Detach();
    }
  }
  const wchar_t* failed = L"Error occured while creating requested join for dynamic dataLayer with 'id': %ld.";
  ComPtr<IMemoryRelationshipClassFactory> relationships;
  ComPtr<IRelQueryTableFactory> joins;
  if (FAILED(TryCreateAs<IMemoryRelationshipClassFactory>(relationships, tabulon::CLSID_MemoryRelationshipClassFactory)) ||
      FAILED(TryCreateAs<IRelQueryTableFactory>(joins, tabulon::CLSID_RelQueryTableFactory)) || !relationships || !joins)
    return Refuse(failed, id);
  // The right table is the origin; the join runs backward from the left one.
  ComPtr<IUnknown> relationship;
  HRESULT hr = relationships->Open(BString(L""), right, Unqualified(rightTable, rightKey), left,
                                   Unqualified(leftTable, leftKey), BString(L"Forward"), BString(L"Backward"), 2,
                                   &relationship);
  if (FAILED(hr) || !relationship) return Refuse(failed, id);
  ComPtr<ITable> joined;
  // The first VARIANT_FALSE selects the backward direction, which makes the left table the source
  // of the join; the last flag asks for an outer join. Reversing the direction would keep
  // unmatched rows of the right table instead.
  hr = joins->Open(relationship, VARIANT_FALSE, nullptr, nullptr, BString(L"*"), VARIANT_FALSE,
                   inner ? VARIANT_FALSE : VARIANT_TRUE, &joined);
  if (FAILED(hr) || !joined) return Refuse(failed, id);
  *data = joined.As<IUnknown>().Detach();
  return nullptr;
}

}  // namespace

// Adds to `mapLayerIds` the map layers that mapLayer sources refer to and `view` does not already
// hold as ordinary layers, and to `layerIds` the layer id of each one's default description,
// groups left out. Neither is cleared, and an error leaves what was collected before it. Example:
// mapLayerId 3, absent from the view, with a default description of layerId 3 adds 3 to the set
// and 3 -> 3 to the map; if layer 3 is a group, only the set gets it.
RESTErrorPtr CollectMapLayerSources(Osmirex*, ServiceInstance* instance, const CXMapView* view, IJSONArray* layers,
                                    std::set<long>& mapLayerIds, std::map<long, long>& layerIds) {
  if (!layers || !instance || !instance->engine)
    return std::make_unique<RESTSupport::RESTError>(400, L"Invalid input in dynamic layers");
  const DynamicMapService& engine = *instance->engine;
  LONG count = 0;
  layers->GetCount(&count);
  for (LONG i = 0; i < count; ++i) {
    ComPtr<IJSONObject> layer;
    VARIANT_BOOL found = VARIANT_FALSE;
    // An entry that yields no object is skipped, whereas an object without a source ends the whole
    // collection with an error.
    if (FAILED(layers->GetObject(i, &layer, &found)) || !found || !layer) continue;
    const long id = ReadLong(layer, L"id", -1);
    ComPtr<IJSONObject> source = ReadObject(layer, L"source");
    if (!source || IsNullMember(layer, L"source"))
      return Refuse(L"Missing 'source' in dynamic layer definition for 'id': %ld.", id);
    const std::wstring type = ReadText(source, L"type");
    // A missing type counts as "mapLayer". Other types are skipped whole, including map layers
    // named inside their joins.
    if (!type.empty() && !Is(type, L"mapLayer")) continue;
    const long mapLayerId = ReadLong(source, L"mapLayerId", -1);
    if (mapLayerId < 0) return Refuse(L"Missing mapLayerId for dynamic mapLayer with 'id': %ld.", id);
    if (view) {
      // A group layer in the view does not count as present, so its id is still collected.
      CXViewLayer* viewLayer = view->GetViewLayer(mapLayerId);
      if (viewLayer && viewLayer->Layer() && !IsGroupLayer(viewLayer->Layer())) continue;
    }
    LayerDescription description;
    if (!engine.QueryDefaultLayerDescription(mapLayerId, description)) continue;
    mapLayerIds.insert(mapLayerId);
    if (description.layerId != -1 && !IsGroupLayer(engine.Layer(description.layerId)))
      layerIds[mapLayerId] = description.layerId;
  }
  return nullptr;
}

// A null manager is reported as an unknown workspace. Success therefore also proves `manager`
// non-null, which the table resolvers rely on when they call it next.
RESTErrorPtr ValidateWorkspaceId(DynamicDataSourceManager* manager, const wchar_t* workspaceId, long dynamicLayerId) {
  if (!workspaceId || !*workspaceId)
    return Refuse(L"Missing 'workspaceId' in 'dataSource' for dynamic dataLayer with 'id': %ld.", dynamicLayerId);
  if (!manager || !manager->GetWorkspaceInfo(workspaceId))
    return Refuse(L"Unable to find 'workspaceId'in 'dataSource' for dynamic dataLayer with 'id': %ld.", dynamicLayerId);
  return nullptr;
}

// Chooses a resolver by type, ignoring case and reading a missing type as "table". `data` is
// nulled first without a release, so it must not hold a reference on entry. `fields` is touched
// only for a join.
RESTErrorPtr ResolveDataLayerSource(Osmirex* service, const DynamicMapService& ids, IJSONObject* dataSource,
                                    const wchar_t* method, const ServerLogger& logger, long dynamicLayerId,
                                    IUnknown** data, IArrayOfCIMFieldDescription** fields) {
  if (!dataSource || !data) return std::make_unique<RESTSupport::RESTError>(400, L"dataSource not found.");
  *data = nullptr;
  const std::wstring type = ReadText(dataSource, L"type");
  DynamicDataSourceManager* manager = DynamicDataSourceManager::GetDynamicDataSourceManager();
  if (!manager) return std::make_unique<RESTSupport::RESTError>(400, L"Could not get DynamicDataSourceManager.");
  // Read here but checked in the resolvers that need it, because a join has no workspace of its
  // own: its sides bring theirs.
  const std::wstring workspaceId = IsNullMember(dataSource, L"workspaceId") ? L"" : ReadText(dataSource, L"workspaceId");
  if (type.empty() || Is(type, L"table"))
    return ResolveWorkspaceTable(dataSource, manager, workspaceId, 0, method, logger, dynamicLayerId, data);
  if (Is(type, L"raster"))
    return ResolveWorkspaceTable(dataSource, manager, workspaceId, 1, method, logger, dynamicLayerId, data);
  if (Is(type, L"queryTable")) return ResolveQueryTable(service, dataSource, manager, workspaceId, dynamicLayerId, data);
  if (Is(type, L"joinTable"))
    return ResolveJoin(service, ids, dataSource, method, logger, dynamicLayerId, data, fields);
  return Refuse(L"Invalid dataSource for dynamic dataLayer with 'id': %ld.", dynamicLayerId);
}

// Resolves one side of a join: a table of the map, or whatever ResolveDataLayerSource accepts,
// another join included. A null error with null `data` is possible; ResolveJoin answers that as an
// invalid join.
RESTErrorPtr ResolveJoinSideSource(Osmirex* service, const DynamicMapService& ids, IJSONObject* side,
                                   const wchar_t* method, const ServerLogger& logger, long dynamicLayerId,
                                   IUnknown** data, IArrayOfCIMFieldDescription** fields) {
  if (!side || !data)
    return std::make_unique<RESTSupport::RESTError>(400, L"Missing 'leftTableSource' / 'rightTableSource' for a join");
  *data = nullptr;
  const std::wstring type = ReadText(side, L"type");
  if (Is(type, L"mapLayer")) {
    const long mapLayerId = ReadLong(side, L"mapLayerId", -1);
    if (mapLayerId < 0)
      return Refuse(L"Missing 'mapTableID' for 'leftTableSource' / 'rightTableSource' dynamic mapLayer with 'id': %ld.",
                    dynamicLayerId);
    ComPtr<ITable> table = GetMapTable(ids, mapLayerId);
    if (!table)
      return Refuse(L"Unable to create table for 'leftTableSource' / 'rightTableSource' dynamic dataLayer with 'id': %ld.",
                    dynamicLayerId);
    if (fields) {
      ComPtr<ICIMDisplayTableDefinition> display = GetDisplayTable(ids, mapLayerId);
      ComPtr<IArrayOfCIMFieldDescription> descriptions;
      if (display) display->get_FieldDescriptions(&descriptions);
      if (descriptions) {
        if (*fields) (*fields)->Release();
        *fields = descriptions.Detach();
      }
    }
    ComPtr<IUnknown> result = table.As<IUnknown>();
    const std::wstring version = ReadText(side, L"gdbVersion");
    if (!version.empty()) {
      DynamicDataSourceManager* manager = DynamicDataSourceManager::GetDynamicDataSourceManager();
      if (!manager) return std::make_unique<RESTSupport::RESTError>(400, L"Could not get DynamicDataSourceManager.");
      // A version the manager cannot open leaves the side without data.
      ComPtr<IUnknown> versioned;
      manager->GetVersionedDatasource(method, &logger, mapLayerId, table, version.c_str(), &versioned);
      // Replaces the map's table even with null, so data of another version never stands in for
      // the version asked for.
      result = versioned;
    }
    *data = result.Detach();
    return nullptr;
  }
  if (Is(type, L"dataLayer")) {
    ComPtr<IJSONObject> dataSource = ReadObject(side, L"dataSource");
    if (!dataSource)
      return Refuse(L"Missing 'dataSource' for 'leftTableSource' / 'rightTableSource' dynamic dataLayer 'id : %ld.",
                    dynamicLayerId);
    return ResolveDataLayerSource(service, ids, dataSource, method, logger, dynamicLayerId, data, fields);
  }
  // An unknown or missing type ends here without data; unlike a layer's source, a join side has no
  // default type.
  return nullptr;
}

// Builds a key for case-blind comparison. The name is uppercased before it is hashed, so "Name"
// and "NAME" give equal entries; a null name is taken as empty.
DynamicLayerFieldEntry MakeDynamicLayerFieldEntry(const wchar_t* fieldName) {
  DynamicLayerFieldEntry entry;
  for (const wchar_t* c = fieldName ? fieldName : L""; *c; ++c)
    entry.name.push_back(static_cast<wchar_t>(std::towupper(static_cast<wint_t>(*c))));
  // Counts one more than the characters, but 0 for an empty name: "NAME" gives 5.
  entry.length = entry.name.empty() ? 0 : static_cast<uint32_t>(entry.name.size() + 1);
  entry.hash = Kesh::GetStringHash(entry.name.c_str());
  return entry;
}

// Orders by hash, then length, then characters, so the result suits sorting and lookup but is not
// alphabetical. Both entries must be built by MakeDynamicLayerFieldEntry, since nothing here evens
// out case.
bool DynamicLayerFieldEntryLess(const DynamicLayerFieldEntry& a, const DynamicLayerFieldEntry& b) {
  if (a.hash != b.hash) return a.hash < b.hash;
  if (a.length != b.length) return a.length < b.length;
  const size_t n = std::min(a.name.size(), b.name.size());
  for (size_t i = 0; i < n; ++i) {
    // The casts make the order independent of whether wchar_t is signed on the platform.
    const uint16_t x = static_cast<uint16_t>(a.name[i]), y = static_cast<uint16_t>(b.name[i]);
    if (x != y) return x < y;
  }
  // Equal entries give false both ways round, as the strict weak ordering of the standard sorts
  // and ordered containers requires.
  return false;
}

}  // namespace ovra
