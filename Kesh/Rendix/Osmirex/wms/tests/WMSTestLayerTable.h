#pragma once
// Layer tables of made-up maps for the WMS tests.
#include <vector>

#include <gtest/gtest.h>

#include <Carto/ServiceDescription.h>
#include <Qzbase/BString.h>
#include <Qzbase/ValueArrays.h>

#include "frame/TypedCreators.h"
#include "wms/WMSLayerTable.h"

namespace ovra::wms_test {

// A layer of a made-up map: a group when it has sub-layers; parent -1 at the top.
struct Layer {
  LONG id;
  const wchar_t* name;
  LONG parent;
  std::vector<LONG> subLayers;
};

// The WMS layer table built over the map's layer infos.
inline WMSLayerTable LayerTable(const std::vector<Layer>& layers, bool inheritNames) {
  ComPtr<IMapLayerInfos> list = CreateAs<IMapLayerInfos>(carto::CLSID_MapLayerInfos);
  for (const Layer& l : layers) {
    ComPtr<IMapLayerInfo> info = CreateAs<IMapLayerInfo>(carto::CLSID_MapLayerInfo);
    ComPtr<IMapTableInfo> table = info.As<IMapTableInfo>();
    table->put_ID(l.id);
    table->put_Name(BString(l.name));
    info->put_Type(BString(l.subLayers.empty() ? L"Feature Layer" : L"Group Layer"));
    info->put_IsGroupLayer(l.subLayers.empty() ? VARIANT_FALSE : VARIANT_TRUE);
    info->put_ParentLayerID(l.parent);
    ComPtr<ILongArray> subs = CreateAs<ILongArray>(CLSID_LongArray);
    for (LONG s : l.subLayers) subs->Add(s);
    info->put_SubLayerIDs(subs.As<IUnknown>());
    list->Add(info);
  }
  WMSLayerTable table;
  EXPECT_TRUE(BuildWMSLayerTable(table, list, inheritNames));
  return table;
}

}  // namespace ovra::wms_test
