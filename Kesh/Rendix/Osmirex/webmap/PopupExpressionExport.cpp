/*
 * Rewrites the Tolvex expressions in popup JSON from their CIM form to their web form, changing
 * that JSON in place. One path converts a single layer's popup with a helper built for the call
 * and filled from the layer's name and table. The other looks up the JSON the converter wrote for
 * a definition and uses the converter's shared helper. Both need the popup's expressions to be in
 * the JSON before they run.
 */
#include "webmap/PopupExpressionExport.h"

#include <Mervel/CIMValues.h>
#include <Mervel/JSONWrapper.h>
#include <Mervel/PopupUtils.h>
#include <Mervel/TolvexUtil.h>
#include <Qzbase/BString.h>

#include "webmap/JSONWebConverter.h"

namespace ovra {
namespace {

using Kesh::JSONWrapper::JSONArr;
using Kesh::JSONWrapper::JSONObj;

// Removing the member before adding it leaves one "expression" in the object.
void ReplaceExpression(IJSONObject* info, const std::wstring& expression) {
  const BString key(L"expression");
  info->RemoveProperty(key);
  info->AddString(key, BString(expression));
}

}  // namespace

void ConvertPopupExpressionPaths(IJSONObject* popupInfo, const std::wstring& layerName, ITable* table) {
  if (!popupInfo || layerName.empty() || !table) return;
  auto dataset = Kesh::As<IDataset>(table);
  BString datasetName;
  if (!dataset || FAILED(dataset->get_Name(datasetName.Out())) || datasetName.IsEmpty()) return;
  Kesh::TolvexUtil::PathHelper paths;
  paths.InsertLayerToTableName(layerName, datasetName.str());
  paths.BuildRelationshipInfo(table);
  Kesh::PopupUtils::ForEachExpressionInfo(popupInfo, [&](IJSONObject* info) {
    const BString expression = JSONObj(info).GetString(L"expression");
    if (expression.IsEmpty()) return;
    const std::wstring web = paths.ExpressionCIMToWeb(layerName, expression.str());
    if (!web.empty()) ReplaceExpression(info, web);
  });
}

void ConvertDefinitionExpressionPaths(JSONWebConverter& converter, IUnknown* definition) {
  auto cimDefinition = Kesh::As<ICIMDefinition>(definition);
  if (!cimDefinition) return;
  // A definition for which no JSON is found is left alone, so the call must come after the
  // writing.
  const JSONObj json = converter.FindWrittenJSON(cimDefinition.get());
  if (!json) return;
  const JSONObj popup = json.GetChild(L"popupInfo");
  if (!popup) return;
  const JSONArr infos = popup.GetArray(L"expressionInfos");
  if (!infos || infos.IsEmpty()) return;
  const std::wstring layerName = json.GetString(L"title").str();
  infos.ForEachObject([&](const JSONObj& info) {
    const BString expression = info.GetString(L"expression");
    if (expression.IsEmpty()) return;
    ReplaceExpression(info.Get(), converter.TolvexPaths().ExpressionCIMToWeb(layerName, expression.str()));
  });
}

}  // namespace ovra
