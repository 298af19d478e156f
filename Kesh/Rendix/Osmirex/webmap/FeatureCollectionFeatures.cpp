#include "webmap/FeatureCollectionFeatures.h"

#include <limits>
#include <memory>
#include <string>

#include <Carto/ClassicSymbols.h>
#include <Formix/ClassIds.h>
#include <Formix/Geometry.h>
#include <Formix/GeometryTypes.h>
#include <Mervel/CIMValues.h>
#include <Mervel/ClassicToCIMConverter.h>
#include <Mervel/DataConnectionData.h>
#include <Mervel/LayerUtil.h>
#include <Mervel/ObjectIdentifierSetUtil.h>
#include <Mervel/RepositoryUtil.h>
#include <Mervel/WebMapConstants.h>
#include <Qzbase/BString.h>
#include <Qzbase/ClassRegistry.h>
#include <Qzbase/IClone.h>
#include <Qzbase/String.h>
#include <Qzbase/Variant.h>
#include <Tabulon/ClassIds.h>
#include <Tabulon/FIDSet.h>
#include <Tabulon/FdaCoreUtil.h>
#include <Tabulon/GdbCoreUtil.h>
#include <Tabulon/GdbTypes.h>
#include <Tabulon/SQLSyntax.h>
#include <Tabulon/Table.h>
#include <Tabulon/Workspace.h>

#include "frame/ModuleState.h"
#include "frame/TypedCreators.h"
#include "webmap/CommonLayerProperties.h"
#include "webmap/FeatureCollectionNames.h"
#include "webmap/FeatureCollectionSchema.h"
#include "webmap/JSONWebConverter.h"

namespace ovra {
namespace {

using Kesh::JSONWrapper::JSONArr;
using Kesh::JSONWrapper::JSONObj;

constexpr UINT kFieldNotInSchemaMessage = 7109;
constexpr HRESULT kObjectIdPast32Bits = static_cast<HRESULT>(0x80040959);
constexpr const wchar_t* kSymbolOverridesLostMessage =
    L"Some symbols that features carry could not be added to the layer's renderer; those features draw with its default symbol.";

bool SameNoCase(const std::wstring& a, const std::wstring& b) { return String(a.c_str()).EqualsNoCase(b.c_str()); }

// The name field validation gave the JSON field `name`, or `name` itself.
std::wstring ValidatedName(const FeatureCollectionImportContext& context, const std::wstring& name) {
  for (const auto& [before, after] : context.fieldRenames)
    if (SameNoCase(before, name)) return after;
  return name;
}

bool SymbolsEqual(ICIMSymbolReference* a, ICIMSymbolReference* b) {
  if (!a || !b) return false;
  if (a == b) return true;
  auto cloneA = Kesh::As<IClone>(a);
  auto cloneB = Kesh::As<IClone>(b);
  VARIANT_BOOL equal = VARIANT_FALSE;
  return cloneA && cloneB && SUCCEEDED(cloneA->IsEqual(cloneB.get(), &equal)) && equal != VARIANT_FALSE;
}

// The joined field values of the first value entry of a class, as text.
std::wstring FirstValueText(ICIMUniqueValueClass* valueClass) {
  ComPtr<IArrayOfCIMUniqueValue> values;
  ComPtr<ICIMUniqueValue> first;
  LONG count = 0;
  if (FAILED(valueClass->get_Values(&values)) || !values || FAILED(values->get_Count(&count)) || count < 1 ||
      FAILED(values->get_Item(0, &first)) || !first)
    return L"";
  SAFEARRAY* raw = nullptr;
  first->get_FieldValues(&raw);
  std::wstring joined;
  const std::vector<std::wstring> parts = Kesh::TextsOf(raw);
  for (size_t i = 0; i < parts.size(); ++i) joined += (i ? L";" : L"") + parts[i];
  return joined;
}

// Whether a field takes copied attributes: not the object id, shape, a read-only field,
// "OBJECTID" or a shape attribute.
bool IsWritableField(IField* field, const std::wstring& shapeField) {
  LONG type = 0;
  VARIANT_BOOL editable = VARIANT_TRUE;
  BString name;
  field->get_Type(&type);
  field->get_Editable(&editable);
  field->get_Name(name.Out());
  return type != tabulon::kFieldOID && type != tabulon::kFieldGeometry && editable != VARIANT_FALSE &&
         !String(name.c_str()).EqualsNoCase(L"OBJECTID") && !IsShapeAttributeName(name.str(), shapeField);
}

ComPtr<IGeometry> PolygonOfEnvelope(IEnvelope* envelope) {
  double xmin = 0, ymin = 0, xmax = 0, ymax = 0;
  envelope->get_XMin(&xmin);
  envelope->get_YMin(&ymin);
  envelope->get_XMax(&xmax);
  envelope->get_YMax(&ymax);
  ComPtr<IPointCollection> polygon = CreatePolygon();
  if (!polygon) return nullptr;
  const double ring[] = {xmin, ymin, xmin, ymax, xmax, ymax, xmax, ymin, xmin, ymin};
  if (FAILED(polygon->AddPoints(5, ring))) return nullptr;
  ComPtr<IGeometry> geometry = polygon.As<IGeometry>();
  ComPtr<ISpatialReference> sr;
  if (geometry && Kesh::As<IGeometry>(envelope)->get_SpatialReference(&sr) == S_OK) geometry->putref_SpatialReference(sr.get());
  return geometry;
}

}  // namespace

std::wstring SymbolOverrideName(size_t k) { return WebMapConstants::symbolOverrideString + std::to_wstring(k); }

HRESULT ReadFeatureSymbol(JSONWebConverter& converter, const JSONObj& symbol, ComPtr<ICIMSymbolReference>* reference) {
  if (!reference) return E_POINTER;
  *reference = nullptr;
  if (!symbol || symbol.IsEmpty()) return E_INVALIDARG;
  HRESULT hr = converter.JSONReader().CreateCIMSymbolReference(symbol.Get(), reference->GetAddressOf());
  if (SUCCEEDED(hr) && *reference) return S_OK;
  // The classic simple symbols go through the classic-to-CIM converter, as renderer symbols do.
  ComPtr<IUnknown> classic;
  if (FAILED(hr = Kesh::JSONDeserializerRendix::CreateClassicSymbol(symbol.Get(), classic.GetAddressOf())) || !classic)
    return FAILED(hr) ? hr : E_INVALIDARG;
  SetErrorInfo(0, nullptr);
  auto classicToCIM = CreateAs<IClassicToCIMConverter>(Kesh::CLSID_ClassicToCIMConverter);
  ComPtr<IUnknown> cim;
  if (!classicToCIM || FAILED(hr = classicToCIM->Convert(classic.get(), Kesh::kClassicToCIMRenderer, cim.GetAddressOf())) ||
      !cim)
    return FAILED(hr) ? hr : E_FAIL;
  *reference = Kesh::As<ICIMSymbolReference>(cim.get());
  return *reference ? S_OK : E_NOINTERFACE;
}

HRESULT SetFeatureFieldValue(JSONWebConverter& converter, IFeatureClass* featureClass, IFeature* feature,
                             const wchar_t* name, const VARIANT& value) {
  if (!featureClass || !feature) return E_POINTER;
  auto table = Kesh::As<ITable>(featureClass);
  auto row = Kesh::As<IRow>(feature);
  LONG index = -1;
  if (!table || !row || FAILED(table->FindField(BString(name ? name : L""), &index)) || index < 0) {
    SetErrorInfo(0, nullptr);
    converter.AddConverterMessage(String::Format(String(kFieldNotInSchemaMessage, ResourceModule()).c_str(), name).c_str(),
                                  kConverterError);
    return E_INVALIDARG;
  }
  Variant written(value);
  if (written.vt == VT_EMPTY) written.vt = VT_NULL;
  return row->put_Value(index, written);
}

HRESULT ImportFeatureCollectionFeature(JSONWebConverter& converter, const JSONObj& json, LONG geometryType,
                                       FeatureCollectionImportContext& context, IFeature* feature) {
  if (!json || json.IsEmpty() || !feature) return E_POINTER;
  auto row = Kesh::As<IRow>(feature);
  ComPtr<ITable> table;
  if (!row || FAILED(row->get_Table(&table)) || !table) return E_UNEXPECTED;
  auto featureClass = table.As<IFeatureClass>();
  if (!featureClass) return E_UNEXPECTED;

  // The shape.
  IJSONConverterGeometry* reader = converter.GeometryConverter();
  const JSONObj geometryJSON = json.GetChild(fcnames::kGeometry);
  if (!reader || !geometryJSON) return E_INVALIDARG;
  ComPtr<IGeometry> geometry;
  HRESULT hr = reader->ToGeometry(geometryJSON.Get(), geometryType, 0, &geometry);
  if (FAILED(hr) || !geometry) return FAILED(hr) ? hr : E_INVALIDARG;
  if (auto envelope = geometry.As<IEnvelope>()) {
    geometry = PolygonOfEnvelope(envelope.get());
    if (!geometry) return E_FAIL;
  }
  if (auto topology = geometry.As<ITopologicalOperator>()) topology->Simplify();
  if (FAILED(hr = feature->putref_Shape(geometry.get()))) return hr;

  const JSONObj symbolJSON = json.GetChild(L"symbol");
  const JSONObj attributes = json.GetChild(fcnames::kAttributes);
  Variant rendererValue = attributes ? attributes.GetValue(context.rendererField.c_str()) : Variant();
  if (rendererValue.vt == VT_NULL) rendererValue = Variant();
  size_t overridePosition = 0;
  auto uniqueValues = Kesh::As<ICIMUniqueValueRenderer>(context.renderer.get());

  if (symbolJSON && !symbolJSON.IsEmpty()) {
    ComPtr<ICIMSymbolReference> symbol;
    if (FAILED(hr = ReadFeatureSymbol(converter, symbolJSON, std::addressof(symbol)))) return hr;
    const std::wstring label = attributes ? attributes.GetString(L"TITLE").str() : L"";
    for (size_t i = 0; i < context.overrides.size() && !overridePosition; ++i)
      if (SymbolsEqual(context.overrides[i].symbol.get(), symbol.get())) overridePosition = i + 1;
    bool inRenderer = false;
    if (!overridePosition && uniqueValues) {
      ComPtr<IArrayOfCIMUniqueValueGroup> groups;
      LONG groupCount = 0;
      if (SUCCEEDED(uniqueValues->get_Groups(&groups)) && groups) groups->get_Count(&groupCount);
      for (LONG g = 0; g < groupCount && !inRenderer; ++g) {
        ComPtr<ICIMUniqueValueGroup> group;
        ComPtr<IArrayOfCIMUniqueValueClass> classes;
        LONG classCount = 0;
        if (FAILED(groups->get_Item(g, &group)) || !group || FAILED(group->get_Classes(&classes)) || !classes) continue;
        classes->get_Count(&classCount);
        for (LONG c = 0; c < classCount && !inRenderer; ++c) {
          ComPtr<ICIMUniqueValueClass> valueClass;
          ComPtr<ICIMSymbolReference> classSymbol;
          if (FAILED(classes->get_Item(c, &valueClass)) || !valueClass) continue;
          valueClass->get_Symbol(&classSymbol);
          if (!SymbolsEqual(classSymbol.get(), symbol.get())) continue;
          inRenderer = true;
          const VARTYPE wanted = rendererValue.vt;
          Variant text(FirstValueText(valueClass.get()));
          Variant converted;
          if (wanted == VT_EMPTY || FAILED(VariantChangeType(&converted, &text, 0, wanted))) converted = Variant();
          rendererValue = converted;
        }
      }
    }
    if (uniqueValues) {
      ComPtr<ICIMSymbolReference> defaultSymbol;
      VARIANT_BOOL useDefault = VARIANT_FALSE;
      uniqueValues->get_UseDefaultSymbol(&useDefault);
      if (SUCCEEDED(uniqueValues->get_DefaultSymbol(&defaultSymbol)) && SymbolsEqual(defaultSymbol.get(), symbol.get())) {
        rendererValue = Variant();
        inRenderer = true;
      }
    }
    if (!overridePosition && !inRenderer) {
      context.overrides.push_back({symbol, label});
      overridePosition = context.overrides.size();
    }
    // The object id must fit in 32 bits.
    const Variant oid = attributes ? attributes.GetValue(L"OBJECTID") : Variant();
    if (oid.vt == VT_I8 || (oid.vt == VT_R8 && (oid.dblVal > std::numeric_limits<LONG>::max() ||
                                                 oid.dblVal < std::numeric_limits<LONG>::min()))) {
      // A double past 64 bits cannot be cast, so it is written as it is.
      const std::wstring text =
          oid.vt == VT_I8 ? std::to_wstring(oid.llVal) : String::Format(L"%.17g", oid.dblVal).str();
      converter.AddConverterMessage(String::Format(L"The object id %s does not fit in 32 bits.", text.c_str()).c_str(),
                                    kConverterError);
      return kObjectIdPast32Bits;
    }
    context.pendingOwnSymbol = true;
  }

  if (!context.rendererField.empty()) {
    if (overridePosition) {
      const LONG n = uniqueValues ? CountUniqueValueClasses(uniqueValues.get()) : 0;
      if (rendererValue.vt == VT_I4 || (rendererValue.vt == VT_EMPTY && context.numericSymbolIds)) {
        rendererValue = Variant(static_cast<LONG>(n - 1 + static_cast<LONG>(overridePosition)));
        context.numericSymbolIds = true;
      } else if (rendererValue.vt == VT_BSTR || (rendererValue.vt == VT_EMPTY && !context.numericSymbolIds)) {
        rendererValue = Variant(SymbolOverrideName(overridePosition));
        context.numericSymbolIds = false;
      }
    }
    const std::wstring field = ValidatedName(context, context.rendererField);
    if (FAILED(hr = SetFeatureFieldValue(converter, featureClass.get(), feature, field.c_str(), rendererValue))) return hr;
  }

  if (auto breaks = Kesh::As<ICIMClassBreaksRenderer>(context.renderer.get())) {
    BString field;
    breaks->get_Field(field.Out());
    std::wstring jsonName = field.str();
    for (const auto& [before, after] : context.fieldRenames)
      if (SameNoCase(after, field.str())) jsonName = before;
    const Variant value = attributes ? attributes.GetValue(jsonName.c_str()) : Variant();
    if (FAILED(hr = SetFeatureFieldValue(converter, featureClass.get(), feature, field.c_str(), value))) return hr;
  }

  if (!attributes) return S_OK;
  BString shapeName;
  featureClass->get_ShapeFieldName(shapeName.Out());
  ComPtr<IFields> fields;
  table->get_Fields(&fields);
  for (LONG i = 0; fields && i < attributes.GetMemberCount(); ++i) {
    BString memberName;
    Variant value = attributes.GetMemberAt(i, memberName.Out());
    const std::wstring name = memberName.str();
    if (SameNoCase(name, context.rendererField)) continue;
    LONG index = -1;
    if (FAILED(table->FindField(BString(name.c_str()), &index)) || index < 0) {
      index = -1;
      if (FAILED(table->FindField(BString(ValidatedName(context, name).c_str()), &index))) index = -1;
    }
    SetErrorInfo(0, nullptr);
    ComPtr<IField> field;
    if (index < 0 || FAILED(fields->get_Field(index, &field)) || !field || !IsWritableField(field.get(), shapeName.str()))
      continue;
    LONG type = 0, length = 0;
    field->get_Type(&type);
    field->get_Length(&length);
    if (type == tabulon::kFieldDate) {
      if (auto date = attributes.GetDate(name.c_str())) {
        value = Variant();
        value.vt = VT_DATE;
        value.date = *date;
      }
    }
    if (type == tabulon::kFieldString && value.vt == VT_BSTR && length > 0 && SysStringLen(value.bstrVal) > UINT(length)) {
      // Cut at a whole character: a low surrogate is never left without its high one.
      std::wstring text(value.bstrVal, SysStringLen(value.bstrVal));
      size_t cut = size_t(length);
      if (sizeof(wchar_t) == 2 && cut > 0 && text[cut - 1] >= 0xD800 && text[cut - 1] <= 0xDBFF) --cut;
      value = Variant(text.substr(0, cut));
    }
    if (SameNoCase(name, WebMapConstants::c_visibilityFieldName) && value.vt == VT_I4 && value.lVal != 1)
      context.allVisible = false;
    if (value.vt == VT_EMPTY) value.vt = VT_NULL;
    if (FAILED(hr = Kesh::As<IRow>(feature)->put_Value(index, value))) return hr;
  }
  return S_OK;
}

LONG CountUniqueValueClasses(ICIMUniqueValueRenderer* renderer) {
  if (!renderer) return 0;
  LONG count = 0;
  ComPtr<IArrayOfCIMUniqueValueGroup> groups;
  LONG groupCount = 0;
  if (SUCCEEDED(renderer->get_Groups(&groups)) && groups) groups->get_Count(&groupCount);
  for (LONG g = 0; g < groupCount; ++g) {
    ComPtr<ICIMUniqueValueGroup> group;
    ComPtr<IArrayOfCIMUniqueValueClass> classes;
    LONG classCount = 0;
    if (SUCCEEDED(groups->get_Item(g, &group)) && group && SUCCEEDED(group->get_Classes(&classes)) && classes)
      classes->get_Count(&classCount);
    count += classCount;
  }
  // A drawn default symbol is no class of the groups, so it is not counted.
  return count;
}

HRESULT AddSymbolOverrideClasses(ICIMRenderer* renderer, const std::vector<SymbolOverride>& overrides, bool numeric) {
  auto uniqueValues = Kesh::As<ICIMUniqueValueRenderer>(renderer);
  if (!uniqueValues || overrides.empty()) return S_OK;
  const LONG n = CountUniqueValueClasses(uniqueValues.get());
  ComPtr<IArrayOfCIMUniqueValueGroup> groups;
  ComPtr<ICIMUniqueValueGroup> group;
  ComPtr<IArrayOfCIMUniqueValueClass> classes;
  LONG groupCount = 0;
  HRESULT hr = uniqueValues->get_Groups(&groups);
  if (FAILED(hr)) return hr;
  if (!groups) {
    // A renderer without groups gets one, so that the overrides have a class list to go to.
    groups = CreateAs<IArrayOfCIMUniqueValueGroup>(CLSID_ArrayOfCIMUniqueValueGroup);
    if (!groups) return E_OUTOFMEMORY;
    if (FAILED(hr = uniqueValues->putref_Groups(groups.get()))) return hr;
  }
  if (FAILED(hr = groups->get_Count(&groupCount))) return hr;
  if (groupCount < 1) {
    group = CreateAs<ICIMUniqueValueGroup>(CLSID_CIMUniqueValueGroup);
    if (!group) return E_OUTOFMEMORY;
    if (FAILED(hr = groups->Add(group.get()))) return hr;
  } else if (FAILED(hr = groups->get_Item(0, &group)) || !group) {
    return FAILED(hr) ? hr : E_FAIL;
  }
  if (FAILED(group->get_Classes(&classes)) || !classes) {
    classes = CreateAs<IArrayOfCIMUniqueValueClass>(CLSID_ArrayOfCIMUniqueValueClass);
    if (!classes) return E_OUTOFMEMORY;
    if (FAILED(hr = group->putref_Classes(classes.get()))) return hr;
  }
  size_t added = 0;
  for (size_t k = 1; k <= overrides.size(); ++k) {
    const SymbolOverride& entry = overrides[k - 1];
    const std::wstring value = numeric ? std::to_wstring(n - 1 + static_cast<LONG>(k)) : SymbolOverrideName(k);
    const std::wstring label = numeric ? entry.label : value;
    auto valueClass = CreateAs<ICIMUniqueValueClass>(CLSID_CIMUniqueValueClass);
    auto values = CreateAs<IArrayOfCIMUniqueValue>(CLSID_ArrayOfCIMUniqueValue);
    auto uniqueValue = CreateAs<ICIMUniqueValue>(CLSID_CIMUniqueValue);
    SAFEARRAY* texts = Kesh::NewTextsArray({value});
    if (!valueClass || !values || !uniqueValue || !texts) {
      if (texts) SafeArrayDestroy(texts);
      continue;
    }
    hr = uniqueValue->put_FieldValues(texts);
    SafeArrayDestroy(texts);
    if (FAILED(hr) || FAILED(values->Add(uniqueValue.get()))) continue;
    valueClass->put_Label(label.c_str());
    valueClass->putref_Symbol(entry.symbol.get());
    valueClass->putref_Values(values.get());
    valueClass->put_Visible(VARIANT_TRUE);
    if (SUCCEEDED(classes->Add(valueClass.get()))) ++added;
  }
  // S_FALSE: some features' own symbols have no class and draw with the default symbol.
  return added == overrides.size() ? S_OK : S_FALSE;
}

void RenameRendererFields(ICIMRenderer* renderer, const std::vector<std::pair<std::wstring, std::wstring>>& renames) {
  if (!renderer || renames.empty()) return;
  auto rename = [&](const std::wstring& name) {
    for (const auto& [before, after] : renames)
      if (SameNoCase(before, name)) return after;
    return name;
  };
  if (auto uniqueValues = Kesh::As<ICIMUniqueValueRenderer>(renderer)) {
    SAFEARRAY* raw = nullptr;
    uniqueValues->get_Fields(&raw);
    std::vector<std::wstring> fields = Kesh::TextsOf(raw);
    for (std::wstring& field : fields) field = rename(field);
    if (SAFEARRAY* texts = Kesh::NewTextsArray(fields)) {
      uniqueValues->put_Fields(texts);
      SafeArrayDestroy(texts);
    }
  } else if (auto breaks = Kesh::As<ICIMClassBreaksRenderer>(renderer)) {
    BString field;
    breaks->get_Field(field.Out());
    breaks->put_Field(rename(field.str()).c_str());
  }
}

namespace {

// A layer over a feature class stored in a file names that file and the class's item in it, as the layers
// of a document do, so that the export still finds the data. In-memory classes have no file.
void PutDataPath(IFeatureClass* featureClass, ICIMDataConnection* connection, ICIMLayerDefinition* layer) {
  if (Kesh::IsInMemoryDataConnection(connection)) return;
  ComPtr<IWorkspace> workspace;
  BString path;
  LONG item = 0;
  auto dataset = Kesh::As<IDataset>(featureClass);
  auto objectClass = Kesh::As<IObjectClass>(featureClass);
  if (!dataset || FAILED(dataset->get_Workspace(&workspace)) || !workspace || FAILED(workspace->get_PathName(path.Out())) ||
      path.IsEmpty() || !objectClass || FAILED(objectClass->get_ObjectClassID(&item)))
    return;
  if (SUCCEEDED(layer->put_DataPath(path.c_str()))) layer->put_DataItemID(item);
}

}  // namespace

HRESULT CreateFeatureCollectionLayer(JSONWebConverter& converter, const JSONObj& layer, IFeatureClass* featureClass,
                                     FeatureCollectionImportContext& context, ComPtr<ICIMLayerDefinition>* cimLayer) {
  if (!layer || layer.IsEmpty() || !featureClass || !cimLayer) return E_POINTER;
  *cimLayer = nullptr;
  const JSONObj definition = layer.GetChild(WebMapConstants::c_layerDefinition);
  ComPtr<ICIMDataConnection> connection;
  HRESULT hr = Kesh::GetDataConnectionFromDataset(featureClass, nullptr, connection.GetAddressOf());
  if (FAILED(hr)) return hr;
  LONG featureType = tabulon::kFeatureTypeSimple;
  featureClass->get_FeatureType(&featureType);
  ComPtr<ICIMLayerDefinition> result;
  ComPtr<ICIMGeoFeatureLayerDefinition> geoFeature;
  ComPtr<ICIMDisplayTableDefinition> table;
  if (featureType == tabulon::kFeatureTypeAnnotation) {
    // Annotation draws its own texts: the layer factory makes the layer, without table or renderer.
    ComPtr<ICIMLayerFactory> factory = CreateCIMLayerFactory();
    if (!factory || FAILED(factory->CreateLayerFromAnnotationClass(connection.get(), result.GetAddressOf())) || !result) {
      SetErrorInfo(0, nullptr);
      return E_FAIL;
    }
  } else {
    auto feature = CreateAs<ICIMFeatureLayerDefinition>(CLSID_CIMFeatureLayer);
    table = CreateCIMFeatureTable();
    if (!feature || !table) return E_OUTOFMEMORY;
    if (FAILED(hr = table->putref_DataConnection(connection.get())) || FAILED(hr = feature->putref_FeatureTable(table.get())))
      return hr;
    const HRESULT overrides = AddSymbolOverrideClasses(context.renderer.get(), context.overrides, context.numericSymbolIds);
    if (overrides != S_OK) {
      // The layer is still made; the host learns that features' own symbols were lost.
      SetErrorInfo(0, nullptr);
      converter.AddConverterMessage(kSymbolOverridesLostMessage, kConverterWarning);
    }
    geoFeature = feature.As<ICIMGeoFeatureLayerDefinition>();
    if (geoFeature && context.renderer) geoFeature->putref_Renderer(context.renderer.get());
    result = feature.As<ICIMLayerDefinition>();
    if (!result) return E_NOINTERFACE;
  }
  result->put_URI(Kesh::RepositoryUtil::CreateGUIDRepositoryPath(nullptr).c_str());
  if (FAILED(hr = result->put_FeatureCollectionSetting(3))) return hr;
  PutDataPath(featureClass, connection.get(), result.get());

  BString name = definition.GetString(L"name");
  if (name.IsEmpty()) {
    if (auto dataset = Kesh::As<IDataset>(featureClass)) dataset->get_Name(name.Out());
  }
  result->put_Name(name.c_str());

  // The common properties never replace the renderer made here.
  JSONObj drawingInfo = definition.GetChild(WebMapConstants::c_drawingInfo);
  const JSONObj renderer = drawingInfo ? drawingInfo.GetChild(WebMapConstants::c_renderer) : JSONObj();
  if (renderer) drawingInfo.RemoveProperty(WebMapConstants::c_renderer);
  ReadCommonLayerProperties(converter, layer, result.get());
  if (geoFeature && context.renderer) geoFeature->putref_Renderer(context.renderer.get());
  result->put_Expanded(Kesh::LayerUtil::GetDefaultExpansion(result.get()) ? VARIANT_TRUE : VARIANT_FALSE);
  if (renderer) drawingInfo.AddProperty(WebMapConstants::c_renderer, renderer);

  // Features hidden through the visibility field: only the visible ones draw.
  // Both fields go by the names field validation gave them.
  auto dataTable = Kesh::As<ITable>(featureClass);
  const std::wstring visibleField = ValidatedName(context, WebMapConstants::c_visibilityFieldName);
  const std::wstring linkField = ValidatedName(context, WebMapConstants::c_imageLinkURLFieldName);
  LONG visibleIndex = -1, linkIndex = -1;
  if (dataTable && table && !context.allVisible &&
      SUCCEEDED(dataTable->FindField(BString(visibleField.c_str()), &visibleIndex)) && visibleIndex >= 0 &&
      SUCCEEDED(dataTable->FindField(BString(linkField.c_str()), &linkIndex)) && linkIndex >= 0) {
    ComPtr<IWorkspace> workspace;
    if (auto dataset = Kesh::As<IDataset>(featureClass)) dataset->get_Workspace(&workspace);
    BString delimited;
    if (SUCCEEDED(FdaCoreUtil::AddDelimitersToIdentifier(Kesh::As<ISQLSyntax>(workspace.get()).get(),
                                                         visibleField.c_str(), delimited.Out()))) {
      const std::wstring clause = delimited.str() + L" = 1";
      BString old;
      table->get_DefinitionExpression(old.Out());
      const std::wstring combined = old.IsEmpty() ? clause : L"(" + old.str() + L") AND (" + clause + L")";
      table->put_DefinitionExpression(combined.c_str());
    }
  }
  SetErrorInfo(0, nullptr);
  *cimLayer = result;
  return S_OK;
}

HRESULT CreateObjectIdSetReference(JSONWebConverter& converter, const JSONArr& ids, ICIMFeatureLayerDefinition* layer,
                                   BSTR* uri) {
  if (!layer) return E_INVALIDARG;
  if (!ids || ids.IsEmpty()) return E_FAIL;
  if (!uri) return E_POINTER;
  ComPtr<ICIMDisplayTableDefinition> table;
  ComPtr<ICIMDataConnection> connection;
  if (FAILED(layer->get_FeatureTable(&table)) || !table || table->get_DataConnection(&connection) != S_OK || !connection)
    return E_UNEXPECTED;
  auto set = CreateAs<IFIDSet>(tabulon::CLSID_FIDSet);
  if (!set) return E_FAIL;
  ids.ForEachInt64([&](LONGLONG id) { set->Add(id); });
  ComPtr<ICIMBinaryReference> reference;
  if (Kesh::ObjectIdentifierSetUtil::CreateBinaryReference(set.get(), &reference) != S_OK || !reference) return E_FAIL;
  BString text;
  reference->get_URI(text.Out());
  ComPtr<IArrayOfCIMBinaryReference>& pending = converter.PendingDefinitions();
  if (!pending) ResetBinaryReferenceArray(pending);
  if (!pending) return E_FAIL;
  const HRESULT hr = pending->Add(reference.get());
  if (SUCCEEDED(hr)) *uri = text.Detach();
  return hr;
}

void QueryFeatureClassExtentAndMaxOID(IFeatureClass* featureClass, ComPtr<IEnvelope>* extent, LONG* maxOid) {
  if (!featureClass || !extent || !maxOid) return;
  auto table = Kesh::As<ITable>(featureClass);
  BString oidName, shapeName;
  if (table) table->get_OIDFieldName(oidName.Out());
  featureClass->get_ShapeFieldName(shapeName.Out());
  ComPtr<IQueryFilter> filter = CreateQueryFilter();
  if (filter) filter->put_SubFields(BString((oidName.str() + L"," + shapeName.str()).c_str()));
  ComPtr<IEnvelope> envelope = CreateAs<IEnvelope>(formix::CLSID_Envelope);
  LONGLONG highest = -1;
  ComPtr<ICursor> cursor;
  if (envelope && SUCCEEDED(featureClass->Search(filter.get(), VARIANT_TRUE, &cursor)) && cursor) {
    bool first = true;
    ComPtr<IRow> row;
    while (cursor->NextRow(&row) == S_OK && row) {
      LONGLONG oid = -1;
      row->get_OID(&oid);
      highest = std::max(highest, oid);
      ComPtr<IEnvelope> part;
      if (auto shaped = row.As<IFeature>(); shaped && shaped->get_Extent(&part) == S_OK && part) {
        if (first) envelope = part;
        else envelope->Union(part.get());
        first = false;
      }
      row = nullptr;
    }
  }
  SetErrorInfo(0, nullptr);
  *extent = envelope;
  if (highest <= std::numeric_limits<LONG>::max()) *maxOid = static_cast<LONG>(highest);
}

}  // namespace ovra
