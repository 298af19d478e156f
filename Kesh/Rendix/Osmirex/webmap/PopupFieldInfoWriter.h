// The field lists of web popups: "fieldInfos" of a popup or of one "fields" element, the "orderByFields"
// of related records, and the standard shape field names in popup texts.
#pragma once

#include <map>
#include <set>
#include <string>
#include <vector>

#include <Mervel/JSONWrapper.h>
#include <Modelra/CIM.h>
#include <ole/comptr.h>

namespace ovra {

using PopupRelationshipIds = std::map<std::wstring, LONG>;
using PopupRelatedFieldDescriptions = std::map<std::wstring, ComPtr<IArrayOfCIMFieldDescription>>;
// The popup's own label and format of a field, by field name.
using PopupFieldDescriptions = std::map<std::wstring, ComPtr<ICIMPopupFieldDescription>>;

// A "fields" media info of a popup (or the default field list of a layer or table).
struct PopupTableMediaInfo {
  std::wstring title;
  std::wstring description;
  std::vector<std::wstring> fields;
  bool useLayerFields = false;
};

// One related-records sort entry.
struct PopupSortEntry {
  std::wstring field;
  std::wstring order;
};

struct PopupFieldContext {
  const PopupTableMediaInfo* tableMediaInfo = nullptr;  // null in whole-popup mode
  IArrayOfCIMFieldDescription* fieldDescriptions = nullptr;
  Kesh::JSONWrapper::JSONObj target;
  PopupRelationshipIds relationshipIds;
  PopupRelatedFieldDescriptions relatedFieldDescriptions;
  const PopupTableMediaInfo* defaultTableMediaInfo = nullptr;
  PopupFieldDescriptions popupFieldDescriptions;
  bool wholePopup = false;
  std::set<std::wstring> excludedNames;
};

// A related-field name split into its web form.
struct RelatedFieldSpec {
  std::wstring webName;        // "relationships/<id>/<field>" or the name unchanged
  std::wstring relatedTableKey;
  std::wstring relatedField;
  std::wstring statisticType;
  bool isRelated = false;
  LONG relationshipId = -1;
};

// Writes "fieldInfos" into the context's target; the list entries written, in writing order.
std::vector<std::wstring> WritePopupFieldInfos(const PopupFieldContext& context);
// Writes "orderByFields" of the entries ordered "asc" or "desc" (any letter case).
void WriteOrderByFields(Kesh::JSONWrapper::JSONObj target, const std::vector<PopupSortEntry>* entries,
                        PopupRelationshipIds relationshipIds);
// The text with the underscore forms of the standard area and length field names put in their standard form;
// with braces only the braced forms are replaced.
std::wstring StandardizeShapeFieldNames(const std::wstring& text, bool braces);

// "relationships/<name>/<field>" (a statistic may follow the field after "/") in its web form: the name by
// its relationship id. Names of other forms, or of an unknown relationship, are not related.
RelatedFieldSpec RelatedFieldNameToWebmapSpec(const PopupRelationshipIds& ids, const std::wstring& name);
// The default field list merged with the expression entries of `own`: the default fields, then every
// "expression/" entry of `own` not yet listed.
std::vector<std::wstring> MergeDefaultTableFieldsAndExpressions(const PopupTableMediaInfo& defaults,
                                                                const PopupTableMediaInfo& own);
// Every occurrence of `from` in `text` replaced by `to`.
std::wstring ReplaceSubstring(std::wstring text, const std::wstring& from, const std::wstring& to);

}  // namespace ovra
