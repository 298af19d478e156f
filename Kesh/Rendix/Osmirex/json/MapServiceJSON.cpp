// The service root document of one service instance's map.
#include <Carto/ServiceDescription.h>
#include <Formix/SpatialReferenceVertical.h>
#include <Mervel/PublishingUtils.h>
#include <Qzbase/ServerEnvironment.h>
#include <Qzbase/String.h>
#include <Qzbase/Variant.h>
#include <Mervel/UnitUtil.h>
#include <Rendix/MapServiceHelpers.h>
#include <Servimo/DynamicMapService.h>
#include <Stratin/UnitCodes.h>
#include <Tabulon/Object3DUtility.h>

#include "frame/TypedCreators.h"
#include "json/JSONSerializerRendix.h"
#include "json/LiteralNames.h"
#include "operations/MapServerInfoBuilder.h"
#include "service/MapServiceLoader.h"
#include "service/Osmirex.h"
#include "service/ServiceInstance.h"

namespace ovra {
namespace {

// Member names laid out as BSTR images in read-only data.
constexpr LiteralBSTR kServiceDescription(L"serviceDescription");
constexpr LiteralBSTR kSupportedImageFormatTypes(L"supportedImageFormatTypes");
constexpr LiteralBSTR kSupportedQueryFormats(L"supportedQueryFormats");
constexpr LiteralBSTR kSupportsDatumTransformation(L"supportsDatumTransformation");
constexpr LiteralBSTR kSpatialReference(L"spatialReference");

// Item texts: from the service item, else from the document information.
struct ItemTexts {
  BString description, tags, credits;
};

BString PropertyText(IPropertySet* properties, const wchar_t* name) {
  Variant value;
  if (properties && properties->GetProperty(BString(name), &value) == S_OK && value.vt == VT_BSTR)
    return BString(value.bstrVal);
  return BString();
}

ItemTexts ReadItemTexts(ServiceInstance* instance) {
  ItemTexts texts;
  ComPtr<IUnknown> item;
  GetServiceItemInfo(true, instance, &item);
  if (ComPtr<IServiceItemInfo> info = item.As<IServiceItemInfo>()) {
    info->get_Description(texts.description.Out());
    info->get_Credits(texts.credits.Out());
    texts.tags = JoinedItemTags(item);
  } else if (IPropertySet* document = instance->documentInfo.get()) {
    texts.tags = PropertyText(document, L"Keywords");
    texts.credits = PropertyText(document, L"Credits");
    texts.description = PropertyText(document, L"Comments");
  }
  return texts;
}

// The instance whose settings decide dynamic layers and tile export.
const ServiceInstance* SettingsInstance(const Osmirex* object, const ServiceInstance* instance) {
  if (object->instances.dynamicServices && object->instances.current) return object->instances.current;
  if (!object->instances.instances.empty() && object->instances.instances.front())
    return object->instances.instances.front();
  return instance;
}

VARIANT_BOOL Flag(bool value) { return value ? VARIANT_TRUE : VARIANT_FALSE; }

bool IsEmptyEnvelope(IEnvelope* envelope) {
  VARIANT_BOOL empty = VARIANT_TRUE;
  return !envelope || FAILED(envelope->get_IsEmpty(&empty)) || empty != VARIANT_FALSE;
}

// The definition's default extent (JSON text), or null when it has none.
ComPtr<IEnvelope> DefaultExtentOf(IJSONConverterGeometry* converter, ICIMMapDefinition* definition,
                                  ISpatialReference* reference) {
  BString text;
  ComPtr<IGeometry> geometry;
  if (!converter || definition->get_DefaultExtent(text.Out()) != S_OK || text.IsEmpty() ||
      FAILED(converter->ReadGeometryText(text, &geometry)) || !geometry)
    return nullptr;
  ComPtr<IEnvelope> envelope = geometry.As<IEnvelope>();
  ComPtr<ISpatialReference> own;
  if (envelope && reference && (envelope->get_SpatialReference(&own) != S_OK || !own))
    envelope->putref_SpatialReference(reference);
  return envelope;
}

const wchar_t* AntialiasingName(int32_t code) {
  switch (code) {
    case 0:
      return L"None";
    case 1:
      return L"Fastest";
    case 6:
      return L"Normal";
    case 8:
      return L"Best";
    default:
      return L"Fast";
  }
}

const wchar_t* TextAntialiasingName(int32_t code) {
  switch (code) {
    case 0:
      return L"None";
    case 1:
      return L"Normal";
    default:
      return L"Force";
  }
}

void WriteDocumentInfo(ServiceInstance* instance, const BString& tags, IJSONObject* root) {
  IPropertySet* properties = instance->documentInfo.get();
  if (!properties) return;
  ComPtr<IJSONObject> info;
  if (FAILED(root->CreateMemberObject(LiteralBSTR(L"documentInfo"), &info)) || !info) return;
  for (const wchar_t* name : {L"Title", L"Author", L"Comments", L"Subject", L"Category", L"AntialiasingMode",
                              L"TextAntialiasingMode", L"Version"}) {
    if (QzCompareNoCase(name, L"AntialiasingMode") == 0 || QzCompareNoCase(name, L"TextAntialiasingMode") == 0)
      continue;
    Variant value;
    const BString key(name);
    properties->GetProperty(key, &value);
    info->AddVariant(key, value);
  }
  info->AddString(LiteralBSTR(L"AntialiasingMode"), BString(AntialiasingName(instance->AntialiasingMode)));
  info->AddString(LiteralBSTR(L"TextAntialiasingMode"), BString(TextAntialiasingName(instance->TextAntialiasingMode)));
  Variant keywords;
  if (!tags.IsEmpty())
    keywords = Variant(tags.c_str());
  else
    properties->GetProperty(BString(L"Keywords"), &keywords);
  if (keywords.vt != VT_EMPTY && keywords.vt != VT_NULL) info->AddVariant(LiteralBSTR(L"Keywords"), keywords);
}

// The map's datum transformations ("datumTransforms" of its definition, a JSON array)
// as "datumTransformations"; nothing when the definition has none or they do not parse.
void AddJSONDatumTransformations(ICIMMapDefinition* definition, IJSONObject* root) {
  BString text;
  if (definition->get_DatumTransforms(text.Out()) != S_OK || text.IsEmpty()) return;
  ComPtr<IJSONObject> holder = CreateJSONObject();
  ComPtr<IJSONArray> list;
  VARIANT_BOOL found = VARIANT_FALSE;
  const std::wstring wrapped = L"{\"d\":" + text.str() + L"}";
  if (!holder || FAILED(holder->FromJSONString(BString(wrapped))) ||
      FAILED(holder->GetArray(BString(L"d"), &list, &found)) || found != VARIANT_TRUE || !list)
    return;
  LONG count = 0;
  if (SUCCEEDED(list->GetCount(&count)) && count > 0) root->AddArray(LiteralBSTR(L"datumTransformations"), list);
}

struct TableVisit {
  const DynamicMapService* engine;
  I3DObjectUtility* utility;
  IJSONArray* tables;
};

void AddJSONRootTable(TableVisit& visit, IMEStandaloneTable* table) {
  ComPtr<ITable> data;
  if (table->get_DataSource(&data) != S_OK || !data) return;
  const long id = visit.engine->TableID(data);
  if (id == -1) return;
  // Without the utility nothing counts as a 3D object table.
  VARIANT_BOOL objects = VARIANT_FALSE;
  if (visit.utility) visit.utility->IsObject3DTable(visit.engine->GetVirtualTable(id), &objects);
  if (objects == VARIANT_TRUE) return;
  ComPtr<IJSONObject> entry;
  if (FAILED(visit.tables->CreateObject(&entry)) || !entry) return;
  BString name;
  ComPtr<ICIMStandaloneTableDefinition> definition;
  if (table->get_Definition(&definition) == S_OK && definition) definition->get_Name(name.Out());
  if (name.IsEmpty())
    if (ComPtr<IDataset> dataset = data.As<IDataset>()) dataset->get_Name(name.Out());
  entry->AddLong(LiteralBSTR(L"id"), id);
  entry->AddString(LiteralBSTR(L"name"), name);
  entry->AddString(LiteralBSTR(L"type"), BString(L"Table"));
}

}  // namespace

void JSONSerializerRendix::GetActiveRangeName(IMEMap* map, BString& name) {
  name = BString();
  ComPtr<IMELayerContainer> container;
  ComPtr<IEnumMELayer> layers;
  ComPtr<IMELayer> first;
  ComPtr<ICIMLayerDefinition> definition;
  if (!map || FAILED(container.QueryFrom(map)) ||
      FAILED(container->GetLayers(&ole::iid_of<IMELayer>(), VARIANT_TRUE, &layers)) || !layers ||
      layers->Next(&first) != S_OK || !first || first->get_LayerDefinition(&definition) != S_OK || !definition)
    return;
  name = ActiveRangeNameOf(definition);
}

bool JSONSerializerRendix::HasArchivedData(IMEMap* map, const DynamicMapService* engine) {
  if (!map || !engine) return false;
  ComPtr<IMELayerContainer> container;
  ComPtr<IEnumMELayer> layers;
  if (SUCCEEDED(container.QueryFrom(map)) &&
      SUCCEEDED(container->GetLayers(&ole::iid_of<IMELayer>(), VARIANT_TRUE, &layers)) && layers) {
    ComPtr<IMELayer> layer;
    while (layers->Next(&layer) == S_OK && layer) {
      if (engine->IsDataArchived(engine->LayerID(layer))) return true;
      layer = nullptr;
    }
  }
  ComPtr<IMEStandaloneTableContainer> tables;
  LONG count = 0;
  if (FAILED(tables.QueryFrom(map)) || FAILED(tables->get_StandaloneTableCount(&count))) return false;
  for (LONG i = 0; i < count; ++i) {
    ComPtr<IMEStandaloneTable> table;
    ComPtr<ITable> data;
    if (SUCCEEDED(tables->get_StandaloneTable(i, &table)) && table && table->get_DataSource(&data) == S_OK && data &&
        engine->IsDataArchived(engine->TableID(data)))
      return true;
  }
  return false;
}

HRESULT JSONSerializerRendix::QueryJSONMapService(Osmirex* object, ServiceInstance* instance,
                                                  const wchar_t* capabilities, IJSONObject* out) const {
  if (!out || !instance || !object) return E_INVALIDARG;
  DynamicMapService* engine = instance->engine.get();
  IMEMap* map = engine ? engine->GetMap() : nullptr;
  ComPtr<ICIMMapDefinition> definition;
  if (map && (map->get_MapDefinition(&definition) != S_OK)) definition = nullptr;
  ComPtr<IDataset> dataset = map ? ComPtr<IMEMap>(map).As<IDataset>() : nullptr;
  if (!map || !definition || !dataset) return E_FAIL;

  const ItemTexts item = ReadItemTexts(instance);
  out->AddString(kServiceDescription, item.description);
  BString mapName;
  dataset->get_Name(mapName.Out());
  if (mapName.IsEmpty()) definition->get_Name(mapName.Out());
  out->AddString(LiteralBSTR(L"mapName"), mapName);
  ComPtr<IUnknown> cache;
  // A map without a tile cache has none; its error info is not this answer's.
  if (FAILED(object->GetCacheDescriptionInfo(mapName, &cache))) SetErrorInfo(0, nullptr);
  BString credits = item.credits;
  if (credits.IsEmpty()) definition->get_CopyrightText(credits.Out());
  BString description;
  definition->get_Description(description.Out());
  out->AddString(LiteralBSTR(L"description"), description);
  out->AddString(LiteralBSTR(L"copyrightText"), credits);
  const ServiceInstance* settings = SettingsInstance(object, instance);
  out->AddBoolean(LiteralBSTR(L"supportsDynamicLayers"), Flag(settings->EnableDynamicLayers));

  // Layers, depth first.
  if (ComPtr<IJSONArray> layers = CreateJSONArray()) {
    ComPtr<IMELayerContainer> container;
    if (SUCCEEDED(container.QueryFrom(map))) {
      LONG count = 0;
      container->get_LayerCount(&count);
      for (LONG i = 0; i < count; ++i) {
        ComPtr<IMELayer> layer;
        if (FAILED(container->get_Layer(i, &layer)) || !layer) continue;
        if (ComPtr<IJSONObject> entry = CreateJSONObject())
          if (QueryJSONRootLayerEntry(instance, layer, container, entry) == S_OK) layers->AddObject(entry);
        if (ComPtr<IMELayerContainer> group = layer.As<IMELayerContainer>())
          AddJSONRootSubLayers(instance, group, layers);
      }
    }
    out->AddArray(LiteralBSTR(L"layers"), layers);
  }
  ComPtr<IJSONArray> tables;
  if (SUCCEEDED(out->CreateMemberArray(LiteralBSTR(L"tables"), &tables)) && tables) {
    ComPtr<I3DObjectUtility> utility = Create3DObjectUtility();
    TableVisit visit{engine, utility.get(), tables.get()};
    ComPtr<IMEStandaloneTableContainer> container;
    LONG count = 0;
    if (SUCCEEDED(container.QueryFrom(map)) && SUCCEEDED(container->get_StandaloneTableCount(&count)))
      for (LONG i = 0; i < count; ++i) {
        ComPtr<IMEStandaloneTable> table;
        if (SUCCEEDED(container->get_StandaloneTable(i, &table)) && table) AddJSONRootTable(visit, table);
      }
  }

  ComPtr<ISpatialReference> reference;
  if (map->get_SpatialReference(&reference) != S_OK) reference = nullptr;
  ComPtr<IJSONObject> sr;
  if (SUCCEEDED(out->CreateMemberObject(kSpatialReference, &sr)) && sr && reference)
    WriteSpatialReference(reference, sr);
  WriteRootTileInfo(cache, out);

  ComPtr<IEnvelope> full;
  QueryMapFullExtent(map, &full, false);
  ComPtr<IEnvelope> initial = DefaultExtentOf(geometry_, definition, reference);
  if (IsEmptyEnvelope(initial)) initial = full;
  for (auto [name, envelope] : {std::pair{L"initialExtent", initial.get()}, std::pair{L"fullExtent", full.get()}}) {
    ComPtr<IJSONObject> member;
    if (SUCCEEDED(out->CreateMemberObject(BString(name), &member)) && member && envelope && reference)
      WriteEnvelopeWithReference(envelope, reference, member);
  }
  WriteRootTimeInfo(map, definition, out);

  out->AddBoolean(LiteralBSTR(L"datesInUnknownTimezone"), Flag(instance->DatesInUnknownTimezone));
  if (cache) {
    out->AddDouble(LiteralBSTR(L"minScale"), instance->MinScale);
    out->AddDouble(LiteralBSTR(L"maxScale"), instance->MaxScale);
    if (instance->MinLOD >= 0) out->AddLong(LiteralBSTR(L"minLOD"), instance->MinLOD);
    if (instance->MaxLOD >= 0) out->AddLong(LiteralBSTR(L"maxLOD"), instance->MaxLOD);
  } else {
    HRESULT hr = S_OK;
    CachedMapServerInfo* cached = GetCachedMapServerInfo(object, instance, true, &hr);
    if (IMapServerInfo* info = cached ? cached->description.get() : nullptr) {
      double minScale = 0, maxScale = 0;
      info->get_ServiceMinScale(&minScale);
      info->get_ServiceMaxScale(&maxScale);
      out->AddDouble(LiteralBSTR(L"minScale"), minScale);
      out->AddDouble(LiteralBSTR(L"maxScale"), maxScale);
    }
  }
  const long unitCode = LookupUnitCode(reference);
  out->AddString(LiteralBSTR(L"units"), MapServiceHelpers::units2BString(unitCode));
  out->AddString(kSupportedImageFormatTypes, BString(object->supportedImageFormats.c_str()));
  WriteDocumentInfo(instance, item.tags, out);
  out->AddString(LiteralBSTR(L"capabilities"), BString(capabilities ? capabilities : L""));
  out->AddString(kSupportedQueryFormats, BString(L"JSON, geoJSON, PBF"));
  if (engine->HasVersionedData()) out->AddBoolean(LiteralBSTR(L"hasVersionedData"), VARIANT_TRUE);
  const bool exportTiles = settings->ExportTilesAllowed != VARIANT_FALSE;
  out->AddBoolean(LiteralBSTR(L"exportTilesAllowed"), Flag(exportTiles));
  if (exportTiles) out->AddLong(LiteralBSTR(L"maxExportTilesCount"), settings->MaxExportTilesCount);
  double referenceScale = 0;
  if (definition->get_ReferenceScale(&referenceScale) != S_OK) referenceScale = 0;
  out->AddDoubleWithPrecision(LiteralBSTR(L"referenceScale"), referenceScale, 6);
  AddJSONDatumTransformations(definition, out);
  out->AddBoolean(kSupportsDatumTransformation, VARIANT_TRUE);

  // Range settings: the map's first range variable.
  ComPtr<IArrayOfCIMRangeVariable> variables;
  ComPtr<ICIMRangeVariable> range;
  LONG variableCount = 0;
  if (definition->get_RangeVariables(&variables) == S_OK && variables &&
      SUCCEEDED(variables->get_Count(&variableCount)) && variableCount > 0 &&
      SUCCEEDED(variables->get_Item(0, &range)) && range) {
    BString active;
    GetActiveRangeName(map, active);
    double minimum = 0, maximum = 0, current = 0;
    range->get_Minimum(&minimum);
    range->get_Maximum(&maximum);
    range->get_Current(&current);
    out->AddString(LiteralBSTR(L"activeRangeName"), active);
    if (ComPtr<IJSONArray> extent = QueryJSONRangeExtent(minimum, maximum))
      out->AddArray(LiteralBSTR(L"fullRangeExtent"), extent);
    if (ComPtr<IJSONArray> extent = QueryJSONRangeExtent(current, current))
      out->AddArray(LiteralBSTR(L"currentRangeExtent"), extent);
  }
  ComPtr<ICIMFloorAwareMapProperties> floors;
  if (ComPtr<ICIMMap> view = definition.As<ICIMMap>();
      view && view->get_FloorAwareMapProperties(floors.GetAddressOf()) == S_OK && floors) {
    ComPtr<IJSONObject> floorAware;
    ComPtr<ICIMFloorFilter> filter;
    if (SUCCEEDED(out->CreateMemberObject(LiteralBSTR(L"floorAwareMapProperties"), &floorAware)) && floorAware &&
        floors->get_FloorFilter(filter.GetAddressOf()) == S_OK && filter) {
      ComPtr<IJSONObject> settings;
      VARIANT_BOOL enabled = VARIANT_FALSE;
      if (FAILED(filter->get_Enabled(&enabled))) enabled = VARIANT_FALSE;
      if (SUCCEEDED(floorAware->CreateMemberObject(LiteralBSTR(L"defaultFloorFilterSettings"), &settings)) && settings)
        settings->AddBoolean(LiteralBSTR(L"isEnabled"), Flag(enabled != VARIANT_FALSE));
    }
  }
  // The map's reference in its vertical-capable view: without a vertical system its heights
  // are ellipsoidal, as every layer of the map says.
  ComPtr<ISpatialReferenceVertical> holder;
  std::wstring heightModel;
  if (reference && SUCCEEDED(reference->QueryInterface(IID_ISpatialReferenceVertical, holder.OutVoid())) && holder &&
      SUCCEEDED(PublishingUtils::GetHeightModelInfo(reference, &heightModel))) {
    ComPtr<IJSONObject> info;
    if (SUCCEEDED(out->CreateMemberObject(LiteralBSTR(L"heightModelInfo"), &info)) && info &&
        SUCCEEDED(info->FromJSONString(BString(heightModel.c_str()))))
      out->AddBoolean(LiteralBSTR(L"supportsVCSProjection"), VARIANT_TRUE);
  }
  ComPtr<IJSONObject> archiving;
  if (SUCCEEDED(out->CreateMemberObject(LiteralBSTR(L"archivingInfo"), &archiving)) && archiving)
    archiving->AddBoolean(LiteralBSTR(L"supportsHistoricMoment"), Flag(HasArchivedData(map, engine)));
  out->AddBoolean(LiteralBSTR(L"supportsClipping"), VARIANT_TRUE);
  out->AddBoolean(LiteralBSTR(L"supportsSpatialFilter"), VARIANT_TRUE);
  out->AddBoolean(LiteralBSTR(L"supportsTimeRelation"), VARIANT_TRUE);
  out->AddBoolean(LiteralBSTR(L"supportsQueryDataElements"), VARIANT_TRUE);
  if (ComPtr<IUnit> unit = UnitUtil::GetUnits(reference)) {
    ComPtr<IJSONObject> units;
    if (SUCCEEDED(out->CreateMemberObject(LiteralBSTR(L"mapUnits"), &units)) && units) WriteUnit(unit, units);
  }
  return S_OK;
}

}  // namespace ovra
