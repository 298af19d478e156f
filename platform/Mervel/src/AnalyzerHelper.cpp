/*
 * Looks through a symbol's layers for 3D markers, and reads the portal version from the host's
 * environment properties. GetPortalVersion hands out only text that has passed a strict check,
 * while ParsePortalVersionNumber turns text into a number leniently and does not rely on that
 * check. Nothing is kept between calls.
 */
#include "Mervel/AnalyzerHelper.h"

#include <cwctype>

#include <Qzbase/HostConfiguration.h>
#include <Qzbase/String.h>

#include "Mervel/CIMValues.h"

bool AnalyzerHelper::Has3DMarkers(ICIMSymbol* symbol) {
  ComPtr<ICIMMultiLayerSymbol> layered = Kesh::As<ICIMMultiLayerSymbol>(symbol);
  ComPtr<IArrayOfCIMSymbolLayer> list;
  LONG count = 0;
  if (!layered || FAILED(layered->get_SymbolLayers(&list)) || !list || FAILED(list->get_Count(&count))) return false;
  for (LONG i = 0; i < count; ++i) {
    ComPtr<ICIMSymbolLayer> layer;
    if (FAILED(list->get_Item(i, &layer)) || !layer) continue;
    // Only the symbol's own layers are tested; symbols nested inside a layer are not searched.
    if (Kesh::As<ICIMglTFMarker3D>(layer) || Kesh::As<ICIMObjectMarker3D>(layer)) return true;
  }
  return false;
}

namespace {

std::wstring EnvironmentText(const HostConfiguration& configuration, const wchar_t* name) {
  const Variant* value = HostConfiguration::FindProperty(configuration.environmentProperties, name);
  if (!value || value->vt != VT_BSTR || !value->bstrVal) return std::wstring();
  return value->bstrVal;
}

bool IsVersionText(const std::wstring& text) {
  if (text.empty() || text.size() > AnalyzerHelper::kMaxPortalVersionLength) return false;
  const size_t dot = text.find(L'.');
  if (dot == std::wstring::npos || dot == 0 || dot + 1 == text.size()) return false;
  // find gave the first dot, so a second one fails here as a non-digit: "10.9" passes, "10.9.1"
  // does not.
  for (size_t i = 0; i < text.size(); ++i)
    if (i != dot && (text[i] < L'0' || text[i] > L'9')) return false;
  return true;
}

}  // namespace

bool AnalyzerHelper::GetPortalVersion(const wchar_t* portal, std::wstring* version) {
  if (!version) return false;
  version->clear();
  std::shared_ptr<const HostConfiguration> configuration = QzGetHostConfiguration();
  if (!configuration) return false;
  if (portal && *portal) {
    const std::wstring own = EnvironmentText(*configuration, L"PortalUrl");
    // Case is ignored but the rest must match exactly, so a trailing slash on one side is a
    // mismatch. A null or empty portal skips this test.
    if (own.empty() || QzCompareNoCase(own.c_str(), portal) != 0) return false;
  }
  std::wstring text = EnvironmentText(*configuration, L"PortalVersion");
  if (!IsVersionText(text)) return false;
  *version = std::move(text);
  return true;
}

double AnalyzerHelper::ParsePortalVersionNumber(const wchar_t* version, double fallback) {
  if (!version || *version < L'0' || *version > L'9') return fallback;
  double value = 0;
  const wchar_t* p = version;
  // Digits past the ninth are stepped over without being added, which bounds the value.
  for (int digits = 0; *p >= L'0' && *p <= L'9'; ++p)
    if (++digits <= 9) value = value * 10 + (*p - L'0');
  if (*p == L'.') {
    double scale = 0.1;
    // Each digit weighs a tenth of the one before: "11.25" gives 11 + 0.2 + 0.05. Parsing stops at
    // the first other character, so "10.9.1" gives 10.9.
    for (++p; *p >= L'0' && *p <= L'9' && scale > 1e-9; ++p, scale /= 10) value += (*p - L'0') * scale;
  }
  return value;
}
