/*
 * Converts a web map popup into the text of a JSON array of CIM media infos.
 * WebPopupToCIMMediaInfos creates the array and walks the popup's content; AddElement and AddMedia
 * pick a CIM type for each piece and fill the new entry from the web keys. They share one
 * MediaList, which appends to the array and hands out the rows, so entries keep the order in which
 * the popup is walked. Element and media types without a mapping add nothing.
 */
#include "Mervel/PopupMediaInfos.h"

#include <Mervel/JSONWrapper.h>
#include <Qzbase/BString.h>
#include <Qzbase/ClassRegistry.h>

namespace Kesh {
namespace {

using JSONWrapper::JSONArr;
using JSONWrapper::JSONObj;

struct ChartType {
  const wchar_t* web;
  const wchar_t* cim;
};
// AddMedia compares the web name exactly, case included. Another chart type needs only a row here,
// as long as its value uses the same keys as these four.
constexpr ChartType kChartTypes[] = {{L"columnchart", L"CIMColumnChartMediaInfo"},
                                     {L"barchart", L"CIMBarChartMediaInfo"},
                                     {L"linechart", L"CIMLineChartMediaInfo"},
                                     {L"piechart", L"CIMPieChartMediaInfo"}};

class MediaList {
 public:
  // The array is only borrowed, so it must outlive the list.
  explicit MediaList(IJSONArray* array) : array_(array) {}

  // A new entry of that CIM type on the next row.
  JSONObj Add(const wchar_t* type) {
    ComPtr<IJSONObject> entry;
    // A failure returns an empty object before row_ is advanced, so the rows stay consecutive.
    if (!array_ || FAILED(array_->CreateObject(&entry)) || !entry) return {};
    entry->AddString(BString(L"type"), BString(type));
    entry->AddLong(BString(L"row"), row_++);
    entry->AddLong(BString(L"column"), 0);
    return JSONObj(entry.get());
  }
  LONG Count() const { return row_; }

 private:
  IJSONArray* array_;
  LONG row_ = 0;
};

void CopyText(const JSONObj& from, const wchar_t* fromKey, const JSONObj& to, const wchar_t* toKey) {
  const BString text = from.GetString(fromKey);
  // An empty text leaves the key out instead of writing "". An empty target is accepted too, so
  // the result of a failed Add can be passed in unchecked.
  if (to && !text.IsEmpty()) to.Get()->AddString(BString(toKey), text.get());
}

void AddMedia(MediaList& list, const JSONObj& media) {
  const std::wstring type = media.GetString(L"type").str();
  const JSONObj value = media.GetChild(L"value");
  if (type == L"image") {
    JSONObj entry = list.Add(L"CIMImageMediaInfo");
    if (!entry) return;
    CopyText(media, L"title", entry, L"title");
    CopyText(media, L"caption", entry, L"caption");
    CopyText(value, L"linkURL", entry, L"linkURL");
    CopyText(value, L"sourceURL", entry, L"sourceURL");
    // Rate and unit are written together or not at all; a zero or negative interval writes
    // neither.
    if (auto minutes = media.GetDouble(L"refreshInterval"); minutes && *minutes > 0.0) {
      entry.Get()->AddDouble(BString(L"refreshRate"), *minutes);
      entry.Get()->AddLong(BString(L"refreshRateUnit"), 3);  // minutes
    }
    return;
  }
  for (const ChartType& chart : kChartTypes) {
    if (type != chart.web) continue;
    JSONObj entry = list.Add(chart.cim);
    if (!entry) return;
    CopyText(media, L"title", entry, L"title");
    CopyText(media, L"caption", entry, L"caption");
    if (JSONArr fields = value.GetArray(L"fields")) entry.Get()->AddArray(BString(L"fields"), fields.Get());
    CopyText(value, L"normalizeField", entry, L"normalizeField");
    return;
  }
}

void AddElement(MediaList& list, const JSONObj& element) {
  const std::wstring type = element.GetString(L"type").str();
  if (type == L"text") {
    JSONObj entry = list.Add(L"CIMTextMediaInfo");
    CopyText(element, L"text", entry, L"text");
  } else if (type == L"attachments") {
    JSONObj entry = list.Add(L"CIMAttachmentsMediaInfo");
    // Any display type other than "list" gives 0.
    if (entry) entry.Get()->AddLong(BString(L"displayType"), element.GetString(L"displayType").str() == L"list" ? 2 : 0);
  } else if (type == L"fields") {
    JSONObj entry = list.Add(L"CIMTableMediaInfo");
    if (!entry) return;
    CopyText(element, L"title", entry, L"title");
    CopyText(element, L"description", entry, L"description");
    ComPtr<IJSONArray> fields;
    if (FAILED(entry.Get()->CreateMemberArray(BString(L"fields"), &fields)) || !fields) return;
    // Only the names are kept, in their order; infos without a name are skipped.
    element.GetArray(L"fieldInfos").ForEachObject([&](const JSONObj& info) {
      const BString name = info.GetString(L"fieldName");
      if (!name.IsEmpty()) fields->AddString(name.get());
    });
  } else if (type == L"expression") {
    const JSONObj info = element.GetChild(L"expressionInfo");
    JSONObj entry = list.Add(L"CIMExpressionMediaInfo");
    ComPtr<IJSONObject> expression;
    // The entry is already in the array at this point, so a failure here leaves it with its type
    // and row but no expression.
    if (!entry || FAILED(entry.Get()->CreateMemberObject(BString(L"expressionInfo"), &expression)) || !expression) return;
    CopyText(info, L"expression", JSONObj(expression.get()), L"expression");
    CopyText(info, L"title", JSONObj(expression.get()), L"title");
  } else if (type == L"media") {
    // A media element gets no entry of its own; its media take the next rows. Text, then media
    // with an image and a piechart, then fields, give rows 0, 1, 2 and 3.
    element.GetArray(L"mediaInfos").ForEachObject([&](const JSONObj& media) { AddMedia(list, media); });
  }
}

}  // namespace

std::wstring WebPopupToCIMMediaInfos(IJSONObject* popupInfo) {
  if (!popupInfo) return {};
  ComPtr<IJSONArray> array;
  if (FAILED(QzCreateInstance(CLSID_JSONArray, nullptr, CLSCTX_ALL, IID_IJSONArray, array.OutVoid())) || !array)
    return {};
  MediaList list(array.get());
  const JSONObj web(popupInfo);
  // Non-empty popupElements take over completely: the description, mediaInfos and showAttachments
  // of the popup itself are then not read, so content given in both forms is not added twice.
  if (JSONArr elements = web.GetArray(L"popupElements"); elements && !elements.IsEmpty()) {
    elements.ForEachObject([&](const JSONObj& element) { AddElement(list, element); });
  } else {
    if (!web.GetString(L"description").IsEmpty()) {
      JSONObj entry = list.Add(L"CIMTextMediaInfo");
      CopyText(web, L"description", entry, L"text");
    }
    web.GetArray(L"mediaInfos").ForEachObject([&](const JSONObj& media) { AddMedia(list, media); });
    if (web.GetBool(L"showAttachments").value_or(VARIANT_FALSE) == VARIANT_TRUE) list.Add(L"CIMAttachmentsMediaInfo");
  }
  // A popup without usable content gives an empty string, not "[]". Failures give the same, so the
  // caller cannot tell them apart.
  if (list.Count() == 0) return {};
  BString text;
  if (FAILED(array->ToJSONString(text.Out()))) return {};
  return text.str();
}

}  // namespace Kesh
