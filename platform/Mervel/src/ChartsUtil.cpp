/*
 * Checks that the fields named by a chart's series exist in a table. The check walks the series,
 * reads the field and group field names of each through one shared helper, and looks them up by
 * name. It stops at the first name that is not found.
 */
#include "Mervel/ChartsUtil.h"

#include <string>
#include <vector>

#include <Qzbase/BString.h>
#include <Tabulon/Table.h>
#include <ole/comptr.h>

#include "Mervel/CIMValues.h"

namespace Kesh::ChartsUtil {
namespace {

// The member pointer lets one body read both get_Fields and get_GroupFields. A failed read gives
// an empty list, which AllFieldsOf accepts.
template <class Getter>
std::vector<std::wstring> TextsOfSeries(ICIMChartSeries* series, Getter get) {
  SAFEARRAY* raw = nullptr;
  if (FAILED((series->*get)(&raw))) return {};
  return TextsOf(raw);
}

// The index starts at -1, so a failed lookup and a negative answer both mean that the field is
// missing.
bool HasField(ITable* table, const std::wstring& name) {
  LONG index = -1;
  return SUCCEEDED(table->FindField(BString(name.c_str()), &index)) && index >= 0;
}

// Empty names are skipped and an empty list passes: {"Pop", ""} needs only Pop to exist.
bool AllFieldsOf(ITable* table, const std::vector<std::wstring>& names) {
  for (const std::wstring& name : names)
    if (!name.empty() && !HasField(table, name)) return false;
  return true;
}

}  // namespace

// Without a table there is nothing to check against, so the answer is true; an object that is not
// an ITable gives false.
bool ValidateChartFields(IUnknown* table, ICIMChart* chart, bool /*flag*/) {
  if (!chart) return false;
  if (!table) return true;
  ComPtr<ITable> data = ComPtr<IUnknown>(table).As<ITable>();
  if (!data) return false;
  ComPtr<IArrayOfCIMChartSeries> list;
  LONG count = 0;
  if (FAILED(chart->get_Series(&list)) || !list || FAILED(list->get_Count(&count))) return true;
  for (LONG i = 0; i < count; ++i) {
    ComPtr<ICIMChartSeries> series;
    if (FAILED(list->get_Item(i, &series)) || !series) continue;
    if (!AllFieldsOf(data.get(), TextsOfSeries(series.get(), &ICIMChartSeries::get_Fields)) ||
        !AllFieldsOf(data.get(), TextsOfSeries(series.get(), &ICIMChartSeries::get_GroupFields)))
      return false;
  }
  return true;
}

}  // namespace Kesh::ChartsUtil
