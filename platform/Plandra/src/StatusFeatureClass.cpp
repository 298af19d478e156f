/*
 * Keeps a polygon feature class with one row per recorded tile range: its level, row, column, a
 * short state text and a shape. CreateOutputFeatureClass opens or builds the class, and
 * InsertFeature adds rows to it. The two share the column name constants, which are how a row's
 * values find their fields.
 */
#include "Plandra/StatusFeatureClass.h"

#include <Formix/GeometryTypes.h>
#include <Qzbase/BString.h>
#include <Qzbase/ClassRegistry.h>
#include <Qzbase/Variant.h>
#include <Tabulon/ClassIds.h>
#include <Tabulon/Fields.h>
#include <Tabulon/GdbTypes.h>
#include <Tabulon/Row.h>
#include <ole/comptr.h>

namespace plandra::CacheUtils {

HRESULT CreateOutputFeatureClass(IWorkspace* workspace, const std::wstring& name, ISpatialReference* sr,
                                 IFeatureClass** featureClass) {
  if (!workspace || !featureClass) return E_POINTER;
  *featureClass = nullptr;
  if (name.empty()) return E_INVALIDARG;
  VARIANT_BOOL exists = VARIANT_FALSE;
  HRESULT hr = workspace->get_NameExists(tabulon::kDatasetFeatureClass, BString(name), &exists);
  if (FAILED(hr)) return hr;
  // An existing class is opened as it stands and its columns are not compared here; InsertFeature
  // looks for them at each insert.
  if (exists == VARIANT_TRUE) return workspace->OpenFeatureClass(BString(name), featureClass);
  ComPtr<IFieldsEdit> fields;
  if (FAILED(hr = QzCreateInstance(tabulon::CLSID_Fields, nullptr, CLSCTX_ALL, IID_IFieldsEdit, fields.OutVoid())))
    return hr;
  const std::pair<const wchar_t*, LONG> columns[] = {{kStatusLevel, tabulon::kFieldInteger},
                                                     {kStatusRow, tabulon::kFieldInteger},
                                                     {kStatusColumn, tabulon::kFieldInteger},
                                                     {kStatusState, tabulon::kFieldString}};
  for (const auto& [fieldName, type] : columns) {
    ComPtr<IFieldEdit> field;
    if (FAILED(hr = QzCreateInstance(tabulon::CLSID_Field, nullptr, CLSCTX_ALL, IID_IFieldEdit, field.OutVoid())))
      return hr;
    field->put_Name(BString(fieldName));
    field->put_Type(type);
    // Only the text column takes a length, so state values are meant to fit in 16 characters.
    if (type == tabulon::kFieldString) field->put_Length(16);
    if (FAILED(hr = fields->AddField(field.As<IField>().get()))) return hr;
  }
  return workspace->CreateFeatureClass(BString(name), fields.As<IFields>().get(), formix::kGeometryPolygon, sr,
                                       featureClass);
}

// Adds one row and stores it. A class that lacks one of the four columns is refused with
// E_INVALIDARG before a feature is created.
HRESULT InsertFeature(IFeatureClass* featureClass, IGeometry* shape, LONG level, LONG row, LONG column,
                      const std::wstring& state) {
  if (!featureClass) return E_POINTER;
  ComPtr<ITable> table = ComPtr<IFeatureClass>(featureClass).As<ITable>();
  if (!table) return E_NOINTERFACE;
  // Starting from -1 means that a lookup which succeeds without finding the field is still caught
  // by the test below.
  LONG at[4] = {-1, -1, -1, -1};
  const wchar_t* names[4] = {kStatusLevel, kStatusRow, kStatusColumn, kStatusState};
  for (int i = 0; i < 4; ++i)
    if (FAILED(table->FindField(BString(names[i]), &at[i])) || at[i] < 0) return E_INVALIDARG;
  ComPtr<IFeature> feature;
  HRESULT hr = featureClass->CreateFeature(feature.GetAddressOf());
  if (FAILED(hr)) return hr;
  if (!feature) return E_FAIL;
  if (FAILED(hr = feature->put_Value(at[0], Variant(level))) || FAILED(hr = feature->put_Value(at[1], Variant(row))) ||
      FAILED(hr = feature->put_Value(at[2], Variant(column))) ||
      FAILED(hr = feature->put_Value(at[3], Variant(state))))
    return hr;
  // The shape is optional: with a null one the row is stored with its values alone.
  if (shape && FAILED(hr = feature->putref_Shape(shape))) return hr;
  // Store comes last, after the values and the shape are set; the earlier returns leave without
  // storing the feature.
  return feature->Store();
}

}  // namespace plandra::CacheUtils
