#include <cmath>
#include <cwchar>

#include <Formix/SpatialReferenceVertical.h>
#include <ole/comptr.h>
#include "Mervel/PublishingUtils.h"

namespace PublishingUtils {

HRESULT RemoveMetadataLayerFile(IPropertySet* metadata) {
  if (!metadata) return E_POINTER;
  BSTR name = SysAllocString(L"layerFile");
  if (!name) return E_OUTOFMEMORY;
  const HRESULT hr = metadata->RemoveProperty(name);
  SysFreeString(name);
  return hr;
}

std::wstring LinearUnitToString(IUnit* unit, bool webNames) {
  if (!unit) return {};
  if (!webNames) {
    BSTR name = nullptr;
    if (FAILED(unit->get_Name(&name)) || !name) return {};
    std::wstring text(name);
    SysFreeString(name);
    return text;
  }
  struct WebName {
    LONG factoryCode;
    const wchar_t* text;
  };
  static constexpr WebName kWebNames[] = {
      {9001, L"meters"},      {9002, L"feet"},  {9003, L"us-feet"},     {9036, L"kilometers"},
      {9093, L"miles"},       {9096, L"yards"}, {1033, L"centimeters"}, {1025, L"millimeters"},
      {9030, L"nautical-miles"},
  };
  LONG code = 0;
  if (FAILED(unit->get_FactoryCode(&code))) return {};
  for (const WebName& name : kWebNames)
    if (name.factoryCode == code) return name.text;
  return {};
}

namespace {

// Height unit texts by meters per unit.
const wchar_t* HeightUnitName(double metersPerUnit) {
  struct Name {
    double meters;
    const wchar_t* text;
  };
  static constexpr Name kNames[] = {
      {1.0, L"meter"},       {0.3048, L"foot"},     {1200.0 / 3937.0, L"us-foot"},
      {0.01, L"centimeter"}, {0.001, L"millimeter"}, {0.1, L"decimeter"},
      {1000.0, L"kilometer"}, {0.0254, L"inch"},     {0.9144, L"yard"},
  };
  for (const Name& name : kNames)
    if (std::fabs(name.meters - metersPerUnit) <= 1e-9 * name.meters) return name.text;
  return nullptr;
}

void AppendJSONText(std::wstring& out, const std::wstring& text) {
  out += L'"';
  for (wchar_t c : text) {
    if (c == L'"' || c == L'\\') {
      out += L'\\';
      out += c;
    } else if (c < 0x20) {
      wchar_t escaped[8];
      swprintf(escaped, 8, L"\\u%04x", static_cast<unsigned>(c));
      out += escaped;
    } else {
      out += c;
    }
  }
  out += L'"';
}

}  // namespace

HRESULT GetHeightModelInfo(ISpatialReference* spatialReference, std::wstring* json) {
  if (!spatialReference || !json) return E_POINTER;
  json->clear();
  LONG kind = formix::kSpatialReferenceUnknown;
  if (FAILED(spatialReference->get_Kind(&kind))) return E_FAIL;
  ComPtr<ISpatialReference> vertical;
  if (kind == formix::kSpatialReferenceVertical) {
    vertical = spatialReference;
  } else {
    ComPtr<ISpatialReferenceVertical> holder;
    if (SUCCEEDED(spatialReference->QueryInterface(IID_ISpatialReferenceVertical, holder.OutVoid())) && holder &&
        holder->get_VerticalCoordinateSystem(vertical.GetAddressOf()) != S_OK)
      vertical = nullptr;
  }
  if (!vertical) {
    if (kind != formix::kSpatialReferenceGeographic && kind != formix::kSpatialReferenceProjected) return E_FAIL;
    *json = L"{\"heightModel\":\"ellipsoidal\",\"heightUnit\":\"meter\"}";
    return S_OK;
  }
  BSTR name = nullptr, unitName = nullptr;
  double perUnit = 0.0;
  if (FAILED(vertical->get_Name(&name))) name = nullptr;
  const HRESULT unitResult = vertical->get_Unit(&unitName, &perUnit);
  const std::wstring vertName = name ? name : L"";
  SysFreeString(name);
  SysFreeString(unitName);
  const wchar_t* unit = SUCCEEDED(unitResult) ? HeightUnitName(perUnit) : nullptr;
  if (!unit) return E_FAIL;
  std::wstring text = L"{\"heightModel\":\"gravity_related_height\",\"vertCRS\":";
  AppendJSONText(text, vertName);
  text += L",\"heightUnit\":\"";
  text += unit;
  text += L"\"}";
  *json = std::move(text);
  return S_OK;
}

}  // namespace PublishingUtils
