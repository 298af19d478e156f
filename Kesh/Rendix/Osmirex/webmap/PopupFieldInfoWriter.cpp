/*
 * Turns lists of popup field names into the web "fieldInfos" and "orderByFields" arrays.
 * WritePopupFieldInfos picks a list from the context, puts each name into its web form, finds its
 * description and writes one object per distinct name. WriteOrderByFields uses the same conversion
 * of related names, so sort entries and field infos name a related field alike. The entries come
 * back to the caller in their original form, so that they can be compared with other CIM lists and
 * passed in again. No state is kept between calls.
 */
#include "webmap/PopupFieldInfoWriter.h"

#include <cwctype>

#include <Mervel/CIMValues.h>
#include <Mervel/DateTimeUtils.h>
#include <Qzbase/BString.h>
#include <Qzbase/String.h>

namespace ovra {
namespace {

using Kesh::As;
using Kesh::JSONWrapper::JSONObj;

// The standard shape field names of hosted data; the file geodatabase form has single underscores.
constexpr wchar_t kStandardAreaFieldName[] = L"Shape__Area";
constexpr wchar_t kStandardLengthFieldName[] = L"Shape__Length";
constexpr wchar_t kRelatedPrefix[] = L"relationships/";
// The length of kRelatedPrefix without its terminator; the two must change together, since names
// are cut at this position.
constexpr size_t kRelatedPrefixLength = 14;

std::wstring Lower(std::wstring text) {
  for (wchar_t& c : text) c = static_cast<wchar_t>(std::towlower(c));
  return text;
}

bool StartsWith(const std::wstring& text, const wchar_t* prefix) {
  // With a start position of 0, rfind tests just the beginning of the text and does not scan the
  // rest.
  return text.rfind(prefix, 0) == 0;
}

// The first description whose name matches without regard to case. Items that cannot be read are
// passed over, and null means no match.
ComPtr<ICIMFieldDescription> FindFieldDescription(IArrayOfCIMFieldDescription* descriptions, const std::wstring& name) {
  if (!descriptions || name.empty()) return nullptr;
  LONG count = 0;
  if (FAILED(descriptions->get_Count(&count))) return nullptr;
  for (LONG i = 0; i < count; ++i) {
    ComPtr<ICIMFieldDescription> item;
    if (FAILED(descriptions->get_Item(i, &item)) || !item) continue;
    BString itemName;
    if (FAILED(item->get_FieldName(itemName.Out()))) continue;
    if (QzCompareNoCase(itemName.c_str(), name.c_str()) == 0) return item;
  }
  return nullptr;
}

void AddText(JSONObj& json, const wchar_t* key, const std::wstring& text) {
  json.Get()->AddString(BString(key), BString(text.c_str()));
}

// "format" of a numeric format (places, digit separator) or a date format (its web name); nothing for
// other formats, a date format without text, or a date pattern of no web layout.
void WriteFieldFormat(JSONObj& fieldInfo, ICIMNumberFormat* format) {
  // Dates are handled first and return early. The "format" object is created after the web name is
  // known, so an unsupported pattern leaves no empty object behind.
  if (auto date = As<ICIMDateFormat>(format)) {
    BString pattern;
    if (FAILED(date->get_FormatString(pattern.Out())) || pattern.IsEmpty()) return;
    const std::wstring name =
        DateTimeUtils::FormatTypeToFormatTypeName(DateTimeUtils::FormatStringToFormatType(pattern.str()));
    if (name.empty()) return;
    ComPtr<IJSONObject> out;
    if (FAILED(fieldInfo.Get()->CreateMemberObject(BString(L"format"), &out)) || !out) return;
    out->AddString(BString(L"dateFormat"), BString(name.c_str()));
    return;
  }
  auto numeric = As<ICIMNumericFormat>(format);
  if (!numeric) return;
  ComPtr<IJSONObject> out;
  if (FAILED(fieldInfo.Get()->CreateMemberObject(BString(L"format"), &out)) || !out) return;
  // Both start at -1, so a value that cannot be read leaves "places" out. It is written for
  // rounding option 0 with a value of 0 or more.
  LONG option = -1;
  LONG places = -1;
  if (SUCCEEDED(numeric->get_RoundingOption(&option)) && option == 0 && SUCCEEDED(numeric->get_RoundingValue(&places)) &&
      places >= 0)
    out->AddLong(BString(L"places"), places);
  VARIANT_BOOL separator = VARIANT_FALSE;
  numeric->get_UseSeparator(&separator);
  out->AddBoolean(BString(L"digitSeparator"), separator == VARIANT_TRUE ? VARIANT_TRUE : VARIANT_FALSE);
}

}  // namespace

std::wstring ReplaceSubstring(std::wstring text, const std::wstring& from, const std::wstring& to) {
  if (from.empty()) return text;
  // The search resumes after the inserted text, so a `to` that contains `from` ends: "_" replaced
  // by "__" turns "a_b" into "a__b" once. An empty `from` would match without end, hence the test
  // above.
  for (size_t at = text.find(from); at != std::wstring::npos; at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
  return text;
}

std::wstring StandardizeShapeFieldNames(const std::wstring& text, bool braces) {
  if (text.empty()) return text;
  std::wstring result = text;
  for (const wchar_t* name : {kStandardAreaFieldName, kStandardLengthFieldName}) {
    const std::wstring target = braces ? L"{" + std::wstring(name) + L"}" : std::wstring(name);
    // The source form is derived from the target: "{Shape__Area}" gives "{Shape_Area}", which is
    // then replaced by "{Shape__Area}". Text already in the standard form does not contain the
    // source, so a second run changes nothing. The match is case-sensitive and also hits inside
    // longer names.
    const std::wstring source = ReplaceSubstring(target, L"__", L"_");
    result = ReplaceSubstring(result, source, target);
  }
  return result;
}

// With ids {"Inspections": 3}, "relationships/Inspections/COST/avg" gives the table key
// "Inspections", the field "COST", the statistic "avg" and the web name "relationships/3/COST". A
// well-formed name whose relationship cannot be resolved keeps its text, with isRelated true and
// relationshipId -1, so callers must test both.
RelatedFieldSpec RelatedFieldNameToWebmapSpec(const PopupRelationshipIds& ids, const std::wstring& name) {
  RelatedFieldSpec webForm;
  webForm.webName = name;
  if (!StartsWith(name, kRelatedPrefix) || name.size() <= kRelatedPrefixLength) return webForm;
  const std::wstring rest = name.substr(kRelatedPrefixLength);
  const size_t slash = rest.find(L'/');
  // Rejects an empty relationship, a missing second slash and an empty field, so `relationship`
  // below has at least one character.
  if (slash == 0 || slash == std::wstring::npos || slash + 1 >= rest.size()) return webForm;
  const std::wstring relationship = rest.substr(0, slash);
  std::wstring field = rest.substr(slash + 1);
  if (const size_t statistic = field.find(L'/'); statistic != std::wstring::npos) {
    webForm.statisticType = field.substr(statistic + 1);
    field.resize(statistic);
  }
  if (field.empty()) return webForm;
  webForm.isRelated = true;
  webForm.relatedField = field;
  webForm.relatedTableKey = relationship;
  // The map goes first, so a relationship named with digits still gets its mapped id. Otherwise up
  // to nine digits are taken as the id itself; the limit of nine keeps the value, at most
  // 999999999, within a 32-bit LONG.
  if (auto found = ids.find(relationship); found != ids.end()) {
    webForm.relationshipId = found->second;
  } else if (relationship.size() <= 9 &&
             relationship.find_first_not_of(L"0123456789") == std::wstring::npos) {
    // Already in web form.
    webForm.relationshipId = static_cast<LONG>(std::stol(relationship));
  }
  if (webForm.relationshipId >= 0)
    webForm.webName = std::wstring(kRelatedPrefix) + std::to_wstring(webForm.relationshipId) + L"/" + field;
  return webForm;
}

std::vector<std::wstring> MergeDefaultTableFieldsAndExpressions(const PopupTableMediaInfo& defaults,
                                                                const PopupTableMediaInfo& own) {
  std::vector<std::wstring> merged = defaults.fields;
  for (const std::wstring& field : own.fields) {
    // Plain and related fields of `own` are dropped here, because the default list takes their
    // place.
    if (!StartsWith(field, L"expression/")) continue;
    bool listed = false;
    for (const std::wstring& have : merged) listed = listed || have == field;
    if (!listed) merged.push_back(field);
  }
  return merged;
}

// Works in two modes. For one element the list comes from tableMediaInfo, and an empty list writes
// nothing. For the whole popup it comes from the defaults, the array is created even when empty,
// and the fields are written as not visible.
std::vector<std::wstring> WritePopupFieldInfos(const PopupFieldContext& context) {
  std::vector<std::wstring> written;
  if (!context.target) return written;
  if (!context.wholePopup && !context.tableMediaInfo) return written;

  std::vector<std::wstring> list;
  if (!context.wholePopup) {
    // Without a default list, useLayerFields has no effect and the element's own fields are used.
    if (context.tableMediaInfo->useLayerFields && context.defaultTableMediaInfo)
      list = MergeDefaultTableFieldsAndExpressions(*context.defaultTableMediaInfo, *context.tableMediaInfo);
    else
      list = context.tableMediaInfo->fields;
    if (list.empty()) return written;
  } else if (context.defaultTableMediaInfo) {
    list = context.defaultTableMediaInfo->fields;
  }

  ComPtr<IJSONArray> infos;
  if (FAILED(context.target.Get()->CreateMemberArray(BString(L"fieldInfos"), &infos)) || !infos) return written;

  std::set<std::wstring> fieldNames;
  for (const std::wstring& entry : list) {
    std::wstring name = entry;
    RelatedFieldSpec webForm;
    // Names with the prefix are converted even when no ids are known, since they may already carry
    // a numeric id.
    if (!context.relationshipIds.empty() || (name.size() > kRelatedPrefixLength && StartsWith(name, kRelatedPrefix))) {
      webForm = RelatedFieldNameToWebmapSpec(context.relationshipIds, name);
      name = webForm.webName;
      // A related field without an id has no web name and is left out of the JSON and of the
      // result.
      if (webForm.isRelated && webForm.relationshipId < 0) continue;
    }
    const std::wstring fieldName = StandardizeShapeFieldNames(name, false);
    // Duplicates are judged by the final name: "Shape_Area" and "Shape__Area" in one list give one
    // object, from the entry that comes first.
    if (!fieldNames.insert(fieldName).second) continue;

    const bool related = webForm.isRelated && webForm.relationshipId >= 0;
    ComPtr<ICIMFieldDescription> description;
    const auto relatedDescriptions =
        related && !webForm.relatedTableKey.empty() ? context.relatedFieldDescriptions.find(webForm.relatedTableKey)
                                                 : context.relatedFieldDescriptions.end();
    if (relatedDescriptions != context.relatedFieldDescriptions.end()) {
      description = FindFieldDescription(relatedDescriptions->second.get(), webForm.relatedField);
    } else {
      if (context.excludedNames.count(name)) continue;
      // The lookup uses the name before standardizing, as the descriptions may hold the
      // single-underscore form that the JSON does not show.
      description = FindFieldDescription(context.fieldDescriptions, name);
    }

    ComPtr<IJSONObject> object;
    if (FAILED(infos->CreateObject(&object)) || !object) continue;
    JSONObj info(object.get());
    AddText(info, L"fieldName", fieldName);

    std::wstring label;
    VARIANT_BOOL visible = context.wholePopup ? VARIANT_FALSE : VARIANT_TRUE;
    if (description) {
      BString alias;
      if (SUCCEEDED(description->get_Alias(alias.Out()))) label = alias.str();
      VARIANT_BOOL shown = VARIANT_FALSE;
      if (SUCCEEDED(description->get_Visible(&shown))) visible = shown == VARIANT_TRUE ? VARIANT_TRUE : VARIANT_FALSE;
      // Starts as read-only, so a field whose state cannot be read is written as not editable.
      // Without a description "isEditable" is left out.
      VARIANT_BOOL readOnly = VARIANT_TRUE;
      if (FAILED(description->get_ReadOnly(&readOnly))) readOnly = VARIANT_TRUE;
      object->AddBoolean(BString(L"isEditable"), readOnly == VARIANT_FALSE ? VARIANT_TRUE : VARIANT_FALSE);
      ComPtr<ICIMNumberFormat> format;
      // The popup's own non-empty label replaces the alias, and its own format goes before the
      // number format of the field description.
      if (const auto own = context.popupFieldDescriptions.find(name); own != context.popupFieldDescriptions.end()) {
        BString ownLabel;
        if (SUCCEEDED(own->second->get_Label(ownLabel.Out())) && !ownLabel.IsEmpty()) label = ownLabel.str();
        if (FAILED(own->second->get_Format(&format))) format = nullptr;
      }
      if (!format && FAILED(description->get_NumberFormat(&format))) format = nullptr;
      if (format) WriteFieldFormat(info, format.get());
    }
    // A related field is labelled with its bare field name, whatever alias or own label was found
    // above.
    if (related) label = webForm.relatedField;
    if (context.wholePopup) visible = VARIANT_FALSE;
    object->AddBoolean(BString(L"visible"), visible);
    // A label containing "expression/" is an internal name and is not written. The field name
    // steps in under the same condition, so "expression/expr0" without a proper label gets no
    // "label".
    if (!label.empty() && label.find(L"expression/") == std::wstring::npos)
      AddText(info, L"label", label);
    else if (!name.empty() && name.find(L"expression/") == std::wstring::npos)
      AddText(info, L"label", name);
    if (!webForm.statisticType.empty()) AddText(info, L"statisticType", webForm.statisticType);
    // The entry as listed, not its web name: the caller matches it against the default field list.
    written.push_back(entry);
  }
  return written;
}

void WriteOrderByFields(JSONObj target, const std::vector<PopupSortEntry>* entries, PopupRelationshipIds relationshipIds) {
  if (!target || !entries || entries->empty()) return;
  // Entries are filtered before the array is created, so a list without a usable entry leaves no
  // empty "orderByFields".
  std::vector<PopupSortEntry> kept;
  for (const PopupSortEntry& entry : *entries) {
    if (entry.field.empty() || entry.order.empty()) continue;
    const std::wstring order = Lower(entry.order);
    if (order != L"asc" && order != L"desc") continue;
    const RelatedFieldSpec webForm = RelatedFieldNameToWebmapSpec(relationshipIds, entry.field);
    // 17 is the length of the shortest web name, such as "relationships/0/A". An entry with an
    // unresolved relationship stays under its original name here, whereas WritePopupFieldInfos
    // skips it.
    const bool web = webForm.isRelated && webForm.relationshipId >= 0 && webForm.webName.size() >= 17;
    kept.push_back({web ? webForm.webName : entry.field, order});
  }
  if (kept.empty()) return;
  ComPtr<IJSONArray> array;
  if (FAILED(target.Get()->CreateMemberArray(BString(L"orderByFields"), &array)) || !array) return;
  for (const PopupSortEntry& entry : kept) {
    ComPtr<IJSONObject> object;
    if (FAILED(array->CreateObject(&object)) || !object) continue;
    object->AddString(BString(L"field"), BString(entry.field.c_str()));
    object->AddString(BString(L"order"), BString(entry.order.c_str()));
  }
}

}  // namespace ovra
