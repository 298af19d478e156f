#include "Mervel/RasterColorizerXUtils.h"

#include <string>
#include <vector>

#include <Qzbase/BString.h>
#include <Qzbase/ClassRegistry.h>
#include <Qzbase/Variant.h>

#include "Mervel/CIMValues.h"
#include "Mervel/ColorRampColors.h"
#include "Mervel/JSONWrapper.h"

namespace Kesh {

ComPtr<IPropertySet> RasterColorizerXUtils::CreateColorizerOptions(IJSONObject* layer) {
  if (!layer) return nullptr;
  ComPtr<IPropertySet> options;
  if (FAILED(QzCreateInstance(CLSID_PropertySet, nullptr, CLSCTX_ALL, IID_IPropertySet, options.OutVoid())) || !options)
    return nullptr;
  std::wstring bands;
  const JSONWrapper::JSONArr ids = JSONWrapper::JSONObj(layer).GetArray(L"bandIds");
  for (LONG i = 0; i < ids.GetCount(); ++i) {
    const std::optional<LONG> id = ids.GetLong(i);
    if (!id || *id < 0 || *id > 65535) continue;
    if (!bands.empty()) bands += L',';
    bands += std::to_wstring(*id);
  }
  if (!bands.empty() && FAILED(options->SetProperty(BString(L"BandIds"), Variant(bands.c_str())))) return nullptr;
  return options;
}

ComPtr<ICIMColor> ToCIMColor(IKRGColor* color) {
  KRG::RGBA rgba;
  if (!KRG::ToRGBA(color, &rgba)) return nullptr;
  double alpha = 100.0;
  if (FAILED(color->get_Alpha(&alpha))) return nullptr;
  return CreateRGBColor(rgba.r, rgba.g, rgba.b, alpha);
}

ComPtr<IJSONObject> RasterColorizerXUtils::CreateJSONFromColorizer(ICIMRasterColorizer* colorizer) {
  if (!colorizer) return nullptr;
  std::vector<LONG> bands;
  LONG band = 0;
  if (auto rgb = As<ICIMRasterRGBColorizer>(colorizer)) {
    for (auto read : {&ICIMRasterRGBColorizer::get_RedBandIndex, &ICIMRasterRGBColorizer::get_GreenBandIndex,
                      &ICIMRasterRGBColorizer::get_BlueBandIndex})
      if ((rgb.get()->*read)(&band) == S_OK) bands.push_back(band);
  } else if (auto stretch = As<ICIMRasterStretchColorizer>(colorizer)) {
    if (stretch->get_BandIndex(&band) == S_OK) bands.push_back(band);
  } else {
    return nullptr;
  }
  ComPtr<IJSONObject> json;
  if (FAILED(QzCreateInstance(CLSID_JSONObject, nullptr, CLSCTX_ALL, IID_IJSONObject, json.OutVoid())) || !json ||
      FAILED(json->AddString(BString(L"type"), BString(L"rasterStretch"))))
    return nullptr;
  if (!bands.empty()) {
    ComPtr<IJSONArray> ids;
    if (FAILED(json->CreateMemberArray(BString(L"bandIds"), ids.GetAddressOf())) || !ids) return nullptr;
    for (LONG id : bands)
      if (FAILED(ids->AddLong(id))) return nullptr;
  }
  return json;
}

ComPtr<IKRGColor> ToKRGColor(ICIMColor* color) {
  KRG::RGBA rgba;
  if (!ColorOf(color, &rgba)) return nullptr;
  ComPtr<IKRGRGBColor> rgb = KRG::CreateRGBColor(rgba.r, rgba.g, rgba.b, rgba.a * 100.0 / 255.0);
  if (!rgb) return nullptr;
  return As<IKRGColor>(rgb.get());
}

}  // namespace Kesh
