#include "webmap/UtilityNetworkWriter.h"

#include <string>

#include <Mervel/CIMValues.h>
#include <Mervel/RepositoryUtil.h>
#include <Mervel/WebMapConstants.h>

#include "frame/TypedCreators.h"
#include "webmap/LayerTypeClassification.h"
#include "webmap/MobileDataPath.h"

namespace ovra {

using Kesh::JSONWrapper::JSONObj;
namespace WebMapConstants = Kesh::WebMapConstants;

JSONObj WriteUtilityNetworkEntry(ICIMUtilityNetworkLayer* network, bool usePath,
                                 const std::optional<std::wstring>& relativeTo) {
  auto layer = Kesh::As<ICIMLayerDefinition>(network);
  if (!network || !layer) return JSONObj();
  JSONObj entry(CreateJSONObject().get());
  if (!entry) return entry;

  // The network id is the web map id the layer came with.
  BString id;
  if (layer->get_WebMapLayerID(id.Out()) != S_OK || id.IsEmpty()) {
    id = BString();
    Kesh::RepositoryUtil::CreateGUIDString(id.Out(), true);
  }
  entry.AddProperty(WebMapConstants::c_id, id.IsEmpty() ? L"" : id.c_str());
  BString title;
  layer->get_Name(title.Out());
  entry.AddProperty(L"title", title.IsEmpty() ? L"" : title.c_str());

  ComPtr<ICIMDataConnection> connection;
  if (network->get_DataConnection(&connection) != S_OK) connection = nullptr;
  const BString url = connection ? GetDataConnectionURL(connection.get()) : BString();
  if (!url.IsEmpty() && !usePath) {
    entry.AddProperty(WebMapConstants::c_url, url.c_str());
  } else {
    const std::wstring path = BuildMobileDataPath(layer.get(), relativeTo);
    if (!path.empty()) entry.AddProperty(L"path", path.c_str());
  }
  return entry;
}

void WriteUtilityNetwork(UtilityNetworkWalk& walk, ICIMLayerDefinition* layer) {
  auto network = Kesh::As<ICIMUtilityNetworkLayer>(layer);
  if (!network) return;
  JSONObj entry = WriteUtilityNetworkEntry(network.get(), walk.usePath, walk.relativeTo);
  ComPtr<IArrayOfCIMTraceConfiguration> configurations;
  if (network->get_TraceConfigurations(&configurations) != S_OK) configurations = nullptr;
  walk.written = true;
  if (!entry || !configurations) return;

  LONG count = 0;
  if (configurations->get_Count(&count) == S_OK && count > 0) {
    ComPtr<IJSONArray> array;
    if (SUCCEEDED(entry.Get()->CreateMemberArray(BString(L"traceConfigurations"), array.GetAddressOf())) && array) {
      for (LONG i = 0; i < count; ++i) {
        ComPtr<ICIMTraceConfiguration> configuration;
        ComPtr<IJSONObject> json;
        if (configurations->get_Item(i, &configuration) != S_OK || !configuration ||
            FAILED(array->CreateObject(json.GetAddressOf())) || !json)
          continue;
        BString name, configurationId;
        configuration->get_Name(name.Out());
        configuration->get_Id(configurationId.Out());
        json->AddString(BString(L"title"), name.get());
        json->AddString(BString(WebMapConstants::c_id), configurationId.get());
      }
    }
  }
  if (walk.written && walk.entries) walk.entries.Get()->AddObject(entry.Get());
}

}  // namespace ovra
