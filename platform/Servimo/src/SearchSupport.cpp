/*
 * Helpers that read layer definitions, rows and spatial references for searches and turn them into
 * texts, property sets and where clauses. DisplayTable is the common way from a map id to its
 * table definition, used for the display field, the definition expression and the aliases.
 * ValueText is the common way from a value to text, used by RowText and SqlLiteral. The text
 * lookups answer an empty string when something is missing, so a caller cannot tell that from an
 * empty value.
 */
#include "SearchSupport.h"

#include <Rendix/MapServiceHelpers.h>

#include <Formix/OgrBridge.h>
#include <Mervel/CIMValues.h>
#include <Qzbase/BString.h>
#include <Qzbase/ClassRegistry.h>
#include <Qzbase/Variant.h>
#include <Tabulon/ClassIds.h>
#include <Tabulon/Fields.h>
#include <Tabulon/GdbTypes.h>
#include <Tabulon/QueryFilter.h>
#include <ole/errorinfo.h>
#include <ole/numbers.h>

#include "MapDrawer.h"
#include "Servimo/RequestDefinition.h"

#include <cwctype>

namespace servimo {

HRESULT EngineError(HRESULT hr, const std::wstring& text) {
  return ole::PostErrorInfo(GUID_NULL, L"DynamicMapService", text.c_str(), hr);
}

// Null when the class cannot be created; SetProperty answers E_POINTER for such a set.
ComPtr<IPropertySet> NewPropertySet() {
  ComPtr<IPropertySet> set;
  QzCreateInstance(CLSID_PropertySet, nullptr, CLSCTX_ALL, IID_IPropertySet, set.OutVoid());
  return set;
}

HRESULT SetProperty(IPropertySet* set, const std::wstring& name, const VARIANT& value) {
  if (!set) return E_POINTER;
  BString key(name.c_str());
  return set->SetProperty(key, value);
}

std::wstring ValueText(const VARIANT& value) {
  if (value.vt == VT_EMPTY || value.vt == VT_NULL) return L"";
  if (value.vt == VT_BSTR) return value.bstrVal ? value.bstrVal : L"";
  // 15 digits for a double and 7 for a float hide binary rounding: a float 0.1 widened to double
  // is 0.100000001490116, but prints as 0.1.
  if (value.vt == VT_R8) return ole::FormatDoubleW(value.dblVal, 'g', 15);
  if (value.vt == VT_R4) return ole::FormatDoubleW(value.fltVal, 'g', 7);
  VARIANT text;
  VariantInit(&text);
  std::wstring result;
  // Other types, dates among them, take the system's conversion; one that cannot be converted
  // gives an empty text.
  if (SUCCEEDED(VariantChangeType(&text, &value, 0, VT_BSTR)) && text.vt == VT_BSTR && text.bstrVal) result = text.bstrVal;
  VariantClear(&text);
  return result;
}

std::wstring SqlLiteral(const VARIANT& value) {
  switch (value.vt) {
    case VT_I2: case VT_I4: case VT_I8: case VT_UI1: case VT_UI2: case VT_UI4: case VT_UI8: case VT_INT: case VT_UINT:
      return ValueText(value);
    // 17 significant digits let a double be read back exactly, which the 15 of ValueText do not
    // guarantee. A literal that is compared with stored values needs this.
    case VT_R4: case VT_R8: return ole::FormatDoubleW(value.vt == VT_R8 ? value.dblVal : value.fltVal, 'g', 17);
    case VT_EMPTY: case VT_NULL: return L"NULL";
    default: return MapServiceHelpers::QuotedLiteral(ValueText(value));
  }
}

namespace {

// An id is tried as a layer first and then as a standalone table. Layers that are not feature
// layers have no table here and give null.
ComPtr<ICIMDisplayTableDefinition> DisplayTable(const MapLayerIDs& ids, long id) {
  ComPtr<ICIMDisplayTableDefinition> table;
  IMELayer* layer = ids.Layer(id);
  if (!layer) {
    if (IMEStandaloneTable* standalone = ids.StandaloneTable(id)) {
      ComPtr<ICIMStandaloneTableDefinition> definition;
      standalone->get_Definition(&definition);
      table = Kesh::As<ICIMDisplayTableDefinition>(definition);
    }
    return table;
  }
  ComPtr<ICIMLayerDefinition> definition;
  layer->get_LayerDefinition(&definition);
  if (auto feature = Kesh::As<ICIMFeatureLayerDefinition>(definition)) feature->get_FeatureTable(&table);
  return table;
}

}  // namespace

std::wstring DisplayFieldOf(const MapLayerIDs& ids, long id) {
  ComPtr<ICIMDisplayTableDefinition> table = DisplayTable(ids, id);
  BSTR name = nullptr;
  if (table) table->get_DisplayField(&name);
  return Kesh::TextOf(name);
}

std::wstring DefinitionExpressionOf(const MapLayerIDs& ids, long id) {
  ComPtr<ICIMDisplayTableDefinition> table = DisplayTable(ids, id);
  BSTR where = nullptr;
  if (table) table->get_DefinitionExpression(&where);
  // Its query parameters take their defaults.
  std::wstring bound;
  // For a standalone table the layer passed is null. If the parameters cannot be bound, the
  // expression is returned as it was written.
  if (FAILED(BoundDefinitionExpression(ids.Layer(id), Kesh::TextOf(where).c_str(), nullptr, &bound))) return Kesh::TextOf(where);
  return bound;
}

// Keys are field names in upper case, so lookups must use upper case too. A field with no alias
// has no entry, and the set is empty when there is no table definition.
ComPtr<IPropertySet> FieldAliasesOf(const MapLayerIDs& ids, long id) {
  ComPtr<IPropertySet> aliases = NewPropertySet();
  ComPtr<ICIMDisplayTableDefinition> table = DisplayTable(ids, id);
  ComPtr<IArrayOfCIMFieldDescription> descriptions;
  if (!aliases || !table || FAILED(table->get_FieldDescriptions(&descriptions)) || !descriptions) return aliases;
  LONG count = 0;
  descriptions->get_Count(&count);
  for (LONG i = 0; i < count; ++i) {
    ComPtr<ICIMFieldDescription> description;
    if (FAILED(descriptions->get_Item(i, &description)) || !description) continue;
    BSTR name = nullptr, alias = nullptr;
    description->get_FieldName(&name);
    description->get_Alias(&alias);
    std::wstring key = Kesh::TextOf(name);
    const std::wstring text = Kesh::TextOf(alias);
    for (wchar_t& c : key) c = std::towupper(c);
    if (!key.empty() && !text.empty()) aliases->SetProperty(BString(key.c_str()), Variant(text.c_str()));
  }
  return aliases;
}

ComPtr<IPropertySet> RowAttributes(IRow* row, bool aliases) {
  ComPtr<IPropertySet> set = NewPropertySet();
  ComPtr<IFields> fields;
  if (!set || !row || FAILED(row->get_Fields(&fields)) || !fields) return set;
  LONG count = 0;
  fields->get_FieldCount(&count);
  for (LONG i = 0; i < count; ++i) {
    ComPtr<IField> field;
    LONG type = 0;
    if (FAILED(fields->get_Field(i, &field)) || !field || FAILED(field->get_Type(&type))) continue;
    // Shapes, blobs and rasters are left out of the attributes.
    if (type == tabulon::kFieldGeometry || type == tabulon::kFieldBlob || type == tabulon::kFieldRaster) continue;
    BSTR name = nullptr;
    if (aliases) field->get_AliasName(&name);
    // Falls back to the field's name when aliases are not wanted or the alias is empty.
    if (!name || !*name) {
      SysFreeString(name);
      name = nullptr;
      field->get_Name(&name);
    }
    std::wstring key = Kesh::TextOf(name);
    VARIANT value;
    VariantInit(&value);
    if (SUCCEEDED(row->get_Value(i, &value))) SetProperty(set, key, value);
    VariantClear(&value);
  }
  return set;
}

std::wstring RowText(IRow* row, const std::wstring& field) {
  ComPtr<IFields> fields;
  if (!row || field.empty() || FAILED(row->get_Fields(&fields)) || !fields) return L"";
  LONG index = -1;
  BString name(field.c_str());
  if (FAILED(fields->FindField(name, &index)) || index < 0) return L"";
  VARIANT value;
  VariantInit(&value);
  // If the read fails the value stays VT_EMPTY, which becomes an empty text, the same as a null
  // value.
  row->get_Value(index, &value);
  std::wstring text = ValueText(value);
  VariantClear(&value);
  return text;
}

std::wstring OidFieldOf(ITable* table) {
  BSTR name = nullptr;
  if (table) table->get_OIDFieldName(&name);
  return Kesh::TextOf(name);
}

// The parentheses keep an OR inside its own clause: "a = 1 OR b = 2" and "c = 3" give "(a = 1 OR b
// = 2) AND (c = 3)". An empty side drops out, so no "()" is written.
std::wstring Joined(const std::wstring& a, const std::wstring& b) {
  if (a.empty()) return b;
  if (b.empty()) return a;
  return L"(" + a + L") AND (" + b + L")";
}

// `table` must not be null, as it is used without a check. The caller reads the rows from
// `cursor`, which is only to be used on success.
HRESULT SearchWhere(ITable* table, const std::wstring& where, ComPtr<ICursor>& cursor) {
  ComPtr<IQueryFilter> filter;
  if (FAILED(QzCreateInstance(tabulon::CLSID_QueryFilter, nullptr, CLSCTX_ALL, IID_IQueryFilter, filter.OutVoid())) || !filter)
    return E_OUTOFMEMORY;
  BString clause(where.c_str());
  HRESULT hr = filter->put_WhereClause(clause);
  if (SUCCEEDED(hr)) hr = table->Search(filter, VARIANT_FALSE, &cursor);
  return hr;
}

// The caller does not own the result and must keep `sr` alive while using it.
const OGRSpatialReference* OgrOf(IUnknown* sr) {
  ComPtr<ISpatialReference> reference = Kesh::As<ISpatialReference>(sr);
  return reference ? formix::GetOgrSpatialReference(reference) : nullptr;
}

// Works on a copy, so the given geometry keeps its coordinates and reference. Null means there was
// no geometry, or that it could not be copied or projected.
ComPtr<IGeometry> Projected(IGeometry* geometry, ISpatialReference* target) {
  if (!geometry) return nullptr;
  ComPtr<ISpatialReference> own;
  geometry->get_SpatialReference(&own);
  std::unique_ptr<OGRGeometry> copy = formix::CloneOgrGeometry(geometry);
  LONG type = 0;
  geometry->get_GeometryType(&type);
  ComPtr<IGeometry> result;
  // An envelope is made a polygon, because the sides of a projected box need not stay parallel to
  // the axes.
  if (!copy || FAILED(formix::CreateGeometry(std::move(copy), own, &result, type == formix::kGeometryEnvelope ? formix::kGeometryPolygon : formix::kGeometryNull)) || !result)
    return nullptr;
  const OGRSpatialReference* from = formix::GetOgrSpatialReference(own);
  const OGRSpatialReference* to = target ? formix::GetOgrSpatialReference(target) : nullptr;
  if (!to) return result;
  // With no reference of its own, the copy is taken to be in the target's already: it is labelled
  // so and its coordinates do not change.
  if (!from) {
    result->putref_SpatialReference(target);
    return result;
  }
  if (from->IsSame(to)) return result;
  if (FAILED(result->Project(target))) return nullptr;
  return result;
}

// Walks from the layer up through its parents, since a hidden or out-of-scale group hides what it
// contains. The depth limit of 64 ends the walk if parent ids form a loop.
bool IsShown(const CXMapView& view, const CXViewLayer& layer, double scale) {
  const CXViewLayer* current = &layer;
  for (int depth = 0; current && depth < 64; ++depth) {
    if (!current->Description().visible) return false;
    ComPtr<ICIMLayerDefinition> definition;
    current->Layer()->get_LayerDefinition(&definition);
    double minScale = Kesh::DoubleOr(definition.get(), &ICIMLayerDefinition::get_MinScale, 0.0);
    double maxScale = Kesh::DoubleOr(definition.get(), &ICIMLayerDefinition::get_MaxScale, 0.0);
    // Scales are denominators, so the minimum is the larger number: with minimum 50000 and maximum
    // 1000 a layer shows from 1000 to 50000, both included. A limit of 0 is none, and a `scale` of
    // 0 skips the test.
    if (scale > 0 && ((minScale > 0 && scale > minScale) || (maxScale > 0 && scale < maxScale))) return false;
    long parent = current->Description().parentLayerId;
    // A negative parent id, or a layer that names itself as parent, marks the top level.
    if (parent < 0 || parent == current->Number()) break;
    current = view.GetViewLayer(parent);
  }
  return true;
}

}  // namespace servimo
