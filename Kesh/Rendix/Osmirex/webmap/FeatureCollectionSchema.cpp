/*
 * Prepares the storage and the drawing of one feature collection layer: its renderer, and an empty
 * feature class whose schema comes from the layer's JSON. Class creation picks a valid, unused
 * name, hands text layers to the annotation code, and otherwise joins the required fields, the
 * usable JSON fields and, where the renderer names no field1, a symbol id field. The joined schema
 * is validated and the class is made from the validated copy. Field renames and the renderer field
 * go into the import context for later steps. Geometry type, Z and M flags, spatial reference and
 * text widths come from small helpers that read the JSON.
 */
#include "webmap/FeatureCollectionSchema.h"

#include <cwctype>
#include <memory>
#include <algorithm>
#include <limits>
#include <string>

#include <Carto/ClassicRenderers.h>
#include <Formix/GeometryTypes.h>
#include <Mervel/CIMValues.h>
#include <Mervel/RepositoryUtil.h>
#include <Mervel/WebMapConstants.h>
#include <Plandra/JSONDeserializerCarto.h>
#include <Qzbase/BString.h>
#include <Qzbase/String.h>
#include <Tabulon/ClassIds.h>
#include <Tabulon/GdbCoreUtil.h>
#include <Tabulon/GdbTypes.h>
#include <Tabulon/GeometryDef.h>
#include <Tabulon/JSONDeserializerGdbImpl.h>
#include <Tabulon/ObjectClassDescription.h>

#include "frame/ModuleState.h"
#include "frame/TypedCreators.h"
#include "webmap/FeatureCollectionNames.h"
#include "webmap/FeatureCollectionText.h"
#include "webmap/JSONWebConverter.h"

namespace ovra {
namespace {

using Kesh::JSONWrapper::JSONArr;
using Kesh::JSONWrapper::JSONObj;

// Default names of feature classes by geometry, from the string table.
constexpr UINT kTextClassName = 5077, kPointClassName = 5078, kPolygonClassName = 5079, kLineClassName = 5080;
// Length of the symbol id field.
constexpr LONG kSymbolIdFieldLength = 20;
// Upper bound of the numeric suffixes tried for a unique name.
constexpr int kMaxNameSuffix = 100000;

bool IsTextSymbol(const JSONObj& holder) {
  return holder && String(holder.GetNestedString(L"symbol.type").c_str()).EqualsNoCase(L"ovraTS");
}

bool SameNoCase(const std::wstring& a, const std::wstring& b) { return String(a.c_str()).EqualsNoCase(b.c_str()); }

}  // namespace

// Null text is read as empty. An envelope becomes a polygon only on request: the code that makes
// and names the class asks for it, while the feature insertion keeps the JSON's own type.
LONG FeatureCollectionGeometryType(const wchar_t* text, bool envelopeAsPolygon) {
  const LONG type = JSONDeserializerGdbImpl::ToGeometryType(text ? text : L"");
  return envelopeAsPolygon && type == formix::kGeometryEnvelope ? formix::kGeometryPolygon : type;
}

// For a shape field Shape and an extension X, both ShapeX and X(Shape) match, whatever their case.
bool IsShapeAttributeName(const std::wstring& name, const std::wstring& shapeField) {
  for (int i = 0; i < GdbCoreUtil::c_shapeAttributeExtensionCount; ++i) {
    const std::wstring extension = GdbCoreUtil::c_shapeAttributeExtensions[i];
    if (SameNoCase(name, shapeField + extension) || SameNoCase(name, extension + L"(" + shapeField + L")")) return true;
  }
  return false;
}

// Decides by one sample: the first unique value info if there is one, whatever the features carry,
// and the first feature's symbol only when there are no infos. A layer with neither is not a text
// layer.
bool IsTextSymbolFeatureCollection(const JSONObj& layer) {
  if (!layer || layer.IsEmpty()) return false;
  const JSONArr infos = layer.GetNestedArray(L"layerDefinition.drawingInfo.renderer.uniqueValueInfos");
  if (infos && !infos.IsEmpty()) return IsTextSymbol(infos.GetObj(0));
  const JSONArr features = layer.GetNestedArray(L"featureSet.features");
  if (features && !features.IsEmpty()) return IsTextSymbol(features.GetObj(0));
  return false;
}

// Gives one of three results: a classic renderer for text layers, a CIM renderer read from the
// JSON, or a unique value renderer without classes when the JSON has none. Outputs are cleared
// first, so a later failure leaves them null; `classicRenderer` may be null.
HRESULT CreateFeatureCollectionRenderer(JSONWebConverter& converter, const JSONObj& layer, ISQLSyntax* syntax,
                                        LONG geometryType, ComPtr<ICIMRenderer>* renderer,
                                        ComPtr<IUnknown>* classicRenderer) {
  if (!layer || layer.IsEmpty() || !renderer) return E_POINTER;
  *renderer = nullptr;
  if (classicRenderer) *classicRenderer = nullptr;
  const JSONObj json = layer.GetNestedChild(L"layerDefinition.drawingInfo.renderer");
  if (json && !json.IsEmpty()) {
    // Text layers draw through annotation classes, which take no CIM renderer: the classic renderer
    // supplies their symbols when it is a unique value renderer.
    if (IsTextSymbolFeatureCollection(layer)) {
      ComPtr<IFeatureRenderer> classic;
      const HRESULT hr = plandra::JSONDeserializerCarto::ToIFeatureRendererEx(json.Get(), syntax, classic.GetAddressOf());
      // The text layer is left out: the reader's reason says why.
      if (FAILED(hr)) {
        converter.AddErrorInfoMessage();
        return hr;
      }
      // S_FALSE is a success code, so callers that test with FAILED carry on with the text layer
      // although both outputs are null.
      if (!Kesh::As<IUniqueValueRenderer>(classic.get())) return S_FALSE;
      if (classicRenderer) *classicRenderer = Kesh::As<IUnknown>(classic.get());
      return S_OK;
    }
    ComPtr<ICIMRenderer> read;
    const HRESULT hr = converter.JSONReader().CreateCIMRendererEx(json.Get(), geometryType, &read);
    if (FAILED(hr)) return hr;
    if (!read) return E_FAIL;
    *renderer = read;
    return S_OK;
  }
  // Features can carry symbols even when the layer has no renderer. The one made here matches on
  // the symbol id field and holds one group with an empty class array, so that
  // AddSymbolOverrideClasses has a first group to append to.
  auto uniqueValues = CreateAs<ICIMUniqueValueRenderer>(CLSID_CIMUniqueValueRenderer);
  auto groups = CreateAs<IArrayOfCIMUniqueValueGroup>(CLSID_ArrayOfCIMUniqueValueGroup);
  auto group = CreateAs<ICIMUniqueValueGroup>(CLSID_CIMUniqueValueGroup);
  auto classes = CreateAs<IArrayOfCIMUniqueValueClass>(CLSID_ArrayOfCIMUniqueValueClass);
  SAFEARRAY* fields = Kesh::NewTextsArray({WebMapConstants::c_symbolIDFieldName});
  HRESULT hr = uniqueValues && groups && group && classes && fields ? S_OK : E_OUTOFMEMORY;
  if (SUCCEEDED(hr)) hr = uniqueValues->put_Fields(fields);
  // The array is freed before the first return that follows its creation, so neither a failed
  // creation above nor a refused put_Fields leaks it.
  if (fields) SafeArrayDestroy(fields);
  if (SUCCEEDED(hr)) hr = group->putref_Classes(classes.get());
  if (SUCCEEDED(hr)) hr = groups->Add(group.get());
  if (SUCCEEDED(hr)) hr = uniqueValues->putref_Groups(groups.get());
  if (FAILED(hr)) return hr;
  *renderer = uniqueValues.As<ICIMRenderer>();
  return *renderer ? S_OK : E_NOINTERFACE;
}

void ReadFeatureCollectionZM(const JSONObj& layer, bool* hasZ, bool* hasM) {
  if (!hasZ || !hasM) return;
  *hasZ = *hasM = false;
  if (!layer) return;
  const JSONObj definition = layer.GetChild(WebMapConstants::c_layerDefinition);
  auto z = definition ? definition.GetBool(fcnames::kHasZ) : std::nullopt;
  auto m = definition ? definition.GetBool(fcnames::kHasM) : std::nullopt;
  // One flag in the layer definition settles both: with hasZ true and no hasM there, M stays false
  // even if the first geometry has hasM true. The geometry is asked only when the definition has
  // neither.
  if (z || m) {
    if (z) *hasZ = *z != VARIANT_FALSE;
    if (m) *hasM = *m != VARIANT_FALSE;
    return;
  }
  const JSONArr features = layer.GetNestedArray(L"featureSet.features");
  if (!features || features.IsEmpty()) return;
  const JSONObj geometry = features.GetObj(0).GetChild(fcnames::kGeometry);
  if (!geometry) return;
  if (auto gz = geometry.GetBool(fcnames::kHasZ)) *hasZ = *gz != VARIANT_FALSE;
  if (auto gm = geometry.GetBool(fcnames::kHasM)) *hasM = *gm != VARIANT_FALSE;
}

// The feature set's own reference comes first, then that of the first feature's geometry. Null
// means that none could be read; the class is then made without one and the import goes on.
ComPtr<ISpatialReference> ReadFeatureCollectionSpatialReference(JSONWebConverter& converter, const JSONObj& featureSet) {
  if (!featureSet || featureSet.IsEmpty()) return nullptr;
  JSONObj json = featureSet.GetChild(fcnames::kSpatialReference);
  if (!json || json.IsEmpty()) {
    const JSONArr features = featureSet.GetArray(fcnames::kFeatures);
    if (features && !features.IsEmpty())
      json = features.GetObj(0).GetNestedChild((std::wstring(fcnames::kGeometry) + L"." + fcnames::kSpatialReference).c_str());
  }
  IJSONConverterGeometry* reader = converter.GeometryConverter();
  if (!json || json.IsEmpty() || !reader) return nullptr;
  ComPtr<ISpatialReference> sr;
  if (FAILED(reader->ToSpatialReference(json.Get(), &sr))) {
    SetErrorInfo(0, nullptr);
    return nullptr;
  }
  return sr;
}

// Changes the JSON itself, so it has to run before ToFields converts it. Class creation leaves out
// fields that are not editable, and without this step a renderer could lose the field whose values
// it draws by.
void MarkRendererFieldsEditable(const JSONArr& fields, const JSONObj& definition) {
  if (!fields || fields.IsEmpty() || !definition) return;
  const JSONObj renderer = definition.GetNestedChild(L"drawingInfo.renderer");
  if (!renderer || renderer.IsEmpty()) return;
  const std::wstring names[] = {renderer.GetString(L"field").str(), renderer.GetString(L"field1").str(),
                                renderer.GetString(L"field2").str(), renderer.GetString(L"field3").str()};
  for (LONG i = 0; i < fields.GetCount(); ++i) {
    JSONObj field = fields.GetObj(i);
    if (!field || field.IsEmpty()) continue;
    const std::wstring name = field.GetString(L"name").str();
    for (const std::wstring& rendererField : names) {
      if (name != rendererField) continue;
      field.RemoveProperty(L"editable");
      Variant yes(true);
      field.AddProperty(L"editable", yes);
      break;
    }
  }
}

// The width a string field needs: the minimum, the JSON's "length" when larger, and the longest
// text value the features carry for it, so that no value is cut when it is stored.
LONG StringFieldLength(const JSONObj& layer, const JSONArr& jsonFields, const std::wstring& fieldName) {
  LONG length = WebMapConstants::c_minimumStringFieldLength;
  for (LONG i = 0; jsonFields && i < jsonFields.GetCount(); ++i) {
    const JSONObj field = jsonFields.GetObj(i);
    if (!field || !SameNoCase(field.GetString(L"name").str(), fieldName)) continue;
    if (auto declared = field.GetLong(L"length")) length = std::max(length, *declared);
  }
  const JSONArr features = layer.GetChild(WebMapConstants::c_featureSet).GetArray(fcnames::kFeatures);
  for (LONG i = 0; features && i < features.GetCount(); ++i) {
    const JSONObj attributes = features.GetObj(i).GetChild(L"attributes");
    for (LONG m = 0; attributes && m < attributes.GetMemberCount(); ++m) {
      BString name;
      Variant value = attributes.GetMemberAt(m, name.Out());
      if (value.vt != VT_BSTR || !SameNoCase(name.str(), fieldName)) continue;
      const UINT size = SysStringLen(value.bstrVal);
      // Lengths count UTF-16 units. With a width of 300 so far, a text of 420 units raises it to
      // 420 and one of 80 leaves it alone. The upper bound keeps the cast to LONG from
      // overflowing.
      if (size > UINT(length) && size <= UINT(std::numeric_limits<LONG>::max())) length = LONG(size);
    }
  }
  return length;
}

// An empty result stands for any failure, and class creation stops on it.
std::wstring MakeFeatureCollectionTableName(const JSONObj& layer, IFieldChecker* checker, IWorkspace* workspace) {
  if (!layer || layer.IsEmpty() || !checker || !workspace) return L"";
  auto validated = [&](const std::wstring& name) {
    BString fixed;
    LONG errors = 0;
    if (FAILED(checker->ValidateTableName(BString(name.c_str()), fixed.Out(), &errors))) return std::wstring();
    return fixed.str();
  };
  CLSID factory{};
  // The in-memory workspace is shared by the imports of the process, so the class gets a fresh
  // GUID as its name and the search for a free one is skipped.
  if (SUCCEEDED(workspace->get_WorkspaceFactoryID(&factory)) && factory == tabulon::CLSID_InMemoryWorkspaceFactory) {
    BString guid;
    if (FAILED(Kesh::RepositoryUtil::CreateGUIDString(guid.Out(), true))) return L"";
    return validated(guid.str());
  }
  const JSONObj definition = layer.GetChild(WebMapConstants::c_layerDefinition);
  std::wstring name = definition.GetString(L"name").str();
  if (name.empty()) {
    const LONG type = FeatureCollectionGeometryType(definition.GetString(fcnames::kGeometryType).c_str(), true);
    UINT id = 0;
    if (type == formix::kGeometryPoint) id = IsTextSymbolFeatureCollection(layer) ? kTextClassName : kPointClassName;
    else if (type == formix::kGeometryPolyline) id = kLineClassName;
    else if (type == formix::kGeometryPolygon) id = kPolygonClassName;
    if (!id) return L"";
    name = String(id, ResourceModule()).c_str();
  }
  // Validated before the search, so the test for taken names and the suffix both start from a name
  // that the checker has fixed for this workspace.
  const std::wstring base = validated(name);
  if (base.empty()) return L"";
  auto taken = [&](const std::wstring& candidate) {
    VARIANT_BOOL exists = VARIANT_FALSE;
    const BString text(candidate.c_str());
    // A table of the same name blocks the candidate just as a feature class does. A query that
    // fails counts as not taken.
    if (SUCCEEDED(workspace->get_NameExists(tabulon::kDatasetFeatureClass, text, &exists)) && exists) return true;
    exists = VARIANT_FALSE;
    return SUCCEEDED(workspace->get_NameExists(tabulon::kDatasetTable, text, &exists)) && exists != VARIANT_FALSE;
  };
  std::wstring candidate = base;
  // If Roads and Roads_2 exist, the loop tries both and returns Roads_3. The last suffix tried is
  // 100000; when that is taken too, the name is empty.
  for (int suffix = 2; taken(candidate); ++suffix) {
    if (suffix > kMaxNameSuffix) return L"";
    candidate = String::Format(L"%s_%d", base.c_str(), suffix).c_str();
  }
  return candidate;
}

ComPtr<IFeatureClass> CreateFeatureCollectionFeatureClass(JSONWebConverter& converter, const JSONObj& layer,
                                                          FeatureCollectionImportContext& context, IWorkspace* workspace) {
  if (!layer || layer.IsEmpty() || !workspace) return nullptr;
  ComPtr<IFieldChecker> checker = CreateFieldChecker();
  if (!checker) return nullptr;
  // The checker has to know the workspace before the name is made, because it validates by that
  // workspace's rules.
  checker->putref_ValidateWorkspace(workspace);
  const std::wstring name = MakeFeatureCollectionTableName(layer, checker.get(), workspace);
  if (name.empty()) return nullptr;
  if (IsTextSymbolFeatureCollection(layer)) {
    ComPtr<IFeatureClass> textClass;
    if (FAILED(CreateTextFeatureClass(converter, name.c_str(), layer, context, workspace, 0.0, std::addressof(textClass)))) return nullptr;
    return textClass;
  }

  const JSONObj definition = layer.GetChild(WebMapConstants::c_layerDefinition);
  auto description = CreateAs<IObjectClassDescription>(tabulon::CLSID_FeatureClassDescription);
  ComPtr<IFeatureClassDescription> featureDescription = description ? description.As<IFeatureClassDescription>() : nullptr;
  ComPtr<IFields> required;
  BString shapeName;
  if (!featureDescription || FAILED(description->get_RequiredFields(&required)) || !required ||
      FAILED(featureDescription->get_ShapeFieldName(shapeName.Out())))
    return nullptr;

  const LONG geometryType = FeatureCollectionGeometryType(definition.GetString(fcnames::kGeometryType).c_str(), true);
  bool hasZ = false, hasM = false;
  ReadFeatureCollectionZM(layer, &hasZ, &hasM);
  ComPtr<ISpatialReference> sr = ReadFeatureCollectionSpatialReference(converter, layer.GetChild(WebMapConstants::c_featureSet));

  ComPtr<IFieldsEdit> schema = CreateFields();
  if (!schema) return nullptr;
  LONG requiredCount = 0;
  required->get_FieldCount(&requiredCount);
  // Required fields go in first and a failure on one gives up the class. JSON fields further down
  // are merely skipped when they cannot be added.
  for (LONG i = 0; i < requiredCount; ++i) {
    ComPtr<IField> field;
    if (FAILED(required->get_Field(i, &field)) || !field) return nullptr;
    LONG type = 0;
    field->get_Type(&type);
    if (type == tabulon::kFieldGeometry) {
      auto geometryDef = CreateGeometryDefinition();
      auto edit2 = Kesh::As<IFieldEdit2>(field.get());
      if (!geometryDef || !edit2) return nullptr;
      geometryDef->put_GeometryType(geometryType);
      geometryDef->put_HasZ(hasZ ? VARIANT_TRUE : VARIANT_FALSE);
      geometryDef->put_HasM(hasM ? VARIANT_TRUE : VARIANT_FALSE);
      if (sr) geometryDef->putref_SpatialReference(sr.get());
      if (FAILED(edit2->putref_GeometryDef(geometryDef.As<IGeometryDef>().get()))) return nullptr;
    }
    if (FAILED(schema->AddField(field.get()))) return nullptr;
  }

  JSONArr jsonFields = definition.GetArray(L"fields");
  // A layer without fields is a valid case: an empty array goes through the conversion, and the
  // class gets the required fields plus, if needed, the symbol id field.
  if (!jsonFields || jsonFields.IsEmpty()) jsonFields = JSONArr(CreateJSONArray().get());
  MarkRendererFieldsEditable(jsonFields, definition);
  ComPtr<IFields> converted;
  if (!jsonFields.Get() || FAILED(JSONDeserializerGdbImpl::ToFields(jsonFields.Get(), &converted)) || !converted) {
    converter.AddErrorInfoMessage();
    return nullptr;
  }
  LONG convertedCount = 0;
  converted->get_FieldCount(&convertedCount);
  for (LONG i = 0; i < convertedCount; ++i) {
    ComPtr<IField> field;
    if (FAILED(converted->get_Field(i, &field)) || !field) continue;
    LONG type = 0;
    VARIANT_BOOL editable = VARIANT_TRUE;
    BString fieldName;
    field->get_Type(&type);
    field->get_Editable(&editable);
    field->get_Name(fieldName.Out());
    if (type == tabulon::kFieldString) {
      if (auto edit = Kesh::As<IFieldEdit>(field.get()))
        edit->put_Length(StringFieldLength(layer, jsonFields, fieldName.str()));
    }
    // Object id and shape come from the required fields, so the JSON's versions are left out, as
    // are read-only fields and the shape attributes. Fields the renderer uses pass the editable
    // test because they were marked above.
    if (type == tabulon::kFieldOID || type == tabulon::kFieldGeometry || !editable ||
        String(fieldName.c_str()).EqualsNoCase(L"OBJECTID") || IsShapeAttributeName(fieldName.str(), shapeName.str()))
      continue;
    // A name the schema already holds (the required fields) cannot be added twice.
    if (FAILED(schema->AddField(field.get()))) continue;
  }

  // A renderer with a field1 supplies the field itself, and this function then leaves
  // numericSymbolIds as it was. Without one, a text field is added and overrides are identified by
  // name instead of by number.
  context.rendererField = definition.GetNestedString(L"drawingInfo.renderer.field1").str();
  if (context.rendererField.empty()) {
    context.rendererField = WebMapConstants::c_symbolIDFieldName;
    context.numericSymbolIds = false;
    ComPtr<IFieldEdit> symbolId = CreateField();
    if (!symbolId) return nullptr;
    symbolId->put_Name(BString(WebMapConstants::c_symbolIDFieldName));
    symbolId->put_AliasName(BString(WebMapConstants::c_symbolIDFieldName));
    symbolId->put_Type(tabulon::kFieldString);
    // Override names have the form symbolOverride<k>. The fixed part takes 14 of the 20
    // characters, which leaves room for six digits, up to symbolOverride999999.
    symbolId->put_Length(kSymbolIdFieldLength);
    if (FAILED(schema->AddField(symbolId.As<IField>().get()))) return nullptr;
  }

  checker->putref_InputWorkspace(workspace);
  ComPtr<IEnumFieldError> errors;
  ComPtr<IFields> fixed;
  ComPtr<IFields> schemaFields = schema.As<IFields>();
  // Validation gives a corrected list beside the original. Both are read by the same index below,
  // so a field has to keep its position in the two.
  if (FAILED(checker->Validate(schemaFields.get(), &errors, &fixed)) || !fixed) return nullptr;
  if (errors) {
    errors->Reset();
    ComPtr<IFieldError> error;
    while (errors->Next(&error) == S_OK && error) {
      LONG index = -1;
      error->get_FieldIndex(&index);
      ComPtr<IField> before, after;
      BString oldName, newName;
      if (SUCCEEDED(schemaFields->get_Field(index, &before)) && before) before->get_Name(oldName.Out());
      if (SUCCEEDED(fixed->get_Field(index, &after)) && after) after->get_Name(newName.Out());
      // If the checker turns Pop Total into Pop_Total, the pair is (Pop Total, Pop_Total), and the
      // import later uses it to bring the renderer's field names in line.
      context.fieldRenames.emplace_back(oldName.str(), newName.str());
      // Emptied so that the next call starts with a null pointer and the loop test cannot see the
      // previous error.
      error = nullptr;
    }
  }

  ComPtr<IFeatureClass> featureClass;
  // Made from the validated fields, not from `schema`, which still has the old names. `sr` may be
  // null here. On failure the error is dropped and the null result makes the caller leave the
  // layer out.
  if (FAILED(workspace->CreateFeatureClass(BString(name.c_str()), fixed.get(), geometryType, sr.get(), &featureClass))) {
    SetErrorInfo(0, nullptr);
    return nullptr;
  }
  return featureClass;
}

}  // namespace ovra
