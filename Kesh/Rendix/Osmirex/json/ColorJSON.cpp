// CIM colours as web JSON colour arrays, and the colours of a callout's background.
#include <cmath>
#include <vector>

#include <Mervel/CIMValues.h>
#include <Mervel/SymbolReaders.h>

#include "drawing/ClassicColors.h"
#include "frame/TypedCreators.h"
#include "json/JSONSerializerRendix.h"

namespace ovra {
namespace {

// NaN and values outside the range are pinned before any integer conversion.
double Clamp(double value, double low, double high, double forNaN) {
  if (std::isnan(value)) return forNaN;
  return value < low ? low : value > high ? high : value;
}

LONG RoundHalfAway(double value) { return static_cast<LONG>(std::round(value)); }

}  // namespace

bool QueryJSONColorAndTransparency(ICIMColor* color, IJSONArray** array, LONG* transparency, bool whiteWhenMissing) {
  if (!array || !transparency) return false;
  *array = nullptr;
  if (!color && !whiteWhenMissing) return false;
  LONG percent = 100;
  ComPtr<IJSONArray> result = CreateJSONArray();
  if (!result) return false;
  double red = 255.0, green = 255.0, blue = 255.0;
  if (color) {
    if (ComPtr<ICIMRGBColor> rgb = Kesh::As<ICIMRGBColor>(color)) {
      SAFEARRAY* raw = nullptr;
      rgb->get_Values(&raw);
      const std::vector<double> values = Kesh::DoublesOf(raw);
      // Three values are an opaque colour; four carry the alpha percentage.
      if (values.size() >= 3) {
        red = Clamp(values[0], 0, 255, 0);
        green = Clamp(values[1], 0, 255, 0);
        blue = Clamp(values[2], 0, 255, 0);
        const double alpha = values.size() > 3 ? Clamp(values[3], 0, 100, 100) : 100.0;
        percent = static_cast<LONG>(100.0 - alpha);
      }
    } else if (Kesh::As<ICIMHSLColor>(color)) {
      // The graphics library's readers take no HSL values; the classic colour does.
      ComPtr<IColor> classic;
      LONG value = 0;
      BYTE alpha = 255;
      if (SUCCEEDED(ConvertCIMColorToClassic(color, classic.GetAddressOf())) && classic &&
          SUCCEEDED(classic->get_RGB(&value)) && SUCCEEDED(classic->get_Transparency(&alpha))) {
        red = value & 0xFF, green = (value >> 8) & 0xFF, blue = (value >> 16) & 0xFF;
        percent = static_cast<LONG>((1.0 - alpha / 255.0) * 100.0);
      }
    } else {
      KRG::RGBA rgba;
      if (Kesh::ColorOf(color, &rgba)) {
        red = rgba.r, green = rgba.g, blue = rgba.b;
        percent = static_cast<LONG>((1.0 - rgba.a / 255.0) * 100.0);
      }
    }
  }
  *transparency = percent;
  for (double value : {red, green, blue}) result->AddLong(static_cast<int16_t>(RoundHalfAway(value)));
  *array = result.Detach();
  return true;
}

ComPtr<IJSONArray> QueryJSONColor(ICIMColor* color, bool withAlpha) {
  if (!color) return nullptr;
  ComPtr<IJSONArray> result;
  LONG transparency = 0;
  QueryJSONColorAndTransparency(color, result.GetAddressOf(), &transparency, false);
  if (withAlpha && result) {
    const double percent = Clamp(transparency, 0, 100, 100);
    result->AddLong(static_cast<int16_t>(RoundHalfAway(255.0 - percent / 100.0 * 255.0)));
  }
  return result;
}

HRESULT QueryCalloutColors(ICIMCallout* callout, ICIMColor** fillColor, ICIMColor** outlineColor, double* outlineWidth) {
  if (!fillColor || !outlineColor || !outlineWidth) return E_POINTER;
  ComPtr<ICIMPolygonSymbol> background;
  if (ComPtr<ICIMBackgroundCallout> kind = Kesh::As<ICIMBackgroundCallout>(callout))
    kind->get_BackgroundSymbol(background.GetAddressOf());
  if (ComPtr<ICIMPointSymbolCallout> kind = Kesh::As<ICIMPointSymbolCallout>(callout)) {
    background = nullptr;
    kind->get_BackgroundSymbol(background.GetAddressOf());
  }
  if (!background) return S_OK;
  ComPtr<ICIMSymbol> symbol = Kesh::As<ICIMSymbol>(background.get());
  if (*fillColor) (*fillColor)->Release();
  if (*outlineColor) (*outlineColor)->Release();
  *fillColor = Kesh::GetSymbolColor(symbol, false, false, false, false).Detach();
  *outlineColor = Kesh::GetSymbolColor(symbol, true, false, false, false).Detach();
  *outlineWidth = Kesh::GetStrokeSize(symbol);
  return S_OK;
}

}  // namespace ovra
