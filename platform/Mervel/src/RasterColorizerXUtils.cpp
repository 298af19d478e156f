#include "Mervel/RasterColorizerXUtils.h"

#include <string>

#include <Qzbase/BString.h>
#include <Qzbase/ClassRegistry.h>
#include <Qzbase/Variant.h>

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

}  // namespace Kesh
