#include "webmap/MobileDataPath.h"

#include <algorithm>

#include <Mervel/CIMValues.h>
#include <Mervel/GISProjectUtil.h>
#include <Modelra/CIM.h>
#include <Qzbase/BString.h>

namespace ovra {

std::wstring BuildMobileDataPath(IUnknown* definition, const std::optional<std::wstring>& relativeTo) {
  BString path;
  LONG itemId = 0;
  if (auto layer = Kesh::As<ICIMLayerDefinition>(definition)) {
    layer->get_DataPath(path.Out());
    layer->get_DataItemID(&itemId);
  } else if (auto table = Kesh::As<ICIMStandaloneTableDefinition>(definition)) {
    table->get_DataPath(path.Out());
    table->get_DataItemID(&itemId);
  }
  if (path.IsEmpty()) return {};
  std::wstring text = path.str();
  if (relativeTo) {
    std::wstring relative = GISProjectUtil::GetRelativePath(relativeTo->c_str(), text.c_str());
    if (!relative.empty()) {
      std::replace(relative.begin(), relative.end(), L'\\', L'/');
      text = relative;
    }
  }
  return text + L"?itemId=" + std::to_wstring(itemId);
}

}  // namespace ovra
