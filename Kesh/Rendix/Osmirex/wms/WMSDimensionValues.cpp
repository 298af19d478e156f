/*
 * Checks a requested dimension value against the values a source declares, and joins an
 * elevation's where clause to layer definitions. Texts must match exactly; numbers pass within a
 * relative error of 0.001, measured to the nearer whole number in index mode and otherwise to the
 * nearer of two neighbouring source values. A rejected value leaves the caller's text unchanged.
 */
#include "wms/WMSDimensionValues.h"

#include <charconv>
#include <clocale>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include <Qzbase/BString.h>

#include "wms/RequestedLayerDescriptions.h"

namespace ovra {
namespace {

// A number of the request, read whatever the process locale: optional sign, digits, one
// decimal point, an exponent.
bool ReadNumber(const std::wstring& text, double* value) {
  // Created once and kept. uselocale switches the calling thread only, so the previous locale must
  // be put back before returning.
  static const locale_t c = newlocale(LC_NUMERIC_MASK, "C", nullptr);
  const std::string narrow(text.begin(), text.end());
  if (narrow.empty() || narrow.size() != text.size() || !c) return false;
  const locale_t previous = uselocale(c);
  char* end = nullptr;
  *value = std::strtod(narrow.c_str(), &end);
  uselocale(previous);
  return end && *end == '\0' && std::isfinite(*value);
}

// US notation: a point, no grouping, the shortest digits that read back the same.
std::wstring USNumber(double value) {
  char buffer[64];
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
  return std::wstring(buffer, result.ptr);
}

// A nearest value of 0 cannot be divided by, so the plain distance counts there.
double RelativeError(double distance, double nearest) {
  return nearest == 0 ? distance : distance / std::fabs(nearest);
}

}  // namespace

bool MatchDimensionValue(const WMSSourceDimension& dimension, std::wstring* value) {
  if (!value) return false;
  if (!dimension.numeric) {
    for (const std::wstring& text : dimension.texts)
      if (text == *value) return true;
    return false;
  }
  double x = 0;
  if (!ReadNumber(*value, &x)) return false;
  if (dimension.indexMode) {
    const double i = std::floor(x), j = i + 1;
    const double m = static_cast<double>(dimension.indexLimit);
    if (i > m || j < -1) return false;
    // A tie goes up. For 2.9999, i = 2 and j = 3, so k = 3 and the text becomes "3".
    const double k = (x - i) < (j - x) ? i : j;
    const double error = RelativeError(std::fabs(k - x), k);
    if (error >= 0.001 || k == m || k == -1) return false;
    *value = std::to_wstring(static_cast<long long>(k));
    return true;
  }
  const std::vector<double>& values = dimension.numbers;
  const long n = static_cast<long>(values.size());
  long index = -1;
  if (dimension.indexOf) {
    index = dimension.indexOf(x);
  } else {
    // Runs to the end so that the last value not above x wins; when there is none, index stays -1
    // and the request is rejected.
    for (long at = 0; at < n; ++at)
      if (values[at] <= x) index = at;
  }
  if (index < 0 || index >= n) return false;
  double a = values[index], b = index + 1 < n ? values[index + 1] : values[index];
  // The last value has no successor, so the pair moves back one: with 10, 20, 30, a request of
  // 30.01 compares 20 and 30 and becomes "30".
  if (index == n - 1 && n >= 2) {
    a = values[n - 2];
    b = values[n - 1];
  }
  const double da = std::fabs(a - x), db = std::fabs(b - x);
  const bool nearerA = da < db;
  const double error = nearerA ? RelativeError(da, a) : RelativeError(db, b);
  if (error >= 0.001) return false;
  // With 10, 20, 30, a request of 19.99 becomes "20", while 20.01 is nearer a = 20 and keeps its
  // text.
  if (!nearerA) *value = USNumber(b);
  return true;
}

HRESULT ApplyElevationDefinition(IMapDescription* map, const std::wstring& definition, LONG layerId) {
  if (!map) return E_POINTER;
  ComPtr<ILayerDescriptions> layers;
  if (FAILED(map->get_LayerDescriptions(&layers)) || !layers) return E_FAIL;
  LONG count = 0;
  layers->get_Count(&count);
  // Goes on after a match, since several descriptions may carry the same id; no match at all still
  // returns S_OK.
  for (LONG i = 0; i < count; ++i) {
    ComPtr<ILayerDescription> layer;
    LONG id = -1;
    if (FAILED(layers->get_Element(i, &layer)) || !layer || FAILED(layer->get_ID(&id)) || id != layerId) continue;
    BString expression;
    layer->get_DefinitionExpression(expression.Out());
    layer->put_DefinitionExpression(BString(AndWhereClause(expression.c_str(), definition)));
  }
  return S_OK;
}

}  // namespace ovra
