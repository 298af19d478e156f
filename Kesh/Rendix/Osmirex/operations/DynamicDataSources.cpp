#include "operations/DynamicDataSources.h"

#include <Carto/DataSourceDescriptions.h>
#include <Qzbase/BString.h>
#include <Servimo/DynamicMapService.h>
#include <Tabulon/GdbCoreUtil.h>
#include <Tabulon/RelQueryTable.h>

#include "frame/TypedCreators.h"
#include "operations/OperationMessages.h"
#include "service/ServiceInstance.h"

namespace ovra {
namespace {

ComPtr<IArrayOfCIMFieldDescription> FieldDescriptionsOf(ICIMDisplayTableDefinition* display) {
  ComPtr<IArrayOfCIMFieldDescription> fields;
  if (display) display->get_FieldDescriptions(&fields);
  return fields;
}

// The key without the table's qualifier ("countries.iso_a3" -> "iso_a3").
BString UnqualifyFieldName(const wchar_t* key, ITable* table) {
  std::wstring text = key ? key : L"";
  BString name;
  if (ComPtr<IDataset> dataset = ComPtr<ITable>(table).As<IDataset>()) dataset->get_Name(&name);
  const std::wstring prefix = name.str() + L".";
  if (!name.IsEmpty() && text.size() > prefix.size() && QzCompareNoCase(text.substr(0, prefix.size()).c_str(), prefix.c_str()) == 0)
    text = text.substr(prefix.size());
  return BString(text);
}

HRESULT ResolveMapSource(ServiceInstance* instance, DynamicDataSourceManager* manager, const wchar_t* method,
                         const ServerLogger& logger, IMapTableDataSource* source, IUnknown** resolved,
                         IArrayOfCIMFieldDescription** fields) {
  LONG id = -1;
  BString version;
  source->get_MapTableID(&id);
  source->get_GdbVersion(&version);
  if (id < 0 || !instance->engine) {
    LogModuleMessage(logger, 1, method, logmsg::kMapTableNotFound, static_cast<int>(id));
    return E_FAIL;
  }
  const DynamicMapService& engine = *instance->engine;
  ComPtr<ITable> table = GetMapTable(engine, id);
  if (!table) {
    LogModuleMessage(logger, 1, method, logmsg::kMapTableNotFound, static_cast<int>(id));
    return E_FAIL;
  }
  if (fields) *fields = FieldDescriptionsOf(GetDisplayTable(engine, id)).Detach();
  if (version.IsEmpty()) return table->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(resolved));
  const LogMessageId message = engine.StandaloneTable(id) ? logmsg::kDynamicTableFailed : logmsg::kDynamicLayerFailed;
  return GetVersionedMapTable(manager, method, logger, id, table, version.c_str(), message, resolved);
}

HRESULT ResolveWorkspaceSource(DynamicDataSourceManager* manager, const wchar_t* method, const ServerLogger& logger,
                               IWorkspaceDataSource* source, IUnknown** resolved) {
  if (!manager) return E_POINTER;
  BString workspaceId;
  source->get_WorkspaceID(&workspaceId);
  ComPtr<IWorkspaceDataSource> workspace(source);
  if (ComPtr<ITableDataSource> table = workspace.As<ITableDataSource>()) {
    BString name, version;
    table->get_DataSourceName(&name);
    table->get_GdbVersion(&version);
    return manager->GetDatasource(workspaceId.c_str(), version.c_str(), method, &logger, 0, name.c_str(), resolved);
  }
  if (ComPtr<IQueryTableDataSource> query = workspace.As<IQueryTableDataSource>()) {
    std::shared_ptr<WorkspaceInfo> info = manager->GetWorkspaceInfo(workspaceId.c_str());
    if (!info) return E_FAIL;
    BString text, oidFields;
    LONG geometryType = 0;
    ComPtr<IUnknown> reference;
    query->get_Query(&text);
    query->get_OIDFields(&oidFields);
    query->get_GeometryType(&geometryType);
    query->get_SpatialReference(&reference);
    // The workspace accepts a single read-only SELECT whose where clause the
    // geodatabase's check approves, and refuses everything else.
    return info->GetQueryTable(text.c_str(), oidFields.c_str(), geometryType, reference, resolved);
  }
  return E_FAIL;
}

HRESULT ResolveJoinSource(ServiceInstance* instance, DynamicDataSourceManager* manager, const wchar_t* method,
                          const ServerLogger& logger, IJoinTableDataSource* join, IUnknown** resolved,
                          IArrayOfCIMFieldDescription** fields) {
  BString leftKey, rightKey;
  LONG joinType = 1;
  join->get_LeftTableKey(&leftKey);
  join->get_RightTableKey(&rightKey);
  join->get_JoinType(&joinType);
  ComPtr<IUnknown> leftSource, rightSource, left, right;
  join->get_LeftTableSource(&leftSource);
  join->get_RightTableSource(&rightSource);
  ComPtr<IArrayOfCIMFieldDescription> leftFields, rightFields;
  HRESULT hr = ResolveDynamicDataSource(instance, manager, method, logger, leftSource, &left, &leftFields);
  if (FAILED(hr)) return hr;
  if (FAILED(hr = ResolveDynamicDataSource(instance, manager, method, logger, rightSource, &right, &rightFields)))
    return hr;
  ComPtr<ITable> leftTable = left.As<ITable>(), rightTable = right.As<ITable>();
  if (!leftTable || !rightTable || leftTable == rightTable || !AreDistinctDataSources(leftTable, rightTable)) {
    LogModuleMessage(logger, 1, method, logmsg::kSameSource);
    return E_INVALIDARG;
  }
  if (fields && (leftFields || rightFields)) {
    ComPtr<IArrayOfCIMFieldDescription> all = CreateArrayOfCIMFieldDescription();
    if (all) {
      if (leftFields) QualifyFieldNames(leftFields, leftTable, all);
      if (rightFields) QualifyFieldNames(rightFields, rightTable, all);
      *fields = all.Detach();
    }
  }
  ComPtr<IMemoryRelationshipClassFactory> relationships =
      CreateAs<IMemoryRelationshipClassFactory>(tabulon::CLSID_MemoryRelationshipClassFactory);
  ComPtr<IRelQueryTableFactory> joins = CreateAs<IRelQueryTableFactory>(tabulon::CLSID_RelQueryTableFactory);
  if (!relationships || !joins) return REGDB_E_CLASSNOTREG;
  ComPtr<IUnknown> relationship;
  hr = relationships->Open(BString(L""), left, UnqualifyFieldName(leftKey.c_str(), leftTable), right,
                           UnqualifyFieldName(rightKey.c_str(), rightTable), BString(L"Forward"), BString(L"Backward"),
                           2, &relationship);
  if (FAILED(hr) || !relationship) return FAILED(hr) ? hr : E_FAIL;
  ComPtr<ITable> joined;
  hr = joins->Open(relationship, VARIANT_TRUE, nullptr, nullptr, BString(L"*"), VARIANT_FALSE,
                   joinType == 0 ? VARIANT_TRUE : VARIANT_FALSE, &joined);
  if (FAILED(hr) || !joined) return FAILED(hr) ? hr : E_FAIL;
  return joined->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(resolved));
}

}  // namespace

ComPtr<ITable> GetLayerTable(IUnknown* layer) {
  ComPtr<IMELayer> engineLayer = ComPtr<IUnknown>(layer).As<IMELayer>();
  ComPtr<IFeatureClass> featureClass;
  if (engineLayer) engineLayer->get_FeatureClass(&featureClass);
  return featureClass.As<ITable>();
}

HRESULT CopyLinkEntries(IArrayOfCIMLinkEntry* source, IArrayOfCIMLinkEntry* target) {
  if (!source || !target) return E_POINTER;
  LONG count = 0;
  HRESULT hr = source->get_Count(&count);
  if (FAILED(hr)) return hr;
  for (LONG i = 0; i < count; ++i) {
    ComPtr<ICIMLinkEntry> entry, copy;
    source->get_Item(i, &entry);
    if (FAILED(hr = TryCreateAs<ICIMLinkEntry>(copy, CLSID_CIMLinkEntry))) return hr;
    if (entry) {
      ComPtr<ICIMDataConnection> connection, connectionCopy;
      entry->get_DataConnection(&connection);
      if (connection && connection.As<ICIMStandardDataConnection>()) {
        if (FAILED(hr = CopyAs<ICIMDataConnection>(connection, &connectionCopy))) return hr;
        copy->putref_DataConnection(connectionCopy);
      }
      BString name, originKey, destinationKey;
      LONG cardinality = 0;
      if (entry->get_Name(&name) == S_OK) copy->put_Name(name.c_str());
      if (entry->get_OriginKey(&originKey) == S_OK) copy->put_OriginKey(originKey.c_str());
      if (entry->get_DestinationKey(&destinationKey) == S_OK) copy->put_DestinationKey(destinationKey.c_str());
      if (entry->get_Cardinality(&cardinality) == S_OK) copy->put_Cardinality(cardinality);
    }
    if (FAILED(hr = target->Add(copy))) return hr;
  }
  return S_OK;
}

HRESULT CopyTableDefinition(IUnknown* source, IUnknown* target) {
  if (!source || !target) return E_POINTER;
  ComPtr<ICIMDisplayTableDefinition> from = ComPtr<IUnknown>(source).As<ICIMDisplayTableDefinition>();
  ComPtr<ICIMDisplayTableDefinition> to = ComPtr<IUnknown>(target).As<ICIMDisplayTableDefinition>();
  if (!from || !to) return E_UNEXPECTED;
  ComPtr<ICIMDataConnection> connection, copy;
  from->get_DataConnection(&connection);
  if (connection && SUCCEEDED(CopyAs<ICIMDataConnection>(connection, &copy))) to->putref_DataConnection(copy);
  BString expression, expressionName;
  if (from->get_DefinitionExpression(&expression) == S_OK) to->put_DefinitionExpression(expression.c_str());
  if (from->get_DefinitionExpressionName(&expressionName) == S_OK) to->put_DefinitionExpressionName(expressionName.c_str());
  ComPtr<IArrayOfCIMLinkEntry> links, linkCopies;
  from->get_LinkEntries(&links);
  if (links) {
    linkCopies = CreateLinkEntryList();
    if (!linkCopies) return E_FAIL;
    if (HRESULT hr = CopyLinkEntries(links, linkCopies); FAILED(hr)) return hr;
    to->putref_LinkEntries(linkCopies);
  }
  ComPtr<IArrayOfCIMFieldDescription> fields;
  from->get_FieldDescriptions(&fields);
  ComPtr<IArrayOfCIMFieldDescription> list = fields ? CreateArrayOfCIMFieldDescription() : nullptr;
  if (list) {
    LONG count = 0;
    fields->get_Count(&count);
    for (LONG i = 0; i < count; ++i) {
      ComPtr<ICIMFieldDescription> field;
      fields->get_Item(i, &field);
      if (field) list->Add(field);
    }
    to->putref_FieldDescriptions(list);
  }
  // The display expression, the query parameters and the layer ranges are shared with the
  // source, so that the copy binds and filters its rows as the source does.
  ComPtr<ICIMExpressionInfo> displayExpression;
  if (from->get_DisplayExpressionInfo(&displayExpression) == S_OK && displayExpression)
    to->putref_DisplayExpressionInfo(displayExpression);
  ComPtr<IArrayOfCIMQueryParameter> parameters;
  if (from->get_QueryParameters(&parameters) == S_OK && parameters) to->putref_QueryParameters(parameters);
  ComPtr<IArrayOfCIMLayerRange> ranges;
  if (from->get_LayerRanges(&ranges) == S_OK && ranges) to->putref_LayerRanges(ranges);
  return S_OK;
}

HRESULT CopyFeatureTableDefinition(IUnknown* source, IUnknown* target) {
  HRESULT hr = CopyTableDefinition(source, target);
  if (FAILED(hr)) return hr;
  ComPtr<ICIMDisplayTableDefinition> from = ComPtr<IUnknown>(source).As<ICIMDisplayTableDefinition>();
  ComPtr<ICIMDisplayTableDefinition> to = ComPtr<IUnknown>(target).As<ICIMDisplayTableDefinition>();
  BString displayField, subtypeField;
  if (from->get_DisplayField(&displayField) == S_OK) to->put_DisplayField(displayField.c_str());
  if (from->get_SubtypeFieldName(&subtypeField) == S_OK) to->put_SubtypeFieldName(subtypeField.c_str());
  VARIANT_BOOL useSubtype = VARIANT_FALSE;
  if (from->get_UseSubtypeValue(&useSubtype) == S_OK) to->put_UseSubtypeValue(useSubtype);
  LONG subtype = 0;
  if (from->get_SubtypeValue(&subtype) == S_OK) to->put_SubtypeValue(subtype);
  return S_OK;
}

ComPtr<ITable> GetMapTable(const DynamicMapService& engine, long id) {
  return engine.StandaloneTable(id) ? ComPtr<ITable>(engine.Table(id)) : GetLayerTable(engine.Layer(id));
}

HRESULT GetVersionedMapTable(DynamicDataSourceManager* manager, const wchar_t* method, const ServerLogger& logger,
                             long id, ITable* table, const wchar_t* version, LogMessageId failureMessage,
                             IUnknown** versioned) {
  *versioned = nullptr;
  HRESULT hr = manager ? manager->GetVersionedDatasource(method, &logger, id, table, version, versioned) : E_POINTER;
  if (SUCCEEDED(hr) && *versioned) return hr;
  LogModuleMessage(logger, 1, method, failureMessage);
  return E_FAIL;
}

ComPtr<ICIMDisplayTableDefinition> GetDisplayTable(const DynamicMapService& engine, long id) {
  ComPtr<ICIMDisplayTableDefinition> display;
  if (IMELayer* layer = engine.Layer(id)) {
    ComPtr<ICIMLayerDefinition> definition;
    layer->get_LayerDefinition(&definition);
    if (ComPtr<ICIMFeatureLayerDefinition> feature = definition.As<ICIMFeatureLayerDefinition>())
      feature->get_FeatureTable(&display);
  } else if (IMEStandaloneTable* table = engine.StandaloneTable(id)) {
    ComPtr<ICIMStandaloneTableDefinition> definition;
    table->get_Definition(&definition);
    display = definition.As<ICIMDisplayTableDefinition>();
  }
  return display;
}

ComPtr<ITable> GetBaseTable(ITable* table) {
  ComPtr<ITable> base(table);
  for (ComPtr<IRelQueryTable> join = base.As<IRelQueryTable>(); join; join = base.As<IRelQueryTable>()) {
    ComPtr<ITable> source;
    join->get_SourceTable(&source);
    if (!source) break;
    base = source;
  }
  return base;
}

bool AreDistinctDataSources(IUnknown* a, IUnknown* b) {
  if (!a || !b) return false;
  ComPtr<IUnknown> first = ComPtr<IUnknown>(a).As<IUnknown>(), second = ComPtr<IUnknown>(b).As<IUnknown>();
  if (first == second) return false;
  auto sidesDistinctFrom = [](IUnknown* join, IUnknown* other) {
    ComPtr<IRelQueryTable> joined = ComPtr<IUnknown>(join).As<IRelQueryTable>();
    if (!joined) return true;
    ComPtr<ITable> source, destination;
    joined->get_SourceTable(&source);
    joined->get_DestinationTable(&destination);
    return AreDistinctDataSources(source, other) && AreDistinctDataSources(destination, other);
  };
  return sidesDistinctFrom(a, b) && sidesDistinctFrom(b, a);
}

HRESULT QualifyFieldNames(IArrayOfCIMFieldDescription* fields, ITable* table, IArrayOfCIMFieldDescription* out) {
  if (!fields || !out) return E_POINTER;
  LONG count = 0;
  fields->get_Count(&count);
  for (LONG i = 0; i < count; ++i) {
    ComPtr<ICIMFieldDescription> field;
    fields->get_Item(i, &field);
    if (!field) continue;
    BString name;
    field->get_FieldName(&name);
    field->put_FieldName(GdbCoreUtil::QualifyFieldName(table, name.c_str()).c_str());
    out->Add(field);
  }
  return S_OK;
}

HRESULT ResolveDynamicDataSource(ServiceInstance* instance, DynamicDataSourceManager* manager, const wchar_t* method,
                                 const ServerLogger& logger, IUnknown* source, IUnknown** resolved,
                                 IArrayOfCIMFieldDescription** fields) {
  if (!source || !resolved) return E_POINTER;
  *resolved = nullptr;
  if (!instance) return E_INVALIDARG;
  ComPtr<IUnknown> description(source);
  if (ComPtr<IMapTableDataSource> map = description.As<IMapTableDataSource>())
    return ResolveMapSource(instance, manager, method, logger, map, resolved, fields);
  if (ComPtr<IWorkspaceDataSource> workspace = description.As<IWorkspaceDataSource>())
    return ResolveWorkspaceSource(manager, method, logger, workspace, resolved);
  if (ComPtr<IJoinTableDataSource> join = description.As<IJoinTableDataSource>())
    return ResolveJoinSource(instance, manager, method, logger, join, resolved, fields);
  return E_FAIL;
}

}  // namespace ovra
