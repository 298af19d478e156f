// The query operation's core and the layers/{id}/query handler.
#include "rest/QueryOperation.h"

#include <cstring>
#include <cwctype>
#include <string>
#include <vector>

#include <Bufora/PBFFeatureCollectionSerializer.h>
#include <Mervel/CIMValues.h>
#include <Mervel/LayerRanges.h>
#include <Qzbase/PropertySet.h>
#include <Qzbase/ClassRegistry.h>
#include <Qzbase/IClone.h>
#include <Qzbase/IJSONWriter.h>
#include <Qzbase/Variant.h>
#include <Rendix/MapServiceHelpers.h>
#include <Servimo/DynamicMapService.h>
#include <Tabulon/GDBGeodesyUtil.h>
#include <Tabulon/GdbCoreUtil.h>
#include <Tabulon/ClassIds.h>
#include <Tabulon/GdbTypes.h>
#include <Tabulon/JSONConverterGdb.h>
#include <Tabulon/JSONSerializerGdbImpl.h>
#include <Tabulon/RecordSet.h>
#include <Tabulon/RelQueryTable.h>
#include <Tabulon/SQLCheck.h>
#include <Tabulon/StatisticsSession.h>
#include <Tabulon/TableChangeValue.h>
#include <Tabulon/TimeQueryFilter.h>

#include "frame/ModuleState.h"
#include "frame/TypedCreators.h"
#include "operations/MapServerMethodFrame.h"
#include "operations/OperationMessages.h"
#include "operations/QueryFilterValidation.h"
#include "operations/QueryRequestSupport.h"
#include "rest/HistoricMoment.h"
#include "rest/QueryResultOptions.h"
#include "rest/QueryTimeClause.h"
#include "rest/RangeParameterValues.h"
#include "rest/RequestFrame.h"
#include "rest/TimeRelation.h"
#include "rest/VersionSwitch.h"
#include "rest/WorkspaceOptionScope.h"
#include "rest/WhereClauseTautology.h"
#include "service/LogMessages.h"
#include "service/OperationLogScope.h"
#include "service/Osmirex.h"
#include "service/OsmirexInternal.h"
#include "service/ServiceInstance.h"

namespace ovra {
namespace {

using RESTSupport::HandleError;
using RESTSupport::RESTError;

constexpr wchar_t kMethod[] = L"Osmirex::REST_Query";
constexpr wchar_t kLogMethod[] = L"MapServer.Query";
// The codes go to the engine inside QueryResultFormat, so changing a value here changes what the
// engine is asked for.
constexpr int32_t kFormatJson = 3, kFormatKmz = 1, kFormatGeoJson = 7, kFormatPbf = 9;

// Null matches nothing, not even another null. The loop stops at the end of the shorter text, so
// the final test is what tells "pbf" from "pbfx": the first has ended, the second has not.
bool EqualsNoCase(const wchar_t* a, const wchar_t* b) {
  if (!a || !b) return false;
  for (; *a && *b; ++a, ++b)
    if (std::towlower(*a) != std::towlower(*b)) return false;
  return !*a && !*b;
}

// Text of nothing but white space gives an empty string: begin runs up to end and the second loop
// has nothing left to do.
std::wstring Trim(const std::wstring& text) {
  size_t begin = 0, end = text.size();
  while (begin < end && std::iswspace(text[begin])) ++begin;
  while (end > begin && std::iswspace(text[end - 1])) --end;
  return text.substr(begin, end - begin);
}

// Names without a code of their own, and a null, fall through to JSON. "amf" does too, which is
// why REST_Query tests that keyword itself before it makes an answer.
int32_t FormatCode(const wchar_t* format) {
  if (EqualsNoCase(format, L"kmz")) return kFormatKmz;
  if (EqualsNoCase(format, L"geojson")) return kFormatGeoJson;
  if (EqualsNoCase(format, L"pbf")) return kFormatPbf;
  return kFormatJson;
}

// A member that must be a JSON array when present: S_FALSE when absent, E_INVALIDARG
// when it is anything else.
HRESULT ReadArrayMember(IJSONObject* input, const wchar_t* name, ComPtr<IJSONArray>& array) {
  array = nullptr;
  Variant value;
  VARIANT_BOOL found = VARIANT_FALSE;
  // A member that cannot be read counts as absent. One that is there but holds a null, a number or
  // text has no object in it and ends at E_INVALIDARG.
  if (FAILED(input->GetValue(BString(name), &value, &found)) || !found) return S_FALSE;
  if (value.vt == VT_UNKNOWN && value.punkVal && SUCCEEDED(array.QueryFrom(value.punkVal)) && array) return S_OK;
  return E_INVALIDARG;
}

// The display table definition of a layer or standalone table: definition expression and
// display field.
void ReadDisplayTable(DynamicMapService* engine, long id, String& expression, String& displayField) {
  // Both outputs keep what the caller put in them when there is no display table, for example for
  // a layer that is not a feature layer.
  ComPtr<ICIMDisplayTableDefinition> display;
  if (IMELayer* layer = engine->Layer(id)) {
    ComPtr<ICIMLayerDefinition> definition;
    layer->get_LayerDefinition(&definition);
    if (auto feature = Kesh::As<ICIMFeatureLayerDefinition>(definition)) feature->get_FeatureTable(&display);
  } else if (IMEStandaloneTable* table = engine->StandaloneTable(id)) {
    ComPtr<ICIMStandaloneTableDefinition> definition;
    table->get_Definition(&definition);
    display = Kesh::As<ICIMDisplayTableDefinition>(definition);
  }
  if (!display) return;
  BString text;
  if (SUCCEEDED(display->get_DefinitionExpression(text.Out()))) expression = String(text.c_str());
  BString field;
  if (SUCCEEDED(display->get_DisplayField(field.Out()))) displayField = String(field.c_str());
}

// Whether the layer's field descriptions hide its shape field (one without a description
// shows).
bool ShapeFieldHidden(IMELayer* layer, const String& shapeField) {
  ComPtr<ICIMLayerDefinition> definition;
  ComPtr<ICIMDisplayTableDefinition> display;
  ComPtr<IArrayOfCIMFieldDescription> descriptions;
  // Whatever is missing on the way to the field descriptions means that the shape field shows;
  // hiding it takes an explicit visible flag of false.
  if (FAILED(layer->get_LayerDefinition(&definition)) || !definition) return false;
  if (auto feature = Kesh::As<ICIMFeatureLayerDefinition>(definition)) feature->get_FeatureTable(&display);
  if (!display || FAILED(display->get_FieldDescriptions(&descriptions)) || !descriptions) return false;
  LONG count = 0;
  descriptions->get_Count(&count);
  for (LONG i = 0; i < count; ++i) {
    ComPtr<ICIMFieldDescription> description;
    BString name;
    if (FAILED(descriptions->get_Item(i, &description)) || !description || FAILED(description->get_FieldName(name.Out())) ||
        QzCompareNoCase(name.c_str(), shapeField.c_str()) != 0)
      continue;
    VARIANT_BOOL visible = VARIANT_TRUE;
    // The first description that names the field decides; later ones are not looked at.
    return SUCCEEDED(description->get_Visible(&visible)) && visible == VARIANT_FALSE;
  }
  return false;
}

// Empty items are kept, and an empty list gives one empty item. "NAME," becomes "NAME" and "", and
// since HasField refuses an empty name, callers that check each item turn a stray comma into an
// error.
std::vector<std::wstring> SplitList(const std::wstring& list) {
  std::vector<std::wstring> items;
  size_t start = 0;
  while (true) {
    size_t comma = list.find(L',', start);
    std::wstring item = Trim(list.substr(start, comma == std::wstring::npos ? std::wstring::npos : comma - start));
    items.push_back(item);
    if (comma == std::wstring::npos) break;
    start = comma + 1;
  }
  return items;
}

// A null table, an empty name and a failed lookup all count as no such field; the index starts at
// -1 so that a call that leaves it alone is not taken for a hit.
bool HasField(ITable* table, const std::wstring& name) {
  LONG index = -1;
  return table && !name.empty() && SUCCEEDED(table->FindField(BString(name), &index)) && index >= 0;
}

// The filter's where clause joined by AND with `clause`.
HRESULT AndWhereClause(IQueryFilter* filter, const String& clause) {
  // Nothing to add leaves the filter as it is, so callers can pass an optional clause without
  // testing it.
  if (clause.IsEmpty()) return S_OK;
  BString where;
  filter->get_WhereClause(where.Out());
  const String joined = GdbCoreUtil::CombineWhereClausesByANDCondition({where.str(), clause.c_str()});
  return filter->put_WhereClause(BString(joined.c_str()));
}

// The key the engine names the standalone table of `id` by: its definition's URI, else
// its id.
String StandaloneTableKey(DynamicMapService* engine, long id) {
  // The definition is asked for only when the engine has the table; an id it does not know ends up
  // as its own number, so 7 gives "7".
  ComPtr<ICIMStandaloneTableDefinition> definition;
  BString uri;
  if (IMEStandaloneTable* table = engine->StandaloneTable(id))
    if (table->get_Definition(&definition) == S_OK && definition) definition->get_URI(uri.Out());
  if (!uri.IsEmpty()) return String(uri.c_str());
  return String(std::to_wstring(id).c_str());
}

// The ranges a layer's definition declares (none for tables).
ComPtr<IArrayOfCIMLayerRange> DeclaredRanges(IMELayer* layer) {
  // A null layer, which is how REST_Query marks a standalone table, gives a null result rather
  // than an error.
  ComPtr<ICIMLayerDefinition> definition;
  if (layer && layer->get_LayerDefinition(&definition) == S_OK && definition)
    return Kesh::GetLayerRanges(definition.get());
  return {};
}

// The number of distinct values of the filter's one sub-field among the rows that the
// filter and `definitionExpression` select (a null is one value).
HRESULT CountDistinctValues(ITable* table, IQueryFilter* filter, const wchar_t* definitionExpression, LONG* count) {
  // Exactly one named field is accepted: no sub-fields, a comma list and "*" are refused, since
  // the text goes to the statistics as a single group field.
  BString field;
  if (!table || !filter || FAILED(filter->get_SubFields(field.Out())) || field.IsEmpty() ||
      field.str().find(L',') != std::wstring::npos || field.str() == L"*")
    return E_INVALIDARG;
  // The caller's filter must stay as it is, so the changes below go into a clone.
  ComPtr<IClone> source = ComPtr<IQueryFilter>(filter).As<IClone>();
  ComPtr<IClone> copy;
  ComPtr<IQueryFilter> selection;
  if (!source || FAILED(source->Clone(&copy)) || !(selection = copy.As<IQueryFilter>())) return E_FAIL;
  // The statistics run on the table itself and are not given the layer's definition expression,
  // which the engine's own queries take as a separate argument. It has to be joined in here, or
  // rows outside the layer's definition would be counted.
  HRESULT hr = AndWhereClause(selection, String(definitionExpression ? definitionExpression : L""));
  // The statistics read rows by the table's field positions.
  if (SUCCEEDED(hr)) hr = selection->put_SubFields(BString(L"*"));
  if (FAILED(hr)) return hr;
  StatisticsSession::Result groups;
  // Grouping by the field gives one group per distinct value, and the number of groups is the
  // answer; the count inside each group is not read. The values A, A, B and null make three
  // groups.
  const std::vector<StatisticsSession::Statistic> statistics{{StatisticsSession::kCount, L"*", L"n"}};
  if (FAILED(hr = StatisticsSession::Compute(table, selection, statistics, {Trim(field.str())}, &groups))) return hr;
  *count = static_cast<LONG>(groups.rows.size());
  return S_OK;
}

// The distinct rows of the filter's sub-fields ("*": every field but the object id and
// the shape) as record-set JSON in `response`, at most `limit` rows, in ascending order.
HRESULT AnswerDistinctRows(ITable* table, IQueryFilter* filter, const wchar_t* definitionExpression, LONG limit,
                           VARIANT* response, LONG* rows) {
  ComPtr<IFields> fields;
  BString subFields, oidField;
  if (!table || !filter || FAILED(table->get_Fields(&fields)) || !fields || FAILED(filter->get_SubFields(subFields.Out())))
    return E_FAIL;
  table->get_OIDFieldName(oidField.Out());
  std::vector<std::wstring> names;
  LONG fieldCount = 0;
  fields->get_FieldCount(&fieldCount);
  // The star is spelled out because grouping needs names. An object id differs from row to row, so
  // with it in the list no two rows would be equal.
  if (Trim(subFields.str()) == L"*") {
    for (LONG i = 0; i < fieldCount; ++i) {
      ComPtr<IField> field;
      BString name;
      LONG type = 0;
      if (SUCCEEDED(fields->get_Field(i, &field)) && field && SUCCEEDED(field->get_Name(name.Out())) &&
          SUCCEEDED(field->get_Type(&type)) && type != tabulon::kFieldOID && type != tabulon::kFieldGeometry)
        names.push_back(name.str());
    }
  } else {
    for (const std::wstring& name : SplitList(subFields.str())) {
      // Unknown names are refused before any rows are read; an empty item from a stray comma
      // counts as one.
      if (!HasField(table, name)) return E_INVALIDARG;
      names.push_back(name);
    }
  }
  // A star on a table that has just an object id and a shape ends here.
  if (names.empty()) return E_INVALIDARG;
  ComPtr<IClone> source = ComPtr<IQueryFilter>(filter).As<IClone>();
  ComPtr<IClone> copy;
  ComPtr<IQueryFilter> selection;
  if (!source || FAILED(source->Clone(&copy)) || !(selection = copy.As<IQueryFilter>())) return E_FAIL;
  HRESULT hr = AndWhereClause(selection, String(definitionExpression ? definitionExpression : L""));
  // The statistics read rows by the table's field positions.
  if (SUCCEEDED(hr)) hr = selection->put_SubFields(BString(L"*"));
  if (FAILED(hr)) return hr;
  StatisticsSession::Result groups;
  // No statistics are asked for: the groups alone are the distinct combinations of the named
  // fields.
  if (FAILED(hr = StatisticsSession::Compute(table, selection, {}, names, &groups))) return hr;

  // The answer table gets the source's own field objects in the order of names, the same order in
  // which the group values are written below.
  ComPtr<IFieldsEdit> outFields;
  hr = QzCreateInstance(tabulon::CLSID_Fields, nullptr, CLSCTX_ALL, IID_IFieldsEdit, outFields.OutVoid());
  if (FAILED(hr) || !outFields) return FAILED(hr) ? hr : E_FAIL;
  for (const std::wstring& name : names) {
    LONG index = -1;
    ComPtr<IField> field;
    if (FAILED(fields->FindField(BString(name), &index)) || index < 0 || FAILED(fields->get_Field(index, &field)) ||
        FAILED(hr = outFields->AddField(field)))
      return FAILED(hr) ? hr : E_FAIL;
  }
  ComPtr<IRecordSetInit> init;
  hr = QzCreateInstance(tabulon::CLSID_RecordSet, nullptr, CLSCTX_ALL, IID_IRecordSetInit, init.OutVoid());
  ComPtr<ITable> records;
  if (FAILED(hr) || !init || FAILED(hr = init->CreateTable(outFields.As<IFields>(), &records)) || !records)
    return FAILED(hr) ? hr : E_FAIL;
  // Positions are looked up again in the new table, as they need not match those of the source
  // table.
  std::vector<LONG> indexes;
  for (const std::wstring& name : names) {
    LONG index = -1;
    if (FAILED(records->FindField(BString(name), &index)) || index < 0) return E_FAIL;
    indexes.push_back(index);
  }
  LONG written = 0;
  for (const std::vector<Variant>& group : groups.rows) {
    // The limit cuts the finished groups and does not shorten the reading: with 5 groups and a
    // limit of 2, two rows are stored and reported. A limit of 0 or less lets all groups through.
    if (limit > 0 && written >= limit) break;
    ComPtr<IRow> row;
    if (FAILED(hr = records->CreateRow(&row)) || !row) return FAILED(hr) ? hr : E_FAIL;
    for (size_t i = 0; i < indexes.size() && i < group.size(); ++i)
      if (FAILED(hr = row->put_Value(indexes[i], group[i]))) return hr;
    // The row's values are in the table only once Store has run.
    if (FAILED(hr = row->Store())) return hr;
    ++written;
  }
  ComPtr<IRecordSet> set = init.As<IRecordSet>();
  if (FAILED(hr = AnswerRecordSetJSON(set, response))) return hr;
  *rows = written;
  return S_OK;
}

// The bytes the engine wrote, copied into the response as a JSON-tagged byte array.
HRESULT AnswerBytes(const QueryResult& result, VARIANT* response) {
  if (!result.bytes) return E_FAIL;
  SAFEARRAY* copy = nullptr;
  // The response gets an array of its own, so clearing the VARIANT later does not free the one the
  // result points to.
  HRESULT hr = SafeArrayCopy(result.bytes, &copy);
  if (FAILED(hr) || !copy) return FAILED(hr) ? hr : E_OUTOFMEMORY;
  // The old value is cleared after the copy has succeeded; a failed copy leaves the response as it
  // was.
  VariantClear(response);
  response->vt = 27;
  response->parray = copy;
  return S_OK;
}

HRESULT AnswerObject(IJSONObject* object, VARIANT* response) {
  VariantClear(response);
  response->vt = VT_UNKNOWN;
  response->punkVal = object;
  // The VARIANT needs a reference of its own, and the caller keeps its pointer; without the AddRef
  // the object would be released once too often when the response is cleared.
  object->AddRef();
  return S_OK;
}

// Protocol buffer bytes as a byte-array answer.
HRESULT AnswerProtocolBuffer(const std::string& bytes, VARIANT* response) {
  SAFEARRAY* array = SafeArrayCreateVector(VT_UI1, 0, static_cast<ULONG>(bytes.size()));
  if (!array) return E_FAIL;
  void* data = nullptr;
  if (FAILED(SafeArrayAccessData(array, &data))) {
    // The array does not belong to the response yet, so it has to be destroyed here.
    SafeArrayDestroy(array);
    return E_FAIL;
  }
  if (!bytes.empty()) std::memcpy(data, bytes.data(), bytes.size());
  SafeArrayUnaccessData(array);
  VariantClear(response);
  response->vt = VT_ARRAY | VT_UI1;
  response->parray = array;
  return S_OK;
}

// The response properties of a finished answer, adding to those the entity tag made.
void FinishResponseProperties(ComPtr<IJSONObject>& properties, int32_t formatCode, IJSONObject** out) {
  // Tables without an entity tag arrive with no object, and one is made for them.
  if (!properties) properties = CreateJSONObject();
  if (!properties || !out) return;
  // Removed first so that the object ends up with one Content-Type, whatever was in it.
  properties->RemoveProperty(BString(L"Content-Type"));
  properties->AddString(BString(L"Content-Type"),
                        BString(formatCode == kFormatPbf ? L"application/octet-stream" : L"text/plain"));
  // Ownership moves to the caller: an object already there is released, and properties is empty
  // afterwards.
  if (*out) (*out)->Release();
  *out = properties.Detach();
}

// Sets the current method name for the core and clears it on every way out.
class MethodNameScope {
 public:
  MethodNameScope(Osmirex* object, const wchar_t* name) : object_(object) {
    object_->request.methodName = BString(name);
  }
  ~MethodNameScope() {
    object_->request.methodName = BString(L"");
    object_->request.methodName = BString();
  }
  MethodNameScope(const MethodNameScope&) = delete;
  MethodNameScope& operator=(const MethodNameScope&) = delete;

 private:
  // Not owned; it has to outlive the scope.
  Osmirex* object_;
};

}  // namespace

ITable* GetLayerTable(IMELayer* layer) {
  if (!layer) return nullptr;
  ComPtr<IFeatureClass> featureClass;
  // Layers without a feature class have no table; REST_Query answers those as invalid arguments.
  if (FAILED(layer->get_FeatureClass(&featureClass)) || !featureClass) return nullptr;
  ComPtr<ITable> table = featureClass.As<ITable>();
  // The layer's feature class holds the table: the pointer stays valid without ours.
  return table.get();
}

bool GetTableEntityTag(IUnknown* table, String& tag) {
  tag = String();
  ComPtr<ITableChangeValue> changes;
  if (!table || FAILED(table->QueryInterface(IID_ITableChangeValue, changes.OutVoid())) || !changes) return false;
  LONG value = 0;
  // A change value of 0 counts as no tag, as does a table without the interface; the tag is then
  // left empty. A value of 42 gives the tag "42".
  if (FAILED(changes->GetChangeValue(2, &value)) || value == 0) return false;
  tag = String(std::to_wstring(value).c_str());
  return true;
}

// Turns the request into the engine's result format. A request without options gets the neutral
// values: -1 for no historic moment, no quantization and encoding 1.
QueryResultFormat MakeQueryResultFormat(const QueryModeRequest& request, bool returnGeometry, bool finalFlag) {
  return QueryResultFormat(request.formatCode, returnGeometry, request.resultOptions, request.maxRecordCount,
                           request.datumTransformation, request.returnZ, request.returnM, request.returnTrueCurves,
                           request.options ? request.options->historicMoment : -1,
                           request.options ? request.options->quantizationParameters.get() : nullptr,
                           request.options ? request.options->featureEncoding : 1, finalFlag);
}

// The statistics, binning and analytics call sites are defined in BinningParameters.cpp and
// QueryStatisticsModes.cpp.

HRESULT REST_Query(Osmirex* object, ServiceInstance* instance, Osmirex* metering,
                   const RESTSupport::PathValues&, long id, IJSONObject* input, const wchar_t* format,
                   IJSONObject* requestProperties, IJSONObject** responseProperties, VARIANT* response) {
  // The order of the steps matters: the data is switched to the requested version, the parameters
  // are checked and turned into one filter, the service's restrictions are joined to it, and then
  // a matching entity tag may end the request before the switch on resultKind runs the query.
  if (!object || !instance || !metering || !input || !response) return E_POINTER;
  if (!instance->engine) return E_FAIL;
  const std::wstring formatKeyword = format ? format : L"";
  // metering is charged and carries the method name, while object supplies the logger and the
  // costs; the handler below passes one service for both.
  SetMeteringName(metering, requestProperties, L"query");
  MethodNameScope methodName(metering, kMethod);
  const ServerLogger& logger = object->Logger();
  OperationLogScope requestScope(&logger, object->requestStatistics, ResourceModule(), kMethod, logmsg::kQueryBegin,
                                 logmsg::kQueryEnd, 4);
  // Ended by hand just before a query starts, so that its time covers the reading of parameters
  // and not the query.
  OperationLogScope preparation(&logger, object->requestStatistics, ResourceModule(), kMethod,
                                logmsg::kQueryPreparationBegin, logmsg::kQueryPreparationEnd, 5);
  DynamicMapService* engine = instance->engine.get();
  ComPtr<IMEMap> map(engine->GetMap());
  if (!map) return E_FAIL;
  ComPtr<ISpatialReference> mapSR;
  map->get_SpatialReference(&mapSR);

  // The table and what the parameter readers need of it.
  IMELayer* layer = engine->StandaloneTable(id) ? nullptr : engine->Layer(id);
  // Standalone tables are looked for first. From here on a null layer means that the id names a
  // table, and the geometry steps below test for that.
  ITable* table = engine->StandaloneTable(id) ? engine->Table(id) : GetLayerTable(layer);
  if (!table) return HandleError(RESTError::InvalidArgs, responseProperties, response);
  String definitionExpression, displayField;
  ReadDisplayTable(engine, id, definitionExpression, displayField);
  String shapeField;
  LONG geometryType = 0;
  VARIANT_BOOL shapeFieldFlag = VARIANT_FALSE;
  if (layer) {
    ComPtr<IFeatureClass> featureClass;
    layer->get_FeatureClass(&featureClass);
    BString name;
    if (featureClass && SUCCEEDED(featureClass->get_ShapeFieldName(name.Out()))) shapeField = String(name.c_str());
    layer->get_GeometryType(&geometryType);
    // True only for a shape field that exists and is not hidden; standalone tables keep false.
    shapeFieldFlag = shapeField.IsEmpty() || ShapeFieldHidden(layer, shapeField) ? VARIANT_FALSE : VARIANT_TRUE;
  }
  // The starting value stays when the display field is not set, is not in the table or has no
  // readable type.
  int32_t displayFieldType = 4;
  {
    ComPtr<IFields> fields;
    LONG index = -1;
    ComPtr<IField> field;
    LONG type = 4;
    if (!displayField.IsEmpty() && SUCCEEDED(table->FindField(BString(displayField.c_str()), &index)) && index >= 0 &&
        SUCCEEDED(table->get_Fields(&fields)) && fields && SUCCEEDED(fields->get_Field(index, &field)) && field &&
        SUCCEEDED(field->get_Type(&type)))
      displayFieldType = type;
  }
  ComPtr<IWorkspace> workspace;
  if (ComPtr<IDataset> dataset = ComPtr<ITable>(table).As<IDataset>()) dataset->get_Workspace(&workspace);
  // The query reads the data as it stands until it has answered.
  FreshReadsScope freshReads(workspace);

  // The table's data in the requested version until the query has answered.
  BString gdbVersion;
  ReadText(input, L"gdbVersion", gdbVersion);
  std::unique_ptr<Kesh::DatabaseVersionChanger> versionChanger;
  bool versionRefused = false;
  HRESULT versionAnswer = ChangeToRequestVersion(table, input, &versionChanger, responseProperties, response, &versionRefused);
  // A refused version has already been answered, so the result is passed on as it is.
  if (versionRefused) return versionAnswer;

  ComPtr<IJSONArray> outStatistics, outAnalytics;
  // S_FALSE, for an absent member, passes; the pointer is then null and later choices test for
  // that.
  if (ReadArrayMember(input, L"outStatistics", outStatistics) == E_INVALIDARG)
    return HandleError(400, L"Invalid 'outStatistics' parameter. The value must be a JSON array.", responseProperties,
                       response);
  if (ReadArrayMember(input, L"outAnalytics", outAnalytics) == E_INVALIDARG)
    return HandleError(400, L"Invalid 'analytic's parameter. The value must be a JSON array.", responseProperties,
                       response);

  ComPtr<ISQLCheck> checker = object->expressionValidator.As<ISQLCheck>();
  auto fieldExists = [table](const wchar_t* name) { return HasField(table, name ? name : L""); };
  BString orderBy;
  if (ReadText(input, L"orderByFields", orderBy) && !orderBy.IsEmpty() && !outStatistics && !outAnalytics) {
    // Every item must name a field of the table: one that the sanitiser drops refuses the
    // request instead of reaching the filter.
    const std::wstring clause = orderBy.str();
    String sanitized = StatisticsSession::SanitizeOrderByClause(clause.c_str(), workspace, instance->StandardizedQueries,
                                                                fieldExists, nullptr, nullptr, table);
    // "NAME ASC, BOGUS DESC" on a table with no field BOGUS has two items given and one kept,
    // which refuses the request; without the comparison the answer would come back sorted by NAME
    // alone.
    const size_t given = SplitList(clause).size();
    const size_t kept = sanitized.IsEmpty() ? 0 : SplitList(sanitized.c_str()).size();
    if (sanitized.IsEmpty() || kept != given) {
      LogModuleMessage(logger, 1, kLogMethod, logmsg::kInvalidWhereClause, clause.c_str());
      return HandleError(RESTError::InvalidArgs, responseProperties, response);
    }
    // Without a checker an ordering cannot be verified and is refused rather than passed on.
    if (!checker || FAILED(checker->CheckOrderByClause(BString(sanitized.c_str()))))
      return HandleError(RESTError::InvalidArgs, responseProperties, response);
    // The parser is given the whole input, so the checked text has to replace the one sent. The
    // old member goes first so that the name is there once.
    input->RemoveProperty(BString(L"orderByFields"));
    input->AddString(BString(L"orderByFields"), BString(sanitized.c_str()));
  }
  // The fields asked for go into the filter only when the table has them.
  BString outFields;
  // A star names no field to look up and is left to the parser.
  if (ReadText(input, L"outFields", outFields) && !outFields.IsEmpty() && Trim(outFields.str()) != L"*") {
    for (const std::wstring& item : SplitList(outFields.str()))
      if (!HasField(table, item)) return HandleError(RESTError::InvalidArgs, responseProperties, response);
  }

  String objectIdField;
  VARIANT_BOOL hasOID = VARIANT_FALSE;
  BString oidName;
  if (SUCCEEDED(table->get_HasOID(&hasOID)) && hasOID && SUCCEEDED(table->get_OIDFieldName(oidName.Out())))
    objectIdField = String(oidName.c_str());
  // Kept before the lod step can replace objectIdField: id answers name the table's real id field
  // even when a lod is given.
  const String tableOidField = objectIdField;

  LONG paging = 0;
  // Just the presence of a paging parameter counts here; the number read is not used.
  if ((ReadLong(input, L"resultOffset", &paging) || ReadLong(input, L"resultRecordCount", &paging)) &&
      !engine->SupportsPagination(id))
    return HandleError(400, L"Pagination is not supported.", responseProperties, response);
  LONG lod = 0;
  if (ReadLong(input, L"lod", &lod) && lod > 0) objectIdField = String(L"GDB_CELL_ID");

  QueryOptions options;
  InitQueryOptions(options);
  BString sqlError;
  if (FAILED(ParseSqlFormatParameter(options, input, instance->StandardizedQueries, sqlError)))
    return HandleError(400, sqlError.c_str(), responseProperties, response);

  ComPtr<IJSONConverterGeometry> converter = object->geometryConverters[0].As<IJSONConverterGeometry>();
  // The service's shared converter is preferred; a new one is made only when there is none.
  if (!converter) converter = CreateAs<IJSONConverterGeometry>(formix::CLSID_GeometryJSONConverter);
  ComPtr<ISpatialReferenceFactory2> factory = object->spatialReferenceFactory.As<ISpatialReferenceFactory2>();
  ComPtr<IQueryFilter> filter;
  String parseError;
  HRESULT hr = ParseQueryParameters(converter, input, mapSR, factory, displayField, displayFieldType, shapeField,
                                    shapeFieldFlag, options, objectIdField, instance->MaxRecordCount,
                                    String(formatKeyword.c_str()), &filter, parseError);
  if (FAILED(hr) || !filter) {
    // A failure without a message gets the general invalid-arguments answer.
    if (parseError.IsEmpty()) return HandleError(RESTError::InvalidArgs, responseProperties, response);
    return HandleError(400, parseError.c_str(), responseProperties, response);
  }

  BinningParameters binning;
  bool answered = false;
  hr = ParseBinningParameters(object, instance, id, input, binning, &answered, responseProperties, response);
  // When answered is set the call has already filled the response, and a second answer must not
  // overwrite it.
  if (answered) return hr;
  if (FAILED(hr)) return HandleError(hr, responseProperties, response);
  // Binning runs through the statistics mode. A lod of 5 without outStatistics gets an empty array
  // here, which sets resultKind to 3 below.
  if (binning.lod > 0 && !outStatistics) outStatistics = CreateJSONArray();

  // The request's time window through the layer's or table's time fields, related as
  // "timeRelation" asks (overlaps by default).
  int32_t timeRelation = kTimeRelationOverlaps;
  bool relationGiven = false;
  ParseTimeRelation(input, &timeRelation, &relationGiven);
  // A given relation is used just for maps with time-aware content; elsewhere it falls back to
  // overlaps.
  if (!relationGiven || !MapHasTimeAwareContent(map)) timeRelation = kTimeRelationOverlaps;
  // The filter's time (set by the parser) becomes conditions on the layer's time fields.
  ComPtr<ITimeValue> timeValue;
  if (ComPtr<ITimeQueryFilter> timeFilter = ComPtr<IQueryFilter>(filter).As<ITimeQueryFilter>())
    timeFilter->get_TimeValue(&timeValue);
  if (timeValue) {
    String startField, endField, timeClause;
    // Without time fields the time adds no condition here and the query goes on.
    if (GetTimeFields(engine, id, startField, endField)) {
      if (FAILED(CreateTimeWhereClause(timeValue, table, startField, endField, timeRelation, timeClause,
                                       GetTimeFieldsReference(engine, id).get())) ||
          FAILED(AndWhereClause(filter, timeClause)))
        return HandleError(400, L"Failed to execute query.", responseProperties, response);
    }
  }

  // Tested apart from the reading, because a moment of -1 is taken below as none given and would
  // hide text that cannot be read.
  if (HistoricMomentUnreadable(input)) return HandleError(400, L"Error parsing input.", responseProperties, response);
  const int64_t moment = ReadHistoricMoment(input);
  if (moment != -1) options.historicMoment = moment;
  std::vector<long> momentIds;
  // With no moment the list stays empty, and the scope below gets no layer to work on.
  if (moment >= 0) momentIds.push_back(id);
  HistoricMomentScope historicMoment(engine, moment, momentIds);
  // A request without a version passes null here, not an empty string.
  engine->RefreshDatabaseVersions(id, gdbVersion.IsEmpty() ? nullptr : gdbVersion.c_str(), static_cast<long>(moment));

  if (outStatistics) options.resultKind = 3;
  // Analytics wins when a request carries both arrays, since this assignment comes last.
  if (outAnalytics) options.resultKind = 4;

  const bool returnZ = ReadFlag(input, L"returnZ");
  const bool returnM = ReadFlag(input, L"returnM");
  // -2 marks a precision that was not sent, so that a sent 0 is still taken as a value. An unsent
  // one goes to the result options as -1 and leaves options.geometryPrecision alone.
  LONG precision = -2;
  ReadLong(input, L"geometryPrecision", &precision);
  const bool returnTrueCurves = ReadFlag(input, L"returnTrueCurves");

  ComPtr<IJSONObject> quantization;
  {
    Variant value;
    VARIANT_BOOL found = VARIANT_FALSE;
    input->GetValue(BString(L"quantizationParameters"), &value, &found);
    // An explicit JSON null counts as not sent.
    if (found && value.vt != VT_NULL) {
      if (instance->DisableCoordinateQuantization)
        return HandleError(400, L"Coordinate Quantization is not supported.", responseProperties, response);
      // Normalising takes the filter and the layer, so it has to come after the parser has built
      // the filter.
      if (value.vt != VT_UNKNOWN || !value.punkVal || FAILED(quantization.QueryFrom(value.punkVal)) || !quantization ||
          FAILED(NormalizeQuantizationParameters(quantization, filter, layer, mapSR)))
        return HandleError(400, L"Coordinate Quantization parameter specified is not correct.", responseProperties,
                           response);
      options.quantizationParameters = quantization;
    }
  }
  const int32_t formatCode = FormatCode(formatKeyword.c_str());
  BString encoding;
  if (ReadText(input, L"featureEncoding", encoding)) ParseFeatureEncoding(encoding, &options.featureEncoding);
  // These two combinations are refused up front, before the query runs; other encodings and
  // formats go on.
  if (options.featureEncoding == 1 && formatCode == kFormatPbf) {
    if (returnTrueCurves)
      return HandleError(400, L"Combination of query parameter 'ovraDefault, returnTrueCurves' is not supported",
                         responseProperties, response);
    if (geometryType == 9)
      return HandleError(400, L"'featureEncoding' = 'ovraDefault' is not supported for geometry type "
                              L"ovraGeometryMultiPatch",
                         responseProperties, response);
  }

  // The where clause as the service allows it: checked, then restricted to the user's
  // rows where the service asks for that.
  if (FAILED(hr = ValidateQueryFilter(metering, instance, id, filter, false)))
    return HandleError(RESTError::InvalidArgs, responseProperties, response);
  if (formatCode == kFormatGeoJson) {
    ComPtr<ISpatialReference> outSR;
    filter->get_OutputSpatialReference(BString(shapeField.c_str()), &outSR);
    ComPtr<IUnknownCoordinateSystem> unknownKind;
    ComPtr<ISpatialReferenceAuthority> authority;
    BString authorityName;
    // GeoJSON needs an output reference that is known and has EPSG as its authority. One that is
    // missing, unknown or from another authority is refused, also when just ids or a count were
    // asked for.
    if (!outSR || SUCCEEDED(outSR->QueryInterface(IID_IUnknownCoordinateSystem, unknownKind.OutVoid())) ||
        FAILED(outSR->QueryInterface(IID_ISpatialReferenceAuthority, authority.OutVoid())) || !authority ||
        FAILED(authority->get_AuthorityName(authorityName.Out())) || !EqualsNoCase(authorityName.c_str(), L"EPSG")) {
      RESTError error = RESTError::InvalidArgs;
      error.AddDetail(L"The provided output spatial reference is not supported with geoJSON format.");
      return HandleError(error, responseProperties, response);
    }
  }
  {
    BString where;
    filter->get_WhereClause(where.Out());
    String clause(where.c_str());
    // The rule works on the clause as parsed and checked, and the result is written back; when it
    // cannot be applied the request is refused, as going on would answer without it.
    if (FAILED(hr = ApplyOwnershipRule(instance, table, clause)))
      return HandleError(RESTError::InvalidArgs, responseProperties, response);
    filter->put_WhereClause(BString(clause.c_str()));
  }
  {
    // Range values on the ranges the layer declares; parameter values are read against
    // the data source's bind variables.
    const String layerKey = layer ? MapLayerKey(layer, id) : StandaloneTableKey(engine, id);
    // Filled from the request and set against the ranges that the layer declares; a standalone
    // table declares none.
    ComPtr<IArrayOfCIMLayerRange> ranges;
    if (FAILED(TryCreateArrayOfCIMLayerRange(ranges)) || !ranges) return E_OUTOFMEMORY;
    if (RangeValuesError error = ParseQueryRangeValues(input, engine, layerKey.c_str(), ranges))
      return HandleError(*error, responseProperties, response);
    ComPtr<IPropertySet> parameterValues = CreateAsPropertySet(CLSID_PropertySet);
    if (!parameterValues) return E_OUTOFMEMORY;
    if (RangeValuesError error = ParseQueryParameterValues(input, engine, layerKey.c_str(), id, parameterValues))
      return HandleError(*error, responseProperties, response);
    if (RangeValuesError error = BindQueryParameterValues(engine, id, layerKey.c_str(), parameterValues,
                                                          definitionExpression))
      return HandleError(*error, responseProperties, response);
    BString rangeClause;
    // The resulting clause is joined to the filter and not to the definition expression, so each
    // query below that takes the filter sees it.
    if (FAILED(Kesh::CreateWhereClauseForRanges(DeclaredRanges(layer), ranges, layerKey.c_str(), rangeClause)))
      return HandleError(400, L"Failed to execute query.", responseProperties, response);
    if (FAILED(AndWhereClause(filter, String(rangeClause.c_str()))))
      return HandleError(RESTError::InvalidArgs, responseProperties, response);
    BString where;
    filter->get_WhereClause(where.Out());
    // Tested once the time, ownership and range conditions are joined, so the clause is emptied as
    // a whole or not at all.
    if (IsSelfComparisonTautology(where.c_str(), table)) filter->put_WhereClause(BString(L""));
  }

  // Conditional requests: a matching tag answers without a query.
  ComPtr<IJSONObject> properties;
  {
    // The tag is compared after the checks above, so Not-Modified goes out only for a request that
    // has passed them.
    BString clientTag;
    ReadText(requestProperties, L"ETAG", clientTag);
    String tag;
    // A join is tagged by its source table, whose edits change it.
    ComPtr<ITable> tagged(table), source;
    if (ComPtr<IRelQueryTable> join = tagged.As<IRelQueryTable>(); join && SUCCEEDED(join->get_SourceTable(&source)) && source)
      tagged = source;
    if (GetTableEntityTag(tagged.get(), tag)) {
      properties = CreateJSONObject();
      if (!properties) return E_OUTOFMEMORY;
      properties->AddString(BString(L"ETag"), BString(tag.c_str()));
      // A client tag "42" against a change value of 42 ends here: no response body is made, and
      // the properties alone tell the client that its copy still holds.
      if (!clientTag.IsEmpty() && EqualsNoCase(clientTag.c_str(), tag.c_str())) {
        properties->AddBoolean(BString(L"Not-Modified"), VARIANT_TRUE);
        properties->AddString(BString(L"Content-Type"), BString(L"text/plain"));
        preparation.End();
        if (responseProperties) {
          if (*responseProperties) (*responseProperties)->Release();
          *responseProperties = properties.Detach();
        }
        return S_OK;
      }
      // The object with the tag lives on and becomes the base that FinishResponseProperties
      // completes.
      properties->AddBoolean(BString(L"Not-Modified"), VARIANT_FALSE);
    }
  }

  if (EqualsNoCase(formatKeyword.c_str(), L"amf"))
    return HandleError(RESTError::BadOutputFormat, responseProperties, response);
  // "datumTransformation": a transformation that joins the data's and the output's
  // geographic systems is used; one that joins others is not; one that cannot be read
  // or built is refused.
  ComPtr<IGeoTransformation> datumTransformation;
  // Ids and plain counts carry no coordinates, so a transformation is not even parsed for them; an
  // extent does need it.
  if (options.resultKind != 1 && (options.resultKind != 2 || options.extentOnly)) {
    ComPtr<IJSONConverterGeometry> second = object->geometryConverters[1].As<IJSONConverterGeometry>();
    if (FAILED(GDBGeodesyUtil::ParseGeoTransformation(input, second ? second.get() : converter.get(),
                                                      L"datumTransformation", &datumTransformation)))
      return HandleError(RESTError::InvalidArgs, responseProperties, response);
    ComPtr<ISpatialReference> outSR, dataSR;
    if (datumTransformation && layer) {
      filter->get_OutputSpatialReference(BString(shapeField.c_str()), &outSR);
      ComPtr<IFeatureClass> featureClass;
      layer->get_FeatureClass(&featureClass);
      if (ComPtr<IGeoDataset> geo = featureClass.As<IGeoDataset>()) geo->get_SpatialReference(&dataSR);
    }
    LONG direction = 0;
    // For a standalone table both references stay null, because they are read for a layer only,
    // and the transformation is dropped without an error.
    if (!outSR || !dataSR || GDBGeodesyUtil::ValidateGeotransform(outSR, dataSR, datumTransformation, &direction) != S_OK)
      datumTransformation = nullptr;
  }
  // Stays true unless resultType is the standard one.
  bool finalFlag = true;
  BString resultType;
  if (ReadText(input, L"resultType", resultType) &&
      MapServiceHelpers::ResultTypeOptionStringToEnum(resultType.c_str()) == MapServiceHelpers::kResultTypeStandard)
    finalFlag = false;

  // The request borrows pointers to locals of this function, so it must not outlive the call.
  QueryModeRequest request;
  request.object = object;
  request.metering = metering;
  request.instance = instance;
  request.engine = engine;
  request.id = id;
  request.input = input;
  request.requestProperties = requestProperties;
  request.filter = filter;
  request.table = table;
  request.definitionExpression = definitionExpression;
  request.objectIdField = objectIdField;
  request.options = &options;
  request.formatCode = formatCode;
  request.returnZ = returnZ;
  request.returnM = returnM;
  request.returnTrueCurves = returnTrueCurves;
  request.finalFlag = finalFlag;
  request.datumTransformation = datumTransformation.get();
  request.maxRecordCount = instance->MaxRecordCount;
  request.outStatistics = outStatistics;
  request.outAnalytics = outAnalytics;
  request.binning = binning;
  // request.options points at options, so a change made here still reaches the modes.
  if (precision != -2) options.geometryPrecision = precision;
  // Curves, generalization and precision of the answer's shapes.
  ComPtr<IUnknown> resultOptions;
  // The kinds that can return shapes; ids, counts and extents need no such options.
  if (options.resultKind == 0 || options.resultKind == 3 || options.resultKind == 4) {
    resultOptions = MakeQueryResultOptions(returnTrueCurves, options.maxAllowableOffset,
                                           precision != -2 ? options.geometryPrecision : -1);
    if (!resultOptions) return E_OUTOFMEMORY;
  }
  request.resultOptions = resultOptions.get();

  // Points into definitionExpression's text, so that string must not change from here on.
  const wchar_t* where = definitionExpression.c_str();
  switch (options.resultKind) {
    case 3:
    case 4: {
      preparation.End();
      hr = options.resultKind == 3 ? RunQueryStatisticsMode(request, responseProperties, response)
                                   : RunQueryAnalyticsMode(request, responseProperties, response);
      // A mode that has set properties of its own keeps them; otherwise the tag and the content
      // type are added here.
      if (hr == S_OK && responseProperties && !*responseProperties) FinishResponseProperties(properties, formatCode,
                                                                                            responseProperties);
      return hr;
    }
    case 1: {
      if (formatCode == kFormatKmz) return HandleError(RESTError::BadOutputFormat, responseProperties, response);
      preparation.End();
      ComPtr<IUnknown> answer;
      if (FAILED(engine->QueryRowIDs(kMethod, id, where, filter, 1, &answer)) || !answer)
        return HandleError(400, L"Failed to execute query.", responseProperties, response);
      ComPtr<ILongArray> ids = answer.As<ILongArray>();
      if (!ids) return HandleError(400, L"Failed to execute query.", responseProperties, response);
      LONG count = 0;
      ids->get_Count(&count);
      if (formatCode == kFormatPbf) {
        bufora::PBFFeatureCollectionSerializer serializer;
        std::string bytes;
        std::vector<int64_t> values;
        values.reserve(count);
        for (LONG i = 0; i < count; ++i) {
          LONG value = 0;
          ids->get_Element(i, &value);
          values.push_back(value);
        }
        // The table's own id field is named, not the GDB_CELL_ID that a lod puts into
        // objectIdField.
        if (FAILED(hr = serializer.EncodeObjectIds(tableOidField.c_str(), values, &bytes))) return hr;
        if (FAILED(hr = AnswerProtocolBuffer(bytes, response))) return hr;
        MeterQuery(metering, object->costPerRequestUnit[kCostQueryCount]);
      } else {
        ComPtr<IJSONObject> json = CreateJSONObject();
        if (!json) return E_OUTOFMEMORY;
        json->AddString(BString(L"objectIdFieldName"), BString(tableOidField.c_str()));
        // No ids give a JSON null rather than an empty array, so clients have to expect either
        // form.
        if (count == 0) {
          json->AddNull(BString(L"objectIds"));
        } else {
          ComPtr<IJSONArray> list;
          if (FAILED(json->CreateMemberArray(BString(L"objectIds"), &list)) || !list) return E_OUTOFMEMORY;
          for (LONG i = 0; i < count; ++i) {
            LONG value = 0;
            ids->get_Element(i, &value);
            list->AddLong(value);
          }
        }
        AnswerObject(json, response);
        MeterQuery(metering, count * object->costPerQueryObject);
      }
      FinishResponseProperties(properties, formatCode, responseProperties);
      return S_OK;
    }
    case 2: {
      if (formatCode == kFormatKmz) return HandleError(RESTError::BadOutputFormat, responseProperties, response);
      preparation.End();
      ComPtr<IJSONObject> json = CreateJSONObject();
      if (!json) return E_OUTOFMEMORY;
      LONG count = 0;
      // QueryExtent gives the count along with the extent, so a request for both needs one call.
      if (options.extentOnly) {
        ComPtr<IEnvelope> extent;
        if (FAILED(engine->QueryExtent(kMethod, id, where, filter, &count, shapeField.c_str(),
                                       datumTransformation.get(), &extent)))
          return HandleError(400, L"Failed to execute query.", responseProperties, response);
        if (options.countOnly) json->AddLong(BString(L"count"), count);
        ComPtr<IJSONObject> extentJson;
        // The member is made before the extent is looked at: with no extent, or an empty one in
        // GeoJSON, the answer holds an empty "extent" object.
        if (FAILED(json->CreateMemberObject(BString(L"extent"), &extentJson)) || !extentJson) return E_OUTOFMEMORY;
        if (extent && formatCode == kFormatGeoJson) {
          ComPtr<ISpatialReference> outSR;
          filter->get_OutputSpatialReference(BString(shapeField.c_str()), &outSR);
          VARIANT_BOOL empty = VARIANT_TRUE;
          if (SUCCEEDED(extent->get_IsEmpty(&empty)) && !empty &&
              FAILED(hr = MapServiceHelpers::AddGeoJSONExtent(outSR, extent, extentJson)))
            return HandleError(hr, responseProperties, response);
        } else if (extent && FAILED(hr = JSONSerializerGdbImpl::QueryJSONEnvelope(extent, 0, extentJson))) {
          return HandleError(hr, responseProperties, response);
        }
      } else {
        // With returnDistinctValues the rows are grouped instead of counted by the engine: four
        // rows A, A, B, B give 2, not 4.
        if (ReadFlag(input, L"returnDistinctValues")) {
          // The distinct values of the one field asked for; geometries are never distinct.
          if (options.returnGeometry == VARIANT_TRUE || FAILED(CountDistinctValues(table, filter, where, &count)))
            return HandleError(400, L"Failed to execute query.", responseProperties, response);
        } else if (FAILED(engine->QueryRowCount(id, where, filter, &count))) {
          return HandleError(400, L"Failed to execute query.", responseProperties, response);
        }
        if (formatCode == kFormatPbf) {
          bufora::PBFFeatureCollectionSerializer serializer;
          std::string bytes;
          if (FAILED(hr = serializer.EncodeObjectCount(static_cast<uint32_t>(count), &bytes))) return hr;
          if (FAILED(hr = AnswerProtocolBuffer(bytes, response))) return hr;
          MeterQuery(metering, object->costPerRequestUnit[kCostQueryCount]);
          FinishResponseProperties(properties, formatCode, responseProperties);
          return S_OK;
        }
        json->AddLong(BString(L"count"), count);
      }
      AnswerObject(json, response);
      MeterQuery(metering, object->costPerRequestUnit[kCostQueryCount]);
      FinishResponseProperties(properties, formatCode, responseProperties);
      return S_OK;
    }
    default: {
      preparation.End();
      if (ReadFlag(input, L"returnDistinctValues")) {
        // Distinct rows of the fields asked for, as a record set; shapes are never
        // distinct, and the other formats cannot carry the rows.
        LONG rows = 0;
        // The tests run from left to right and stop at the first that holds, so AnswerDistinctRows
        // reads rows just for JSON without geometry.
        if (options.returnGeometry == VARIANT_TRUE || formatCode != kFormatJson ||
            FAILED(hr = AnswerDistinctRows(table, filter, where, instance->MaxRecordCount, response, &rows)))
          return HandleError(400, L"Failed to execute query.", responseProperties, response);
        MeterQuery(metering, rows * object->costPerQueryObject);
        FinishResponseProperties(properties, formatCode, responseProperties);
        return S_OK;
      }
      QueryResultFormat resultFormat = MakeQueryResultFormat(request, options.returnGeometry == VARIANT_TRUE, true);
      QueryResult result;
      hr = engine->QueryData(kMethod, id, where, filter, resultFormat, static_cast<IMapServer*>(object), result, false);
      // The engine's own message is preferred to the general one when it left any.
      if (FAILED(hr))
        return HandleError(400, result.errorText.IsEmpty() ? L"Failed to execute query." : result.errorText.c_str(),
                           responseProperties, response);
      if (FAILED(hr = AnswerBytes(result, response))) return HandleError(hr, responseProperties, response);
      // Charged per record once the answer is in place, so a failed query or copy costs nothing.
      MeterQuery(metering, result.recordCount * object->costPerQueryObject);
      FinishResponseProperties(properties, formatCode, responseProperties);
      return S_OK;
    }
  }
}

HRESULT Osmirex::HandleREST_QueryOperation(void* context, const wchar_t*, RESTSupport::RESTResource*,
                                           const RESTSupport::PathValues& pathValues, const wchar_t* operationInput,
                                           const wchar_t* outputFormat, IJSONObject* requestProperties,
                                           IJSONObject** responseProperties, VARIANT* response) {
  ErrorInfoGuard guard;
  Osmirex* object = static_cast<Osmirex*>(context);
  if (!object) return E_FAIL;
  if (!requestProperties || !responseProperties) return E_INVALIDARG;
  // AnswerOnInternalLayer supplies the instance, the layer or table id and the input, and the
  // lambda runs the query with them. The service is passed twice because REST_Query takes the one
  // it charges separately from the one that answers.
  return AnswerOnInternalLayer(object, pathValues, operationInput, kLogMethod,
                               [&](ServiceInstance* instance, long id, IJSONObject* input) {
                                 return REST_Query(object, instance, object, pathValues, id, input, outputFormat,
                                                   requestProperties, responseProperties, response);
                               });
}

}  // namespace ovra
