/*
 * Creates annotation feature classes, which are point classes whose rows carry a text, font, size,
 * color and symbol id in five fixed fields, and moves annotations in and out of their rows. One
 * field table lays out new classes and, through HasAnnotationFields, later decides whether a class
 * or feature counts as annotation. PutAnnotation checks strictly and fills a feature without
 * storing it, while GetAnnotation reads leniently and falls back to defaults. The reference scale
 * is kept apart from the rows, as text in the table's metadata items.
 */
#include "Tabulon/AnnotationClass.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <Formix/ErrorReport.h>
#include <Formix/GeometryTypes.h>
#include <Qzbase/BString.h>
#include <Qzbase/Variant.h>

#include "FieldsInternal.h"
#include "TableExtras.h"
#include "Tabulon/GdbTypes.h"

namespace tabulon {
namespace {

HRESULT Fail(HRESULT hr, const std::wstring& message) { return formix::ReportError(hr, IID_IFeatureClass, message, L"Tabulon"); }

struct AnnotationField {
  const wchar_t* name;
  LONG type;
  LONG length;
};
// Creation, recognition and the filtering of extra fields all read this table, so changing a type
// here makes existing classes fail HasAnnotationFields. The color length of 9 holds exactly one #
// and four pairs of hex digits.
const AnnotationField kFields[] = {{kAnnotationTextField, kFieldString, kAnnotationTextLength},
                                   {kAnnotationFontField, kFieldString, 128},
                                   {kAnnotationSizeField, kFieldDouble, 0},
                                   {kAnnotationColorField, kFieldString, 9},
                                   {kAnnotationSymbolField, kFieldInteger, 0}};

// Both reading and writing go through these keys; a renamed key would no longer find the values
// already stored.
constexpr const char* kReferenceScaleItem = "ReferenceScale";
constexpr const char* kReferenceScaleUnitsItem = "ReferenceScaleUnits";

// The metadata items of an annotation class; null (with error info) for any other class.
ComPtr<ITableMetadataItems> AnnotationItems(IFeatureClass* featureClass) {
  ComPtr<ITable> table;
  ComPtr<IFields> fields;
  ComPtr<ITableMetadataItems> items;
  // The fields are checked before the metadata interface, so a plain feature class and an
  // annotation class without metadata items get different messages. Callers turn the null into
  // E_INVALIDARG.
  if (FAILED(featureClass->QueryInterface(IID_ITable, reinterpret_cast<void**>(table.GetAddressOf()))) || !table ||
      FAILED(table->get_Fields(&fields)) || !HasAnnotationFields(fields.get())) {
    Fail(E_INVALIDARG, L"The feature class is no annotation class.");
    return nullptr;
  }
  if (FAILED(featureClass->QueryInterface(IID_ITableMetadataItems, reinterpret_cast<void**>(items.GetAddressOf()))) ||
      !items) {
    Fail(E_INVALIDARG, L"The annotation class keeps no reference scale.");
    return nullptr;
  }
  return items;
}

bool IsAnnotationName(const std::wstring& name) {
  for (const AnnotationField& f : kFields)
    if (SameFieldName(name, f.name)) return true;
  return false;
}

LONG IndexOf(IFields* fields, const wchar_t* name) {
  LONG index = -1;
  // A failed lookup also gives -1, so callers need to test only for a negative index.
  if (FAILED(fields->FindField(BString(name), &index))) return -1;
  return index;
}

}  // namespace

// Every field of the table must be present with exactly its type; lengths are not compared and
// further fields do no harm. A size field of an integer type, for instance, makes the answer
// false.
bool HasAnnotationFields(IFields* fields) {
  if (!fields) return false;
  for (const AnnotationField& f : kFields) {
    const LONG index = IndexOf(fields, f.name);
    ComPtr<IField> field;
    LONG type = -1;
    if (index < 0 || FAILED(fields->get_Field(index, &field)) || !field || FAILED(field->get_Type(&type)) || type != f.type)
      return false;
  }
  return true;
}

// The order of the fields is object id, shape, annotation fields, then the caller's extras.
HRESULT CreateAnnotationFeatureClass(IWorkspace* workspace, BSTR name, ISpatialReference* sr, IFields* extra,
                                     IFeatureClass** featureClass) {
  if (!workspace || !featureClass) return E_POINTER;
  *featureClass = nullptr;
  std::vector<FieldInfo> infos;
  FieldInfo oid;
  oid.name = L"OBJECTID";
  oid.type = kFieldOID;
  oid.nullable = false;
  oid.editable = false;
  infos.push_back(oid);
  FieldInfo shape;
  shape.name = L"SHAPE";
  shape.type = kFieldGeometry;
  shape.geometryType = formix::kGeometryPoint;
  shape.sr = sr;
  infos.push_back(shape);
  for (const AnnotationField& f : kFields) {
    FieldInfo info;
    info.name = info.alias = f.name;
    info.type = f.type;
    info.length = f.length;
    infos.push_back(info);
  }
  LONG count = 0;
  // Extras that cannot be counted are treated as none and do not stop the creation.
  if (extra && FAILED(extra->get_FieldCount(&count))) count = 0;
  for (LONG i = 0; i < count; ++i) {
    ComPtr<IField> field;
    FieldInfo info;
    if (FAILED(extra->get_Field(i, &field)) || !field || !ReadFieldInfo(field.get(), &info)) continue;
    // These are already in the list, so the fields of an existing annotation class can be passed
    // as extras without doubling anything.
    if (info.type == kFieldOID || info.type == kFieldGeometry || IsAnnotationName(info.name)) continue;
    bool taken = false;
    // The comparison covers extras added in earlier rounds too: of two extras with the same name,
    // the first is kept.
    for (const FieldInfo& existing : infos) taken = taken || SameFieldName(existing.name, info.name);
    if (!taken) infos.push_back(info);
  }
  ComPtr<IFields> fields = MakeFields(infos);
  if (!fields) return E_OUTOFMEMORY;
  return workspace->CreateFeatureClass(name, fields.get(), formix::kGeometryPoint, sr, featureClass);
}

// For example {255, 128, 0, 255} becomes "#FF8000FF", which ParseAnnotationColor reads back to the
// same bytes.
std::wstring AnnotationColorText(const unsigned char rgba[4]) {
  wchar_t text[16];
  std::swprintf(text, 16, L"#%02X%02X%02X%02X", rgba[0], rgba[1], rgba[2], rgba[3]);
  return text;
}

// Nothing is written to rgba until all four pairs have parsed, so a bad text leaves the caller's
// color as it was; GetAnnotation relies on this to keep its default.
bool ParseAnnotationColor(const std::wstring& text, unsigned char rgba[4]) {
  if (text.size() != 9 || text[0] != L'#') return false;
  unsigned char parsed[4];
  for (int i = 0; i < 4; ++i) {
    int value = 0;
    for (int j = 1; j <= 2; ++j) {
      // Pair i starts just after the # at 1 + 2 * i: for i = 2 the digits are characters 5 and 6.
      const wchar_t c = text[1 + 2 * i + j - 1];
      const int digit = c >= L'0' && c <= L'9' ? c - L'0' : c >= L'A' && c <= L'F' ? c - L'A' + 10 : c >= L'a' && c <= L'f' ? c - L'a' + 10 : -1;
      if (digit < 0) return false;
      value = value * 16 + digit;
    }
    parsed[i] = static_cast<unsigned char>(value);
  }
  for (int i = 0; i < 4; ++i) rgba[i] = parsed[i];
  return true;
}

// All checks come before the first write, so a refused call leaves the feature unchanged. The row
// still has to be written with IRow::Store by the caller.
HRESULT PutAnnotation(IFeature* feature, const AnnotationText& text, IGeometry* point) {
  if (!feature || !point) return E_POINTER;
  ComPtr<IFields> fields;
  if (FAILED(feature->get_Fields(&fields)) || !HasAnnotationFields(fields.get()))
    return Fail(E_INVALIDARG, L"The feature is not an annotation feature.");
  if (text.text.empty()) return Fail(E_INVALIDARG, L"An annotation needs a text.");
  LONG type = 0;
  VARIANT_BOOL empty = VARIANT_TRUE;
  if (FAILED(point->get_GeometryType(&type)) || type != formix::kGeometryPoint || FAILED(point->get_IsEmpty(&empty)) || empty)
    return Fail(E_INVALIDARG, L"An annotation is placed at a point.");
  // The test for finite numbers is needed because NaN compares false with both limits and would
  // otherwise pass.
  if (!std::isfinite(text.size) || text.size <= 0 || text.size > 1000)
    return Fail(E_INVALIDARG, L"The annotation's font size is out of range.");
  HRESULT hr = feature->putref_Shape(point);
  std::wstring cut = text.text.substr(0, kAnnotationTextLength);
  // Where wchar_t has 16 bits, the cut may fall inside a surrogate pair; the lone first half is
  // dropped to keep the text valid UTF-16.
  if (sizeof(wchar_t) == 2 && !cut.empty() && cut.back() >= 0xD800 && cut.back() <= 0xDBFF) cut.pop_back();
  // Each write runs only if the shape and all earlier values went in, so hr ends up as the first
  // failure.
  auto put = [&](const wchar_t* name, const Variant& value) {
    if (SUCCEEDED(hr)) hr = feature->put_Value(IndexOf(fields.get(), name), value);
  };
  put(kAnnotationTextField, Variant(cut));
  // The 128 repeats the font length in kFields; the two must change together.
  put(kAnnotationFontField, Variant(text.font.substr(0, 128)));
  put(kAnnotationSizeField, Variant(text.size));
  put(kAnnotationColorField, Variant(AnnotationColorText(text.rgba)));
  put(kAnnotationSymbolField, Variant(static_cast<LONG>(text.symbolId)));
  return hr;
}

// S_FALSE means the row has no text, and *text is then untouched. Missing fields or values of
// another type do not fail; they leave the defaults of AnnotationText in place.
HRESULT GetAnnotation(IRow* row, AnnotationText* text) {
  if (!row || !text) return E_POINTER;
  ComPtr<IFields> fields;
  if (FAILED(row->get_Fields(&fields)) || !fields) return E_INVALIDARG;
  auto value = [&](const wchar_t* name) {
    Variant v;
    const LONG index = IndexOf(fields.get(), name);
    if (index >= 0) row->get_Value(index, &v);
    return v;
  };
  AnnotationText read;
  const Variant words = value(kAnnotationTextField);
  if (words.vt != VT_BSTR || SysStringLen(words.bstrVal) == 0) return S_FALSE;
  read.text.assign(words.bstrVal, SysStringLen(words.bstrVal));
  const Variant font = value(kAnnotationFontField);
  if (font.vt == VT_BSTR && SysStringLen(font.bstrVal) > 0) read.font.assign(font.bstrVal, SysStringLen(font.bstrVal));
  const Variant size = value(kAnnotationSizeField);
  // The limits are those of PutAnnotation; a size outside them, such as 0 or 1200, is ignored.
  if (size.vt == VT_R8 && std::isfinite(size.dblVal) && size.dblVal > 0 && size.dblVal <= 1000) read.size = size.dblVal;
  const Variant color = value(kAnnotationColorField);
  if (color.vt == VT_BSTR) ParseAnnotationColor(std::wstring(color.bstrVal, SysStringLen(color.bstrVal)), read.rgba);
  const Variant symbol = value(kAnnotationSymbolField);
  if (symbol.vt == VT_I4) read.symbolId = symbol.lVal;
  *text = read;
  return S_OK;
}

}  // namespace tabulon

namespace tabulon {

// A scale of 0 is accepted. The units are stored as the number given, without a check.
HRESULT PutAnnotationReferenceScale(IFeatureClass* featureClass, double referenceScale, LONG units) {
  if (!featureClass) return E_POINTER;
  if (!std::isfinite(referenceScale) || referenceScale < 0)
    return Fail(E_INVALIDARG, L"A reference scale is a number of at least 0.");
  ComPtr<ITableMetadataItems> items = AnnotationItems(featureClass);
  if (!items) return E_INVALIDARG;
  char scale[64];
  // Seventeen significant digits are enough for a double to read back as exactly the same value.
  std::snprintf(scale, sizeof scale, "%.17g", referenceScale);
  HRESULT hr = items->SetItem(kReferenceScaleItem, scale);
  if (SUCCEEDED(hr)) hr = items->SetItem(kReferenceScaleUnitsItem, std::to_string(units));
  return hr;
}

HRESULT GetAnnotationReferenceScale(IFeatureClass* featureClass, double* referenceScale, LONG* units) {
  if (!featureClass || !referenceScale || !units) return E_POINTER;
  *referenceScale = 0;
  *units = 0;
  ComPtr<ITableMetadataItems> items = AnnotationItems(featureClass);
  if (!items) return E_INVALIDARG;
  std::string scale, unitText;
  HRESULT hr = items->GetItem(kReferenceScaleItem, &scale);
  // Any result but S_OK is passed on with both outputs at 0, so callers must compare with S_OK and
  // not just test for success.
  if (hr != S_OK) return hr;
  // Here every success code will do: units that were not stored leave the text empty, which reads
  // as 0.
  if (FAILED(hr = items->GetItem(kReferenceScaleUnitsItem, &unitText))) return hr;
  char* end = nullptr;
  const double read = std::strtod(scale.c_str(), &end);
  // The first test catches text without a number, the second trailing characters, as in "5000m".
  if (end == scale.c_str() || *end || !std::isfinite(read) || read < 0)
    return Fail(E_FAIL, L"The stored reference scale cannot be read.");
  const long readUnits = unitText.empty() ? 0 : std::strtol(unitText.c_str(), &end, 10);
  if (!unitText.empty() && *end) return Fail(E_FAIL, L"The stored reference scale units cannot be read.");
  *referenceScale = read;
  *units = static_cast<LONG>(readUnits);
  return S_OK;
}

}  // namespace tabulon
