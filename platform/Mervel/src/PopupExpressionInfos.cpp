// The expression infos of a popup in its web JSON form.
#include "Mervel/PopupUtils.h"

#include <Mervel/JSONWrapper.h>

namespace Kesh::PopupUtils {

void ForEachExpressionInfo(IJSONObject* popupInfo, const std::function<void(IJSONObject*)>& visit) {
  if (!popupInfo || !visit) return;
  const JSONWrapper::JSONObj popup(popupInfo);
  popup.GetArray(L"expressionInfos").ForEachObject([&](const JSONWrapper::JSONObj& info) { visit(info.Get()); });
  popup.GetArray(L"popupElements").ForEachObject([&](const JSONWrapper::JSONObj& element) {
    const JSONWrapper::JSONObj info = element.GetChild(L"expressionInfo");
    if (info) visit(info.Get());
  });
}

}  // namespace Kesh::PopupUtils
