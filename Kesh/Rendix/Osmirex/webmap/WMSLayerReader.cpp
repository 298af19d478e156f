#include "webmap/WMSLayerReader.h"

#include <functional>
#include <string>
#include <unordered_map>

#include <Mervel/CIMValues.h>
#include <Mervel/ColorRampColors.h>
#include <Mervel/WebMapConstants.h>
#include <Modelra/CIMLayerFactory.h>
#include <Qzbase/Variant.h>

#include "frame/TypedCreators.h"
#include "webmap/JSONWebConverter.h"
#include "webmap/ServiceURLAccess.h"

namespace ovra {

using Kesh::JSONWrapper::JSONArr;
using Kesh::JSONWrapper::JSONObj;

namespace {

// Sublayers nested deeper than this are not visited (a capabilities tree is at most 32 deep).
constexpr int kMaxSublayerDepth = 64;

using SublayerIndex = std::unordered_map<std::wstring, ComPtr<ICIMSubLayer>>;

void ForEachSublayer(IArrayOfCIMSubLayerBase* sublayers, const std::function<void(ICIMSubLayer*)>& visit,
                     int depth = 0) {
  LONG count = 0;
  if (!sublayers || depth > kMaxSublayerDepth || FAILED(sublayers->get_Count(&count))) return;
  for (LONG i = 0; i < count; ++i) {
    ComPtr<ICIMSubLayer> sublayer;
    if (FAILED(sublayers->get_Item(i, sublayer.GetAddressOf())) || !sublayer) continue;
    visit(sublayer.get());
    ComPtr<IArrayOfCIMSubLayerBase> children;
    if (auto composite = Kesh::As<ICIMCompositeSubLayer>(sublayer.get()))
      if (composite->get_SubLayers(children.GetAddressOf()) == S_OK && children)
        ForEachSublayer(children.get(), visit, depth + 1);
  }
}

std::wstring IdentifierOf(ICIMSubLayer* sublayer) {
  BString name;
  if (!sublayer || sublayer->get_Name(name.Out()) != S_OK) return std::wstring();
  return name.str();
}

ComPtr<IArrayOfCIMSubLayerBase> SublayersOf(ICIMServiceLayerDefinition* layer) {
  ComPtr<IArrayOfCIMSubLayerBase> sublayers;
  if (layer->get_SubLayers(sublayers.GetAddressOf()) == S_OK && sublayers) return sublayers;
  sublayers = CreateAs<IArrayOfCIMSubLayerBase>(CLSID_ArrayOfCIMSubLayerBase);
  if (sublayers && FAILED(layer->putref_SubLayers(sublayers.get()))) return nullptr;
  return sublayers;
}

void IndexExistingWMSSublayer(ICIMSubLayer* sublayer, SublayerIndex& index) {
  const std::wstring identifier = IdentifierOf(sublayer);
  if (!identifier.empty() && Kesh::As<ICIMWMSSubLayer>(sublayer)) index[identifier] = sublayer;
}

void AddWMSSublayerFromJSON(const JSONObj& entry, IArrayOfCIMSubLayerBase* sublayers, SublayerIndex& index) {
  const BString name = entry.GetString(WebMapConstants::c_wmsSublayerName);
  if (name.IsEmpty()) return;
  auto sublayer = CreateAs<ICIMSubLayer>(CLSID_CIMWMSSubLayer);
  auto wms = Kesh::As<ICIMWMSSubLayer>(sublayer.get());
  if (!sublayer || !wms || FAILED(sublayer->put_Name(name.c_str())) ||
      FAILED(wms->put_DisplayName(entry.GetString(WebMapConstants::c_wmsSublayerTitle).c_str())) ||
      FAILED(sublayers->Insert(0, sublayer.get())))
    return;
  index[name.str()] = sublayer;
}

void ResetWMSSublayerVisibility(ICIMSubLayer* sublayer) {
  sublayer->put_Visible(Kesh::As<ICIMWMSSubLayer>(sublayer) ? VARIANT_FALSE : VARIANT_TRUE);
}

}  // namespace

void ApplyWMSSublayers(const JSONObj& layer, ICIMServiceLayerDefinition* wmsLayer) {
  if (!wmsLayer) return;
  ComPtr<IArrayOfCIMSubLayerBase> sublayers = SublayersOf(wmsLayer);
  if (!sublayers) return;
  SublayerIndex index;
  const JSONArr entries = layer.GetArray(WebMapConstants::c_wmsLayers);
  if (!entries || entries.GetCount() == 0) {
    ForEachSublayer(sublayers.get(), [&](ICIMSubLayer* sublayer) { IndexExistingWMSSublayer(sublayer, index); });
  } else {
    sublayers->RemoveAll();
    entries.ForEachObject([&](const JSONObj& entry) { AddWMSSublayerFromJSON(entry, sublayers.get(), index); });
  }

  const JSONArr visible = layer.GetArray(WebMapConstants::c_wmsVisibleLayers);
  const JSONArr styles = layer.GetArray(WebMapConstants::c_wmsStyles);
  const LONG visibleCount = visible ? visible.GetCount() : 0;
  if (visibleCount == 0) return;
  ForEachSublayer(sublayers.get(), ResetWMSSublayerVisibility);
  const LONG styleCount = styles ? styles.GetCount() : 0;
  for (LONG i = 0; i < visibleCount; ++i) {
    auto found = index.find(visible.GetString(i).str());
    if (found == index.end()) continue;
    found->second->put_Visible(VARIANT_TRUE);
    // A styles array shorter than the visible one leaves the later sublayers without a style.
    if (i >= styleCount) continue;
    const BString style = styles.GetString(i);
    if (style.IsEmpty()) continue;
    if (auto wms = Kesh::As<ICIMWMSSubLayer>(found->second.get())) wms->put_Style(style.c_str());
  }
}

void ReadWMSLayerProperties(JSONWebConverter&, const JSONObj& layer, ICIMServiceLayerDefinition* wmsLayer) {
  if (!wmsLayer) return;
  ComPtr<ICIMDataConnection> data;
  if (wmsLayer->get_DataConnection(data.GetAddressOf()) != S_OK) return;
  auto connection = Kesh::As<ICIMWMSServiceConnection>(data.get());
  if (!connection) return;
  ComPtr<ICIMServerConnection> server;
  connection->get_ServerConnection(server.GetAddressOf());
  const BString url = layer.GetString(WebMapConstants::c_url);
  if (!url.IsEmpty()) {
    if (!server) {
      server = CreateAs<ICIMServerConnection>(CLSID_CIMServerConnection);
      if (server) connection->putref_ServerConnection(server.get());
    }
    if (server) server->put_URL(url.c_str());
  }
  const BString version = layer.GetString(WebMapConstants::c_wmsVersion);
  if (!version.IsEmpty()) connection->put_Version(version.c_str());
  ApplyWMSSublayers(layer, wmsLayer);
  PutCustomParameterTexts(layer.GetChild(L"customLayerParameters"),
                          [&](SAFEARRAY* texts) { connection->put_CustomLayerParameters(texts); });
  const std::optional<VARIANT_BOOL> transparent = layer.GetBool(L"transparentBackground");
  if (transparent && *transparent == VARIANT_FALSE)
    if (auto wms = Kesh::As<ICIMWMSLayer>(wmsLayer))
      if (ComPtr<ICIMColor> black = Kesh::CreateRGBColor(0, 0, 0, 100)) wms->putref_BackgroundColor(black.get());
}

ComPtr<ICIMLayerDefinition> ReadWMSLayer(JSONWebConverter& converter, const JSONObj& layer) {
  if (!layer) return nullptr;
  const BString url = layer.GetString(WebMapConstants::c_url);
  auto server = CreateAs<ICIMServerConnection>(CLSID_CIMServerConnection);
  auto connection = CreateAs<ICIMWMSServiceConnection>(CLSID_CIMWMSServiceConnection);
  if (!server || !connection || FAILED(server->put_URL(url.c_str())) ||
      FAILED(connection->put_Version(layer.GetString(WebMapConstants::c_wmsVersion).c_str())) ||
      FAILED(connection->putref_ServerConnection(server.get())))
    return nullptr;
  if (auto custom = Kesh::As<ICIMCustomParameters>(connection.get()))
    PutCustomParameterTexts(layer.GetChild(WebMapConstants::c_customParameters),
                            [&](SAFEARRAY* texts) { custom->put_CustomParameters(texts); });

  if (ComPtr<IPropertySet> token = CreateExternalTokenProperties(layer, converter.Referer().c_str()))
    if (SUCCEEDED(token->SetProperty(BString(L"URL"), Variant(url.c_str()))))
      converter.ConnectionRegistrations().Register(token.get());

  const JSONArr entries = layer.GetArray(WebMapConstants::c_wmsLayers);
  auto dataConnection = Kesh::As<ICIMDataConnection>(connection.get());
  if (entries && entries.GetCount() > 0) {
    auto wms = CreateAs<ICIMServiceLayerDefinition>(CLSID_CIMWMSLayer);
    if (!wms || !dataConnection || FAILED(wms->putref_DataConnection(dataConnection.get()))) return nullptr;
    return Kesh::As<ICIMLayerDefinition>(wms.get());
  }
  auto factory = CreateAs<ICIMLayerFactory>(CLSID_CIMLayerFactory);
  ComPtr<ICIMLayerDefinition> made;
  if (!factory || FAILED(factory->CreateServiceLayer(connection.get(), made.GetAddressOf()))) {
    // The capabilities' failure is the factory's; the dispatcher reports the missing layer.
    SetErrorInfo(0, nullptr);
    return nullptr;
  }
  if (!Kesh::As<ICIMWMSLayer>(made.get())) return nullptr;
  return made;
}

}  // namespace ovra
