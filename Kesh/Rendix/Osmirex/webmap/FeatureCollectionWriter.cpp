/*
 * Writes a CIM layer as the JSON layer definition of a feature collection. The entry point creates
 * the object and passes it through one writer, which adds geometry type, fields, drawing info,
 * editing templates or types, and elevation info in turn. Which parts appear depends on the
 * layer's subtype flag, on whether a table is given, and on the converter's web scene and local
 * scene flags. Most parts are optional: something that cannot be read is generally left out of the
 * JSON rather than reported as an error.
 */
#include "webmap/FeatureCollectionWriter.h"

#include <string>
#include <vector>

#include <Mervel/CIMValues.h>
#include <Mervel/DataConnectionData.h>
#include <Qzbase/BString.h>
#include <Tabulon/Domain.h>
#include <Tabulon/GdbTypes.h>
#include <Tabulon/JSONDeserializerGdbImpl.h>
#include <Tabulon/JSONGeodatabaseNames.h>
#include <Tabulon/JSONSerializerGdbImpl.h>
#include <Tabulon/Workspace.h>

#include "frame/TypedCreators.h"
#include "webmap/ConverterCurrentMap.h"
#include "webmap/JSONLayerHelper.h"
#include "webmap/JSONWebConverter.h"

namespace ovra {

using Kesh::JSONWrapper::JSONArr;
using Kesh::JSONWrapper::JSONObj;

namespace {

// Pairs a drawing tool's GUID, stored without braces, with the name written to the JSON.
struct DrawingTool {
  const wchar_t* id;
  const wchar_t* name;
};
constexpr DrawingTool kDrawingTools[] = {
    {L"2A8B3331-5238-4025-972E-452A69535B06", L"ovraFeatureEditToolPoint"},
    {L"AF2DBF8F-280E-44db-8860-E399D0B30CF1", L"ovraFeatureEditToolLine"},
    {L"8F79967B-66A0-4a1c-B884-F44BC7E26921", L"ovraFeatureEditToolPolygon"},
    {L"6F0ED2CC-C099-4895-BD7E-BEEC2F78ADBF", L"ovraFeatureEditToolRectangle"},
    {L"28C04532-3DAF-4d3d-B7BE-A589C9C9A03E", L"ovraFeatureEditToolEllipse"},
    {L"09C6F589-A3CE-48AB-81BC-46965C58F264", L"ovraFeatureEditToolCircle"},
    {L"0A7C16B9-1CFD-467f-8ECE-6BA376192431", L"ovraFeatureEditToolFreehand"},
};

bool SameNoCase(const std::wstring& a, const std::wstring& b) {
  // Equal lengths are what make indexing b with a's positions valid in the loop.
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (towlower(a[i]) != towlower(b[i])) return false;
  return true;
}

JSONObj NewObject() { return JSONObj(CreateJSONObject().get()); }

// Whether the record-set options ask for domains; domains are written unless "ShowCodedValueDomain" is off.
bool WritesDomains(IPropertySet* options) {
  // Domains are left out only for a numeric or boolean zero. A missing property set, a missing
  // property or a value of another type, such as the string "false", counts as on.
  if (!options) return true;
  Variant value;
  if (FAILED(options->GetProperty(BString(L"ShowCodedValueDomain"), &value))) return true;
  if (value.vt == VT_I2) return value.iVal != 0;
  if (value.vt == VT_BOOL) return value.boolVal != VARIANT_FALSE;
  if (value.vt == VT_I4) return value.lVal != 0;
  return true;
}

// "fields" in the published web form: name, type, alias, length, editable, nullable and domain.
void WriteFields(IFields* fields, IPropertySet* options, JSONObj& target) {
  LONG count = 0;
  // When the field count cannot be read, no "fields" member is written at all, as opposed to an
  // empty array.
  if (!fields || FAILED(fields->get_FieldCount(&count))) return;
  ComPtr<IJSONArray> array;
  if (FAILED(target.Get()->CreateMemberArray(BString(L"fields"), array.GetAddressOf())) || !array) return;
  const bool domains = WritesDomains(options);
  for (LONG i = 0; i < count; ++i) {
    ComPtr<IField> field;
    ComPtr<IJSONObject> entry;
    if (FAILED(fields->get_Field(i, field.GetAddressOf())) || !field) continue;
    // The shape travels as the geometry type, not as a field.
    LONG type = 0;
    if (FAILED(field->get_Type(&type)) || type == tabulon::kFieldGeometry) continue;
    if (FAILED(array->CreateObject(entry.GetAddressOf())) || !entry) continue;
    if (FAILED(JSONSerializerGdbImpl::QueryJSONField(field.get(), entry.get()))) continue;
    VARIANT_BOOL editable = VARIANT_FALSE, nullable = VARIANT_FALSE;
    // A flag whose getter fails is omitted from the entry instead of being written as false.
    if (SUCCEEDED(field->get_Editable(&editable))) entry->AddBoolean(BString(L"editable"), editable ? VARIANT_TRUE : VARIANT_FALSE);
    if (SUCCEEDED(field->get_IsNullable(&nullable)))
      entry->AddBoolean(BString(L"nullable"), nullable ? VARIANT_TRUE : VARIANT_FALSE);
    ComPtr<IDomain> domain;
    // Requires exactly S_OK and a non-null domain, so a field without a domain gets no "domain"
    // member.
    if (domains && field->get_Domain(domain.GetAddressOf()) == S_OK && domain) {
      ComPtr<IJSONObject> domainJSON;
      if (SUCCEEDED(entry->CreateMemberObject(BString(L"domain"), domainJSON.GetAddressOf())) && domainJSON &&
          FAILED(JSONDeserializerGdbImpl::QueryJSONDomain(domain.get(), domainJSON.get(), nullptr)))
        entry->RemoveProperty(BString(L"domain"));
    }
  }
}

// Null for a layer that is no feature layer or has no feature table; the callers accept null and
// go on without a class.
ComPtr<ICIMDisplayTableDefinition> FeatureTableOf(ICIMLayerDefinition* layer) {
  ComPtr<ICIMDisplayTableDefinition> table;
  auto feature = Kesh::As<ICIMFeatureLayerDefinition>(layer);
  if (!feature || feature->get_FeatureTable(table.GetAddressOf()) != S_OK) return nullptr;
  return table;
}

// The feature class the layer draws, opened through its feature table's data connection.
ComPtr<IFeatureClass> LayerFeatureClass(ICIMDisplayTableDefinition* table) {
  ComPtr<ICIMDataConnection> connection;
  if (!table || table->get_DataConnection(connection.GetAddressOf()) != S_OK || !connection) return nullptr;
  ComPtr<ITable> data;
  // In-memory data is opened by dataset name from its own workspace; other connections are
  // resolved to a table, which gives null here if it is not a feature class.
  if (Kesh::IsInMemoryDataConnection(connection.get())) {
    ComPtr<IWorkspace> workspace;
    BString dataset;
    ComPtr<IFeatureClass> featureClass;
    if (FAILED(Kesh::OpenInMemoryWorkspace(connection.get(), workspace.GetAddressOf())) || !workspace ||
        FAILED(connection->get_Dataset(dataset.Out())) ||
        FAILED(workspace->OpenFeatureClass(dataset.get(), featureClass.GetAddressOf())))
      return nullptr;
    return featureClass;
  }
  if (FAILED(Kesh::GetTableFromDataConnection(connection.get(), data.GetAddressOf())) || !data) return nullptr;
  return Kesh::As<IFeatureClass>(data.get());
}

// The helper holds the converter's options and the resolver provider's symbol resolver (none without one).
ComPtr<IJSONLayerHelper> LocalLayerHelper(JSONWebConverter& converter) {
  // A null helper is a valid result; the caller then skips drawing info and elevation info.
  ComPtr<IJSONLayerHelper> helper = CreateJSONLayerHelper();
  if (!helper) return helper;
  if (converter.Settings()) helper->put_Options(converter.Settings());
  ComPtr<IWebStyle> symbolResolver;
  if (ComPtr<IWebResourceWrapper> provider = converter.ResolverProvider();
      provider && SUCCEEDED(provider->get_WebStyle(symbolResolver.GetAddressOf())) && symbolResolver)
    helper->put_SymbolResolver(symbolResolver.get());
  return helper;
}

// The first field of a unique value renderer; empty for other renderers.
std::wstring UniqueValueTypeField(ICIMRenderer* renderer, bool* unique) {
  *unique = false;
  auto uniqueValue = Kesh::As<ICIMUniqueValueRenderer>(renderer);
  if (!uniqueValue) return {};
  *unique = true;
  SAFEARRAY* fields = nullptr;
  if (uniqueValue->get_Fields(&fields) != S_OK || !fields) return {};
  const std::vector<std::wstring> names = Kesh::TextsOf(fields);
  return names.empty() ? std::wstring() : names.front();
}

// Writes one of two shapes. For a unique value renderer on a layer without subtypes, each template
// becomes a type with its own one-element "templates" list: two templates under a renderer on KIND
// give two entries in "types" and "typeIdField" KIND. Otherwise the templates go side by side into
// "templates". A layer without templates gets neither member.
void WriteTemplatesOrTypes(ICIMFeatureLayerDefinition* featureLayer, IFeatureClass* featureClass,
                           ICIMRenderer* renderer, bool subtype, JSONObj& target) {
  ComPtr<IArrayOfCIMEditingTemplate> templates;
  LONG count = 0;
  if (!featureLayer || featureLayer->get_FeatureTemplates(templates.GetAddressOf()) != S_OK || !templates ||
      FAILED(templates->get_Count(&count)) || count <= 0)
    return;
  ComPtr<IFields> fields;
  // The fields may stay null; WriteFeatureTemplate then keeps the attribute names as the template
  // spells them.
  if (auto table = Kesh::As<ITable>(featureClass)) table->get_Fields(fields.GetAddressOf());
  bool unique = false;
  const std::wstring typeField = UniqueValueTypeField(renderer, &unique);
  ComPtr<IJSONArray> list = CreateJSONArray();
  if (!list) return;
  for (LONG i = 0; i < count; ++i) {
    ComPtr<ICIMEditingTemplate> editingTemplate;
    if (FAILED(templates->get_Item(i, editingTemplate.GetAddressOf())) || !editingTemplate) continue;
    if (!unique || subtype) {
      JSONObj written = WriteFeatureTemplate(editingTemplate.get(), fields.get(), nullptr, nullptr);
      if (written) list->AddObject(written.Get());
      continue;
    }
    // Filled by WriteFeatureTemplate with the template's default value for the type field. It
    // stays VT_EMPTY when the defaults do not name that field, and the type is then written with a
    // null id.
    Variant id;
    JSONObj written = WriteFeatureTemplate(editingTemplate.get(), fields.get(), typeField.c_str(), &id);
    JSONObj type = NewObject();
    ComPtr<IJSONObject> domains = CreateJSONObject();
    ComPtr<IJSONArray> inner = CreateJSONArray();
    if (!written || !type || !domains || !inner) continue;
    BString name;
    editingTemplate->get_Name(name.Out());
    type.Get()->AddString(BString(L"name"), name.get());
    type.Get()->AddObject(BString(L"domains"), domains.get());
    inner->AddObject(written.Get());
    type.Get()->AddArray(BString(L"templates"), inner.get());
    if (id.vt == VT_EMPTY) type.Get()->AddNull(BString(L"id"));
    else type.Get()->AddVariant(BString(L"id"), id);
    list->AddObject(type.Get());
  }
  LONG written = 0;
  // Templates that could not be read were skipped, so the list can be empty even though the count
  // was positive; the target then stays unchanged.
  if (FAILED(list->GetCount(&written)) || written == 0) return;
  if (!unique || subtype) {
    target.Get()->AddArray(BString(L"templates"), list.get());
  } else {
    target.Get()->AddArray(BString(L"types"), list.get());
    target.Get()->AddString(BString(L"typeIdField"), BString(typeField.c_str()).get());
  }
}

}  // namespace

// An unknown type gives an empty string, not null, so a caller can test the first character
// without a null check.
const wchar_t* GeometryTypeName(LONG type) {
  switch (type) {
    case formix::kGeometryPoint: return L"ovraGeometryPoint";
    case formix::kGeometryMultipoint: return L"ovraGeometryMultipoint";
    case formix::kGeometryPolyline: return L"ovraGeometryPolyline";
    case formix::kGeometryPolygon: return L"ovraGeometryPolygon";
    case formix::kGeometryEnvelope: return L"ovraGeometryEnvelope";
    default: return L"";
  }
}

// Expects the GUID without braces, in any letter case; a null, empty or unknown id gives an empty
// name.
const wchar_t* DrawingToolName(const wchar_t* toolId) {
  const std::wstring id = toolId ? toolId : L"";
  if (id.empty()) return L"";
  for (const DrawingTool& tool : kDrawingTools)
    if (SameNoCase(id, tool.id)) return tool.name;
  return L"";
}

// Besides returning the template's JSON, reports through typeValue the default value of typeField,
// which the caller uses as the type's id. Both may be null when no type is wanted; typeValue must
// otherwise be an initialized VARIANT, since it is cleared before it is filled. A null template
// gives an empty object.
JSONObj WriteFeatureTemplate(ICIMEditingTemplate* editingTemplate, IFields* fields, const wchar_t* typeField,
                             VARIANT* typeValue) {
  JSONObj result = NewObject();
  if (!result || !editingTemplate) return result;
  BString name, description, defaults, tool;
  editingTemplate->get_Name(name.Out());
  editingTemplate->get_Description(description.Out());
  result.Get()->AddString(BString(L"name"), name.get());
  result.Get()->AddString(BString(L"description"), description.get());

  // The default values are a JSON object of field names and values; an unreadable text gives none.
  ComPtr<IJSONObject> values = CreateJSONObject();
  ComPtr<IJSONObject> attributes = CreateJSONObject();
  ComPtr<IJSONObject> prototype = CreateJSONObject();
  if (values && attributes && prototype) {
    LONG count = 0;
    if (editingTemplate->get_DefaultValues(defaults.Out()) == S_OK && !defaults.IsEmpty() &&
        SUCCEEDED(values->FromJSONString(defaults.get())) && SUCCEEDED(values->GetMemberCount(&count))) {
      const std::wstring wanted = typeField ? typeField : L"";
      for (LONG i = 0; i < count; ++i) {
        BString member;
        Variant value;
        if (FAILED(values->GetMemberAt(i, member.Out(), &value)) || member.IsEmpty()) continue;
        // The attribute is written in the field's own spelling where the field is found: a default
        // for "kind" goes out as "KIND" if the table names it so. Names without a field keep their
        // spelling.
        BString written = member;
        LONG index = -1;
        ComPtr<IField> field;
        if (fields && SUCCEEDED(fields->FindField(member.get(), &index)) && index >= 0 &&
            SUCCEEDED(fields->get_Field(index, field.GetAddressOf())) && field) {
          BString fieldName;
          if (SUCCEEDED(field->get_Name(fieldName.Out())) && !fieldName.IsEmpty()) written = fieldName;
        }
        attributes->AddVariant(written.get(), value);
        // Compares the name as the template spells it, ignoring case, so the type value is found
        // even when no fields were passed.
        if (typeValue && !wanted.empty() && SameNoCase(member.str(), wanted)) {
          VariantClear(typeValue);
          VariantCopy(typeValue, &value);
        }
      }
    }
    // The prototype is written even without default values; its "attributes" is then an empty
    // object.
    prototype->AddObject(BString(L"attributes"), attributes.get());
    result.Get()->AddObject(BString(L"prototype"), prototype.get());
  }

  editingTemplate->get_DefaultToolGUID(tool.Out());
  std::wstring id = tool.str();
  // DrawingToolName compares without braces, so "{2A8B...}" is cut to "2A8B..." first. The size
  // test keeps front() and back() off an empty string and leaves a lone brace alone.
  if (id.size() > 1 && id.front() == L'{' && id.back() == L'}') id = id.substr(1, id.size() - 2);
  result.Get()->AddString(BString(L"drawingTool"), BString(DrawingToolName(id.c_str())).get());
  return result;
}

// Fills the target in place and reports no status; with a null layer or an empty target it does
// nothing.
void WriteFeatureCollectionLayerDefinition(JSONWebConverter& converter, ICIMLayerDefinition* layer, JSONObj target,
                                           ITable* table, IPropertySet* recordSetOptions, bool writeDrawingInfo) {
  if (!layer || !target.Get()) return;
  ComPtr<ICIMDisplayTableDefinition> featureTable = FeatureTableOf(layer);
  VARIANT_BOOL subtypeFlag = VARIANT_FALSE;
  // Any result other than S_OK counts as no subtype, whatever the call left in the flag.
  if (featureTable && featureTable->get_UseSubtypeValue(&subtypeFlag) != S_OK) subtypeFlag = VARIANT_FALSE;
  const bool subtype = subtypeFlag != VARIANT_FALSE;
  ComPtr<IFeatureClass> layerClass = LayerFeatureClass(featureTable.get());
  const bool scene = converter.WebSceneFlag();

  LONG geometryType = 0;
  // Web scenes get neither the geometry type nor the object id field. The id field is taken from
  // the layer's own class even when the type came from the given table.
  auto writeGeometry = [&](LONG type) {
    if (scene) return;
    const wchar_t* name = GeometryTypeName(type);
    if (*name) target.Get()->AddString(BString(JSONGeodatabaseNames::gGeometryTypeName), BString(name).get());
    BString oidField;
    if (auto classTable = Kesh::As<ITable>(layerClass.get());
        classTable && SUCCEEDED(classTable->get_OIDFieldName(oidField.Out())) && !oidField.IsEmpty())
      target.Get()->AddString(BString(L"objectIdField"), oidField.get());
  };
  // A subtype layer skips this whole block: no geometry type, name or fields are written, and
  // geometryType goes on to WriteDrawingInfo as 0.
  if (!subtype) {
    if (!table) {
      // Without a table just the geometry part is written, from the layer's own class; name, type
      // and fields need the table.
      if (layerClass && SUCCEEDED(layerClass->get_ShapeType(&geometryType))) writeGeometry(geometryType);
    } else {
      BString name;
      layer->get_Name(name.Out());
      target.Get()->AddString(BString(L"name"), name.get());
      target.Get()->AddString(BString(L"type"), BString(L"Feature Layer").get());
      auto tableClass = Kesh::As<IFeatureClass>(table);
      if (tableClass && SUCCEEDED(tableClass->get_ShapeType(&geometryType))) writeGeometry(geometryType);
      ComPtr<IFields> fields;
      if (SUCCEEDED(table->get_Fields(fields.GetAddressOf())) && fields)
        WriteFields(fields.get(), recordSetOptions, target);
    }
  }

  ComPtr<ICIMMap> map = CurrentMap(converter);
  ComPtr<IJSONLayerHelper> helper = LocalLayerHelper(converter);
  auto drawing = Kesh::As<ICIMGeoFeatureLayerDefinition>(layer);
  ComPtr<ICIMRenderer> renderer;
  if (drawing && drawing->get_Renderer(renderer.GetAddressOf()) != S_OK) renderer = nullptr;

  // A geo feature layer whose renderer cannot be read gets no drawing info, while a layer of
  // another kind goes to the helper without that condition. This must come after the block above,
  // which sets geometryType.
  if (writeDrawingInfo && helper && (!drawing || renderer))
    helper->WriteDrawingInfo(geometryType, map.get(), layer, converter.JSONWriter().outputMode, target.Get());
  if (!drawing) return;

  if (!scene) {
    if (layerClass && renderer)
      WriteTemplatesOrTypes(Kesh::As<ICIMFeatureLayerDefinition>(layer).get(), layerClass.get(), renderer.get(),
                            subtype, target);
    // Elevation info is for scenes only: a web scene skips the templates and goes straight to it,
    // a local scene gets both, and a plain map ends here.
    if (!converter.LocalSceneFlag()) return;
  }
  if (helper) helper->WriteElevationInfo(layer, map.get(), converter.Settings(), target.Get());
}

// Lets the caller supply the function that makes the JSON object; with a null one CreateJSONObject
// is used. The out pointer is cleared first, so it is null after a failed creation.
HRESULT ConvertLayerToFeatureCollection(JSONWebConverter& converter, ICIMLayerDefinition* layer, IJSONObject** json,
                                        ITable* table, IPropertySet* recordSetOptions,
                                        ComPtr<IJSONObject> (*create)()) {
  if (!json) return E_POINTER;
  *json = nullptr;
  ComPtr<IJSONObject> created = create ? create() : CreateJSONObject();
  // A result that cannot be made is a failure, not an empty success.
  if (!created) return E_OUTOFMEMORY;
  // The wrapper refers to the same object that is returned below. The writer reports no failure,
  // so S_OK means that an object was made, not that every part was written; a null layer gives an
  // empty one.
  WriteFeatureCollectionLayerDefinition(converter, layer, JSONObj(created.get()), table, recordSetOptions, true);
  *json = created.Detach();
  return S_OK;
}

}  // namespace ovra
