// Renderers generated from a layer's or table's data: unique values of up to three
// fields, or class breaks of one numeric field, coloured from a ramp.
#include <Carto/ClassGenerator.h>
#include <Carto/ClassicRenderers.h>
#include <Carto/ClassicSymbols.h>
#include <Carto/ColorRamps.h>
#include <Carto/DataClassificationDefs.h>
#include <Carto/FillSymbol.h>
#include <Carto/NumberFormat.h>
#include <Carto/RequestDescriptions.h>
#include <Mervel/JSONDeserializerRendix.h>
#include <Qzbase/IClone.h>
#include <Qzbase/Streams.h>
#include <Qzbase/XMLElementReader.h>
#include <Qzbase/XMLSerializer.h>
#include <Mervel/NumberFormats.h>
#include <Servimo/DynamicMapService.h>
#include <Stratin/BaseTable.h>
#include <Tabulon/Fields.h>
#include <Tabulon/GdbCoreUtil.h>
#include <Visorin/RandomSymbol.h>

#include "frame/TypedCreators.h"
#include "operations/MapServerMethodFrame.h"
#include "operations/QueryFilterValidation.h"
#include "service/Osmirex.h"
#include "service/OsmirexInternal.h"
#include "service/RestoreScopes.h"

namespace ovra {
namespace {

// One name serves both the missing-map log entry and the operation scope, so the two carry the
// same context.
constexpr wchar_t kLogContext[] = L"Osmirex::GenerateDataClasses";

// The classification methods by the definition's method code.
const CLSID& ClassifierOf(LONG method) {
  switch (method) {
    case 1: return carto::CLSID_EqualInterval;
    case 2: return carto::CLSID_Quantile;
    case 3: return carto::CLSID_StandardDeviation;
    case 4: return carto::CLSID_GeometricalInterval;
    default: return carto::CLSID_NaturalBreaks;
  }
}

// Returns -1 when the field or its type cannot be read. ClassBreaksRenderer relies on that value
// being negative to refuse the field.
LONG FieldTypeAt(IFields* fields, LONG index) {
  ComPtr<IField> field;
  LONG type = -1;
  if (fields && SUCCEEDED(fields->get_Field(index, &field)) && field) field->get_Type(&type);
  return type;
}

// The first test is a range over the numeric order of the field type constants, so every type
// numbered between the two ends is accepted. The two identifier types are named separately.
bool UniqueValueType(LONG type) {
  return (type >= tabulon::kFieldSmallInteger && type <= tabulon::kFieldOID) || type == tabulon::kFieldGUID ||
         type == tabulon::kFieldGlobalID;
}

// The table and display definition behind the description; E_FAIL when there is none.
struct DataSource {
  ComPtr<ITable> table;
  ComPtr<ICIMDisplayTableDefinition> display;
  IMELayer* layer = nullptr;  // for layer descriptions; no reference held
  LONG id = -1;
  BString where;
};

// The description is tried as a layer first and as a standalone table second. The id and the
// request's definition expression are stored before the data is looked up, so after a failure the
// structure may be partly filled and must not be used.
HRESULT FindDataSource(DynamicMapService* engine, IUnknown* description, DataSource& source) {
  ComPtr<ILayerDescription> layerDescription;
  if (SUCCEEDED(layerDescription.QueryFrom(description)) && layerDescription) {
    layerDescription->get_ID(&source.id);
    layerDescription->get_DefinitionExpression(source.where.Out());
    source.layer = engine->Layer(source.id);
    ComPtr<IFeatureClass> featureClass;
    // The comparison is with S_OK and not with FAILED, so a success code such as S_FALSE also
    // means that there is no feature class.
    if (!source.layer || source.layer->get_FeatureClass(&featureClass) != S_OK || !featureClass) return E_FAIL;
    ComPtr<ICIMLayerDefinition> definition;
    source.layer->get_LayerDefinition(&definition);
    // Only feature layer definitions carry a feature table. For other definitions the display
    // stays null and the table contributes no definition expression of its own later.
    if (ComPtr<ICIMFeatureLayerDefinition> feature = definition.As<ICIMFeatureLayerDefinition>())
      feature->get_FeatureTable(&source.display);
    // The table the layer's display table stands on; the feature class itself when that
    // gives none.
    if (FAILED(Kesh::GetBaseTableFromDisplayTable(featureClass.get(), source.table.GetAddressOf())) || !source.table)
      source.table = featureClass.As<ITable>();
  } else {
    ComPtr<IStandaloneTableDescription> tableDescription;
    if (FAILED(tableDescription.QueryFrom(description)) || !tableDescription) return E_FAIL;
    tableDescription->get_ID(&source.id);
    tableDescription->get_DefinitionExpression(source.where.Out());
    source.table = engine->Table(source.id);
    // The layer pointer is left null on this path even when the table is found. Without a
    // definition only the display information is missing, and the table itself decides the result
    // below.
    if (IMEStandaloneTable* standalone = engine->StandaloneTable(source.id)) {
      ComPtr<ICIMStandaloneTableDefinition> definition;
      standalone->get_Definition(&definition);
      source.display = definition.As<ICIMDisplayTableDefinition>();
    }
  }
  return source.table ? S_OK : E_FAIL;
}

// The ramp given by the definition, sized to `count` when it has no size, made.
HRESULT PrepareGivenRamp(IColorRamp* ramp, LONG count) {
  // No ramp is not an error, since ApplyDefaults may supply one later. A size that is already set
  // is kept: a ramp of 5 stays at 5 when `count` is 8. CreateRamp has to succeed and also report
  // true, as a success code alone does not prove that the colours were made.
  if (!ramp) return S_OK;
  LONG size = 0;
  ramp->get_Size(&size);
  if (size == 0 && FAILED(ramp->put_Size(count))) return E_FAIL;
  VARIANT_BOOL ok = VARIANT_FALSE;
  return SUCCEEDED(ramp->CreateRamp(&ok)) && ok ? S_OK : E_FAIL;
}

// A layer without a base symbol gets one for its geometry; then a base symbol without a
// ramp gets the default ramp of `count` colours. A table without a symbol gets neither.
HRESULT ApplyDefaults(IMELayer* layer, LONG count, ComPtr<IUnknown>& symbol, ComPtr<IColorRamp>& ramp) {
  // On success a symbol implies a ramp, and ClassSymbol and the builders depend on that pairing.
  // Both arguments are changed in place, so the builders see the defaults in their own copies. A
  // table that came with a symbol but no ramp still gets the default ramp.
  if (layer && !symbol) {
    LONG geometryType = 0;
    layer->get_GeometryType(&geometryType);
    CreateRandomSymbol(geometryType, symbol.GetAddressOf(), nullptr);
  }
  if (symbol && !ramp) {
    Kesh::JSONDeserializerRendix deserializer;
    if (FAILED(deserializer.CreateDefaultColorRamp(count, ramp.GetAddressOf())) || !ramp) return E_FAIL;
  }
  return S_OK;
}

// A copy of a symbol: through its clone interface, else written to XML and read back
// into a new object of its class (the classic symbols carry themselves that way).
HRESULT CopySymbol(IUnknown* symbol, ComPtr<IUnknown>& out) {
  // Cleared first, so `out` does not keep an earlier symbol when the copy fails.
  out = nullptr;
  if (ComPtr<IUnknown>(symbol).As<IClone>()) return CopyAs<IUnknown>(symbol, out.GetAddressOf());
  ComPtr<IXMLSerialize> source = ComPtr<IUnknown>(symbol).As<IXMLSerialize>();
  CLSID clsid{};
  BString content;
  if (!source || FAILED(source->GetClassID(&clsid)) || FAILED(source->WriteContent(content.Out()))) return E_FAIL;
  // WriteContent gives only the content of the symbol, while the reader needs a document with a
  // single root element. The wrapper supplies that root, and its name is not checked when reading
  // back. The text is turned into UTF-8 bytes for the stream.
  const std::string text = "<Symbol>" + ole::ToUtf8(content.str()) + "</Symbol>";
  ComPtr<IMemoryBlobStream> stream = CreateMemoryBlobStream();
  ComPtr<IXMLElementReader> reader = CreateXMLReader();
  ComPtr<IXMLElement> root;
  if (!stream || !reader ||
      FAILED(stream->ImportMemory(reinterpret_cast<const BYTE*>(text.data()), static_cast<ULONG>(text.size()))))
    return E_FAIL;
  // The rewind makes the reader start at the first byte, whatever position the import leaves
  // behind.
  LARGE_INTEGER start{};
  if (FAILED(stream->Seek(start, STREAM_SEEK_SET, nullptr)) || FAILED(reader->ReadFrom(stream.get())) ||
      FAILED(reader->get_RootElement(&root)) || !root)
    return E_FAIL;
  ComPtr<IXMLSerialize> copy;
  // The new object is made from the class id that the source reported, so the copy has the same
  // class as the original and can read the content that class wrote.
  HRESULT hr = QzCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IXMLSerialize, copy.OutVoid());
  if (FAILED(hr) || !copy) return FAILED(hr) ? hr : E_FAIL;
  if (FAILED(hr = copy->ReadContent(root.get()))) return hr;
  out = copy.As<IUnknown>();
  return S_OK;
}

// A copy of the base symbol in the ramp's colour `index`.
HRESULT ClassSymbol(IUnknown* base, IColorRamp* ramp, LONG index, ComPtr<IUnknown>& out) {
  // The index is the position of the class, counted from 0, so class 0 takes the first colour of
  // the ramp. A null ramp or a colour that cannot be read fails the whole renderer.
  ComPtr<IColor> color;
  if (!ramp || FAILED(ramp->get_Color(index, &color)) || !color) return E_FAIL;
  // A colour of another model is rebuilt as a new colour object from its RGB value, with
  // transparency and the null flag carried over. The ramp's own colour is not altered.
  if (!color.As<IRgbColor>()) {
    ComPtr<IColor> copy = CreateColor();
    if (!copy) return E_FAIL;
    LONG rgb = 0;
    BYTE transparency = 255;
    VARIANT_BOOL none = VARIANT_FALSE;
    color->get_RGB(&rgb);
    color->get_Transparency(&transparency);
    color->get_NullColor(&none);
    copy->put_RGB(rgb);
    copy->put_Transparency(transparency);
    copy->put_NullColor(none);
    color = copy;
  }
  // Each class needs its own copy. Colouring the base symbol directly would leave all classes
  // sharing one object in the last colour set.
  ComPtr<IUnknown> clone;
  HRESULT hr = CopySymbol(base, clone);
  if (FAILED(hr) || !clone) return FAILED(hr) ? hr : E_FAIL;
  // The three tests are independent and not alternatives, so a symbol that supports more than one
  // interface is coloured through each. A symbol that supports none is returned as a plain copy
  // without an error.
  if (ComPtr<IMarkerSymbol> marker = clone.As<IMarkerSymbol>()) marker->put_Color(color.get());
  if (ComPtr<ILineSymbol> line = clone.As<ILineSymbol>()) line->put_Color(color.get());
  if (ComPtr<IFillSymbol> fill = clone.As<IFillSymbol>()) fill->put_Color(color.get());
  out = clone;
  return S_OK;
}

// The symbol and ramp are passed by value, so defaults made in here do not reach the caller. The
// steps depend on one another: the fields give the values, the number of values sizes the ramp,
// and the ramp colours the classes.
HRESULT UniqueValueRenderer(ServiceInstance* instance, DataSource& source, IUniqueValueDefinition* definition,
                            IQueryFilter* filter, ComPtr<IUnknown> symbol, ComPtr<IColorRamp> ramp,
                            ComPtr<IFeatureRenderer>& out) {
  ComPtr<IStringArray> names;
  LONG count = 0;
  if (FAILED(definition->get_FieldNames(&names)) || !names || FAILED(names->get_Count(&count)) || count < 1 ||
      count > 3)
    return E_FAIL;
  ComPtr<IFields> fields;
  if (FAILED(source.table->get_Fields(&fields)) || !fields) return E_FAIL;
  ComPtr<IStringArray> kept = CreateStringArray();
  if (!kept) return E_FAIL;
  std::vector<BString> keptNames;
  std::vector<LONG> keptTypes;
  for (LONG i = 0; i < count; ++i) {
    BString name;
    names->get_Element(i, name.Out());
    // Blank names are skipped, so the names A, blank and B give a renderer with two fields. If
    // nothing but blanks is left, the request fails after the loop.
    if (name.IsEmpty()) continue;
    LONG index = -1;
    // The name has to be found both in the field collection and by the table. The second search
    // overwrites the index, and that index is the one used to read the type.
    if (FAILED(fields->FindField(name, &index)) || index < 0) return E_FAIL;
    if (FAILED(source.table->FindField(name, &index)) || index < 0) return E_FAIL;
    const LONG type = FieldTypeAt(fields.get(), index);
    if (!UniqueValueType(type)) return E_FAIL;
    kept->Add(name);
    keptNames.push_back(name);
    keptTypes.push_back(type);
  }
  if (keptNames.empty()) return E_FAIL;
  BString delimiter;
  definition->get_FieldDelimiter(delimiter.Out());

  ComPtr<IClassGenerator> generator = CreateAs<IClassGenerator>(carto::CLSID_ClassGenerator);
  if (!generator) return E_FAIL;
  // The values come back sorted, which fixes the order in which ramp colours are handed out. Nulls
  // form no class, and the instance's MaxSampleSize is set as the generator's sample limit.
  generator->put_SortValues(VARIANT_TRUE);
  generator->put_IncludeNulls(VARIANT_FALSE);
  generator->put_SampleLimit(instance->MaxSampleSize);
  ComPtr<IUniqueValueItems> values;
  if (FAILED(generator->UniqueValues(source.table.get(), filter, kept.get(), delimiter, &values)) || !values)
    return E_FAIL;
  LONG n = 0;
  values->get_Count(&n);

  // This can only run once the values are known, because their number sizes a ramp that has no
  // size. The given ramp is prepared first, so that ApplyDefaults adds one only where none was
  // given.
  if (FAILED(PrepareGivenRamp(ramp.get(), n)) || FAILED(ApplyDefaults(source.layer, n, symbol, ramp))) return E_FAIL;

  ComPtr<IUniqueValueRenderer> renderer = CreateAs<IUniqueValueRenderer>(carto::CLSID_UniqueValueRenderer);
  ComPtr<IUniqueValueFields> rendererFields = renderer.As<IUniqueValueFields>();
  ComPtr<IRendererColors> colors = renderer.As<IRendererColors>();
  ComPtr<IUniqueValueInfos> infos = CreateAs<IUniqueValueInfos>(carto::CLSID_UniqueValueInfos);
  if (!renderer || !rendererFields || !colors || !infos) return E_FAIL;
  renderer->put_FieldDelimiter(delimiter);
  rendererFields->put_FieldCount(static_cast<LONG>(keptNames.size()));
  // The heading joins the kept field names with the definition's delimiter. STATE and CITY with a
  // comma as delimiter give "STATE,CITY", and every class carries that same text.
  std::wstring heading;
  for (size_t i = 0; i < keptNames.size(); ++i) {
    rendererFields->put_Field(static_cast<LONG>(i), keptNames[i]);
    rendererFields->put_FieldIsText(static_cast<LONG>(i),
                                    keptTypes[i] == tabulon::kFieldString ? VARIANT_TRUE : VARIANT_FALSE);
    if (i) heading += delimiter.str();
    heading += keptNames[i].str();
  }
  // The ramp is not tested here because ApplyDefaults has made sure of one wherever there is a
  // symbol. Without a symbol, the case of a plain table, the classes below get a null symbol.
  if (symbol) {
    renderer->put_DefaultSymbol(symbol.get());
    renderer->put_UseDefaultSymbol(VARIANT_TRUE);
    colors->put_ColorRamp(ramp.get());
  } else {
    colors->put_ColorScheme(BString(L"Prediction"));
    renderer->put_DefaultSymbol(nullptr);
  }
  const BString headingText(heading);
  for (LONG i = 0; i < n; ++i) {
    ComPtr<IUniqueValueItem> item;
    if (FAILED(values->get_Element(i, &item)) || !item) return E_FAIL;
    BString value, label, description;
    item->get_Value(value.Out());
    item->get_Label(label.Out());
    item->get_Description(description.Out());
    ComPtr<IUnknown> classSymbol;
    // The loop index selects both the value and its colour, so the third value in sorted order
    // takes the ramp's colour 2.
    if (symbol && FAILED(ClassSymbol(symbol.get(), ramp.get(), i, classSymbol))) return E_FAIL;
    ComPtr<IUniqueValueInfo> info = CreateAs<IUniqueValueInfo>(carto::CLSID_UniqueValueInfo);
    if (!info) return E_FAIL;
    info->put_Value(value);
    info->put_Heading(headingText);
    info->put_Symbol(classSymbol.get());
    info->put_Label(label);
    info->put_Description(description);
    if (FAILED(infos->Add(info.get()))) return E_FAIL;
  }
  renderer->put_Values(infos.get());
  out = renderer.As<IFeatureRenderer>();
  return out ? S_OK : E_FAIL;
}

// Works in the same order as UniqueValueRenderer: check the definition, generate the classes, size
// the ramp by their number, then build the renderer. It takes one field and stores ranges instead
// of single values.
HRESULT ClassBreaksRenderer(DataSource& source, IClassBreaksDefinition* definition, IQueryFilter* filter,
                            ComPtr<IUnknown> symbol, ComPtr<IColorRamp> ramp, ComPtr<IFeatureRenderer>& out) {
  LONG method = 0, breakCount = 0;
  definition->get_ClassificationMethod(&method);
  ComPtr<IUID> uid = CreateUID();
  ComPtr<IUIDSet> uidSet = QueryClassIDSetter(uid);
  if (!uid || !uidSet || FAILED(uidSet->SetGUID(ClassifierOf(method), 0))) return E_FAIL;
  definition->get_BreakCount(&breakCount);
  // Standard deviation classes are set by the interval, so that method alone may come without a
  // break count. The interval is checked in turn further down.
  if (method != 3 && breakCount == 0) return E_FAIL;

  BString field;
  definition->get_ClassificationField(field.Out());
  LONG index = -1;
  ComPtr<IFields> fields;
  if (field.IsEmpty() || FAILED(source.table->FindField(field, &index)) || index < 0 ||
      FAILED(source.table->get_Fields(&fields)) || !fields)
    return E_FAIL;
  const LONG type = FieldTypeAt(fields.get(), index);
  // The upper bound relies on the numeric order of the field type constants: everything numbered
  // up to double is accepted. The lower bound catches the -1 that FieldTypeAt returns for an
  // unreadable field.
  if (type < 0 || type > tabulon::kFieldDouble) return E_FAIL;

  LONG normalizationType = 4;
  BString normalizationField;
  definition->get_NormalizationType(&normalizationType);
  definition->get_NormalizationField(normalizationField.Out());
  // Type 0 is the one that divides by a field, so the field must be named and exist in the table.
  // For other types a name left in the definition is dropped, so that it reaches neither the
  // generator nor the finished renderer.
  if (normalizationType == 0) {
    LONG normalizationIndex = -1;
    if (normalizationField.IsEmpty() || FAILED(source.table->FindField(normalizationField, &normalizationIndex)) ||
        normalizationIndex < 0)
      return E_FAIL;
  } else {
    normalizationField = BString(L"");
  }
  double interval = 0.0;
  definition->get_StandardDeviationInterval(&interval);
  if (method == 3 && interval == 0.0) return E_FAIL;

  // The field's own format is required even for standard deviation, where the labels use a
  // separate format: the check below refuses the request if either is missing. For the other
  // methods both pointers refer to the same object.
  ComPtr<INumberFormat> fieldFormat, labelFormat;
  Kesh::Get9xNumberFormat(source.display.get(), source.table.get(), field.c_str(), &fieldFormat);
  if (method == 3) {
    labelFormat = CreateAs<INumberFormat>(carto::CLSID_NumericFormat);
    if (labelFormat) {
      // Deviations to two significant digits with their sign.
      labelFormat->put_RoundingOption(1);
      labelFormat->put_RoundingValue(2);
      labelFormat->put_AlignmentOption(0);
      labelFormat->put_AlignmentWidth(1);
      labelFormat->put_ShowPlusSign(VARIANT_TRUE);
    }
  } else {
    labelFormat = fieldFormat;
  }
  if (!fieldFormat || !labelFormat) return E_FAIL;

  ComPtr<IClassGenerator> generator = CreateAs<IClassGenerator>(carto::CLSID_ClassGenerator);
  if (!generator) return E_FAIL;
  generator->put_DeviationInterval(interval);
  generator->put_IncludeNulls(VARIANT_FALSE);
  ComPtr<IClassBreakItems> classes;
  // The break count is passed by address, so the generator may change it. The code after this call
  // goes by the number of classes returned, not by the count that was asked for.
  if (FAILED(generator->ClassBreaks(source.table.get(), filter, field, normalizationField, normalizationType,
                                    uid.get(), labelFormat.get(), &breakCount, &classes)) ||
      !classes)
    return E_FAIL;
  LONG n = 0;
  classes->get_Count(&n);
  double minimum = 0.0, total = 0.0;
  generator->get_Minimum(&minimum);
  generator->get_NormalizationTotal(&total);

  if (FAILED(PrepareGivenRamp(ramp.get(), n)) || FAILED(ApplyDefaults(source.layer, n, symbol, ramp))) return E_FAIL;

  ComPtr<IClassBreaksRenderer> renderer = CreateAs<IClassBreaksRenderer>(carto::CLSID_ClassBreaksRenderer);
  ComPtr<IClassificationProperties> classification = renderer.As<IClassificationProperties>();
  ComPtr<IDataNormalization> normalization = renderer.As<IDataNormalization>();
  ComPtr<IRendererColors> colors = renderer.As<IRendererColors>();
  ComPtr<IClassBreakInfos> breaks = CreateAs<IClassBreakInfos>(carto::CLSID_ClassBreakInfos);
  if (!renderer || !classification || !normalization || !colors || !breaks) return E_FAIL;
  renderer->put_Field(field);
  classification->put_ClassificationMethod(uid.get());
  classification->put_NumberFormat(labelFormat.get());
  // The ramp is tested here rather than the symbol, so a ramp given for a table without a symbol
  // is still recorded, although its classes carry no symbols.
  if (ramp)
    colors->put_ColorRamp(ramp.get());
  else
    colors->put_ColorScheme(BString(L"Prediction"));

  // A class break stores only its upper end, so the lower end of the first class has to be kept
  // separately as the minimum. Classes 0 to 10, 10 to 25 and 25 to 60 become a minimum of 0 and
  // the breaks 10, 25 and 60.
  ComPtr<IClassBreakItem> first;
  if (FAILED(classes->get_Element(0, &first)) || !first) return E_FAIL;
  double lower = 0.0;
  first->get_LowerBound(&lower);
  renderer->put_MinimumBreak(lower);
  for (LONG i = 0; i < n; ++i) {
    ComPtr<IClassBreakItem> item;
    if (FAILED(classes->get_Element(i, &item)) || !item) return E_FAIL;
    ComPtr<IUnknown> classSymbol;
    if (symbol && FAILED(ClassSymbol(symbol.get(), ramp.get(), i, classSymbol))) return E_FAIL;
    double upper = 0.0;
    BString label, description;
    item->get_UpperBound(&upper);
    item->get_Label(label.Out());
    item->get_Description(description.Out());
    ComPtr<IClassBreakInfo> info = CreateAs<IClassBreakInfo>(carto::CLSID_ClassBreakInfo);
    if (!info) return E_FAIL;
    info->put_Break(upper);
    if (classSymbol) info->put_Symbol(classSymbol.get());
    info->put_Label(label);
    info->put_Description(description);
    if (FAILED(breaks->Add(info.get()))) return E_FAIL;
  }
  renderer->put_Breaks(breaks.get());
  // The renderer must carry the same normalization as the generator used, including the total it
  // computed, or the breaks would not match the values that are later compared with them.
  normalization->put_NormalizationField(normalizationField);
  normalization->put_NormalizationType(normalizationType);
  normalization->put_NormalizationTotal(total);
  out = renderer.As<IFeatureRenderer>();
  return out ? S_OK : E_FAIL;
}

}  // namespace

// Finds the data, builds one filter for the rows and passes it to the builder that fits the
// definition. The renderer is handed over only when everything has succeeded, and the caller then
// owns the reference.
HRESULT Osmirex::GenerateDataClasses(BSTR mapName, IUnknown* tableDescription, IUnknown* classificationDef,
                                     IUnknown** renderer) {
  RequestScope scope(this);
  if (!mapName || !*mapName || !tableDescription || !classificationDef) return E_INVALIDARG;
  if (!renderer) return E_POINTER;
  *renderer = nullptr;
  ServiceInstanceLease lease(InstanceForMap(this, mapName), &instances);
  ServiceInstance* instance = lease.Instance();
  if (!instance || !instance->engine) {
    LogMapNotFound(this, kLogContext);
    return E_FAIL;
  }
  DynamicMapService* engine = instance->engine.get();
  engine->RefreshDatabaseVersions(-1, nullptr, -1);
  CurrentOperationScope operation(this, kLogContext);
  // Declared after the lease and therefore destroyed before it, so the instance is still held when
  // the scope ends.
  ResetViewScope reset(instance);
  if (instance->AccessInternalObjects == 0) return E_ACCESSDENIED;

  DataSource source;
  HRESULT hr = FindDataSource(engine, tableDescription, source);
  if (FAILED(hr)) return hr;

  ComPtr<IDataClassificationDef> definition;
  definition.QueryFrom(classificationDef);
  ComPtr<IUnknown> symbol;
  ComPtr<IColorRamp> ramp;
  // The base symbol and the ramp are optional. Both may still be null after this, and the builders
  // then turn to ApplyDefaults.
  if (definition) {
    definition->get_BaseSymbol(&symbol);
    definition->get_ColorRamp(&ramp);
  }

  // The rows classified are those the table shows (its own definition expression) that
  // the request's clause, made safe, also selects; the shared definition stays as it is.
  String where;
  // An expression that cannot be converted ends the request, instead of being dropped and
  // classifying more rows than were asked for. For example, POP > 100 on the table and STATE = 'X'
  // in the request select the rows that meet both.
  if (!source.where.IsEmpty() && FAILED(hr = GetSafeWhereClauseSQL92(source.table.get(), source.where.c_str(), where)))
    return hr;
  BString own;
  if (source.display) source.display->get_DefinitionExpression(own.Out());
  where = GdbCoreUtil::CombineWhereClausesByANDCondition({own.str(), where.str()});
  // The owner restriction is applied to the combined clause, so it covers the table's and the
  // request's conditions together. A failure here ends the request instead of running it without
  // the restriction. The clause is replaced only when a restriction was really added.
  if (instance->ownershipBasedAccessControl) {
    String owned;
    bool restricted = false;
    if (FAILED(hr = RestrictWhereClauseToOwner(GetQueryTable(instance, source.id).get(), where.c_str(), owned, nullptr,
                                               &restricted)))
      return hr;
    if (restricted) where = owned;
  }
  ComPtr<IQueryFilter> filter = CreateQueryFilter();
  if (!filter || FAILED(filter->put_WhereClause(BString(where)))) return E_FAIL;

  ComPtr<IFeatureRenderer> made;
  // The kind of renderer follows from the interface that the definition supports. Unique values
  // are tried first, so a definition that supported both would be handled as unique values, and
  // one that supports neither fails.
  if (ComPtr<IUniqueValueDefinition> unique = ComPtr<IUnknown>(classificationDef).As<IUniqueValueDefinition>()) {
    hr = UniqueValueRenderer(instance, source, unique.get(), filter.get(), symbol, ramp, made);
  } else if (ComPtr<IClassBreaksDefinition> breaks = ComPtr<IUnknown>(classificationDef).As<IClassBreaksDefinition>()) {
    hr = ClassBreaksRenderer(source, breaks.get(), filter.get(), symbol, ramp, made);
  } else {
    hr = E_FAIL;
  }
  if (FAILED(hr)) return hr;
  // Reached only after a builder has succeeded, so failed requests are not metered. The charge is
  // one unit however many classes were made.
  request.meteringUnits = 1;
  request.meteringCost = costPerRequestUnit[kCostGenerateRenderer];
  if (!made) return E_FAIL;
  *renderer = made.As<IUnknown>().Detach();
  return S_OK;
}

}  // namespace ovra
