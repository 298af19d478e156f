#include "webmap/MobileDataPath.h"

#include <Mervel/CIMValues.h>
#include <Modelra/CIM.h>
#include <Qzbase/BString.h>

namespace ovra {

std::wstring BuildMobileDataPath(IUnknown* definition) {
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
  return path.str() + L"?itemId=" + std::to_wstring(itemId);
}

}  // namespace ovra
