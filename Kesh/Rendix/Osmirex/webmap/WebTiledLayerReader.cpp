/*
 * Turns the JSON of a tiled image layer into a CIM layer definition. ReadWebTiledLayer picks the
 * route: WMTS JSON goes to ReadWMTSLayer, which has the layer factory build the layer, and other
 * sources become a web tiled layer over the connection that CreateTiledServiceConnection fills
 * from the type table. A step that fails gives a null layer, and a converter message is added only
 * where a needed template is absent. An external token is registered before the routes part, so it
 * serves both of them.
 */
#include "webmap/WebTiledLayerReader.h"

#include <vector>

#include <Mervel/CIMValues.h>
#include <Modelra/CIMLayerFactory.h>
#include <Qzbase/ServerEnvironment.h>
#include <Qzbase/Variant.h>

#include "frame/TypedCreators.h"
#include "webmap/JSONWebConverter.h"
#include "webmap/ServiceURLAccess.h"
#include "webmap/WebMapLayerRules.h"
#include "webmap/WebTiledLayerTypes.h"

namespace ovra {

using Kesh::JSONWrapper::JSONArr;
using Kesh::JSONWrapper::JSONObj;

namespace {

// A tile service key into the request property set of the server environment; dropped outside one.
void PutTileServiceKey(const BString& key) {
  ComPtr<IServerEnvironment> environment = ServerEnvHelpers::GetServerEnvironment();
  auto request = Kesh::As<IServerRequestProperties>(environment.get());
  ComPtr<IPropertySet> properties;
  // The test is for S_OK exactly, so a success code without properties also ends here.
  if (!request || request->get_RequestProperties(properties.GetAddressOf()) != S_OK || !properties) return;
  properties->SetProperty(BString(L"bingKey"), Variant(key.c_str()));
}

}  // namespace

// Only entry 0 of the list is looked at. With sub-domains "a" and "b", "{subDomain}/tiles" becomes
// "a/tiles"; a second placeholder in the same template stays as it is.
std::wstring ApplyFirstSubDomain(const std::wstring& urlTemplate, const JSONArr& subDomains) {
  if (!subDomains || subDomains.GetCount() < 1) return urlTemplate;
  Variant first = subDomains.GetValue(0);
  // A first entry that is a number, null or empty text leaves the template alone; later entries
  // are not tried in its place.
  if (first.vt != VT_BSTR || !first.bstrVal || SysStringLen(first.bstrVal) == 0) return urlTemplate;
  std::wstring url = urlTemplate;
  const size_t at = url.find(L"{subDomain}");
  // 11 is the length of "{subDomain}" and has to change together with that text.
  if (at != std::wstring::npos) url.replace(at, 11, std::wstring(first.bstrVal, SysStringLen(first.bstrVal)));
  return url;
}

// The table row decides which properties are set, so a type gets only what its row allows.
// "OpenStreetMap" takes the URL, its own type name as provider and style "0"; a keyed type takes
// provider, style and culture, and its URL is ignored. A type without a row still gets a
// connection, holding just the description.
ComPtr<ICIMDataConnection> CreateTiledServiceConnection(JSONWebConverter& converter, const std::wstring& layerType,
                                                        const std::wstring& url, const std::wstring& title,
                                                        const std::wstring& culture) {
  auto connection = CreateAs<ICIMTiledServiceConnection>(CLSID_CIMTiledServiceConnection);
  auto described = Kesh::As<ICIMServiceConnection>(connection.get());
  if (!connection || !described || FAILED(described->put_Description(title.c_str()))) return nullptr;
  const WebTiledLayerType* row = FindWebTiledLayerType(layerType.c_str());
  // Checked before any property is set; ReadWebTiledLayer tests the template itself earlier, but
  // this function can also be called directly.
  if (row && row->requiresURLTemplate && url.empty()) {
    converter.AddMissingPropertyMessage(L"templateUrl");
    return nullptr;
  }
  if (row) {
    // Each later step runs only while hr is a success, so the first failure is the one that
    // reaches the check at the end.
    HRESULT hr = S_OK;
    if (row->takesURLTemplate) hr = connection->put_URLTemplate(url.c_str());
    if (SUCCEEDED(hr) && (row->provider || row->providerFromType))
      hr = connection->put_Provider(row->providerFromType ? layerType.c_str() : row->provider);
    if (SUCCEEDED(hr) && row->styleCode) hr = connection->put_StyleCode(row->styleCode);
    if (SUCCEEDED(hr) && row->takesCulture) hr = connection->put_Culture(culture.c_str());
    if (FAILED(hr)) return nullptr;
  }
  return Kesh::As<ICIMDataConnection>(connection.get());
}

// The connection must be complete before the factory sees it, since the layer is created from it.
// Any failed required property gives null, while the outcome of storing custom parameters is not
// checked and does not stop the layer.
ComPtr<ICIMLayerDefinition> ReadWMTSLayer(const std::wstring& urlTemplate, const JSONObj& source) {
  const BString url = source.GetString(L"url");
  BString identifier = source.GetString(L"layerIdentifier");
  // "layerIdentifier" wins; "layer" is read only when that is missing or empty.
  if (identifier.IsEmpty()) identifier = source.GetString(L"layer");
  auto server = CreateAs<ICIMServerConnection>(CLSID_CIMServerConnection);
  auto connection = CreateAs<ICIMWMTSServiceConnection>(CLSID_CIMWMTSServiceConnection);
  if (!server || !connection || FAILED(server->put_URL(url.c_str())) ||
      FAILED(connection->put_LayerName(identifier.c_str())) ||
      FAILED(connection->put_TileMatrixSet(source.GetString(L"tileMatrixSet").c_str())) ||
      FAILED(connection->putref_ServerConnection(server.get())) ||
      FAILED(connection->put_Format(source.GetString(L"format").c_str())) ||
      FAILED(connection->put_Style(source.GetString(L"style").c_str())))
    return nullptr;
  if (!urlTemplate.empty() && FAILED(connection->put_URLTemplate(urlTemplate.c_str()))) return nullptr;
  if (auto custom = Kesh::As<ICIMCustomParameters>(connection.get()))
    PutCustomParameterTexts(source.GetChild(L"customParameters"),
                            [&](SAFEARRAY* texts) { custom->put_CustomParameters(texts); });
  PutCustomParameterTexts(source.GetChild(L"customLayerParameters"),
                          [&](SAFEARRAY* texts) { connection->put_CustomLayerParameters(texts); });

  auto factory = CreateAs<ICIMLayerFactory>(CLSID_CIMLayerFactory);
  ComPtr<ICIMLayerDefinition> layer;
  if (!factory || FAILED(factory->CreateServiceLayer(connection.get(), layer.GetAddressOf()))) return nullptr;
  return layer;
}

ComPtr<ICIMLayerDefinition> ReadWebTiledLayer(JSONWebConverter& converter, const JSONObj& layer) {
  if (!layer) return nullptr;
  const BString title = GetLayerTitle(layer, true);
  const BString layerType = GetLayerType(layer);
  const BString urlTemplate = GetTemplateURL(layer);
  BString url = layer.GetString(L"url");
  const JSONObj wmtsInfo = layer.GetChild(L"wmtsInfo");
  BString attribution = layer.GetString(L"copyright");
  if (attribution.IsEmpty()) attribution = layer.GetString(L"credits");

  // Registered before the layer is built, so the registration stands even when no layer results.
  // The "urlTemplate" fallback also changes `url` for the rest of the function.
  if (ComPtr<IPropertySet> token = CreateExternalTokenProperties(layer, converter.Referer().c_str())) {
    if (url.IsEmpty()) url = layer.GetString(L"urlTemplate");
    if (SUCCEEDED(token->SetProperty(BString(L"URL"), Variant(url.c_str()))))
      converter.ConnectionRegistrations().Register(token.get());
  }

  // Both WMTS cases leave here: a "wmtsInfo" object holds the fields itself, else a layer of type
  // "wmts", in any casing, carries them directly. Sub-domains, the type table and the key below
  // concern web tiled layers only.
  if (!wmtsInfo.IsEmpty()) return ReadWMTSLayer(urlTemplate.str(), wmtsInfo);
  if (QzCompareNoCase(layerType.c_str(), c_wmtsLayerType) == 0) return ReadWMTSLayer(urlTemplate.str(), layer);

  std::wstring resolved;
  if (urlTemplate.IsEmpty()) {
    // The other types may go on with the plain "url", even an empty one, because their table rows
    // do not require a template.
    if (layerType == c_webTiledLayerType) {
      converter.AddMissingPropertyMessage(L"templateURL");
      return nullptr;
    }
    resolved = url.str();
  } else {
    resolved = ApplyFirstSubDomain(urlTemplate.str(), layer.GetArray(L"subDomains"));
  }

  auto tiled = CreateAs<ICIMLayerDefinition>(CLSID_CIMWebTiledLayer);
  auto service = Kesh::As<ICIMServiceLayerDefinition>(tiled.get());
  auto colours = Kesh::As<ICIMWebTiledLayer>(tiled.get());
  if (!tiled || !service || !colours || FAILED(tiled->put_Name(title.c_str())) ||
      FAILED(tiled->put_Description(title.c_str())))
    return nullptr;
  if (!attribution.IsEmpty() && FAILED(tiled->put_Attribution(attribution.c_str()))) return nullptr;

  ComPtr<ICIMDataConnection> connection = CreateTiledServiceConnection(
      converter, layerType.str(), resolved, title.str(), layer.GetString(L"culture").str());
  if (!connection || FAILED(service->putref_DataConnection(connection.get()))) return nullptr;
  // One colour object, with its defaults, for both colour settings.
  auto colour = CreateAs<ICIMColor>(CLSID_CIMRGBColor);
  if (!colour || FAILED(colours->putref_BackgroundColor(colour.get())) ||
      FAILED(colours->putref_TransparentColor(colour.get())))
    return nullptr;

  // Done last, so a layer that failed on the way leaves the request properties untouched.
  const BString key = layer.GetString(L"key");
  if (!key.IsEmpty()) PutTileServiceKey(key);
  return tiled;
}

}  // namespace ovra
