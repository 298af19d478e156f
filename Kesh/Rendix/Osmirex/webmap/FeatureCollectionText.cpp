/*
 * Builds the annotation feature class of a text layer and fills its features one at a time. The
 * two steps share the import context: class creation stores the renderer's text symbols there by
 * index, and each feature later picks one through its TYPEID, so the class must be made before its
 * features are imported. Both routes turn classic text symbols into annotation texts through the
 * same conversion. Feature import writes the plain attributes first, then settles symbol and text,
 * and places the annotation at its point last.
 */
#include "webmap/FeatureCollectionText.h"

#include <cmath>
#include <string>

#include <Carto/ClassicRenderers.h>
#include <Carto/ClassicSymbols.h>
#include <Carto/Colors.h>
#include <Formix/GeometryTypes.h>
#include <Mervel/CIMValues.h>
#include <Mervel/WebMapConstants.h>
#include <Plandra/JSONDeserializerCarto.h>
#include <Qzbase/BString.h>
#include <Qzbase/String.h>
#include <Qzbase/Variant.h>
#include <Stratin/UnitCodes.h>
#include <Tabulon/GdbTypes.h>
#include <Tabulon/JSONDeserializerGdbImpl.h>
#include <ole/olefont.h>

#include "frame/ModuleState.h"
#include "frame/TypedCreators.h"
#include "webmap/FeatureCollectionNames.h"
#include "webmap/FeatureCollectionSchema.h"
#include "webmap/JSONWebConverter.h"

namespace ovra {
namespace {

using Kesh::JSONWrapper::JSONArr;
using Kesh::JSONWrapper::JSONObj;

constexpr UINT kFieldNotInSchemaMessage = 7109;
constexpr double kMaxFontSize = 1000.0;

bool SameNoCase(const std::wstring& a, const wchar_t* b) { return String(a.c_str()).EqualsNoCase(b); }

}  // namespace

// Collects into a local value and copies it out at the end, so an object that is no text symbol
// leaves the caller's text untouched. Font, size and colour are each optional: a getter that fails
// keeps the default of AnnotationText for that part and the call still returns S_OK.
HRESULT AnnotationTextOfSymbol(IUnknown* symbol, tabulon::AnnotationText* text) {
  if (!text) return E_POINTER;
  auto classic = Kesh::As<ITextSymbol>(symbol);
  if (!classic) return E_INVALIDARG;
  tabulon::AnnotationText read;
  ComPtr<IUnknown> fontObject;
  BString family;
  if (SUCCEEDED(classic->get_Font(fontObject.GetAddressOf())))
    if (auto font = Kesh::As<IFont>(fontObject.get()); font && SUCCEEDED(font->get_Name(family.Out())) && !family.IsEmpty())
      read.font = family.str();
  double size = 0;
  // Zero, negative, infinite and NaN sizes are passed over and the default size stays.
  if (SUCCEEDED(classic->get_Size(&size)) && std::isfinite(size) && size > 0) read.size = size;
  ComPtr<IColor> color;
  if (SUCCEEDED(classic->get_Color(color.GetAddressOf())) && color) {
    LONG part = 0;
    BYTE alpha = 255;
    // The channels are read only from an RGB colour. A colour of another model keeps the default
    // red, green and blue but still hands over its alpha below.
    if (auto rgb = Kesh::As<IRgbColor>(color.get())) {
      if (SUCCEEDED(rgb->get_Red(&part))) read.rgba[0] = static_cast<unsigned char>(part);
      if (SUCCEEDED(rgb->get_Green(&part))) read.rgba[1] = static_cast<unsigned char>(part);
      if (SUCCEEDED(rgb->get_Blue(&part))) read.rgba[2] = static_cast<unsigned char>(part);
    }
    if (SUCCEEDED(color->get_Transparency(&alpha))) read.rgba[3] = alpha;
  }
  *text = read;
  return S_OK;
}

namespace {

// The classic reader's text symbol of a web symbol as an annotation text; its "text" goes along.
HRESULT ReadAnnotationTextSymbol(const JSONObj& symbol, tabulon::AnnotationText* text) {
  ComPtr<IUnknown> classic;
  HRESULT hr = plandra::JSONDeserializerCarto::ToISymbol(symbol.Get(), classic.GetAddressOf());
  if (FAILED(hr)) {
    // Clears the thread's COM error object, so that a later AddErrorInfoMessage does not report
    // this failure as its own.
    SetErrorInfo(0, nullptr);
    return hr;
  }
  if (FAILED(hr = AnnotationTextOfSymbol(classic.get(), text))) return hr;
  text->text = symbol.GetString(L"text").str();
  return S_OK;
}

}  // namespace

HRESULT CreateTextFeatureClass(JSONWebConverter& converter, const wchar_t* name, const JSONObj& layer,
                               FeatureCollectionImportContext& context, IWorkspace* workspace, double referenceScale,
                               ComPtr<IFeatureClass>* featureClass) {
  // The out reference is checked before it is cleared, and from then on a failing call leaves it
  // null.
  if (!layer || layer.IsEmpty() || !workspace || !featureClass) return E_POINTER;
  *featureClass = nullptr;
  if (!name || !*name) return E_INVALIDARG;
  ComPtr<ISpatialReference> sr = ReadFeatureCollectionSpatialReference(converter, layer.GetChild(WebMapConstants::c_featureSet));

  // The symbol collection: the classic renderer's symbols by the index of their value, the first one the
  // default.
  context.textSymbols.clear();
  ComPtr<IUniqueValueInfos> values;
  LONG count = 0;
  if (auto unique = Kesh::As<IUniqueValueRenderer>(context.classicRenderer.get());
      unique && SUCCEEDED(unique->get_Values(values.GetAddressOf())) && values)
    values->get_Count(&count);
  // The position in textSymbols must equal the index of the value, because a feature's TYPEID is
  // used directly as an index. One unreadable symbol therefore fails the whole class instead of
  // being skipped: dropping symbol 1 of three would move symbol 2 into slot 1 and give TYPEID 1
  // the wrong look.
  for (LONG i = 0; i < count; ++i) {
    ComPtr<IUniqueValueInfo> value;
    ComPtr<IUnknown> classic;
    tabulon::AnnotationText symbol;
    if (FAILED(values->get_Element(i, value.GetAddressOf())) || !value ||
        FAILED(value->get_Symbol(classic.GetAddressOf())) || FAILED(AnnotationTextOfSymbol(classic.get(), &symbol))) {
      converter.AddConverterMessage(
          String::Format(L"The text symbol %ld of the text layer '%s' cannot be read.", static_cast<long>(i), name).c_str(),
          kConverterError);
      // No partial list stays behind in the context for a later import to index.
      context.textSymbols.clear();
      return E_INVALIDARG;
    }
    symbol.symbolId = i;
    context.textSymbols.push_back(symbol);
  }
  const JSONObj definition = layer.GetChild(WebMapConstants::c_layerDefinition);
  JSONArr jsonFields = definition ? definition.GetArray(L"fields") : JSONArr();
  // A layer without fields is converted from an empty array, so the class gets just the annotation
  // fields. If that array cannot be created either, Get() is null and the result is E_OUTOFMEMORY.
  if (!jsonFields || jsonFields.IsEmpty()) jsonFields = JSONArr(CreateJSONArray().get());
  ComPtr<IFields> converted;
  HRESULT hr = jsonFields.Get() ? JSONDeserializerGdbImpl::ToFields(jsonFields.Get(), &converted) : E_OUTOFMEMORY;
  if (FAILED(hr) || !converted) {
    converter.AddErrorInfoMessage();
    // A conversion that succeeds without delivering fields still has to come back as a failure.
    return FAILED(hr) ? hr : E_FAIL;
  }
  hr = tabulon::CreateAnnotationFeatureClass(workspace, BString(name), sr.get(), converted.get(), featureClass->GetAddressOf());
  // The reference scale goes with the class, in the units of its spatial reference.
  if (SUCCEEDED(hr))
    hr = tabulon::PutAnnotationReferenceScale(featureClass->get(), referenceScale, LookupUnitCode(sr.get()));
  if (FAILED(hr)) {
    *featureClass = nullptr;
    SetErrorInfo(0, nullptr);
  }
  return hr;
}

HRESULT ImportTextFeature(JSONWebConverter& converter, const JSONObj& json, FeatureCollectionImportContext& context,
                          IFeature* feature) {
  // From the attribute loop on, an error return leaves the values already put on the feature in
  // place; nothing is rolled back here.
  if (!json || json.IsEmpty() || !feature) return E_POINTER;
  ComPtr<IFields> fields;
  if (FAILED(feature->get_Fields(&fields)) || !fields) return E_UNEXPECTED;

  // -1 stands for no symbol id and is kept when TYPEID is absent or not an integer.
  LONG symbolId = -1;
  std::wstring remembered;
  const JSONObj attributes = json.GetChild(fcnames::kAttributes);
  for (LONG i = 0; attributes && i < attributes.GetMemberCount(); ++i) {
    BString memberName;
    Variant value = attributes.GetMemberAt(i, memberName.Out());
    std::wstring name = memberName.str();
    if (SameNoCase(name, L"OBJECTID")) continue;
    if (SameNoCase(name, L"TYPEID")) {
      // Only an integer names a symbol; other kinds leave the feature without one.
      if (value.vt == VT_I4) symbolId = value.lVal;
      else if (value.vt == VT_I8 && value.llVal >= 0 && value.llVal <= 0x7FFFFFFF) symbolId = static_cast<LONG>(value.llVal);
      continue;
    }
    if (SameNoCase(name, L"TEXT")) {
      // Only a string is a text; other kinds are not written.
      if (value.vt != VT_BSTR) continue;
      // The length comes from the BSTR itself, so an embedded null character does not cut the text
      // short.
      remembered.assign(value.bstrVal, SysStringLen(value.bstrVal));
      // Under its new name the text goes on through the ordinary field path below and is also
      // remembered for the annotation element.
      name = tabulon::kAnnotationTextField;
    }
    LONG index = -1;
    if (FAILED(fields->FindField(BString(name.c_str()), &index)) || index < 0) {
      SetErrorInfo(0, nullptr);
      // An unknown attribute is reported and skipped; the rest of the feature is still imported.
      converter.AddConverterMessage(
          String::Format(String(kFieldNotInSchemaMessage, ResourceModule()).c_str(), name.c_str()).c_str(), kConverterError);
      continue;
    }
    ComPtr<IField> field;
    LONG type = 0;
    if (SUCCEEDED(fields->get_Field(index, &field)) && field) field->get_Type(&type);
    // Object ids are not taken from the JSON, and the geometry is handled at the end by
    // PutAnnotation.
    if (type == tabulon::kFieldOID || type == tabulon::kFieldGeometry) continue;
    if (type == tabulon::kFieldDate) {
      // If the attribute does not read as a date, the raw value stays and put_Value decides
      // whether to take it.
      if (auto date = attributes.GetDate(name.c_str())) {
        value = Variant();
        value.vt = VT_DATE;
        value.date = *date;
      }
    }
    // The flag is only ever lowered here: visibilities 1, 0, 1 leave it false whatever the order
    // of the features.
    if (SameNoCase(name, WebMapConstants::c_visibilityFieldName) && value.vt == VT_I4 && value.lVal != 1)
      context.allVisible = false;
    if (value.vt == VT_EMPTY) value.vt = VT_NULL;
    // A value the field does not take is left out; the text still goes in.
    if (FAILED(feature->put_Value(index, value))) SetErrorInfo(0, nullptr);
  }

  // The feature's own symbol comes first, then the class symbol that TYPEID names, then the first
  // class symbol, then the defaults. With three class symbols, TYPEID 2 takes the third, while
  // TYPEID 7 or none takes the first.
  tabulon::AnnotationText element;
  const JSONObj symbol = json.GetChild(L"symbol");
  if (symbol && !symbol.IsEmpty()) {
    if (FAILED(ReadAnnotationTextSymbol(symbol, &element))) return E_INVALIDARG;
  } else if (symbolId >= 0 && size_t(symbolId) < context.textSymbols.size()) {
    element = context.textSymbols[size_t(symbolId)];
  } else if (!context.textSymbols.empty()) {
    element = context.textSymbols.front();
  }
  // Overwrites the id copied along with a class symbol. A feature without TYPEID thus carries -1
  // even though it borrowed the look of symbol 0, and one with its own symbol carries -1 whatever
  // its TYPEID says.
  element.symbolId = symbol && !symbol.IsEmpty() ? -1 : symbolId;
  const std::wstring own = symbol ? symbol.GetString(L"text").str() : std::wstring();
  // The symbol's text wins over the TEXT attribute; an empty or missing one falls back to the
  // attribute. This also replaces any text that came with the chosen symbol.
  element.text = own.empty() ? remembered : own;

  IJSONConverterGeometry* reader = converter.GeometryConverter();
  const JSONObj geometryJSON = json.GetChild(fcnames::kGeometry);
  if (!reader || !geometryJSON) return E_INVALIDARG;
  ComPtr<IGeometry> point;
  HRESULT hr = reader->ToGeometry(geometryJSON.Get(), formix::kGeometryPoint, 0, &point);
  // A read that succeeds without a point is turned into E_INVALIDARG, so PutAnnotation is not
  // called with a null geometry.
  if (FAILED(hr) || !point) return FAILED(hr) ? hr : E_INVALIDARG;
  return tabulon::PutAnnotation(feature, element, point.get());
}

}  // namespace ovra
