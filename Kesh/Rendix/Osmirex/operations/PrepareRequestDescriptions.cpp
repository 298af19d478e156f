/*
 * Turns the layer and table descriptions of a request into what the map engine draws or queries. A
 * layer starts from the engine's defaults for its id, may then be redirected to another source,
 * and last takes the request's own settings, so later steps overwrite earlier ones. A table has no
 * record: its source is applied by creating a dynamic table in the engine. Both paths open sources
 * outside the map through the same resolver, which turns a failure into error info for the client.
 * Where clauses are checked against the table that the source step selected, so that step has to
 * come first.
 */
#include "operations/PrepareRequestDescriptions.h"

#include <Carto/DataSourceDescriptions.h>
#include <Qzbase/BString.h>
#include <ole/errorinfo.h>
#include <Servimo/DynamicMapService.h>

#include "operations/ClassicDrawingConversion.h"
#include "operations/DynamicDataSources.h"
#include "operations/OperationMessages.h"
#include "operations/QueryFilterValidation.h"
#include "service/ServiceInstance.h"
#include <Modelra/CIM.h>
#include <Osmirex/FeatureLayerDrawingDescription.h>

namespace ovra {
namespace {

// A source that cannot be resolved fails with error info: the resolver's reason when it
// gave one, else the message of what could not be made.
HRESULT PostSourceFailure(HRESULT hr, const std::wstring& what) {
  // GetErrorInfo takes the thread's error object and clears it, so the reason is read once and
  // then posted again with the general message in front, as in "cannot be opened: reason". A
  // success code passed in still becomes E_FAIL.
  ComPtr<IErrorInfo> earlier;
  BString reason;
  if (GetErrorInfo(0, &earlier) == S_OK && earlier) earlier->GetDescription(&reason);
  const std::wstring text = reason.IsEmpty() ? what : what + L": " + reason.str();
  return ole::PostErrorInfo(GUID_NULL, L"Osmirex", text.c_str(), FAILED(hr) ? hr : E_FAIL);
}

HRESULT ResolveSource(ServiceInstance* instance, IUnknown* source, const wchar_t* method,
                      DynamicDataSourceManager* manager, const ServerLogger& logger, const wchar_t* what,
                      ComPtr<IUnknown>& resolved, ComPtr<IArrayOfCIMFieldDescription>& fields) {
  // Error info left by earlier work on this thread is cleared first. Otherwise a resolver that
  // fails without a reason would be reported with an unrelated one.
  SetErrorInfo(0, nullptr);
  HRESULT hr = ResolveDynamicDataSource(instance, manager, method, logger, source, &resolved, &fields);
  // Success without an object counts as a failure, so a caller that gets S_OK can rely on
  // `resolved` being set.
  if (FAILED(hr) || !resolved) return PostSourceFailure(E_FAIL, what);
  return S_OK;
}

// Handles two kinds of source. One that is not a map table source is resolved and becomes a new
// dynamic layer in the engine. One that names a layer or table of the map creates nothing: the
// record is pointed at that item, with its data replaced when a version is given.
HRESULT ApplyLayerSource(ServiceInstance* instance, IUnknown* source, const wchar_t* method,
                         DynamicDataSourceManager* manager, const ServerLogger& logger, const wchar_t* requestedWhere,
                         LayerDescription& record) {
  const DynamicMapService& engine = *instance->engine;
  ComPtr<IMapTableDataSource> map = ComPtr<IUnknown>(source).As<IMapTableDataSource>();
  if (!map) {
    ComPtr<IUnknown> resolved;
    ComPtr<IArrayOfCIMFieldDescription> fields;
    HRESULT hr = ResolveSource(instance, source, method, manager, logger,
                               L"The data source of the dynamic layer cannot be opened", resolved, fields);
    if (FAILED(hr)) return hr;
    // The request's expression is checked against the new data before the engine takes
    // it, so that a refused one leaves no dynamic layer behind.
    String checked;
    if (FAILED(hr = GetSafeWhereClauseSQL92(resolved.As<ITable>(), requestedWhere, checked))) return hr;
    hr = instance->engine->CreateDynamicLayer(resolved, record.renderer, record.featureReduction, record);
    if (FAILED(hr)) return hr;
    // A join's descriptions carry the names qualified by their tables.
    ComPtr<ICIMDisplayTableDefinition> table = ComPtr<IUnknown>(record.featureTableOverride).As<ICIMDisplayTableDefinition>();
    if (fields && table) table->putref_FieldDescriptions(fields);
    return S_OK;
  }
  LONG id = -1;
  map->get_MapTableID(&id);
  if (id != -1) {
    // Loading the defaults of the source item overwrites the record, so the client's id is kept
    // aside and put back. A request for layer 101 with source 2 ends with layerId 2, which the
    // engine reads, and sourceId 101, which the client knows.
    const int32_t clientId = record.sourceId;
    engine.QueryDefaultLayerDescription(id, record);
    record.layerId = id;
    record.sourceId = clientId;
  }
  ComPtr<ITable> table = GetMapTable(engine, id);
  if (!table) {
    LogModuleMessage(logger, 1, method, logmsg::kMapTableNotFound, static_cast<int>(id));
    // Cleared so that the message below stands alone, without a leftover reason appended.
    SetErrorInfo(0, nullptr);
    return PostSourceFailure(E_FAIL, String::Format(L"The map has no layer or table %ld", long(id)).str());
  }
  BString version;
  map->get_GdbVersion(&version);
  // Without a version name the item is read from the data the map already has, and the record is
  // complete.
  if (version.IsEmpty()) return S_OK;
  ComPtr<IUnknown> versioned;
  HRESULT hr = GetVersionedMapTable(manager, method, logger, id, table, version.c_str(), logmsg::kDynamicLayerFailed,
                                    &versioned);
  if (FAILED(hr)) return hr;
  if (!engine.StandaloneTable(id)) record.dataSource = versioned;
  return S_OK;
}

// The map's table `id` reads `versioned` for the rest of the request (until the engine's
// dynamic items are cleared), keeping its own field descriptions and definition expression.
HRESULT ReadTableInVersion(DynamicMapService& engine, long id, IUnknown* versioned,
                           IStandaloneTableDescription* request) {
  // The field descriptions and the expression must be read before the dynamic table is created,
  // because afterwards the same id is looked up again to reach the new definition. An id that is
  // not a standalone table has no definition here and gives E_INVALIDARG.
  ComPtr<ICIMStandaloneTableDefinition> own;
  if (IMEStandaloneTable* table = engine.StandaloneTable(id)) table->get_Definition(&own);
  ComPtr<ICIMDisplayTableDefinition> ownDisplay = own.As<ICIMDisplayTableDefinition>();
  if (!ownDisplay) return E_INVALIDARG;
  ComPtr<IArrayOfCIMFieldDescription> fields;
  BString expression;
  ownDisplay->get_FieldDescriptions(&fields);
  ownDisplay->get_DefinitionExpression(&expression);
  HRESULT hr = engine.CreateDynamicTable(versioned, request);
  if (FAILED(hr)) return hr;
  ComPtr<ICIMStandaloneTableDefinition> made;
  if (IMEStandaloneTable* table = engine.StandaloneTable(id)) table->get_Definition(&made);
  ComPtr<ICIMDisplayTableDefinition> display = made.As<ICIMDisplayTableDefinition>();
  if (!display) return E_FAIL;
  // The new definition takes over the saved settings, so a change of version changes the rows read
  // but not the fields shown or the map's own filter.
  if (fields) display->putref_FieldDescriptions(fields);
  display->put_DefinitionExpression(expression.c_str());
  return S_OK;
}

}  // namespace

// The defaults come first, then the dynamic source and drawing, then the where clause, then the
// plain settings. The source step can change record.layerId, and the drawing and where clause
// steps depend on the final value.
HRESULT PrepareLayerDescription(ServiceInstance* instance, ILayerDescription* request, const wchar_t* method,
                                DynamicDataSourceManager* manager, const ServerLogger& logger,
                                const LayerInfoMap* layerInfos, LayerDescription& record) {
  if (!request) return E_INVALIDARG;
  if (!instance || !instance->engine) return E_INVALIDARG;
  const DynamicMapService& engine = *instance->engine;
  LONG id = -1;
  request->get_ID(&id);
  engine.QueryDefaultLayerDescription(id, record);
  record.layerId = id;
  record.sourceId = id;
  // Copied now because the record's expression is replaced further down, where this text may still
  // have to be combined with the request's.
  const String defaultExpression = record.definitionExpression;

  ComPtr<IDynamicLayerDescription> dynamic = ComPtr<ILayerDescription>(request).As<IDynamicLayerDescription>();
  if (dynamic) {
    ComPtr<IUnknown> source;
    dynamic->get_Source(&source);
    const bool hasSource = source != nullptr;
    if (source) {
      BString requestedWhere;
      request->get_DefinitionExpression(&requestedWhere);
      HRESULT hr = ApplyLayerSource(instance, source, method, manager, logger, requestedWhere.c_str(), record);
      if (FAILED(hr)) return hr;
    }
    ComPtr<IUnknown> drawing;
    dynamic->get_DrawingDescription(&drawing);
    // A CIM drawing description replaces both the renderer and the label classes, even when it
    // carries none of them, so the defaults do not show through.
    if (ComPtr<IMEFeatureLayerDrawingDescription> cim = drawing.As<IMEFeatureLayerDrawingDescription>()) {
      ComPtr<ICIMRenderer> renderer;
      ComPtr<IArrayOfCIMLabelClass> labelClasses;
      cim->get_Renderer(&renderer);
      cim->get_LabelClasses(&labelClasses);
      record.renderer = renderer.As<IUnknown>();
      record.labelClasses = labelClasses.As<IUnknown>();
    } else if (ComPtr<IFeatureLayerDrawingDescription> classic = drawing.As<IFeatureLayerDrawingDescription>()) {
      // Without a source of its own, only a layer whose info accepts classic drawing
      // takes the description.
      bool accepted = hasSource;
      // The lookup uses the layer id left by the source step. Without a map of infos, or without
      // an entry for the layer, the classic drawing is ignored and the request goes on with the
      // default drawing.
      if (!accepted && layerInfos) {
        auto entry = layerInfos->find(record.layerId);
        VARIANT_BOOL accepts = VARIANT_FALSE;
        if (entry != layerInfos->end() && entry->second) entry->second->get_HasConvertibleRenderer(&accepts);
        accepted = accepts != VARIANT_FALSE;
      }
      if (accepted) {
        HRESULT hr = ConvertClassicDrawingInfo(classic, record);
        if (FAILED(hr)) return hr;
      }
    }
  }

  VARIANT_BOOL flag = VARIANT_FALSE;
  request->get_Visible(&flag);
  record.visible = flag != VARIANT_FALSE;
  request->get_ShowLabels(&flag);
  record.showLabels = flag != VARIANT_FALSE;

  ITable* table = engine.Table(record.layerId);
  BString requested;
  request->get_DefinitionExpression(&requested);
  String safe;
  HRESULT hr = GetSafeWhereClauseSQL92(table, requested.c_str(), safe);
  if (FAILED(hr)) return hr;
  // Ownership is applied to the clause that has already been made safe, and a failure ends the
  // request, so an unrestricted clause is not used in its place.
  if (instance->ownershipBasedAccessControl) {
    String owned;
    if (FAILED(hr = RestrictWhereClauseToOwner(table, safe.c_str(), owned))) return hr;
    safe = owned;
  }
  // With standardized queries the request can narrow the map's own filter but not lift it: a
  // default of STATE = 1 and a request of POP > 5 give (STATE = 1) AND (POP > 5), and an empty
  // request keeps the default. Otherwise the request's clause replaces the default, even when it
  // is empty.
  if (instance->StandardizedQueries && !defaultExpression.IsEmpty())
    record.definitionExpression =
        safe.IsEmpty() ? defaultExpression : String::Format(L"(%s) AND (%s)", defaultExpression.c_str(), safe.c_str());
  else
    record.definitionExpression = safe;

  request->get_ScaleSymbols(&flag);
  record.scaleSymbols = flag != VARIANT_FALSE;
  if (ComPtr<ILayerResultOptions> options = ComPtr<ILayerDescription>(request).As<ILayerResultOptions>()) {
    // Geometry starts as true, unlike the other two, so that a getter that sets nothing leaves the
    // geometry in the result.
    VARIANT_BOOL names = VARIANT_FALSE, geometry = VARIANT_TRUE, format = VARIANT_FALSE;
    options->get_ReturnFieldNames(&names);
    options->get_IncludeGeometry(&geometry);
    options->get_FormatValues(&format);
    record.resultOptionsSet = 1;
    record.resultOptionsMode = format != VARIANT_FALSE ? 2 : 1;
    record.resultOptionsNoGeometry = geometry == VARIANT_FALSE;
    record.resultOptionsFlag = names != VARIANT_FALSE;
  }
  ComPtr<IUnknown> selection;
  request->get_SelectionObject(&selection);
  if (!selection) record.objectReference = nullptr;
  request->get_BufferDistance(&record.floatingSetting);
  request->get_ShowBuffer(&flag);
  record.floatingSettingFlag = flag == VARIANT_TRUE;
  // Both symbol fields are emptied before the request's symbol is read, so that a symbol from the
  // layer defaults cannot remain when the request has none.
  record.symbol = nullptr;
  record.cimSymbolReference = nullptr;
  request->get_Symbol(&record.symbol);
  if (record.symbol) {
    // The buffer symbol is drawn as CIM; a symbol the converter cannot take draws none.
    ComPtr<IUnknown> reference;
    if (ComPtr<IClassicToCIMConverter> converter = CreateClassicToCIMConverter();
        converter && SUCCEEDED(converter->Convert(record.symbol, Kesh::kClassicToCIMLayerSymbol, &reference)))
      record.cimSymbolReference = reference;
  }
  request->get_UseTime(&flag);
  record.useTime = flag != VARIANT_FALSE;
  request->get_TimeDataCumulative(&flag);
  record.timeDataCumulative = flag != VARIANT_FALSE;
  request->get_TimeOffset(&record.timeOffset);
  LONG units = 0;
  request->get_TimeOffsetUnits(&units);
  record.timeOffsetUnits = units;
  return S_OK;
}

// A source that is the table itself needs work only when it names a version. Another source is
// resolved and becomes a dynamic table, and a description without a source leaves the engine
// untouched and does not need an instance.
HRESULT PrepareTableDescription(IStandaloneTableDescription* request, ServiceInstance* instance,
                                DynamicDataSourceManager* manager, const wchar_t* method, const ServerLogger& logger) {
  ComPtr<IDynamicTableDescription> dynamic = ComPtr<IStandaloneTableDescription>(request).As<IDynamicTableDescription>();
  ComPtr<IUnknown> source;
  if (dynamic) dynamic->get_Source(&source);
  if (!source) return S_OK;
  if (!instance || !instance->engine) return E_INVALIDARG;
  // The two start values differ on purpose: when neither id can be read, -1 and -2 do not compare
  // equal, and the source is not mistaken for the table itself.
  LONG ownId = -1, sourceId = -2;
  request->get_ID(&ownId);
  ComPtr<IMapTableDataSource> map = source.As<IMapTableDataSource>();
  if (map) map->get_MapTableID(&sourceId);
  if (map && sourceId == ownId) {
    BString version;
    map->get_GdbVersion(&version);
    if (version.IsEmpty()) return S_OK;
    ComPtr<IUnknown> versioned;
    HRESULT hr = GetVersionedMapTable(manager, method, logger, ownId, instance->engine->Table(ownId), version.c_str(),
                                      logmsg::kDynamicTableFailed, &versioned);
    if (FAILED(hr)) return hr;
    return ReadTableInVersion(*instance->engine, ownId, versioned, request);
  }
  ComPtr<IUnknown> resolved;
  ComPtr<IArrayOfCIMFieldDescription> fields;
  HRESULT hr = ResolveSource(instance, source, method, manager, logger,
                             L"The data source of the dynamic table cannot be opened", resolved, fields);
  if (FAILED(hr)) return hr;
  if (FAILED(hr = instance->engine->CreateDynamicTable(resolved, request))) return hr;
  // The id is read again after the creation, and the definition found under it receives the
  // resolver's field descriptions. Without such descriptions the definition stays as the engine
  // made it.
  LONG id = -1;
  request->get_ID(&id);
  ComPtr<ICIMStandaloneTableDefinition> definition;
  if (IMEStandaloneTable* table = instance->engine->StandaloneTable(id)) table->get_Definition(&definition);
  ComPtr<ICIMDisplayTableDefinition> display = definition.As<ICIMDisplayTableDefinition>();
  if (fields && display) display->putref_FieldDescriptions(fields);
  return hr;
}

}  // namespace ovra
