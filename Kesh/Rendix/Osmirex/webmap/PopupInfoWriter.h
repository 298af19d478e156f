// The CIM popup of a feature layer or standalone table as the web "popupInfo" of its JSON, with the layer's
// disable-popup flag.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include <Mervel/JSONWrapper.h>
#include <Modelra/CIM.h>
#include <Tabulon/Table.h>

#include "webmap/PopupFieldInfoWriter.h"

namespace ovra {

class JSONWebConverter;
class JSONLayerHelper;

// One media info of a CIM popup, recognised by its CIM "type".
enum class PopupMediaKind { Attachments, Chart, Image, Text, Fields, Expression, Relationship, Other };

struct PopupMediaInfo {
  PopupMediaKind kind = PopupMediaKind::Other;
  Kesh::JSONWrapper::JSONObj cim;  // the media info's CIM JSON
  LONG row = 0;
  LONG column = 0;
};

// The media infos of a popup, in list order; entries that are not objects are passed over.
std::vector<PopupMediaInfo> ReadPopupMediaInfos(ICIMPopupInfo* popup);

// The popup of a standalone table, of a feature layer, and of a layer whose data the source opens.
void WriteTablePopupInfo(JSONWebConverter& converter, ICIMStandaloneTableDefinition* table,
                         Kesh::JSONWrapper::JSONObj json);
void WriteLayerPopupInfo(JSONWebConverter& converter, ICIMFeatureLayerDefinition* layer,
                         Kesh::JSONWrapper::JSONObj json);
// The same for a layer whose feature table comes from elsewhere (annotation and dimension layers): its own
// popup and show-popups flag, the fields of `table` (may be null).
void WriteLayerTablePopupInfo(JSONWebConverter& converter, ICIMLayerDefinition* layer,
                              ICIMDisplayTableDefinition* table, Kesh::JSONWrapper::JSONObj json);

// Opens the data of a layer (an object answering ITable for its fields); null when it cannot.
using PopupDatasetSource = std::function<ComPtr<IUnknown>(ICIMLayerDefinition* layer)>;
// The popup of a layer whose data `source` opens: nothing for a shared scene layer, nothing without a popup
// of its own, and nothing when the data gives no field descriptions.
void WriteSourceLayerPopupInfo(JSONWebConverter& converter, ICIMLayerDefinition* layer, const PopupDatasetSource& source,
                               Kesh::JSONWrapper::JSONObj json);

// Fills `popupInfo`; E_FAIL when it holds no object.
HRESULT WritePopupContent(JSONLayerHelper* helper, ICIMPopupInfo* popup, IArrayOfCIMFieldDescription* fieldDescriptions,
                          Kesh::JSONWrapper::JSONObj popupInfo, const PopupRelationshipIds* relationshipIds,
                          const PopupRelatedFieldDescriptions* relatedFieldDescriptions,
                          const PopupTableMediaInfo* defaultTableMediaInfo);

// Slot 6 of the layer helper: the popup of a feature layer or standalone table and its disable flag.
HRESULT WriteHelperPopupInfo(JSONLayerHelper* helper, IUnknown* definition, ITable* table, IJSONObject* json);

// The layout order of popup elements: row, then column; a list-style attachments entry is never before another.
bool ComparePopupMediaInfos(const PopupMediaInfo& a, const PopupMediaInfo& b);
// Sorts stably by the comparison above, list-style attachments after the entries of their own row and column.
void SortPopupMediaInfos(std::vector<PopupMediaInfo>& infos);
// One "mediaInfos" entry of a chart or image; nothing for other kinds.
void WritePopupMediaInfo(const PopupMediaInfo& media, Kesh::JSONWrapper::JSONObj target);

// The default "fields" list of a layer or table: its visible field descriptions' names.
PopupTableMediaInfo CreateDefaultPopupTableInfo(IArrayOfCIMFieldDescription* fieldDescriptions);
// The text outside HTML tags, entities of the five XML characters decoded, trimmed.
std::wstring ExtractTextFromHtml(const std::wstring& html);

}  // namespace ovra
