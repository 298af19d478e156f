/*
 * Builds the standalone-table part of a service description and works out a map's time extent.
 * CollectStandaloneTableInfos walks the map's tables and has CreateMapTableInfo make an info and a
 * description for each, which share one id and enter their lists together. The info collects name,
 * time, fields, expression and relationships, while the description takes the settings a request
 * can carry. ComputeMapTimeExtent runs on its own, scanning layers and then tables to learn
 * whether time is in use and which span it covers.
 */
#include "operations/StandaloneTableInfos.h"

#include <utility>

#include <Qzbase/BString.h>
#include <Qzbase/TimeObjects.h>
#include <Servimo/DynamicMapService.h>

#include "frame/TypedCreators.h"
#include "operations/MapLayerInfoBuilder.h"
#include "operations/OperationMessages.h"
#include "operations/RelateInfoBuilder.h"
#include "operations/TableInfoFields.h"
#include "service/Osmirex.h"

namespace ovra {
namespace {

// A missing time dimension, or one whose flag cannot be read, counts as switched off.
bool TimeEnabled(ICIMTimeDimension* time) {
  VARIANT_BOOL use = VARIANT_FALSE;
  if (time) time->get_UseTime(&use);
  return use != VARIANT_FALSE;
}

ComPtr<IUnknown> ExtentOf(ICIMTimeDimension* time) {
  BString text;
  if (time) time->get_TimeExtent(&text);
  return ParseCIMTimeExtent(text.c_str());
}

// The earlier (or later) of two times; a missing one loses.
ComPtr<ITime> Pick(ITime* a, ITime* b, bool earlier) {
  if (!a || !b) return a ? a : b;
  LONG order = 0;
  a->Compare(b, &order);
  // A negative order means `a` is earlier. For a = 2001 and b = 2005 the order is negative, so
  // `earlier` true returns 2001 and false returns 2005. Equal times return `b`, which makes no
  // difference to the value.
  return (order < 0) == earlier ? a : b;
}

void Union(ComPtr<IUnknown>& total, IUnknown* part) {
  ComPtr<ITimeExtent> add = ComPtr<IUnknown>(part).As<ITimeExtent>();
  if (!add) return;
  ComPtr<ITimeExtent> sum = total.As<ITimeExtent>();
  // The first extent becomes the total as it is. Later ones go into a new object, so neither
  // source extent is altered: 2001 to 2005 joined with 2003 to 2010 gives 2001 to 2010.
  if (!sum) {
    total = part;
    return;
  }
  ComPtr<ITime> s1, e1, s2, e2;
  sum->get_StartTime(&s1);
  sum->get_EndTime(&e1);
  add->get_StartTime(&s2);
  add->get_EndTime(&e2);
  ComPtr<ITimeExtent> merged = CreateAs<ITimeExtent>(CLSID_TimeExtent);
  // If the new extent cannot be made or set, the total keeps its former span.
  if (merged && SUCCEEDED(merged->SetExtent(Pick(s1, s2, true), Pick(e1, e2, false)))) total = merged.As<IUnknown>();
}

}  // namespace

HRESULT CreateMapTableInfo(Osmirex* service, ServiceInstance* instance, IMEStandaloneTable* table,
                           IMapTableInfo** info, IStandaloneTableDescription** description) {
  if (!service || !instance || !instance->engine || !table || !info || !description) return E_INVALIDARG;
  *info = nullptr;
  *description = nullptr;
  const DynamicMapService& engine = *instance->engine;
  ComPtr<IMapTableInfo> tableInfo = CreateAs<IMapTableInfo>(carto::CLSID_MapTableInfo);
  ComPtr<IStandaloneTableDescription> tableDescription =
      CreateAs<IStandaloneTableDescription>(carto::CLSID_StandaloneTableDescription);
  ComPtr<ITable> data;
  table->get_DataSource(&data);
  // A table whose data cannot be opened ends here: its id, fields and relationships are all read
  // from `data`.
  if (!tableInfo || !tableDescription || !data) return E_FAIL;
  const long id = engine.TableID(data);
  // Refused: a table without an id, or with one the infos cannot hold.
  if (id == -1 || !std::in_range<LONG>(id)) return E_FAIL;
  // The same id goes into both objects, which is what ties a description to its info.
  tableInfo->put_ID(static_cast<LONG>(id));
  tableDescription->put_ID(static_cast<LONG>(id));

  ComPtr<ICIMStandaloneTableDefinition> definition;
  table->get_Definition(&definition);
  ComPtr<ICIMDisplayTableDefinition> display = definition.As<ICIMDisplayTableDefinition>();
  BString name, text, displayField;
  if (definition) {
    definition->get_Name(&name);
    definition->get_Description(&text);
  }
  // The definition's name has precedence; the table's own name fills in when the definition is
  // missing or has none.
  if (name.IsEmpty()) table->get_Name(&name);
  tableInfo->put_Name(name);
  tableInfo->put_Description(text);
  if (display) display->get_DisplayField(&displayField);
  tableInfo->put_DisplayField(displayField);

  ComPtr<ICIMTimeDimension> time;
  table->get_TimeDimension(&time);
  if (TimeEnabled(time)) {
    CopyTimeOptions(time, tableDescription.As<IUnknown>());
    // A false return does not reject the table. It is logged only when the instance has a
    // preferred time reference.
    if (!SetTimeSettingsOfInfo(time, tableInfo) && instance->preferredTimeReference)
      LogModuleMessage(service->Logger(), 2, L"CreateMapServerInfo", logmsg::kTableTimeZone, name.c_str());
  }

  CreateFieldInfos(service->Logger(), display, data, tableInfo);
  BString expression;
  if (display) display->get_DefinitionExpression(&expression);
  tableInfo->put_DefinitionExpression(expression);
  // With standardized queries, FinishTableQueryClause adds the table's expression to the query
  // itself, and the description goes without it. The info carries the expression in both cases.
  if (!instance->StandardizedQueries) tableDescription->put_DefinitionExpression(expression);
  tableInfo->put_TableAccessFlag(TableAccessFlag(display));
  ComPtr<IRelateInfos> relates;
  // Without relationships the info's relate list is never set, so no empty list is stored.
  if (CreateRelationshipInfos(engine, id, data, &relates)) tableInfo->put_RelateInfos(relates);
  tableInfo->put_SupportsStatistics(engine.SupportsStatistics(id));
  tableInfo->put_SupportsAdvancedQueries(engine.SupportsAdvancedQueries(id));
  *info = tableInfo.Detach();
  *description = tableDescription.Detach();
  return S_OK;
}

HRESULT CollectStandaloneTableInfos(Osmirex* service, ServiceInstance* instance, IMapTableInfos** infos,
                                    IStandaloneTableDescriptions** descriptions) {
  if (infos) *infos = nullptr;
  if (descriptions) *descriptions = nullptr;
  ComPtr<IMapTableInfos> infoList = CreateAs<IMapTableInfos>(carto::CLSID_MapTableInfos);
  ComPtr<IStandaloneTableDescriptions> descriptionList =
      CreateAs<IStandaloneTableDescriptions>(carto::CLSID_StandaloneTableDescriptions);
  // Without an instance, engine or map the count stays 0 and the caller receives two empty lists.
  IMEMap* map = instance && instance->engine ? instance->engine->GetMap() : nullptr;
  ComPtr<IMEStandaloneTableContainer> tables = ComPtr<IMEMap>(map).As<IMEStandaloneTableContainer>();
  LONG count = 0;
  if (tables) tables->get_StandaloneTableCount(&count);
  for (LONG i = 0; i < count; ++i) {
    ComPtr<IMEStandaloneTable> table;
    tables->get_StandaloneTable(i, &table);
    ComPtr<IMapTableInfo> info;
    ComPtr<IStandaloneTableDescription> description;
    // A table that fails is passed over and the loop goes on. For tables A, B and C with B
    // failing, both lists hold A and C, so a list position need not equal the table's index in the
    // map.
    if (!table || FAILED(CreateMapTableInfo(service, instance, table, &info, &description))) continue;
    if (infoList) infoList->Add(info);
    if (descriptionList) descriptionList->Add(description);
  }
  if (infos) *infos = infoList.Detach();
  if (descriptions) *descriptions = descriptionList.Detach();
  return S_OK;
}

bool ComputeMapTimeExtent(IMEMap* map, IUnknown** extent) {
  if (extent) *extent = nullptr;
  if (!map) return false;
  ComPtr<ICIMTimeDimension> mapTime;
  map->get_TimeDimension(&mapTime);
  // An extent in the map's definition takes the place of the union. The scan then only has to find
  // out whether something uses time.
  const ComPtr<IUnknown> fixed = ExtentOf(mapTime);
  bool hasTime = false;
  ComPtr<IUnknown> total;

  ComPtr<IMELayerContainer> container = ComPtr<IMEMap>(map).As<IMELayerContainer>();
  ComPtr<IEnumMELayer> layers;
  if (container) container->GetLayers(&IID_IMELayer, VARIANT_TRUE, &layers);
  ComPtr<IMELayer> layer;
  while (layers && layers->Next(&layer) == S_OK && layer) {
    ComPtr<ICIMTimeDimension> time;
    if (layer->get_TimeDimension(&time) != S_OK || !time) continue;
    const bool enabled = TimeEnabled(time);
    if (fixed) {
      // With a fixed extent one enabled layer settles the answer, so the remaining layers need no
      // visit.
      if (enabled) {
        hasTime = true;
        break;
      }
      continue;
    }
    hasTime = hasTime || enabled;
    Union(total, ExtentOf(time));
  }

  ComPtr<IMEStandaloneTableContainer> tables = ComPtr<IMEMap>(map).As<IMEStandaloneTableContainer>();
  LONG count = 0;
  if (tables) tables->get_StandaloneTableCount(&count);
  for (LONG i = 0; i < count; ++i) {
    ComPtr<IMEStandaloneTable> table;
    ComPtr<ICIMTimeDimension> time;
    if (FAILED(tables->get_StandaloneTable(i, &table)) || !table || table->get_TimeDimension(&time) != S_OK ||
        !TimeEnabled(time))
      continue;
    hasTime = true;
    // With a fixed extent an enabled table still sets `hasTime`, but its own extent is not used.
    if (!fixed) Union(total, ExtentOf(time));
  }
  // A fixed extent is not enough by itself: if no layer or table has time enabled, the result is
  // false and `extent` stays null.
  if (!hasTime) return false;
  // The union is given in the map's time reference.
  ComPtr<ITimeReference> reference = TimeReferenceOf(mapTime).As<ITimeReference>();
  // Only the union is given the map's reference; a fixed extent is handed out as parsed.
  if (!fixed && reference)
    if (ComPtr<ITimeValue> value = total.As<ITimeValue>()) value->putref_TimeReference(reference);
  // `extent` may be null when the caller only wants the yes or no. With true it can also receive
  // null, if time is enabled but no extent was found.
  if (extent) (fixed ? fixed : total).CopyTo(extent);
  return true;
}

}  // namespace ovra
