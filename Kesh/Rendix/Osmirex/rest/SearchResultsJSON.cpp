/*
 * Writes the results of a search as one JSON document into a byte stream and hands the bytes to
 * the response. WriteSearchResultsJSON sets up the writer, the stream and the geometry converter,
 * then calls WriteResult for each result, which looks up the layer's names, writes the attributes
 * and prepares a copy of the geometry. Writer and converter share one output, so the order of the
 * calls is the order of the JSON. The first failure that is passed up ends the writing, and the
 * unfinished document is not put into the response.
 */
#include "rest/SearchResultsJSON.h"

#include <Modelra/CIM.h>
#include <Qzbase/BString.h>
#include <Qzbase/IJSONWriter.h>
#include <Qzbase/PropertySet.h>
#include <Qzbase/Streams.h>
#include <Qzbase/Variant.h>
#include <Servimo/DynamicMapService.h>
#include <Tabulon/ClassIds.h>
#include <Tabulon/JSONConverterGdb.h>
#include <Tabulon/JSONGeodatabaseNames.h>
#include <Tabulon/JSONSerializerGdbImpl.h>
#include <Tabulon/Table.h>
#include <ole/numbers.h>

#include "frame/TypedCreators.h"
#include "rest/RequestFrame.h"
#include "service/ServiceInstance.h"

namespace ovra {
namespace {

// The writer's buffer is sized once, before the first byte.
constexpr ULONG kResultBufferBytes = 1024000;

// A null reference is not undefined here but gives false, so callers test for null themselves.
bool IsUndefined(ISpatialReference* sr) {
  return sr && ComPtr<ISpatialReference>(sr).As<IUnknownCoordinateSystem>();
}

// A null BSTR is a valid empty string, but std::wstring must not be built from a null pointer.
std::wstring TextOf(BSTR text) { return text ? std::wstring(text) : std::wstring(); }

// A value as the text the results write for unformatted values off.
std::wstring ValueText(const VARIANT& value) {
  switch (value.vt) {
    case VT_EMPTY:
    case VT_NULL:
      return L"";
    case VT_BSTR:
      return TextOf(value.bstrVal);
    // Dates become milliseconds since 1970 in decimal digits: the OLE date 25570 is 1970-01-02 and
    // gives "86400000".
    case VT_DATE:
      return std::to_wstring(ole::EpochMillisOfDate(value.date));
    // 15 and 7 are the significant digits that a double and a float can hold reliably; more would
    // show rounding noise such as 0.30000000000000004.
    case VT_R8:
      return ole::FormatDoubleW(value.dblVal, 'g', 15);
    case VT_R4:
      return ole::FormatDoubleW(value.fltVal, 'g', 7);
    default: {
      // VariantChangeType clears its target first, so the target must be initialized. The text is
      // copied out before VariantClear frees it, and a value with no text form gives an empty
      // string.
      VARIANT text;
      VariantInit(&text);
      std::wstring result;
      if (SUCCEEDED(VariantChangeType(&text, &value, 0, VT_BSTR)) && text.vt == VT_BSTR) result = TextOf(text.bstrVal);
      VariantClear(&text);
      return result;
    }
  }
}

// The alias of `field` in `table`, or the name itself when the table has no such field or
// the field no alias.
std::wstring FieldAlias(ITable* table, const std::wstring& field) {
  // A lookup that succeeds but leaves the index negative also counts as no such field.
  LONG index = -1;
  ComPtr<IFields> fields;
  if (!table || field.empty() || FAILED(table->get_Fields(&fields)) || !fields ||
      FAILED(fields->FindField(BString(field.c_str()), &index)) || index < 0)
    return field;
  ComPtr<IField> item;
  BString alias;
  if (FAILED(fields->get_Field(index, &item)) || !item || FAILED(item->get_AliasName(alias.Out())) || alias.IsEmpty())
    return field;
  return alias.c_str();
}

// Name of the layer's (or standalone table's) definition and its display field.
void DescribeLayer(DynamicMapService* engine, long id, bool useAliases, std::wstring& name,
                   std::wstring& displayField) {
  // Both texts are cleared first because each later step is optional: an id that is neither table
  // nor layer leaves them empty.
  name.clear();
  displayField.clear();
  ComPtr<ICIMDisplayTableDefinition> display;
  ITable* data = nullptr;
  // Keeps the layer's table alive until the alias is read at the end, as `data` is only a bare
  // pointer. It must therefore be declared outside the branch that fills it.
  ComPtr<ITable> layerData;
  if (IMEStandaloneTable* table = engine->StandaloneTable(id)) {
    ComPtr<ICIMStandaloneTableDefinition> definition;
    table->get_Definition(&definition);
    if (auto named = definition.As<ICIMDefinition>()) {
      BString text;
      named->get_Name(text.Out());
      name = text.c_str();
    }
    display = definition.As<ICIMDisplayTableDefinition>();
    data = engine->Table(id);
  } else if (IMELayer* layer = engine->Layer(id)) {
    ComPtr<ICIMLayerDefinition> definition;
    layer->get_LayerDefinition(&definition);
    if (auto named = definition.As<ICIMDefinition>()) {
      BString text;
      named->get_Name(text.Out());
      name = text.c_str();
    }
    // Only a feature layer has a display table here; for other layers the display field stays
    // empty.
    if (auto feature = definition.As<ICIMFeatureLayerDefinition>()) feature->get_FeatureTable(&display);
    ComPtr<IFeatureClass> featureClass;
    if (SUCCEEDED(layer->get_FeatureClass(&featureClass)) && featureClass) layerData = featureClass.As<ITable>();
    data = layerData.get();
  }
  if (display) {
    BString field;
    display->get_DisplayField(field.Out());
    displayField = field.c_str();
  }
  // Without a data table FieldAlias returns the field name unchanged, so the name is the fallback
  // for a layer whose data cannot be reached.
  if (useAliases) displayField = FieldAlias(data, displayField);
}

HRESULT SetOption(IPropertySet* options, const wchar_t* name, const VARIANT& value) {
  return options->SetProperty(BString(name), value);
}

// Stores the flag as a 16-bit integer, -1 or 0, and not as VT_BOOL as SetBoolOption does. The two
// differ in variant type, so an option should keep the setter it has.
HRESULT SetFlagOption(IPropertySet* options, const wchar_t* name, bool on) {
  VARIANT value;
  value.vt = VT_I2;
  value.iVal = on ? -1 : 0;
  return SetOption(options, name, value);
}

HRESULT SetBoolOption(IPropertySet* options, const wchar_t* name, bool on) {
  VARIANT value;
  value.vt = VT_BOOL;
  value.boolVal = on ? VARIANT_TRUE : VARIANT_FALSE;
  return SetOption(options, name, value);
}

HRESULT SetLongOption(IPropertySet* options, const wchar_t* name, LONG number) {
  VARIANT value;
  value.vt = VT_I4;
  value.lVal = number;
  return SetOption(options, name, value);
}

// Null stands for any failure, be it creating the set or setting one option; the caller answers it
// with E_OUTOFMEMORY.
ComPtr<IPropertySet> GeometryWriterOptions(const SearchResultFormat& format, long maxRecordCount) {
  ComPtr<IPropertySet> options = CreateAsPropertySet(CLSID_PropertySet);
  if (!options) return nullptr;
  LONG precision = format.geometryPrecision;
  // Three cases: 3 is passed on as 3, -1 leaves the option out, and -2 is replaced by a precision
  // computed from the offset. The computed value is tested against -1 below in the same way.
  if (precision < -1) precision = JSONSerializerGdbImpl::GetPrecisionFromMaxAllowableOffset(format.maxAllowableOffset);
  HRESULT hr = SetBoolOption(options, L"SkipSpatialRef", false);
  if (SUCCEEDED(hr)) hr = SetFlagOption(options, L"returnGeometryZ", format.returnZ);
  if (SUCCEEDED(hr)) hr = SetFlagOption(options, L"returnGeometryM", format.returnM);
  if (SUCCEEDED(hr)) hr = SetFlagOption(options, L"writeCurves", format.returnTrueCurves);
  if (SUCCEEDED(hr) && precision != -1) hr = SetLongOption(options, L"GeometryPrecision", precision);
  if (SUCCEEDED(hr)) hr = SetBoolOption(options, L"WriteGeometry", true);
  if (SUCCEEDED(hr)) hr = SetLongOption(options, L"FeatureLimit", static_cast<LONG>(maxRecordCount));
  return SUCCEEDED(hr) ? options : nullptr;
}

HRESULT WriteAttributes(IJSONWriter* writer, IPropertySet* attributes, bool raw) {
  LONG count = 0;
  // The second interface is needed to read name and value by index, which keeps the attributes in
  // the order of the property set.
  ComPtr<IPropertySet2> ordered = ComPtr<IPropertySet>(attributes).As<IPropertySet2>();
  if (!ordered) return E_NOINTERFACE;
  HRESULT hr = attributes->get_Count(&count);
  if (FAILED(hr)) return hr;
  if (FAILED(hr = writer->StartObject(BString(L"attributes")))) return hr;
  for (LONG i = 0; i < count; ++i) {
    BString name;
    Variant value;
    if (FAILED(hr = ordered->GetPropertyAt(i, name.Out(), &value))) return hr;
    // Dates are taken out before the general branch so that raw output carries them as 64-bit
    // numbers, the same milliseconds that ValueText writes as text.
    if (raw && value.vt == VT_DATE) {
      if (FAILED(hr = writer->WriteInt64(name, ole::EpochMillisOfDate(value.date)))) return hr;
    } else if (raw) {
      // Values the writer has no form for (blobs, objects) are written as null.
      if (FAILED(writer->WriteVariant(name, value)) && FAILED(hr = writer->WriteNull(name))) return hr;
    } else {
      // In text mode every value is a JSON string: the number 5 is written as "5", and a null as
      // an empty string.
      hr = writer->WriteString(name, BString(ValueText(value).c_str()));
      if (FAILED(hr)) return hr;
    }
  }
  return writer->EndObject();
}

HRESULT WriteResult(IJSONWriter* writer, IJSONConverterGdb* converter, DynamicMapService* engine,
                    const SearchResult& result, const std::map<long, long>& dynamicIds,
                    const SearchResultFormat& format, ISpatialReference* outputReference) {
  HRESULT hr = writer->StartObject(nullptr);
  if (FAILED(hr)) return hr;
  long layerId = result.layerId;
  auto mapped = dynamicIds.find(layerId);
  // With an entry from 1001 to 3 the client sees layerId 3; with an entry from 1001 to -1, or no
  // entry, it sees 1001.
  if (mapped != dynamicIds.end() && mapped->second != -1) layerId = mapped->second;
  std::wstring name, displayField;
  // The lookup takes the engine's id and not the mapped one, because the engine knows its layers
  // only by its own ids.
  DescribeLayer(engine, result.layerId, format.useFieldAliases, name, displayField);
  if (FAILED(hr = writer->WriteLong(BString(L"layerId"), static_cast<LONG>(layerId)))) return hr;
  if (FAILED(hr = writer->WriteString(BString(L"layerName"), BString(name.c_str())))) return hr;
  if (FAILED(hr = writer->WriteString(BString(L"displayFieldName"), BString(displayField.c_str())))) return hr;
  // "foundFieldName" and "value" depend on the same test, so they appear together or not at all. A
  // value without a field name is not written.
  if (!result.foundFieldName.IsEmpty() &&
      FAILED(hr = writer->WriteString(BString(L"foundFieldName"), BString(result.foundFieldName.c_str()))))
    return hr;
  if (!result.foundFieldName.IsEmpty() &&
      FAILED(hr = writer->WriteString(BString(L"value"), BString(result.value.c_str()))))
    return hr;
  if (result.attributes && FAILED(hr = WriteAttributes(writer, result.attributes, format.valueKind == 1))) return hr;
  if (format.returnGeometry && result.geometry) {
    // The engine's geometry is the result's own: the prepared one is a copy.
    ComPtr<IGeometry> geometry;
    ComPtr<IClone> clone = ComPtr<IGeometry>(result.geometry).As<IClone>();
    ComPtr<IClone> copy;
    // Preparing changes a geometry in place, so without a copy nothing is written: a failed clone
    // ends the document with an error.
    if (clone && SUCCEEDED(clone->Clone(&copy)) && copy) geometry = copy.As<IGeometry>();
    if (!geometry) return E_OUTOFMEMORY;
    if (PrepareResultGeometry(geometry, format.maxAllowableOffset, outputReference, format.returnTrueCurves)) {
      // Stays 0 if the type cannot be read, which gives "ovraGeometryNull". The type is asked of
      // the prepared copy, so it describes the geometry written after it.
      LONG type = 0;
      geometry->get_GeometryType(&type);
      if (FAILED(hr = writer->WriteString(BString(L"geometryType"), BString(SearchResultGeometryTypeName(type)))))
        return hr;
      if (FAILED(hr = converter->WriteGeometry(BString(L"geometry"), geometry))) return hr;
    }
  }
  return writer->EndObject();
}

}  // namespace

const wchar_t* SearchResultGeometryTypeName(long type) {
  static const wchar_t* const names[] = {L"ovraGeometryPoint", L"ovraGeometryMultipoint", L"ovraGeometryPolyline",
                                         L"ovraGeometryPolygon", L"ovraGeometryEnvelope"};
  // Types count from 1 and the table from 0: type 3 reads names[2], the polyline. The range test
  // must come before the index.
  return type >= 1 && type <= 5 ? names[type - 1] : L"ovraGeometryNull";
}

bool PrepareResultGeometry(IGeometry* geometry, double maxAllowableOffset, ISpatialReference* outputReference,
                           bool keepCurves) {
  if (!geometry) return false;
  // A null or unknown reference means no projection at all, and the geometry keeps its own
  // coordinates.
  const bool target = outputReference && !IsUndefined(outputReference);
  bool projected = false;
  if (target) {
    ComPtr<ISpatialReference> own;
    geometry->get_SpatialReference(&own);
    VARIANT_BOOL same = VARIANT_FALSE;
    ComPtr<ISpatialReferenceCompare> compare = ComPtr<ISpatialReference>(outputReference).As<ISpatialReferenceCompare>();
    // A comparison that cannot be made counts as different, so the geometry is projected rather
    // than assumed to match.
    if (!compare || FAILED(compare->IsSame(own.get(), 0, &same))) same = VARIANT_FALSE;
    if (same == VARIANT_FALSE) {
      // Projecting comes before generalizing, so that the offset is applied to coordinates of the
      // output reference.
      geometry->Project(outputReference);
      projected = true;
    }
  }
  // Curves are turned into segments before generalizing, which then works on plain segments when
  // curves are not kept.
  if (!keepCurves)
    if (ComPtr<ICurveDensify> densify = ComPtr<IGeometry>(geometry).As<ICurveDensify>()) densify->DensifyCurves(-1.0, 0.0);
  if (maxAllowableOffset != 0.0)
    if (ComPtr<IGeneralize> generalize = ComPtr<IGeometry>(geometry).As<IGeneralize>())
      generalize->GeneralizeCurve(maxAllowableOffset, keepCurves ? VARIANT_TRUE : VARIANT_FALSE);
  // A geometry found to be in the same reference is projected here instead, so with a target
  // Project is called exactly once on either path.
  if (!projected && target) geometry->Project(outputReference);
  return true;
}

HRESULT WriteSearchResultsJSON(Osmirex*, ServiceInstance* instance, ISpatialReference* outputReference,
                               EnumSearchResult* results, const std::map<long, long>& dynamicIds,
                               const SearchResultFormat& format, long maxRecordCount, VARIANT* response,
                               long* written) {
  // Zeroed before any check, so the caller reads 0 after every failure; the real count is stored
  // only at the very end.
  if (written) *written = 0;
  if (!instance || !instance->engine) return E_FAIL;
  if (!response) return E_POINTER;
  ComPtr<IJSONWriter> writer = CreateJSONWriter();
  ComPtr<IByteStream> stream = CreateByteStream();
  ComPtr<IJSONConverterGdb> converter = CreateAs<IJSONConverterGdb>(tabulon::CLSID_JSONConverterGdb);
  ComPtr<IPropertySet> options = GeometryWriterOptions(format, maxRecordCount);
  // One test covers all four objects, so options that could not be set are also reported as out of
  // memory.
  if (!writer || !stream || !converter || !options) return E_OUTOFMEMORY;
  // The buffer size must be set before the writer gets the stream, and the converter needs a
  // writer that already has its output.
  HRESULT hr = stream->put_BufferSize(kResultBufferBytes);
  if (SUCCEEDED(hr)) hr = writer->SetOutput(stream.As<IStream>());
  if (SUCCEEDED(hr)) hr = converter->Init(writer, options);
  if (SUCCEEDED(hr)) hr = writer->StartObject(nullptr);
  if (SUCCEEDED(hr)) hr = writer->StartArray(BString(L"results"));
  long count = 0;
  if (results && SUCCEEDED(hr)) {
    // Rewinds the list, so results that were already walked through are written again from the
    // first.
    results->Reset();
    const SearchResult* result = nullptr;
    while (SUCCEEDED(hr) && results->Next(&result)) {
      hr = WriteResult(writer, converter, instance->engine.get(), *result, dynamicIds, format, outputReference);
      if (SUCCEEDED(hr)) ++count;
    }
  }
  // The array is closed even when there was no list, which gives "results" as an empty array. The
  // limit member follows it as a sibling.
  if (SUCCEEDED(hr)) hr = writer->EndArray();
  if (SUCCEEDED(hr) && results && results->ExceededTransferLimit())
    hr = writer->WriteBoolean(BString(JSONGeodatabaseNames::gExceededTransferLimitName), VARIANT_TRUE);
  if (SUCCEEDED(hr)) hr = writer->EndObject();
  // Text still held by the writer must reach the stream before its bytes are taken, or the end of
  // the document would be lost.
  if (SUCCEEDED(hr)) hr = writer->Flush();
  if (SUCCEEDED(hr)) hr = AnswerStreamBytes(stream, response);
  if (FAILED(hr)) return hr;
  if (written) *written = count;
  return S_OK;
}

}  // namespace ovra
