// The "type" text of an engine layer.
#include <Qzbase/String.h>

#include "json/JSONSerializerRendix.h"

namespace ovra {

// A raster layer gets a fixed name, whatever its type text says. Other layers keep theirs, except
// that NALayer, in any letter case, is spelled out.
void JSONSerializerRendix::GetLayerTypeName(IMELayer* layer, BString& name) {
  if (ComPtr<IMERasterLayer> raster = ComPtr<IMELayer>(layer).As<IMERasterLayer>()) {
    name = BString(L"Raster Layer");
    return;
  }
  BString text;
  layer->get_TypeText(text.Out());
  name = QzCompareNoCase(text.c_str(), L"NALayer") == 0 ? BString(L"Network Analysis Layer") : text;
}

}  // namespace ovra
