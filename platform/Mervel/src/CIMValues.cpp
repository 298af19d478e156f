#include "Mervel/CIMValues.h"

#include <algorithm>
#include <cmath>

#include <Carto/CIELab.h>

namespace Kesh {

std::vector<std::wstring> TextsOf(SAFEARRAY* array) {
  std::vector<std::wstring> texts;
  if (!array) return texts;
  LONG lo = 0, hi = -1;
  SafeArrayGetLBound(array, 1, &lo);
  SafeArrayGetUBound(array, 1, &hi);
  for (LONG i = lo; i <= hi; ++i) {
    BSTR text = nullptr;
    if (SUCCEEDED(SafeArrayGetElement(array, &i, &text))) texts.push_back(TextOf(text));
  }
  SafeArrayDestroy(array);
  return texts;
}

std::vector<double> DoublesOf(SAFEARRAY* array) {
  std::vector<double> values;
  if (!array) return values;
  LONG lo = 0, hi = -1;
  SafeArrayGetLBound(array, 1, &lo);
  SafeArrayGetUBound(array, 1, &hi);
  for (LONG i = lo; i <= hi; ++i) {
    double v = 0;
    if (SUCCEEDED(SafeArrayGetElement(array, &i, &v))) values.push_back(v);
  }
  SafeArrayDestroy(array);
  return values;
}

std::wstring TextOf(BSTR text) {
  std::wstring result = text ? text : L"";
  SysFreeString(text);
  return result;
}

SAFEARRAY* NewTextsArray(const std::vector<std::wstring>& texts) {
  SAFEARRAY* array = SafeArrayCreateVector(VT_BSTR, 0, static_cast<ULONG>(texts.size()));
  if (!array) return nullptr;
  for (LONG i = 0; i < static_cast<LONG>(texts.size()); ++i) {
    BSTR text = SysAllocStringLen(texts[i].data(), static_cast<UINT>(texts[i].size()));
    HRESULT hr = text ? SafeArrayPutElement(array, &i, text) : E_OUTOFMEMORY;
    SysFreeString(text);
    if (FAILED(hr)) {
      SafeArrayDestroy(array);
      return nullptr;
    }
  }
  return array;
}

namespace {
uint8_t Byte(double v) { return uint8_t(std::clamp(std::lround(v), 0l, 255l)); }

void HsvToRgb(double h, double s, double v, double* r, double* g, double* b) {
  s /= 100.0, v /= 100.0;
  double c = v * s, x = c * (1 - std::fabs(std::fmod(h / 60.0, 2.0) - 1)), m = v - c;
  double rr = 0, gg = 0, bb = 0;
  int sector = int(std::fmod(h, 360.0) / 60.0);
  switch (sector) {
    case 0: rr = c, gg = x; break;
    case 1: rr = x, gg = c; break;
    case 2: gg = c, bb = x; break;
    case 3: gg = x, bb = c; break;
    case 4: rr = x, bb = c; break;
    default: rr = c, bb = x;
  }
  *r = (rr + m) * 255, *g = (gg + m) * 255, *b = (bb + m) * 255;
}

// Lightness and saturation in percent, through the HSV form.
void HslToRgb(double h, double s, double l, double* r, double* g, double* b) {
  s /= 100.0, l /= 100.0;
  const double v = l + s * std::min(l, 1 - l);
  HsvToRgb(h, v > 0 ? 200.0 * (1 - l / v) : 0.0, v * 100.0, r, g, b);
}
}  // namespace

bool ColorOf(ICIMColor* color, KRG::RGBA* out) {
  if (!color) return false;
  SAFEARRAY* raw = nullptr;
  color->get_Values(&raw);
  std::vector<double> v = DoublesOf(raw);
  double r = 0, g = 0, b = 0, alpha = 100;
  ComPtr<IUnknown> probe;
  if (SUCCEEDED(color->QueryInterface(IID_ICIMGrayColor, probe.OutVoid()))) {
    if (v.empty()) return false;
    r = g = b = v[0];
    if (v.size() > 1) alpha = v[1];
  } else if (SUCCEEDED(color->QueryInterface(IID_ICIMCMYKColor, probe.OutVoid()))) {
    if (v.size() < 4) return false;
    double k = 1 - v[3] / 100.0;
    r = 255 * (1 - v[0] / 100.0) * k, g = 255 * (1 - v[1] / 100.0) * k, b = 255 * (1 - v[2] / 100.0) * k;
    if (v.size() > 4) alpha = v[4];
  } else if (SUCCEEDED(color->QueryInterface(IID_ICIMHSVColor, probe.OutVoid()))) {
    if (v.size() < 3) return false;
    HsvToRgb(v[0], v[1], v[2], &r, &g, &b);
    if (v.size() > 3) alpha = v[3];
  } else if (SUCCEEDED(color->QueryInterface(IID_ICIMHSLColor, probe.OutVoid()))) {
    if (v.size() < 3) return false;
    HslToRgb(v[0], v[1], v[2], &r, &g, &b);
    if (v.size() > 3) alpha = v[3];
  } else if (SUCCEEDED(color->QueryInterface(IID_ICIMLABColor, probe.OutVoid()))) {
    if (v.size() < 3) return false;
    const carto::LabRgb c = carto::LabToRgb(v[0], v[1], v[2]);
    r = c.r * 255, g = c.g * 255, b = c.b * 255;
    if (v.size() > 3) alpha = v[3];
  } else {
    if (v.size() < 3) return false;
    r = v[0], g = v[1], b = v[2];
    if (v.size() > 3) alpha = v[3];
  }
  *out = KRG::RGBA{Byte(r), Byte(g), Byte(b), Byte(alpha / 100.0 * 255.0)};
  return true;
}

}  // namespace Kesh
