// Point-cloud renderers (stretch, class breaks, RGB, unique value) and the properties
// all four share.
#include <cmath>

#include "frame/TypedCreators.h"
#include "json/JSONSerializerRendix.h"
#include "json/RendererJSONSupport.h"

namespace ovra {

using namespace renderjson;

namespace {

// Non-finite numbers are left out: JSON has no NaN or infinity.
void PutFinite(IJSONObject* o, const wchar_t* key, double value) {
  // A dropped key raises no error and returns no sign to the caller, so an entry can exist
  // without, say, its classMaxValue.
  if (std::isfinite(value)) o->AddDouble(BString(key), value);
}

// Code 0 and every code outside 1 to 4 read as "none", so the result is a valid string literal
// that needs no freeing.
const wchar_t* FieldTransformText(LONG type) {
  switch (type) {
    case 1: return L"lowFourBit";
    case 2: return L"highFourBit";
    case 3: return L"absoluteValue";
    case 4: return L"moduloTen";
    default: return L"none";
  }
}

// Empty texts leave their key out altogether, so an entry without a label carries no empty string.
void PutLabelAndDescription(IJSONObject* entry, const BString& label, const BString& description) {
  if (!label.IsEmpty()) PutText(entry, L"label", label.c_str());
  if (!description.IsEmpty()) PutText(entry, L"description", description.c_str());
}

// Red, green and blue of any colour model as numbers; nothing for a break without colour.
void PutBreakColor(IJSONObject* entry, ICIMColor* color) {
  // The array is created further down, after the colour is known, so a break without colour gets
  // no empty "color" key.
  ComPtr<IJSONArray> rgb = QueryJSONColor(color, false);
  if (!rgb) return;
  ComPtr<IJSONArray> out;
  if (FAILED(entry->CreateMemberArray(BString(L"color"), out.GetAddressOf())) || !out) return;
  // Exactly three elements are copied. If the source array held a fourth, it would not reach the
  // output.
  for (LONG i = 0; i < 3; ++i) {
    LONG value = 0;
    VARIANT_BOOL found = VARIANT_FALSE;
    // A component that is missing or unreadable becomes 0, which keeps the array at three elements
    // and the later components in their positions.
    if (FAILED(rgb->GetLong(i, &value, &found)) || !found) value = 0;
    out->AddDoubleWithPrecision(value, 3);
  }
}

// Builds a temporary colour visual variable from the renderer's ramp and range, has
// QueryJSONColorInfo write it into a scratch object, and takes over just the "stops" array. This
// reuses the stop calculation of visual variables instead of sampling the ramp here.
void WriteStretch(const JSONSerializerRendix& serializer, ICIMPointCloudStretchRenderer* stretch, IJSONObject* json) {
  auto ramp = Object<ICIMColorRamp>(stretch, &ICIMPointCloudStretchRenderer::get_ColorRamp);
  const double minimum = Number(stretch, &ICIMPointCloudStretchRenderer::get_MinValue);
  const double maximum = Number(stretch, &ICIMPointCloudStretchRenderer::get_MaxValue);
  // One non-finite end is enough to leave out the stops. The renderer JSON then still holds its
  // type and the shared properties.
  if (!std::isfinite(minimum) || !std::isfinite(maximum)) return;
  ComPtr<ICIMColorVisualVariable> variable = CreateAs<ICIMColorVisualVariable>(CLSID_CIMColorVisualVariable);
  ComPtr<IJSONObject> scratch = CreateJSONObject();
  if (!variable || !scratch) return;
  variable->putref_ColorRamp(ramp.get());
  variable->put_MinValue(minimum);
  variable->put_MaxValue(maximum);
  serializer.QueryJSONColorInfo(variable.get(), scratch.get(), true, 4);
  // Whatever else the call wrote stays behind in the scratch object. If it wrote no stops, json is
  // left unchanged.
  if (ComPtr<IJSONArray> stops = FindArray(scratch.get(), L"stops")) json->AddArray(BString(L"stops"), stops.get());
}

// The array is attached to json before the breaks are read, so a renderer without breaks still
// gets an empty "colorClassBreakInfos".
void WriteClassBreaks(ICIMPointCloudClassBreaksRenderer* renderer, IJSONObject* json) {
  ComPtr<IJSONArray> infos;
  if (FAILED(json->CreateMemberArray(BString(L"colorClassBreakInfos"), infos.GetAddressOf())) || !infos) return;
  auto breaks =
      Object<IArrayOfCIMColorClassBreak>(renderer, &ICIMPointCloudClassBreaksRenderer::get_ColorClassBreaks);
  LONG count = 0;
  if (!breaks || FAILED(breaks->get_Count(&count))) return;
  // A break supplies just its upper bound, so the lower bound is carried over from the break
  // before, starting at 0. Upper bounds 10, 25 and 60 give the classes 0 to 10, 10 to 25 and 25 to
  // 60. The breaks must therefore be walked in their stored order.
  double lower = 0.0;
  for (LONG i = 0; i < count; ++i) {
    ComPtr<ICIMColorClassBreak> item;
    // A break that can't be read is skipped without moving the lower bound, so the next class
    // starts at the last bound that was read.
    if (FAILED(breaks->get_Item(i, item.GetAddressOf())) || !item) continue;
    ComPtr<IJSONObject> entry;
    // Failing to create an entry ends the loop, and the entries written so far remain in json.
    if (FAILED(infos->CreateObject(entry.GetAddressOf())) || !entry) return;
    PutFinite(entry.get(), L"classMinValue", lower);
    const double upper = Number(item.get(), &ICIMColorClassBreak::get_UpperBound);
    // A non-finite bound must not become the next minimum. With bounds 10, NaN and 30 the second
    // class starts at 10 and has no classMaxValue, and the third runs from 10 to 30.
    if (std::isfinite(upper)) lower = upper;
    PutFinite(entry.get(), L"classMaxValue", upper);
    PutLabelAndDescription(entry.get(), Text(item.get(), &ICIMColorClassBreak::get_Label),
                           Text(item.get(), &ICIMColorClassBreak::get_Description));
    PutBreakColor(entry.get(), Object<ICIMColor>(item.get(), &ICIMColorClassBreak::get_Color).get());
  }
}

// Follows the same pattern as the class breaks: the array is attached first, unreadable items are
// skipped, and a failed entry ends the loop with the earlier entries kept.
void WriteUniqueValues(ICIMPointCloudUniqueValueRenderer* renderer, IJSONObject* json) {
  ComPtr<IJSONArray> infos;
  if (FAILED(json->CreateMemberArray(BString(L"colorUniqueValueInfos"), infos.GetAddressOf())) || !infos) return;
  auto values =
      Object<IArrayOfCIMColorUniqueValue>(renderer, &ICIMPointCloudUniqueValueRenderer::get_ColorUniqueValues);
  LONG count = 0;
  if (!values || FAILED(values->get_Count(&count))) return;
  for (LONG i = 0; i < count; ++i) {
    ComPtr<ICIMColorUniqueValue> item;
    if (FAILED(values->get_Item(i, item.GetAddressOf())) || !item) continue;
    ComPtr<IJSONObject> entry;
    ComPtr<IJSONArray> texts;
    if (FAILED(infos->CreateObject(entry.GetAddressOf())) || !entry) return;
    // "values" is an array in the output although each item supplies one text, so it holds a
    // single element here.
    if (SUCCEEDED(entry->CreateMemberArray(BString(L"values"), texts.GetAddressOf())) && texts)
      texts->AddString(Text(item.get(), &ICIMColorUniqueValue::get_Value));
    PutLabelAndDescription(entry.get(), Text(item.get(), &ICIMColorUniqueValue::get_Label),
                           Text(item.get(), &ICIMColorUniqueValue::get_Description));
    // The colour array goes in just as QueryJSONColor returns it, without the component by
    // component copy used for class breaks. Without a colour the key is left out.
    ComPtr<IJSONArray> color = QueryJSONColor(Object<ICIMColor>(item.get(), &ICIMColorUniqueValue::get_Color).get(), false);
    if (color) entry->AddArray(BString(L"color"), color.get());
  }
}

}  // namespace

// Finds the renderer's kind by casting to one interface after another, then writes the type, the
// shared properties and the part of that kind. *out is assigned at the very end, so a failed call
// leaves it untouched; on success the caller owns the returned reference.
HRESULT JSONSerializerRendix::QueryJSONPointCloudRenderer(IUnknown* renderer, IJSONObject** out) const {
  if (!renderer || !out) return E_POINTER;
  ComPtr<ICIMPointCloudStretchRenderer> stretch = Kesh::As<ICIMPointCloudStretchRenderer>(renderer);
  ComPtr<ICIMPointCloudClassBreaksRenderer> breaks;
  ComPtr<ICIMPointCloudRGBRenderer> rgb;
  ComPtr<ICIMPointCloudUniqueValueRenderer> unique;
  // The type text is set before each cast is tested, so when the chain stops it names the
  // interface that matched. One of the four pointers is set by then.
  const wchar_t* type = L"pointCloudStretchRenderer";
  if (!stretch) {
    type = L"pointCloudClassBreaksRenderer";
    if (!(breaks = Kesh::As<ICIMPointCloudClassBreaksRenderer>(renderer))) {
      type = L"pointCloudRGBRenderer";
      if (!(rgb = Kesh::As<ICIMPointCloudRGBRenderer>(renderer))) {
        type = L"pointCloudUniqueValueRenderer";
        if (!(unique = Kesh::As<ICIMPointCloudUniqueValueRenderer>(renderer))) return E_FAIL;
      }
    }
  }
  ComPtr<IJSONObject> json;
  HRESULT hr = TryCreateJSONObject(json);
  // A success code that comes without an object is turned into E_OUTOFMEMORY, so the caller never
  // sees success without a result.
  if (FAILED(hr) || !json) return FAILED(hr) ? hr : E_OUTOFMEMORY;
  PutText(json.get(), L"type", type);
  // The result is not checked: if the shared properties can't be written, the JSON still goes out
  // with its type and its own part.
  QueryJSONPointCloudRendererProps(Kesh::As<ICIMPointCloudRenderer>(renderer).get(), json.get());
  // At most one of these three tests holds. An RGB renderer matches none of them, so its JSON
  // consists of the type and the shared properties.
  if (stretch) WriteStretch(*this, stretch.get(), json.get());
  if (breaks) WriteClassBreaks(breaks.get(), json.get());
  if (unique) WriteUniqueValues(unique.get(), json.get());
  *out = json.Detach();
  return S_OK;
}

bool JSONSerializerRendix::QueryJSONPointCloudRendererProps(ICIMPointCloudRenderer* renderer, IJSONObject* json) {
  if (!renderer || !json) return false;
  // Code 0 is the flat disk; any other code is written as the shaded one.
  PutText(json, L"pointShape", Long(renderer, &ICIMPointCloudRenderer::get_PointShape) == 0 ? L"diskFlat" : L"diskShaded");
  if (auto algorithm = Object<ICIMPointCloudAlgorithm>(renderer, &ICIMPointCloudRenderer::get_PointSizeAlgorithm)) {
    ComPtr<IJSONObject> size;
    json->CreateMemberObject(BString(L"pointSizeAlgorithm"), size.GetAddressOf());
    if (size) {
      // An algorithm that is neither fixed size nor splat leaves "pointSizeAlgorithm" as an empty
      // object, because the member was already created above.
      if (auto fixed = Kesh::As<ICIMPointCloudFixedSizeAlgorithm>(algorithm.get())) {
        PutText(size.get(), L"type", L"pointCloudFixedSizeAlgorithm");
        PutBool(size.get(), L"useRealWorldSymbolSizes",
                Flag(fixed.get(), &ICIMPointCloudFixedSizeAlgorithm::get_UseRealWorldSymbolSizes));
        PutFinite(size.get(), L"size", Number(fixed.get(), &ICIMPointCloudFixedSizeAlgorithm::get_Size));
      } else if (auto splat = Kesh::As<ICIMPointCloudSplatAlgorithm>(algorithm.get())) {
        PutText(size.get(), L"type", L"pointCloudSplatAlgorithm");
        PutFinite(size.get(), L"scaleFactor", Number(splat.get(), &ICIMPointCloudSplatAlgorithm::get_ScaleFactor));
        PutFinite(size.get(), L"minSize", Number(splat.get(), &ICIMPointCloudSplatAlgorithm::get_MinSize));
      }
    }
  }
  if (auto modulation = Object<ICIMColorModulationInfo>(renderer, &ICIMPointCloudRenderer::get_ColorModulation)) {
    ComPtr<IJSONObject> info;
    json->CreateMemberObject(BString(L"colorModulationInfo"), info.GetAddressOf());
    // The creation result isn't looked at; the pointer decides. Without an object the modulation
    // is left out and the remaining properties are still written.
    if (info) {
      PutText(info.get(), L"field", Text(modulation.get(), &ICIMColorModulationInfo::get_Field).c_str());
      PutFinite(info.get(), L"minValue", Number(modulation.get(), &ICIMColorModulationInfo::get_MinValue));
      PutFinite(info.get(), L"maxValue", Number(modulation.get(), &ICIMColorModulationInfo::get_MaxValue));
    }
  }
  // The light source flag and the points per inch are constants that don't depend on the renderer.
  PutBool(json, L"useLightSource", false);
  json->AddDoubleWithPrecision(BString(L"pointsPerInch"), 10.0, 5);
  PutText(json, L"field", Text(renderer, &ICIMPointCloudRenderer::get_Field).c_str());
  PutText(json, L"fieldTransformType", FieldTransformText(Long(renderer, &ICIMPointCloudRenderer::get_FieldTransformType)));
  return true;
}

}  // namespace ovra
