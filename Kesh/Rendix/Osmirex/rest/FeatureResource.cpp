// The feature resource, layers/{id}/features/{oid} and dynamicLayer/features/{oid}: one
// row of a layer or standalone table with its attributes and, for a feature, its shape.
#include "rest/FeatureResource.h"

#include <cmath>

#include <Mervel/AttributeUtil.h>
#include <Modelra/CIM.h>
#include <Qzbase/IJSONWriter.h>
#include <Qzbase/PropertySet.h>
#include <Qzbase/RESTSupport.h>
#include <Qzbase/Streams.h>
#include <Qzbase/String.h>
#include <Qzbase/TimeObjects.h>
#include <Qzbase/Variant.h>
#include <Servimo/DynamicMapService.h>
#include <Tabulon/ClassIds.h>
#include <Tabulon/JSONConverterGdb.h>
#include <Tabulon/Row.h>
#include <Tabulon/Table.h>

#include <ole/numbers.h>

#include "frame/TypedCreators.h"
#include "operations/DynamicDataSources.h"
#include "operations/QueryFilterValidation.h"
#include "rest/FeatureRequest.h"
#include "rest/QueryTimeClause.h"
#include "rest/RequestFrame.h"
#include "service/Osmirex.h"
#include "service/ServiceInstance.h"

namespace ovra {
namespace {

HRESULT SetFlag(IPropertySet* options, const wchar_t* name, bool on) {
  VARIANT value;
  value.vt = VT_I2;  // the converter reads these flags as 16-bit integers
  value.iVal = on ? -1 : 0;
  return options->SetProperty(BString(name), value);
}

// A date as milliseconds since 1970, the form every REST answer gives times in.
HRESULT WriteValue(IJSONWriter* writer, const BString& name, const VARIANT& value) {
  if (value.vt == VT_DATE) {
    return writer->WriteInt64(name, static_cast<LONGLONG>(ole::EpochMillisOfDate(value.date)));
  }
  if (value.vt == VT_EMPTY || value.vt == VT_NULL) return writer->WriteNull(name);
  // Values the writer has no form for (blobs) are written as null.
  if (FAILED(writer->WriteVariant(name, value))) return writer->WriteNull(name);
  return S_OK;
}

// The time fields of a time-aware layer or table and the zone its times are kept in (none:
// UTC).
struct FeatureTimeFields {
  String start, end;
  ComPtr<ITimeReference> reference;
  bool Has(const wchar_t* name) const {
    return (!start.IsEmpty() && QzCompareNoCase(name, start.c_str()) == 0) ||
           (!end.IsEmpty() && QzCompareNoCase(name, end.c_str()) == 0);
  }
};

FeatureTimeFields TimeFieldsOf(DynamicMapService& engine, long id) {
  FeatureTimeFields time;
  if (GetTimeFields(&engine, id, time.start, time.end)) time.reference = GetTimeFieldsReference(&engine, id);
  return time;
}

// A value of a time field: a date as a time instant of the layer's reference, turned into
// UTC; any other value is written empty.
HRESULT WriteTimeValue(IJSONWriter* writer, const BString& name, const VARIANT& value, ITimeReference* reference) {
  if (value.vt != VT_DATE) return writer->WriteNull(name);
  ComPtr<ITime> time = CreateAs<ITime>(CLSID_Time);
  ComPtr<ITimeInstant> instant = CreateAs<ITimeInstant>(CLSID_TimeInstant);
  ComPtr<ITimeValue> converted = instant.As<ITimeValue>();
  DATE utc = value.date;
  if (!time || !instant || !converted || FAILED(time->put_Value(value.date)) || FAILED(instant->put_Time(time)) ||
      FAILED(converted->putref_TimeReference(reference)) || FAILED(converted->ToUTC()))
    return E_FAIL;
  ComPtr<ITime> result;
  if (FAILED(instant->get_Time(&result)) || !result || FAILED(result->get_Value(&utc))) return E_FAIL;
  VARIANT written;
  VariantInit(&written);
  written.vt = VT_DATE;
  written.date = utc;
  return WriteValue(writer, name, written);
}

}  // namespace

HRESULT VisibleObjectId(Osmirex* service, ServiceInstance* instance, long id, long objectId, bool* visible) {
  *visible = false;
  ComPtr<ILongArray> ids = CreateLongArray();
  if (!ids) return E_OUTOFMEMORY;
  ids->Add(static_cast<LONG>(objectId));
  ComPtr<ILongArray> found;
  HRESULT hr = BuildObjectIdWhereClause(instance, id, service, ids, &found);
  if (FAILED(hr)) return hr;
  LONG count = 0;
  if (found) found->get_Count(&count);
  *visible = count == 1;
  return S_OK;
}

HRESULT WriteFeatureJSON(ServiceInstance* instance, long id, long objectId, const FeatureGeometryFlags& flags,
                         VARIANT* response) {
  if (!instance || !instance->engine || !response) return E_POINTER;
  DynamicMapService& engine = *instance->engine;
  ComPtr<ITable> table = engine.Table(id);
  if (!table) return E_INVALIDARG;
  IMELayer* layer = engine.Layer(id);
  BString shapeField;
  if (layer) {
    ComPtr<IFeatureClass> featureClass;
    if (SUCCEEDED(layer->get_FeatureClass(&featureClass)) && featureClass) featureClass->get_ShapeFieldName(shapeField.Out());
  }
  // The row is searched for, not fetched by id, so that it is the version of the request's
  // historic moment where the data keep an archive.
  BString oidField;
  table->get_OIDFieldName(oidField.Out());
  ComPtr<IQueryFilter> filter = CreateQueryFilter();
  if (!filter || oidField.IsEmpty()) return E_INVALIDARG;
  filter->put_WhereClause(BString(String::Format(L"%s = %ld", oidField.c_str(), objectId)));
  ComPtr<ICursor> cursor;
  ComPtr<IRow> row;
  const HRESULT searched = table->Search(filter, VARIANT_TRUE, &cursor);
  ClearErrorInfo();
  if (FAILED(searched) || !cursor || cursor->NextRow(&row) != S_OK || !row) {
    ClearErrorInfo();
    return E_INVALIDARG;
  }
  // The attributes by field name, as the row holds them; a layer's shape is its own
  // property, left out below.
  ComPtr<IPropertySet> attributes = CreateAsPropertySet(CLSID_PropertySet);
  if (!attributes) return E_OUTOFMEMORY;
  HRESULT hr = E_FAIL;
  if (layer) {
    hr = AttributeUtil::QueryPropertySet(row, layer, true, false, true, attributes, false, true);
  } else {
    ComPtr<ICIMStandaloneTableDefinition> definition;
    ComPtr<ICIMDisplayTableDefinition> displayTable;
    if (IMEStandaloneTable* standalone = engine.StandaloneTable(id); standalone && standalone->get_Definition(&definition) == S_OK)
      displayTable = definition.As<ICIMDisplayTableDefinition>();
    hr = AttributeUtil::QueryPropertySet(row, displayTable, true, false, true, attributes, false, false);
  }
  ComPtr<IPropertySet2> listed = attributes.As<IPropertySet2>();
  LONG propertyCount = 0;
  if (FAILED(hr) || !listed || FAILED(listed->get_Count(&propertyCount))) return E_FAIL;

  ComPtr<IJSONWriter> writer = CreateJSONWriter();
  ComPtr<IByteStream> stream = CreateByteStream();
  if (!writer || !stream) return E_OUTOFMEMORY;
  ComPtr<IStream> output = stream.As<IStream>();
  if (!output || FAILED(writer->SetOutput(output))) return E_FAIL;
  const FeatureTimeFields time = TimeFieldsOf(engine, id);
  hr = writer->StartObject(nullptr);
  if (SUCCEEDED(hr)) hr = writer->StartObject(BString(L"feature"));
  if (SUCCEEDED(hr)) hr = writer->StartObject(BString(L"attributes"));
  for (LONG i = 0; SUCCEEDED(hr) && i < propertyCount; ++i) {
    BString name;
    Variant value;
    if (FAILED(listed->GetPropertyAt(i, name.Out(), &value))) return E_FAIL;
    if (!shapeField.IsEmpty() && QzCompareNoCase(name.c_str(), shapeField.c_str()) == 0) continue;
    hr = time.Has(name.c_str()) ? WriteTimeValue(writer, name, value, time.reference.get()) : WriteValue(writer, name, value);
  }
  if (SUCCEEDED(hr)) hr = writer->EndObject();
  if (FAILED(hr)) return hr;

  ComPtr<IGeometry> shape;
  ComPtr<IFeature> feature = row.As<IFeature>();
  if (feature && !shapeField.IsEmpty() && feature->get_Shape(&shape) == S_OK && shape) {
    ComPtr<IJSONConverterGdb> converter = CreateAs<IJSONConverterGdb>(tabulon::CLSID_JSONConverterGdb);
    ComPtr<IPropertySet> options = CreateAsPropertySet(CLSID_PropertySet);
    if (converter && options) {
      Variant skip;
      skip.vt = VT_BOOL;
      skip.boolVal = VARIANT_TRUE;
      hr = options->SetProperty(BString(L"SkipSpatialRef"), skip);
      if (SUCCEEDED(hr)) hr = SetFlag(options, L"returnGeometryZ", flags.returnZ);
      if (SUCCEEDED(hr)) hr = SetFlag(options, L"returnGeometryM", flags.returnM);
      if (SUCCEEDED(hr)) hr = SetFlag(options, L"writeCurves", flags.returnTrueCurves);
      if (SUCCEEDED(hr)) hr = converter->Init(writer, options);
      if (SUCCEEDED(hr)) hr = converter->WriteGeometry(BString(L"geometry"), shape);
      if (FAILED(hr)) return hr;
    }
  }
  if (SUCCEEDED(hr)) hr = writer->EndObject();
  if (SUCCEEDED(hr)) hr = writer->EndObject();
  if (SUCCEEDED(hr)) hr = writer->Flush();
  if (SUCCEEDED(hr)) hr = AnswerStreamBytes(stream, response);
  if (FAILED(hr)) return hr;
  return S_OK;
}

HRESULT Osmirex::HandleREST_FeatureResource(void* context, const wchar_t*, RESTSupport::RESTResource*,
                                            const RESTSupport::PathValues& pathValues, const wchar_t* operationInput,
                                            const wchar_t*, IJSONObject*, IJSONObject** responseProperties,
                                            VARIANT* response) {
  ErrorInfoGuard guard;
  Osmirex* object = static_cast<Osmirex*>(context);
  if (!object) return E_FAIL;
  if (!responseProperties || !response) return E_INVALIDARG;
  constexpr wchar_t kHandler[] = L"Osmirex::HandleREST_FeatureResource";
  object->request.methodName = BString(kHandler);

  FeatureRequest request(object, pathValues, operationInput, L"MapServer.Feature", kHandler, false,
                         responseProperties, response);
  if (!request.Ready()) return request.Result();
  ServiceInstance* instance = request.Instance();
  IJSONObject* input = request.Input();
  const long id = request.LayerId();
  const long objectId = request.ObjectId();

  // The row must pass the same checks as a query for it: the definition expression and,
  // where the service restricts rows to their owners, ownership.
  bool visible = false;
  HRESULT hr = VisibleObjectId(object, instance, id, objectId, &visible);
  if (FAILED(hr) || !visible) return E_INVALIDARG;

  FeatureGeometryFlags flags;
  ReadBoolean(input, L"returnZ", &flags.returnZ);
  ReadBoolean(input, L"returnM", &flags.returnM);
  ReadBoolean(input, L"returnTrueCurves", &flags.returnTrueCurves);
  hr = WriteFeatureJSON(instance, id, objectId, flags, response);
  if (FAILED(hr)) return hr;
  SetContentType(responseProperties, L"text/plain");
  object->MeteringOperationName = BString(L"feature");
  object->request.meteringUnits = 1;
  object->request.meteringCost = object->costPerRequestUnit[kCostFeature];
  return S_OK;
}

}  // namespace ovra
