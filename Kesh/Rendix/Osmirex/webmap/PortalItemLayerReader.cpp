#include "webmap/PortalItemLayerReader.h"

#include <cmath>
#include <functional>
#include <string>

#include <Mervel/CIMValues.h>
#include <Mervel/JSONWrapper.h>
#include <Qzbase/String.h>

#include "webmap/ChartReader.h"
#include "webmap/CommonLayerProperties.h"
#include "webmap/JSONWebConverter.h"
#include "webmap/PortalItemData.h"

namespace ovra {
using Kesh::JSONWrapper::JSONArr;
using Kesh::JSONWrapper::JSONObj;

std::wstring PortalEntryIdText(const JSONObj& entry) {
  const BString text = entry.GetString(L"id");
  if (!text.IsEmpty()) return text.str();
  if (auto number = entry.GetInt64(L"id")) return std::to_wstring(*number);
  if (auto number = entry.GetDouble(L"id"); number && std::isfinite(*number) && std::trunc(*number) == *number &&
                                            std::fabs(*number) < 1e18)
    return std::to_wstring(static_cast<long long>(*number));
  return std::wstring();
}

namespace {

// The object of the item's `arrayName` whose "id" is `entryId`, visited with the item URL as
// the reader's base URL.
void WithItemEntry(JSONWebConverter& converter, const wchar_t* itemId, const wchar_t* arrayName,
                   const wchar_t* entryId, const std::function<void(const JSONObj&)>& visit) {
  if (!itemId || !*itemId) return;
  const JSONObj data = FetchPortalItemData(converter, itemId);
  if (!data) return;
  const JSONArr entries = data.GetArray(arrayName);
  if (entries.IsEmpty()) return;
  const std::wstring wanted = entryId ? entryId : L"";
  JSONObj match;
  for (LONG i = 0, count = entries.GetCount(); i < count && !match; ++i) {
    const JSONObj entry = entries.GetObj(i);
    if (entry && QzCompareNoCase(PortalEntryIdText(entry).c_str(), wanted.c_str()) == 0) match = entry;
  }
  if (!match) {
    converter.AddConverterMessage((L"No portal item with ID of " + std::wstring(itemId) + L".").c_str(),
                                  kConverterWarning);
    return;
  }
  JSONWebConverter::ScopedBaseUri base(converter.JSONReader(), String(BuildPortalItemURL(itemId, nullptr).c_str()));
  visit(match);
}

}  // namespace

void ReadPortalItemLayerProperties(JSONWebConverter& converter, const wchar_t* itemId, const wchar_t* sublayerId,
                                   ICIMLayerDefinition* layer) {
  if (!layer) return;
  WithItemEntry(converter, itemId, L"layers", sublayerId,
                [&](const JSONObj& entry) { ReadCommonLayerProperties(converter, entry, layer); });
}

void ReadPortalItemTableCharts(JSONWebConverter& converter, const wchar_t* itemId, const wchar_t* tableId,
                               ICIMStandaloneTableDefinition* table) {
  WithItemEntry(converter, itemId, L"tables", tableId, [&](const JSONObj& entry) {
    const JSONArr chartsJSON = entry.GetArray(L"charts");
    if (!table || chartsJSON.IsEmpty()) return;
    ComPtr<IArrayOfCIMChart> charts;
    if (table->get_Charts(charts.GetAddressOf()) != S_OK) charts = nullptr;
    ReadChartList(converter, Kesh::As<ICIMDefinition>(table).get(), chartsJSON, charts);
    if (charts) table->putref_Charts(charts.get());
  });
}

}  // namespace ovra
