/*
 * Turns the popup of a layer or table into web "popupInfo" JSON. The writers for the various
 * owners read the show flag, the popup and the field descriptions, then hand them to
 * WritePopupContent. That method writes media infos in stored order, then popup elements in sorted
 * order, and collects the fields the elements list. The popup-level field infos are built from
 * that collection, so they must follow the elements. The names excluded because of M values are
 * gathered before both, since field and expression infos depend on them.
 */
#include "webmap/PopupInfoWriter.h"

#include <algorithm>
#include <cmath>
#include <set>
#include <tuple>

#include <Mervel/FieldDescriptionDefaults.h>
#include <Mervel/PopupMValueFields.h>
#include <Mervel/WebMapConstants.h>
#include <Mervel/CIMValues.h>
#include <Qzbase/BString.h>
#include <Qzbase/String.h>
#include <Qzbase/Variant.h>

#include "frame/TypedCreators.h"
#include "webmap/ExportJSONMembers.h"
#include "webmap/JSONLayerHelper.h"
#include "webmap/JSONWebConverter.h"
#include "webmap/PopupExpressionExport.h"

namespace ovra {
namespace {

using Kesh::As;
using Kesh::JSONWrapper::JSONArr;
using Kesh::JSONWrapper::JSONObj;
namespace WebMapConstants = Kesh::WebMapConstants;

// The "displayType" of an attachments entry shown as a list; another value, or none, gives
// "preview".
constexpr LONG kListDisplayType = 2;
constexpr LONG kNumberReturnType = 2;

struct MediaKindName {
  const wchar_t* type;
  PopupMediaKind kind;
  const wchar_t* chart;  // the web chart type, charts only
};
// Read in two places: ReadPopupMediaInfos takes the kind by type name, and WritePopupMediaInfo
// takes the web chart type. An entry of an unlisted type keeps the kind that PopupMediaInfo starts
// with.
constexpr MediaKindName kMediaKinds[] = {
    {L"CIMAttachmentsMediaInfo", PopupMediaKind::Attachments, nullptr},
    {L"CIMColumnChartMediaInfo", PopupMediaKind::Chart, L"columnchart"},
    {L"CIMBarChartMediaInfo", PopupMediaKind::Chart, L"barchart"},
    {L"CIMLineChartMediaInfo", PopupMediaKind::Chart, L"linechart"},
    {L"CIMPieChartMediaInfo", PopupMediaKind::Chart, L"piechart"},
    {L"CIMImageMediaInfo", PopupMediaKind::Image, nullptr},
    {L"CIMTextMediaInfo", PopupMediaKind::Text, nullptr},
    {L"CIMTableMediaInfo", PopupMediaKind::Fields, nullptr},
    {L"CIMExpressionMediaInfo", PopupMediaKind::Expression, nullptr},
    {L"CIMRelationshipMediaInfo", PopupMediaKind::Relationship, nullptr},
};

std::wstring Text(const JSONObj& json, const wchar_t* key) { return json.GetString(key).str(); }

void AddText(const JSONObj& json, const wchar_t* key, const std::wstring& text) {
  json.Get()->AddString(BString(key), BString(text.c_str()));
}

void AddBool(const JSONObj& json, const wchar_t* key, VARIANT_BOOL value) {
  json.Get()->AddBoolean(BString(key), value);
}

// An empty wrapper stands for failure, so callers can test the result in an if.
JSONObj CreateMemberObject(const JSONObj& json, const wchar_t* key) {
  ComPtr<IJSONObject> child;
  if (FAILED(json.Get()->CreateMemberObject(BString(key), &child)) || !child) return {};
  return JSONObj(child.get());
}

JSONArr CreateMemberArray(const JSONObj& json, const wchar_t* key) {
  ComPtr<IJSONArray> child;
  if (FAILED(json.Get()->CreateMemberArray(BString(key), &child)) || !child) return {};
  return JSONArr(child.get());
}

// Accepts a null array and then returns an empty wrapper, which WritePopupMediaInfo ignores; the
// loop over the media entries needs no check of its own.
JSONObj AppendObject(const JSONArr& array) {
  ComPtr<IJSONObject> child;
  if (!array || FAILED(array.Get()->CreateObject(&child)) || !child) return {};
  return JSONObj(child.get());
}

std::vector<std::wstring> Texts(const JSONArr& array) {
  std::vector<std::wstring> texts;
  for (LONG i = 0; i < array.GetCount(); ++i) texts.push_back(array.GetString(i).str());
  return texts;
}

PopupTableMediaInfo TableMediaInfoOf(const JSONObj& cim) {
  PopupTableMediaInfo info;
  info.title = Text(cim, L"title");
  info.description = Text(cim, L"description");
  info.fields = Texts(cim.GetArray(L"fields"));
  // A missing flag counts as false, so the entry's own field list is used.
  info.useLayerFields = cim.GetBool(L"useLayerFields").value_or(VARIANT_FALSE) == VARIANT_TRUE;
  return info;
}

std::vector<PopupSortEntry> SortEntriesOf(const JSONArr& array) {
  std::vector<PopupSortEntry> entries;
  // Entries are taken unchecked; WriteOrderByFields drops those without a field or a valid order.
  array.ForEachObject([&](const JSONObj& entry) { entries.push_back({Text(entry, L"field"), Text(entry, L"order")}); });
  return entries;
}

// The sort entries of a JSON array text of {"field", "order"} objects; none for other text.
std::vector<PopupSortEntry> SortEntriesOf(const BString& text) {
  if (text.IsEmpty()) return {};
  ComPtr<IJSONArray> array = CreateJSONArray();
  if (!array || FAILED(array->FromJSONString(text.get()))) return {};
  return SortEntriesOf(JSONArr(array.get()));
}

// The popup's own field labels and formats by field name; the first entry of a name wins.
PopupFieldDescriptions PopupFieldDescriptionsOf(ICIMPopupInfo* popup) {
  PopupFieldDescriptions byName;
  ComPtr<IArrayOfCIMPopupFieldDescription> list;
  LONG count = 0;
  if (FAILED(popup->get_FieldDescriptions(&list)) || !list || FAILED(list->get_Count(&count))) return byName;
  for (LONG i = 0; i < count; ++i) {
    ComPtr<ICIMPopupFieldDescription> item;
    BString name;
    if (FAILED(list->get_Item(i, &item)) || !item || FAILED(item->get_FieldName(name.Out())) || name.IsEmpty()) continue;
    byName.emplace(name.str(), item);
  }
  return byName;
}

// Minutes of an interval in a time unit (1 ms .. 10 centuries); none for other units.
std::optional<double> ConvertTimeToMinutes(double interval, LONG unit) {
  // Factors indexed by unit minus one, with a month as 30 days (43200 minutes) and a year as 365
  // days (525600). An interval of 30 in unit 2 gives 30 / 60 = 0.5 minutes.
  static constexpr double kMinutes[] = {1.0 / 60000.0, 1.0 / 60.0, 1.0, 60.0, 1440.0, 10080.0,
                                        43200.0,       525600.0,    5256000.0, 52560000.0};
  if (unit < 1 || unit > 10) return std::nullopt;
  return interval * kMinutes[unit - 1];
}

// Shared by the sort and the element writer, so both agree on which attachments entry is a list.
bool IsListAttachments(const PopupMediaInfo& media) {
  return media.kind == PopupMediaKind::Attachments && media.cim.GetLong(L"displayType").value_or(0) == kListDisplayType;
}

// A text for "text"/"description": empty when it holds no text outside HTML, else standardized, HTML kept.
std::wstring DisplayText(const std::wstring& text) {
  // The stripped text serves as a test and is not returned. A paragraph holding just a
  // non-breaking space entity strips to nothing and gives an empty text.
  if (text.empty() || ExtractTextFromHtml(text).empty()) return {};
  return StandardizeShapeFieldNames(text, true);
}

ComPtr<IArrayOfCIMFieldDescription> FieldDescriptionsOf(ICIMDisplayTableDefinition* table) {
  if (!table) return nullptr;
  ComPtr<IArrayOfCIMFieldDescription> descriptions;
  if (FAILED(table->get_FieldDescriptions(&descriptions))) return nullptr;
  return descriptions;
}

// A popup that lists the layer's fields, for a layer that shows popups without one of its own.
ComPtr<ICIMPopupInfo> CreateDefaultPopupInfo(const std::wstring& title) {
  ComPtr<ICIMPopupInfo> popup;
  if (FAILED(QzCreateInstance(CLSID_CIMPopupInfo, nullptr, CLSCTX_ALL, IID_ICIMPopupInfo, popup.OutVoid())) || !popup)
    return nullptr;
  if (!title.empty()) popup->put_Title(title.c_str());
  // With useLayerFields set and no "fields" of its own, this entry takes its fields from the
  // default list given to WritePopupContent.
  popup->put_MediaInfos(L"[{\"type\":\"CIMTableMediaInfo\",\"row\":0,\"column\":0,\"useLayerFields\":true}]");
  return popup;
}

// Shared by the wrappers: popupInfo when the flag is set and a popup exists, then the disable flag.
void WriteDefinitionPopup(JSONWebConverter& converter, VARIANT_BOOL show, ICIMPopupInfo* popup,
                          IArrayOfCIMFieldDescription* descriptions, JSONObj json) {
  // A null popup gets here when nothing is to be shown or when the default could not be created.
  // The flag at the end follows `show` alone, so it is written in those cases too.
  if (show == VARIANT_TRUE && popup) {
    if (JSONObj popupInfo = CreateMemberObject(json, L"popupInfo")) {
      JSONLayerHelper helper;
      helper.put_Options(converter.Settings());
      const PopupTableMediaInfo defaults = CreateDefaultPopupTableInfo(descriptions);
      // Expressions stay in their CIM form at this point; ConvertDefinitionExpressionPaths
      // rewrites them in the finished JSON.
      WritePopupContent(&helper, popup, descriptions, popupInfo, &converter.RelationshipIdsByName(),
                        &converter.RelatedFieldDescriptions(), &defaults);
    }
  }
  AddBool(json, WebMapConstants::c_disablePopup, show == VARIANT_TRUE ? VARIANT_FALSE : VARIANT_TRUE);
}

}  // namespace

// Drops what stands between angle brackets, decodes a few entities and trims blanks. A "<" that is
// never closed drops the rest of the text, so "a < b" gives "a"; a ">" outside a tag is kept.
std::wstring ExtractTextFromHtml(const std::wstring& html) {
  std::wstring text;
  bool inTag = false;
  for (wchar_t c : html) {
    if (c == L'<') inTag = true;
    else if (c == L'>' && inTag) inTag = false;
    else if (!inTag) text.push_back(c);
  }
  // The ampersand entity comes last, so that text is decoded once: an escaped "lt" entity ends as
  // the entity's literal text and not as "<". The non-breaking space becomes a plain blank, which
  // the trimming below can remove.
  static const std::pair<const wchar_t*, const wchar_t*> kEntities[] = {
      {L"&lt;", L"<"}, {L"&gt;", L">"}, {L"&quot;", L"\""}, {L"&apos;", L"'"}, {L"&nbsp;", L" "}, {L"&amp;", L"&"}};
  for (const auto& [entity, plain] : kEntities) text = ReplaceSubstring(text, entity, plain);
  const size_t first = text.find_first_not_of(L" \t\r\n");
  if (first == std::wstring::npos) return {};
  const size_t last = text.find_last_not_of(L" \t\r\n");
  return text.substr(first, last - first + 1);
}

// Lists the visible named fields in the order of the descriptions. Null or unreadable descriptions
// give an empty list, and useLayerFields stays false.
PopupTableMediaInfo CreateDefaultPopupTableInfo(IArrayOfCIMFieldDescription* descriptions) {
  PopupTableMediaInfo info;
  LONG count = 0;
  if (!descriptions || FAILED(descriptions->get_Count(&count))) return info;
  for (LONG i = 0; i < count; ++i) {
    ComPtr<ICIMFieldDescription> item;
    if (FAILED(descriptions->get_Item(i, &item)) || !item) continue;
    VARIANT_BOOL visible = VARIANT_FALSE;
    BString name;
    if (SUCCEEDED(item->get_Visible(&visible)) && visible == VARIANT_TRUE && SUCCEEDED(item->get_FieldName(name.Out())) &&
        !name.IsEmpty())
      info.fields.push_back(name.str());
  }
  return info;
}

// The popup holds its media infos as one JSON text, parsed here into entries in stored order.
// Empty or malformed text gives an empty list. `cim` stays tied to the parsed entry, which
// WritePopupMediaInfo may change later.
std::vector<PopupMediaInfo> ReadPopupMediaInfos(ICIMPopupInfo* popup) {
  std::vector<PopupMediaInfo> infos;
  BString text;
  if (!popup || FAILED(popup->get_MediaInfos(text.Out())) || text.IsEmpty()) return infos;
  ComPtr<IJSONArray> array = CreateJSONArray();
  if (!array || FAILED(array->FromJSONString(text.get()))) return infos;
  JSONArr(array.get()).ForEachObject([&](const JSONObj& entry) {
    PopupMediaInfo media;
    media.cim = entry;
    const std::wstring type = Text(entry, L"type");
    for (const MediaKindName& name : kMediaKinds)
      if (type == name.type) media.kind = name.kind;
    // An entry without a position counts as row 0, column 0, so several entries can share that
    // place.
    media.row = entry.GetLong(L"row").value_or(0);
    media.column = entry.GetLong(L"column").value_or(0);
    infos.push_back(media);
  });
  return infos;
}

// A list-style attachments entry on the left gives false whatever its position; otherwise the row
// decides, then the column.
bool ComparePopupMediaInfos(const PopupMediaInfo& a, const PopupMediaInfo& b) {
  if (IsListAttachments(a)) return false;
  if (a.row != b.row) return a.row < b.row;
  return a.column < b.column;
}

void SortPopupMediaInfos(std::vector<PopupMediaInfo>& infos) {
  // The comparison above is no strict weak ordering once a list-style attachments entry is present; a
  // stable sort on (row, column, list-style last) keeps its intent and is well defined.
  std::stable_sort(infos.begin(), infos.end(), [](const PopupMediaInfo& a, const PopupMediaInfo& b) {
    // List style counts within one row and column only: a list at (0,0) follows a text at (0,0)
    // but still precedes a text at (0,1). Entries with equal keys keep their stored order.
    return std::make_tuple(a.row, a.column, IsListAttachments(a)) < std::make_tuple(b.row, b.column, IsListAttachments(b));
  });
}

// Writes charts and images; for other kinds the target stays empty. A chart passes through here
// twice, for "mediaInfos" and for its popup element. The second pass finds the names already
// standardized and leaves them as they are.
void WritePopupMediaInfo(const PopupMediaInfo& media, JSONObj target) {
  if (!target) return;
  const JSONObj& cim = media.cim;
  if (media.kind == PopupMediaKind::Chart) {
    // Two separate arrays are filled with the same names: `fields` goes into the web JSON,
    // `standardized` back into the CIM entry.
    ComPtr<IJSONArray> fields = CreateJSONArray();
    if (JSONArr list = cim.GetArray(L"fields")) {
      // The CIM list takes the standard names too.
      ComPtr<IJSONArray> standardized = CreateJSONArray();
      for (const std::wstring& field : Texts(list)) {
        const std::wstring name = StandardizeShapeFieldNames(field, false);
        if (standardized) standardized->AddString(BString(name.c_str()));
        if (fields) fields->AddString(BString(name.c_str()));
      }
      if (standardized) cim.Get()->AddArray(BString(L"fields"), standardized.get());
    }
    const std::wstring type = Text(cim, L"type");
    for (const MediaKindName& name : kMediaKinds)
      if (name.chart && type == name.type) AddText(target, L"type", name.chart);
    AddText(target, L"caption", StandardizeShapeFieldNames(Text(cim, L"caption"), true));
    AddText(target, L"title", StandardizeShapeFieldNames(Text(cim, L"title"), true));
    if (JSONObj value = CreateMemberObject(target, L"value")) {
      if (fields) value.Get()->AddArray(BString(L"fields"), fields.get());
      // Written even when empty, unlike the image links below.
      AddText(value, L"normalizeField", Text(cim, L"normalizeField"));
    }
  } else if (media.kind == PopupMediaKind::Image) {
    AddText(target, L"type", L"image");
    AddText(target, L"title", Text(cim, L"title"));
    AddText(target, L"caption", StandardizeShapeFieldNames(Text(cim, L"caption"), true));
    if (JSONObj value = CreateMemberObject(target, L"value")) {
      if (const std::wstring link = Text(cim, L"linkURL"); !link.empty()) AddText(value, L"linkURL", link);
      if (const std::wstring source = Text(cim, L"sourceURL"); !source.empty()) AddText(value, L"sourceURL", source);
    }
    double interval = cim.GetDouble(L"refreshRate").value_or(0.0);
    // The negated test also turns NaN into 0, so such a rate writes no "refreshInterval".
    if (!(interval > 0.0)) interval = 0.0;
    if (interval > 0.0) {
      // A rate without a unit is taken as seconds: 90 gives 1.5 minutes. An unknown unit, or a
      // product too large for a double, leaves the interval out.
      const auto minutes = ConvertTimeToMinutes(interval, cim.GetLong(L"refreshRateUnit").value_or(2));
      if (minutes && std::isfinite(*minutes)) target.Get()->AddDoubleWithPrecision(BString(L"refreshInterval"), *minutes, 17);
    }
  }
}

// Fills `popupInfo` from `popup`; a null popup is a success that writes nothing. The popup is not
// just read: when it has charts, its media infos are replaced by the standardized ones. Null maps
// count as empty, and a null default list makes the popup-level field list empty.
HRESULT WritePopupContent(JSONLayerHelper*, ICIMPopupInfo* popup, IArrayOfCIMFieldDescription* fieldDescriptions,
                          JSONObj popupInfo, const PopupRelationshipIds* relationshipIds,
                          const PopupRelatedFieldDescriptions* relatedFieldDescriptions,
                          const PopupTableMediaInfo* defaultTableMediaInfo) {
  if (!popupInfo) return E_FAIL;
  if (!popup) return S_OK;
  const PopupRelationshipIds ids = relationshipIds ? *relationshipIds : PopupRelationshipIds{};
  const PopupRelatedFieldDescriptions related =
      relatedFieldDescriptions ? *relatedFieldDescriptions : PopupRelatedFieldDescriptions{};

  BString title;
  popup->get_Title(title.Out());
  const std::wstring standardTitle = StandardizeShapeFieldNames(title.str(), true);
  // A title made up of markup or blanks is left out, but a title that passes keeps its markup.
  if (!standardTitle.empty() && !ExtractTextFromHtml(standardTitle).empty()) AddText(popupInfo, L"title", standardTitle);

  JSONArr mediaInfos = CreateMemberArray(popupInfo, L"mediaInfos");
  const PopupFieldDescriptions popupFields = PopupFieldDescriptionsOf(popup);
  std::vector<PopupMediaInfo> media = ReadPopupMediaInfos(popup);
  bool attachments = false;
  bool description = false;
  bool chartFields = false;
  // This pass runs before the sort, so "mediaInfos" keeps the stored order and the first text in
  // that order becomes the description.
  for (const PopupMediaInfo& entry : media) {
    switch (entry.kind) {
      case PopupMediaKind::Attachments:
        if (!attachments) AddBool(popupInfo, L"showAttachments", VARIANT_TRUE);
        attachments = true;
        break;
      case PopupMediaKind::Chart:
      case PopupMediaKind::Image:
        chartFields = chartFields || entry.kind == PopupMediaKind::Chart;
        WritePopupMediaInfo(entry, AppendObject(mediaInfos));
        break;
      case PopupMediaKind::Text:
        // The first text entry settles the description, even when its text comes out empty; later
        // texts appear as popup elements.
        if (!description) AddText(popupInfo, L"description", DisplayText(Text(entry.cim, L"text")));
        description = true;
        break;
      default:
        break;
    }
  }
  if (chartFields && !media.empty()) {
    // Put the standardized chart field lists back into the CIM popup.
    if (ComPtr<IJSONArray> all = CreateJSONArray()) {
      // The whole list is written back, not just the charts, and before the sort, so the CIM popup
      // keeps its entries in stored order.
      for (const PopupMediaInfo& entry : media) all->AddObject(entry.cim.Get());
      BString text;
      if (SUCCEEDED(all->ToJSONString(text.Out()))) popup->put_MediaInfos(text.c_str());
    }
  }
  SortPopupMediaInfos(media);

  BString sortText;
  if (SUCCEEDED(popup->get_RelatedRecordsSortOrder(sortText.Out()))) {
    const std::vector<PopupSortEntry> sortOrder = SortEntriesOf(sortText);
    // Without sort entries "relatedRecordsInfo" is not touched here, and "showRelatedRecords" is
    // not set.
    if (!sortOrder.empty()) {
      if (JSONObj relatedRecords = GetOrCreateChild(popupInfo, L"relatedRecordsInfo")) {
        AddBool(relatedRecords, L"showRelatedRecords", VARIANT_TRUE);
        WriteOrderByFields(relatedRecords, &sortOrder, ids);
      }
    }
  }

  // Names left out of field and expression infos: the M-value field names, which web popups cannot show,
  // and the expressions that use them.
  std::set<std::wstring> excluded;
  const auto mValueFields = Kesh::PopupUtils::CreateUniqueMValueFieldNames(fieldDescriptions);
  // These names are compared with a field's name before standardizing, and just for fields without
  // related descriptions.
  for (const auto& [field, mValueName] : mValueFields) excluded.insert(mValueName);
  ComPtr<IArrayOfCIMExpressionInfo> expressions;
  popup->get_ExpressionInfos(&expressions);
  std::vector<ComPtr<ICIMExpressionInfo>> expressionList;
  LONG expressionCount = 0;
  if (expressions && SUCCEEDED(expressions->get_Count(&expressionCount)))
    for (LONG i = 0; i < expressionCount; ++i) {
      ComPtr<ICIMExpressionInfo> info;
      if (SUCCEEDED(expressions->get_Item(i, &info)) && info) expressionList.push_back(info);
    }
  for (const auto& info : expressionList) {
    BString name, expression;
    info->get_Name(name.Out());
    info->get_Expression(expression.Out());
    if (name.IsEmpty() || expression.IsEmpty()) continue;
    // Both sides are lowered, so letter case does not matter. The test is a plain substring
    // search: a name inside a longer word excludes the expression too. The "expression/" prefix
    // matches the form used in field lists.
    const std::wstring lowered = String(expression.str()).ToLower().str();
    for (const auto& [field, mValueName] : mValueFields)
      if (lowered.find(String(mValueName).ToLower().str()) != std::wstring::npos)
        excluded.insert(L"expression/" + name.str());
  }

  // One context serves the elements and the popup-level call. The target, the table info and the
  // mode are set anew before each use; the rest stays the same.
  PopupFieldContext context;
  context.fieldDescriptions = fieldDescriptions;
  context.relationshipIds = ids;
  context.relatedFieldDescriptions = related;
  context.defaultTableMediaInfo = defaultTableMediaInfo;
  context.popupFieldDescriptions = popupFields;
  context.excludedNames = excluded;

  JSONArr elements = CreateMemberArray(popupInfo, L"popupElements");
  std::vector<std::wstring> writtenFields;
  for (const PopupMediaInfo& entry : media) {
    ComPtr<IJSONObject> object = CreateJSONObject();
    if (!object) continue;
    JSONObj element(object.get());
    // Stays "media" for the kinds handled by the default case, charts and images among them.
    const wchar_t* type = L"media";
    switch (entry.kind) {
      case PopupMediaKind::Text:
        AddText(element, L"text", DisplayText(Text(entry.cim, L"text")));
        type = L"text";
        break;
      case PopupMediaKind::Attachments:
        // This text drives the display, while the popup-level "showAttachments" was set once in
        // the first pass.
        AddText(element, L"displayType", IsListAttachments(entry) ? L"list" : L"preview");
        type = L"attachments";
        break;
      case PopupMediaKind::Fields: {
        const PopupTableMediaInfo table = TableMediaInfoOf(entry.cim);
        // Title and description of a fields element are reduced to plain text, whereas a text
        // element keeps its markup.
        if (const std::wstring plain = ExtractTextFromHtml(table.description); !plain.empty())
          AddText(element, L"description", StandardizeShapeFieldNames(plain, true));
        if (const std::wstring plain = ExtractTextFromHtml(table.title); !plain.empty())
          AddText(element, L"title", StandardizeShapeFieldNames(plain, true));
        // `table` ends with this case, so the pointer is cleared again after the call.
        context.tableMediaInfo = &table;
        context.target = element;
        context.wholePopup = false;
        // Entries return in their CIM form and may repeat across elements; the popup-level list
        // below removes the repeats.
        for (std::wstring& name : WritePopupFieldInfos(context)) writtenFields.push_back(std::move(name));
        context.tableMediaInfo = nullptr;
        type = L"fields";
        break;
      }
      case PopupMediaKind::Expression: {
        const JSONObj info = entry.cim.GetChild(L"expressionInfo");
        const std::wstring expression = Text(info, L"expression");
        // Here `continue` goes on with the next media entry, so the unfinished element is dropped.
        if (expression.empty()) continue;
        if (JSONObj out = CreateMemberObject(element, L"expressionInfo")) {
          AddText(out, L"expression", expression);
          if (const std::wstring heading = Text(info, L"title"); !heading.empty()) AddText(out, L"title", heading);
          AddText(out, L"returnType", L"dictionary");
        }
        type = L"expression";
        break;
      }
      case PopupMediaKind::Relationship: {
        const std::wstring name = Text(entry.cim, L"relationshipName");
        const auto id = name.empty() ? ids.end() : ids.find(name);
        // A relationship that is unnamed, unknown or without a valid id gives no element. With no
        // ids passed in, that holds for each relationship entry.
        if (id == ids.end() || id->second < 0) continue;
        AddText(element, L"title", StandardizeShapeFieldNames(Text(entry.cim, L"title"), true));
        AddText(element, L"description", StandardizeShapeFieldNames(Text(entry.cim, L"description"), true));
        AddText(element, L"relationshipId", std::to_wstring(id->second));
        element.Get()->AddLong(BString(L"displayCount"), entry.cim.GetLong(L"displayCount").value_or(0));
        AddText(element, L"displayType", L"list");
        const std::vector<PopupSortEntry> sort = SortEntriesOf(entry.cim.GetArray(L"orderByFields"));
        WriteOrderByFields(element, &sort, ids);
        type = L"relationship";
        break;
      }
      default: {
        // The element carries its media as an array of one. Other kinds that land here get an
        // empty object in it, as WritePopupMediaInfo writes nothing for them.
        ComPtr<IJSONArray> one = CreateJSONArray();
        ComPtr<IJSONObject> inner;
        if (one && SUCCEEDED(one->CreateObject(&inner)) && inner) WritePopupMediaInfo(entry, JSONObj(inner.get()));
        if (one) element.Get()->AddArray(BString(L"mediaInfos"), one.get());
        break;
      }
    }
    if (FAILED(elements.Get()->AddObject(object.get()))) continue;
    AddText(element, L"type", type);
  }

  // Popup-level field infos.
  context.target = popupInfo;
  // When no element listed a field, or there are no defaults, whole-popup mode writes the default
  // fields as hidden. Without defaults that is an empty array.
  if (writtenFields.empty() || !defaultTableMediaInfo) {
    context.wholePopup = true;
    WritePopupFieldInfos(context);
  } else {
    // Merges in two steps: first the default fields that an element wrote, in default order, then
    // the remaining written entries. Defaults A, B, C and written C, expression/x, A give A, C,
    // expression/x. B is left out because no element shows it.
    PopupTableMediaInfo merged;
    std::set<std::wstring> listed;
    const std::set<std::wstring> written(writtenFields.begin(), writtenFields.end());
    for (const std::wstring& field : defaultTableMediaInfo->fields)
      if (!field.empty() && written.count(field) && listed.insert(field).second) merged.fields.push_back(field);
    // `listed` is shared by both loops, so a field taken from the defaults is not added a second
    // time; what remains are expressions, related fields and fields outside the defaults.
    for (const std::wstring& field : writtenFields)
      if (listed.insert(field).second) merged.fields.push_back(field);
    context.tableMediaInfo = &merged;
    context.wholePopup = false;
    WritePopupFieldInfos(context);
  }

  JSONArr expressionInfos = CreateMemberArray(popupInfo, L"expressionInfos");
  for (const auto& info : expressionList) {
    BString name, expression, heading;
    info->get_Name(name.Out());
    info->get_Expression(expression.Out());
    info->get_Title(heading.Out());
    // An expression needs a name and a body, and must not have been excluded above; otherwise the
    // web popup would refer to an M-value field it cannot show.
    if (name.IsEmpty() || expression.IsEmpty() || excluded.count(L"expression/" + name.str())) continue;
    LONG returnType = 0;
    info->get_ReturnType(&returnType);
    JSONObj out = AppendObject(expressionInfos);
    if (!out) continue;
    // Expressions name fields without braces, so the unbraced form is replaced.
    AddText(out, L"expression", StandardizeShapeFieldNames(expression.str(), false));
    AddText(out, L"title", heading.str());
    AddText(out, L"name", name.str());
    // A return type other than number, or one that cannot be read, is written as "string".
    AddText(out, L"returnType", returnType == kNumberReturnType ? L"number" : L"string");
  }
  return S_OK;
}

void WriteTablePopupInfo(JSONWebConverter& converter, ICIMStandaloneTableDefinition* table, JSONObj json) {
  if (!table || !json) return;
  VARIANT_BOOL show = VARIANT_FALSE;
  table->get_ShowPopups(&show);
  ComPtr<ICIMPopupInfo> popup;
  table->get_PopupInfo(&popup);
  // The default is made just for a table that shows popups; a hidden one needs the disable flag
  // alone.
  if (show == VARIANT_TRUE && !popup) {
    BString name;
    table->get_Name(name.Out());
    popup = CreateDefaultPopupInfo(name.str());
  }
  // A table's field descriptions are reached through its display table interface. A table without
  // it has null descriptions, which give empty defaults.
  const auto descriptions = FieldDescriptionsOf(As<ICIMDisplayTableDefinition>(table).get());
  WriteDefinitionPopup(converter, show, popup.get(), descriptions.get(), json);
}

// Like WriteTablePopupInfo, except that the name comes from the layer interface and the field
// descriptions from the layer's feature table.
void WriteLayerPopupInfo(JSONWebConverter& converter, ICIMFeatureLayerDefinition* layer, JSONObj json) {
  if (!layer || !json) return;
  VARIANT_BOOL show = VARIANT_FALSE;
  layer->get_ShowPopups(&show);
  ComPtr<ICIMPopupInfo> popup;
  layer->get_PopupInfo(&popup);
  if (show == VARIANT_TRUE && !popup) {
    BString name;
    if (auto definition = As<ICIMLayerDefinition>(layer)) definition->get_Name(name.Out());
    popup = CreateDefaultPopupInfo(name.str());
  }
  ComPtr<ICIMDisplayTableDefinition> table;
  layer->get_FeatureTable(&table);
  const auto descriptions = FieldDescriptionsOf(table.get());
  WriteDefinitionPopup(converter, show, popup.get(), descriptions.get(), json);
}

// For layers whose table is handed in separately. A null table is accepted and gives a popup
// without default fields.
void WriteLayerTablePopupInfo(JSONWebConverter& converter, ICIMLayerDefinition* layer, ICIMDisplayTableDefinition* table,
                              JSONObj json) {
  if (!layer || !json) return;
  const auto descriptions = FieldDescriptionsOf(table);
  VARIANT_BOOL show = VARIANT_FALSE;
  ComPtr<ICIMPopupInfo> popup;
  // The popup is fetched just when popups are shown; a failed read is treated like a missing popup
  // and gets the default.
  if (SUCCEEDED(layer->get_ShowPopups(&show)) && show == VARIANT_TRUE &&
      (FAILED(layer->get_PopupInfo(&popup)) || !popup)) {
    BString title;
    layer->get_Name(title.Out());
    popup = CreateDefaultPopupInfo(title.str());
  }
  WriteDefinitionPopup(converter, show, popup.get(), descriptions.get(), json);
}

// For layers without stored field descriptions: the fields come from the dataset that `source`
// returns. The dataset is asked for late, after the checks that need no data, so a hidden layer
// does not cause it to be opened through this call.
void WriteSourceLayerPopupInfo(JSONWebConverter& converter, ICIMLayerDefinition* layer, const PopupDatasetSource& source,
                               JSONObj json) {
  if (!layer || !source || !json) return;
  BString uri;
  layer->get_URI(uri.Out());
  // A layer whose URI is among the shared scene layers gets neither a popup nor the disable flag.
  for (const std::wstring& shared : converter.SharedSceneLayers())
    if (shared == uri.str()) return;
  VARIANT_BOOL show = VARIANT_FALSE;
  layer->get_ShowPopups(&show);
  if (show != VARIANT_TRUE) {
    AddBool(json, WebMapConstants::c_disablePopup, VARIANT_TRUE);
    return;
  }
  ComPtr<ICIMPopupInfo> popup;
  layer->get_PopupInfo(&popup);
  // No default popup is made here. This exit and the ones below it leave the JSON without
  // "popupInfo" and without the disable flag, so the web side falls back on its own default.
  if (!popup) return;
  ComPtr<IUnknown> dataset = source(layer);
  auto table = As<ITable>(dataset.get());
  ComPtr<IFields> fields;
  if (!table || FAILED(table->get_Fields(&fields)) || !fields) return;
  // The descriptions are built from the dataset's fields for this call, and both the defaults and
  // the lookups in WritePopupContent use them.
  const auto descriptions = Kesh::CreateFieldDescriptionsFromFields(fields.get());
  if (!descriptions) return;
  JSONObj popupInfo = CreateMemberObject(json, L"popupInfo");
  if (!popupInfo) return;
  JSONLayerHelper helper;
  helper.put_Options(converter.Settings());
  const PopupTableMediaInfo defaults = CreateDefaultPopupTableInfo(descriptions.get());
  WritePopupContent(&helper, popup.get(), descriptions.get(), popupInfo, &converter.RelationshipIdsByName(),
                    &converter.RelatedFieldDescriptions(), &defaults);
  AddBool(json, WebMapConstants::c_disablePopup, VARIANT_FALSE);
}

// The variant that works without a converter. A null definition or null JSON gives E_INVALIDARG
// and a definition of another kind E_FAIL; after these checks the result is S_OK even if the popup
// could not be written.
HRESULT WriteHelperPopupInfo(JSONLayerHelper* helper, IUnknown* definition, ITable* table, IJSONObject* json) {
  if (!definition) return E_INVALIDARG;
  auto feature = As<ICIMFeatureLayerDefinition>(definition);
  auto standalone = As<ICIMStandaloneTableDefinition>(definition);
  if (!feature && !standalone) return E_FAIL;
  if (!json) return E_INVALIDARG;

  BString name;
  VARIANT_BOOL show = VARIANT_FALSE;
  ComPtr<ICIMPopupInfo> popup;
  ComPtr<ICIMDisplayTableDefinition> data;
  if (feature) {
    if (auto layer = As<ICIMLayerDefinition>(definition)) layer->get_Name(name.Out());
    feature->get_ShowPopups(&show);
    feature->get_PopupInfo(&popup);
    feature->get_FeatureTable(&data);
  } else {
    standalone->get_Name(name.Out());
    standalone->get_ShowPopups(&show);
    standalone->get_PopupInfo(&popup);
    // A standalone table serves as its own display table, while a feature layer holds one.
    data = As<ICIMDisplayTableDefinition>(definition);
  }
  if (show == VARIANT_TRUE && !popup) popup = CreateDefaultPopupInfo(name.str());
  const JSONObj target(json);
  if (popup && show == VARIANT_TRUE) {
    if (JSONObj popupInfo = CreateMemberObject(target, L"popupInfo")) {
      // Without a display table the descriptions are null, and the default field list comes out
      // empty.
      const auto descriptions = data ? Kesh::GetOrCreateDefaultFieldDescriptions(data.get()) : nullptr;
      const PopupTableMediaInfo defaults = CreateDefaultPopupTableInfo(descriptions.get());
      // Without relationship ids, related fields are kept just when their name already holds a
      // numeric id, and relationship elements are left out.
      WritePopupContent(helper, popup.get(), descriptions.get(), popupInfo, nullptr, nullptr, &defaults);
      // This has to follow the writing, as it rewrites expressions already in `popupInfo`. It is
      // done here at once because there is no converter to do it after the whole map.
      ConvertPopupExpressionPaths(popupInfo.Get(), name.str(), table);
    }
  }
  AddBool(target, WebMapConstants::c_disablePopup, show == VARIANT_TRUE ? VARIANT_FALSE : VARIANT_TRUE);
  return S_OK;
}

}  // namespace ovra
