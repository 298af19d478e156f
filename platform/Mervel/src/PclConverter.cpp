#include "Mervel/PclConverter.h"

#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include <Modelra/CIMColorJSON.h>
#include <Qzbase/BString.h>
#include <Qzbase/ClassRegistry.h>
#include <Qzbase/IJSONObject.h>
#include <Qzbase/Variant.h>

#include "Mervel/CIMValues.h"
#include "Mervel/JSONWrapper.h"

using Kesh::JSONWrapper::JSONArr;
using Kesh::JSONWrapper::JSONObj;

namespace PclConverter {
namespace {

template <class I>
ComPtr<I> Create(REFCLSID clsid) {
  ComPtr<I> object;
  if (FAILED(QzCreateInstance(clsid, nullptr, CLSCTX_ALL, ole::iid_of<I>(), object.OutVoid()))) return {};
  return object;
}

// A member read strictly: absent (or null) is fine, any other kind than the one asked for spoils
// the whole renderer, so that a half-read renderer never reaches the layer.
class Reader {
 public:
  bool ok = true;

  std::optional<double> Number(const JSONObj& object, const wchar_t* key) {
    Variant value = object.GetValue(key);
    switch (value.vt) {
      case VT_EMPTY:
      case VT_NULL: return std::nullopt;
      case VT_I4: return double(value.lVal);
      case VT_I8: return double(value.llVal);
      case VT_R8:
        if (std::isfinite(value.dblVal)) return value.dblVal;
        break;
      default: break;
    }
    ok = false;
    return std::nullopt;
  }

  std::optional<std::wstring> Text(const JSONObj& object, const wchar_t* key) {
    Variant value = object.GetValue(key);
    if (value.vt == VT_EMPTY || value.vt == VT_NULL) return std::nullopt;
    if (value.vt != VT_BSTR) {
      ok = false;
      return std::nullopt;
    }
    return value.bstrVal ? std::wstring(value.bstrVal, SysStringLen(value.bstrVal)) : std::wstring();
  }

  std::optional<bool> Flag(const JSONObj& object, const wchar_t* key) {
    Variant value = object.GetValue(key);
    if (value.vt == VT_EMPTY || value.vt == VT_NULL) return std::nullopt;
    if (value.vt != VT_BOOL) {
      ok = false;
      return std::nullopt;
    }
    return value.boolVal != VARIANT_FALSE;
  }

  // A member that must be an object (or absent); an empty wrapper when absent.
  JSONObj Object(const JSONObj& object, const wchar_t* key) {
    JSONObj child = object.GetChild(key);
    if (!child && Present(object, key)) ok = false;
    return child;
  }

  // A member array of at most c_maxRendererEntries elements (or absent).
  JSONArr Array(const JSONObj& object, const wchar_t* key) {
    JSONArr array = object.GetArray(key);
    if (!array) {
      if (Present(object, key)) ok = false;
    } else if (array.GetCount() > c_maxRendererEntries) {
      ok = false;
      return JSONArr(nullptr);
    }
    return array;
  }

  // An element that must be an object.
  JSONObj Element(const JSONArr& array, LONG index) {
    JSONObj element = array.GetObj(index);
    if (!element) ok = false;
    return element;
  }

  // A web colour array as a CIM colour; a malformed colour spoils the renderer.
  ComPtr<ICIMColor> Color(const JSONObj& object, const wchar_t* key) {
    JSONArr array = Array(object, key);
    if (!array) return {};
    ComPtr<ICIMColor> color;
    if (CIM::JSONDeserializeCIMColor(array.Get(), color.GetAddressOf()) != S_OK || !color) {
      ok = false;
      return {};
    }
    return color;
  }

 private:
  static bool Present(const JSONObj& object, const wchar_t* key) {
    Variant value = object.GetValue(key);
    return value.vt != VT_EMPTY && value.vt != VT_NULL;
  }
};

LONG FieldTransformCode(const std::wstring& text) {
  static const wchar_t* const names[] = {L"none", L"lowFourBit", L"highFourBit", L"absoluteValue", L"moduloTen"};
  for (LONG i = 0; i < LONG(std::size(names)); ++i)
    if (text == names[i]) return i;
  return 0;
}

ComPtr<ICIMPointCloudAlgorithm> ReadSizeAlgorithm(Reader& read, const JSONObj& json) {
  const std::wstring type = read.Text(json, L"type").value_or(L"");
  if (type == L"pointCloudFixedSizeAlgorithm") {
    auto fixed = Create<ICIMPointCloudFixedSizeAlgorithm>(CLSID_CIMPointCloudFixedSizeAlgorithm);
    if (!fixed) return {};
    if (auto real = read.Flag(json, L"useRealWorldSymbolSizes")) fixed->put_UseRealWorldSymbolSizes(*real ? VARIANT_TRUE : VARIANT_FALSE);
    if (auto size = read.Number(json, L"size")) fixed->put_Size(*size);
    return Kesh::As<ICIMPointCloudAlgorithm>(fixed.get());
  }
  if (type == L"pointCloudSplatAlgorithm") {
    auto splat = Create<ICIMPointCloudSplatAlgorithm>(CLSID_CIMPointCloudSplatAlgorithm);
    if (!splat) return {};
    if (auto factor = read.Number(json, L"scaleFactor")) splat->put_ScaleFactor(*factor);
    if (auto minimum = read.Number(json, L"minSize")) splat->put_MinSize(*minimum);
    return Kesh::As<ICIMPointCloudAlgorithm>(splat.get());
  }
  // The writer leaves an algorithm of another kind as an empty object: no algorithm.
  return {};
}

void ReadCommon(Reader& read, const JSONObj& json, ICIMPointCloudRenderer* renderer) {
  if (auto shape = read.Text(json, L"pointShape")) renderer->put_PointShape(*shape == L"diskShaded" ? 1 : 0);
  if (JSONObj size = read.Object(json, L"pointSizeAlgorithm"))
    if (auto algorithm = ReadSizeAlgorithm(read, size)) renderer->putref_PointSizeAlgorithm(algorithm.get());
  if (JSONObj modulation = read.Object(json, L"colorModulationInfo")) {
    if (auto info = Create<ICIMColorModulationInfo>(CLSID_CIMColorModulationInfo)) {
      if (auto field = read.Text(modulation, L"field")) info->put_Field(BString(field->c_str()));
      if (auto minimum = read.Number(modulation, L"minValue")) info->put_MinValue(*minimum);
      if (auto maximum = read.Number(modulation, L"maxValue")) info->put_MaxValue(*maximum);
      renderer->putref_ColorModulation(info.get());
    }
  }
  if (auto field = read.Text(json, L"field")) renderer->put_Field(BString(field->c_str()));
  if (auto transform = read.Text(json, L"fieldTransformType")) renderer->put_FieldTransformType(FieldTransformCode(*transform));
}

ComPtr<ICIMColorRamp> LinearRamp(ICIMColor* from, ICIMColor* to) {
  auto ramp = Create<ICIMLinearContinuousColorRamp>(CLSID_CIMLinearContinuousColorRamp);
  if (!ramp || FAILED(ramp->putref_FromColor(from)) || FAILED(ramp->putref_ToColor(to))) return {};
  return Kesh::As<ICIMColorRamp>(ramp.get());
}

// Stops over the stretch range: two give a two-colour ramp, more a multipart ramp whose parts
// take their share of the range by the distance between their stops.
bool ReadStretch(Reader& read, const JSONObj& json, ICIMPointCloudStretchRenderer* stretch) {
  JSONArr stops = read.Array(json, L"stops");
  if (!read.ok) return false;
  const LONG count = stops ? stops.GetCount() : 0;
  if (count == 0) return true;
  std::vector<double> values;
  std::vector<ComPtr<ICIMColor>> colors;
  for (LONG i = 0; i < count; ++i) {
    JSONObj stop = read.Element(stops, i);
    if (!read.ok) return false;
    auto value = read.Number(stop, L"value");
    ComPtr<ICIMColor> color = read.Color(stop, L"color");
    if (!read.ok || !value || !color) return false;
    if (!values.empty() && count > 2 && *value < values.back()) return false;
    values.push_back(*value);
    colors.push_back(color);
  }
  ComPtr<ICIMColorRamp> ramp;
  if (count <= 2) {
    ramp = LinearRamp(colors.front().get(), colors.back().get());
  } else {
    auto multipart = Create<ICIMMultipartColorRamp>(CLSID_CIMMultipartColorRamp);
    auto parts = Create<IArrayOfCIMColorRamp>(CLSID_ArrayOfCIMColorRamp);
    SAFEARRAY* weights = SafeArrayCreateVector(VT_R8, 0, ULONG(count - 1));
    bool built = multipart && parts && weights;
    for (LONG i = 0; built && i + 1 < count; ++i) {
      ComPtr<ICIMColorRamp> part = LinearRamp(colors[i].get(), colors[i + 1].get());
      double weight = values[i + 1] - values[i];
      built = part && SUCCEEDED(parts->Add(part.get())) && SUCCEEDED(SafeArrayPutElement(weights, &i, &weight));
    }
    built = built && SUCCEEDED(multipart->putref_ColorRamps(parts.get())) && SUCCEEDED(multipart->put_Weights(weights));
    if (weights) SafeArrayDestroy(weights);
    if (built) ramp = Kesh::As<ICIMColorRamp>(multipart.get());
  }
  if (!ramp) return false;
  stretch->put_MinValue(values.front());
  stretch->put_MaxValue(values.back());
  return SUCCEEDED(stretch->putref_ColorRamp(ramp.get()));
}

bool ReadClassBreaks(Reader& read, const JSONObj& json, ICIMPointCloudClassBreaksRenderer* renderer) {
  JSONArr infos = read.Array(json, L"colorClassBreakInfos");
  if (!read.ok) return false;
  const LONG count = infos ? infos.GetCount() : 0;
  if (count == 0) return true;
  auto breaks = Create<IArrayOfCIMColorClassBreak>(CLSID_ArrayOfCIMColorClassBreak);
  if (!breaks) return false;
  for (LONG i = 0; i < count; ++i) {
    JSONObj info = read.Element(infos, i);
    if (!read.ok) return false;
    auto item = Create<ICIMColorClassBreak>(CLSID_CIMColorClassBreak);
    auto upper = read.Number(info, L"classMaxValue");
    read.Number(info, L"classMinValue");
    auto label = read.Text(info, L"label");
    auto description = read.Text(info, L"description");
    ComPtr<ICIMColor> color = read.Color(info, L"color");
    if (!read.ok || !item || !upper) return false;
    item->put_UpperBound(*upper);
    if (label) item->put_Label(BString(label->c_str()));
    if (description) item->put_Description(BString(description->c_str()));
    if (color) item->putref_Color(color.get());
    if (FAILED(breaks->Add(item.get()))) return false;
  }
  return SUCCEEDED(renderer->putref_ColorClassBreaks(breaks.get()));
}

bool ReadUniqueValues(Reader& read, const JSONObj& json, ICIMPointCloudUniqueValueRenderer* renderer) {
  JSONArr infos = read.Array(json, L"colorUniqueValueInfos");
  if (!read.ok) return false;
  const LONG count = infos ? infos.GetCount() : 0;
  if (count == 0) return true;
  auto values = Create<IArrayOfCIMColorUniqueValue>(CLSID_ArrayOfCIMColorUniqueValue);
  if (!values) return false;
  for (LONG i = 0; i < count; ++i) {
    JSONObj info = read.Element(infos, i);
    if (!read.ok) return false;
    auto item = Create<ICIMColorUniqueValue>(CLSID_CIMColorUniqueValue);
    JSONArr texts = read.Array(info, L"values");
    auto label = read.Text(info, L"label");
    auto description = read.Text(info, L"description");
    ComPtr<ICIMColor> color = read.Color(info, L"color");
    if (!read.ok || !item) return false;
    // The first of the values names the class; class codes may come as whole numbers.
    if (texts && texts.GetCount() > 0) {
      Variant first = texts.GetValue(0);
      if (first.vt == VT_BSTR) item->put_Value(first.bstrVal);
      else if (first.vt == VT_I4) item->put_Value(BString(std::to_wstring(first.lVal).c_str()));
      else if (first.vt == VT_I8) item->put_Value(BString(std::to_wstring(first.llVal).c_str()));
      else return false;
    }
    if (label) item->put_Label(BString(label->c_str()));
    if (description) item->put_Description(BString(description->c_str()));
    if (color) item->putref_Color(color.get());
    if (FAILED(values->Add(item.get()))) return false;
  }
  return SUCCEEDED(renderer->putref_ColorUniqueValues(values.get()));
}

}  // namespace

ComPtr<ICIMPointCloudRenderer> ReadWebPointCloudRenderer(IJSONObject* object) {
  if (!object) return {};
  const JSONObj json(object);
  Reader read;
  const std::wstring type = read.Text(json, L"type").value_or(L"");
  ComPtr<ICIMPointCloudRenderer> renderer;
  bool built = false;
  if (type == L"pointCloudStretchRenderer") {
    auto stretch = Create<ICIMPointCloudStretchRenderer>(CLSID_CIMPointCloudStretchRenderer);
    built = stretch && ReadStretch(read, json, stretch.get());
    renderer = Kesh::As<ICIMPointCloudRenderer>(stretch.get());
  } else if (type == L"pointCloudClassBreaksRenderer") {
    auto breaks = Create<ICIMPointCloudClassBreaksRenderer>(CLSID_CIMPointCloudClassBreaksRenderer);
    built = breaks && ReadClassBreaks(read, json, breaks.get());
    renderer = Kesh::As<ICIMPointCloudRenderer>(breaks.get());
  } else if (type == L"pointCloudRGBRenderer") {
    renderer = Create<ICIMPointCloudRenderer>(CLSID_CIMPointCloudRGBRenderer);
    built = renderer != nullptr;
  } else if (type == L"pointCloudUniqueValueRenderer") {
    auto unique = Create<ICIMPointCloudUniqueValueRenderer>(CLSID_CIMPointCloudUniqueValueRenderer);
    built = unique && ReadUniqueValues(read, json, unique.get());
    renderer = Kesh::As<ICIMPointCloudRenderer>(unique.get());
  }
  if (!built || !renderer) return {};
  ReadCommon(read, json, renderer.get());
  if (!read.ok) return {};
  return renderer;
}

HRESULT ConvertWebPCLToCIM(IJSONObject* layerDefinition, ICIMPointCloudLayerDefinition* layer) {
  if (!layerDefinition || !layer) return E_POINTER;
  const JSONObj renderer = JSONObj(layerDefinition).GetChild(L"drawingInfo").GetChild(L"renderer");
  ComPtr<ICIMPointCloudRenderer> made = ReadWebPointCloudRenderer(renderer.Get());
  if (!made) return S_FALSE;
  return layer->putref_Renderer(made.get());
}

}  // namespace PclConverter
