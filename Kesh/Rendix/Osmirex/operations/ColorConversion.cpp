#include "operations/ColorConversion.h"

#include <cmath>

namespace ovra {

ComPtr<IKRGColor> ClassicColorToKRGColor(IColor* color) {
  if (!color) return nullptr;
  long rgb = 0;
  BYTE transparency = 255;
  VARIANT_BOOL isNull = VARIANT_FALSE;
  color->get_RGB(&rgb);
  color->get_Transparency(&transparency);
  // The null-colour flag only counts for the RGB model.
  if (ComPtr<IRgbColor> asRgb = ComPtr<IColor>(color).As<IRgbColor>()) asRgb->get_NullColor(&isNull);
  // Alpha passes through single precision, as the CIM colour constructors take it.
  float alpha = isNull ? 0.0f : static_cast<float>(transparency / 255.0 * 100.0);
  ComPtr<IKRGRGBColor> result =
      KRG::CreateRGBColor(static_cast<uint8_t>(rgb & 0xFF), static_cast<uint8_t>((rgb >> 8) & 0xFF),
                          static_cast<uint8_t>((rgb >> 16) & 0xFF), alpha);
  return result ? result.As<IKRGColor>() : nullptr;
}

void CopyKRGColorToClassicColor(IKRGColor* from, IColor* to) {
  if (!from || !to) return;
  ComPtr<IKRGRGBColor> rgb = ComPtr<IKRGColor>(from).As<IKRGRGBColor>();
  if (!rgb) {
    ComPtr<IKRGColor> converted;
    if (FAILED(from->ConvertTo(ovraKRGColorSpaceRGB, &converted)) || !converted) return;
    rgb = converted.As<IKRGRGBColor>();
    if (!rgb) return;
  }
  BYTE b[4] = {};
  if (FAILED(rgb->GetColorBytes(b))) return;
  to->put_RGB(b[0] * 65536 + b[1] * 256 + b[2]);
  to->put_Transparency(static_cast<BYTE>(std::trunc(b[3] / 100.0 * 255.0)));
}

}  // namespace ovra
