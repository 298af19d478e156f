/*
 * Turns the elevation sources of a map document into web elevation layer objects.
 * WriteElevationLayers filters the document's layer definitions, finds the data connection of each
 * source and hands it to WriteElevationLayer, which builds one JSON object. A connection takes one
 * of two paths there: an image service is written with a REST "url", local data with a "path".
 * Layers and slide ids go into two vectors that belong to the caller and are appended to, not
 * cleared.
 */
#include "webmap/SceneElevationLayerWriter.h"

#include <cwchar>
#include <cwctype>
#include <filesystem>

#include <Mervel/CIMValues.h>
#include <Mervel/GISProjectUtil.h>
#include <Mervel/MultidimensionalSource.h>
#include <Mervel/RESTConnectionURL.h>
#include <Qzbase/BString.h>
#include <Qzbase/String.h>
#include <Qzbase/Variant.h>
#include <ole/url.h>

#include "frame/TypedCreators.h"
#include "webmap/JSONWebConverter.h"

namespace ovra {
namespace {

using Kesh::JSONWrapper::JSONObj;

constexpr const wchar_t* kElevationServiceLayerType = L"ZintarTiledElevationServiceLayer";
constexpr const wchar_t* kRasterElevationLayerType = L"RasterDataElevationLayer";
// The file URL buffer of the path conversion, in characters.
constexpr DWORD kFileURLCapacity = 2048;

// Lowers copies of both strings, so "/REST/" in a URL matches "/rest/".
bool ContainsNoCase(const std::wstring& text, const wchar_t* part) {
  std::wstring lower(text), wanted(part);
  for (wchar_t& c : lower) c = static_cast<wchar_t>(std::towlower(c));
  for (wchar_t& c : wanted) c = static_cast<wchar_t>(std::towlower(c));
  return lower.find(wanted) != std::wstring::npos;
}

// A source layer answers with its own connection or with null. It does not fall through to the
// data element, which serves the other kinds of definition.
ComPtr<ICIMDataConnection> ConnectionOf(ICIMDefinition* definition) {
  ComPtr<ICIMDataConnection> connection;
  if (auto source = Kesh::As<ICIMElevationSourceLayerDefinition>(definition)) {
    if (source->get_DataConnection(connection.GetAddressOf()) == S_OK && connection) return connection;
    return nullptr;
  }
  if (Kesh::GetDataConnectionFromDataElement(definition, connection.GetAddressOf()) != S_OK) return nullptr;
  return connection;
}

// The extension keeps its dot and case does not matter: "dem.TPKX" gives ".TPKX" and matches, a
// name without an extension does not.
bool IsTilePackage(const std::wstring& dataset) {
  const std::wstring extension = std::filesystem::path(dataset).extension().wstring();
  return QzCompareNoCase(extension.c_str(), L".tpk") == 0 || QzCompareNoCase(extension.c_str(), L".tpkx") == 0;
}

// Leaves the id out in one case only: a hidden layer with visibleIdsOnly set. The layer itself is
// written either way.
void RecordSlideId(std::vector<std::wstring>& ids, const std::wstring& id, bool visible, bool visibleIdsOnly) {
  if (visible || !visibleIdsOnly) ids.push_back(id);
}

// The file URL of a local source's path, unescaped; empty when the path cannot become one.
std::wstring FileURLOfPath(JSONWebConverter& converter, std::wstring path) {
  bool relative = false;
  // A string in "RelativePath" is the base the path is made relative to. Without it the path stays
  // as given and becomes a full file URL.
  if (IPropertySet* options = converter.Settings()) {
    Variant base;
    if (options->GetProperty(BString(L"RelativePath"), &base) == S_OK && base.vt == VT_BSTR && base.bstrVal) {
      path = GISProjectUtil::GetRelativePath(base.bstrVal, path.c_str());
      relative = true;
    }
  }
  // The empty test must come before path.front() below, and a path of this length would not fit
  // the URL buffer.
  if (path.empty() || path.size() >= kFileURLCapacity) return {};
  std::wstring url(kFileURLCapacity, L'\0');
  DWORD size = kFileURLCapacity;
  if (relative && path.front() != L'/') {
    // A relative file URL: "file:" and the path, as the import reads it back against its base URI.
    url = L"file:" + path;
  } else {
    if (FAILED(UrlCreateFromPathW(path.c_str(), url.data(), &size, 0))) return {};
    url.resize(std::wcslen(url.c_str()));
  }
  DWORD unused = 0;
  if (FAILED(UrlUnescapeW(url.data(), nullptr, &unused, URL_UNESCAPE_INPLACE))) return {};
  // Unescaping in place shortens the text but not the string's size, so it is cut at the
  // terminator.
  url.resize(std::wcslen(url.c_str()));
  return url;
}

}  // namespace

std::vector<ComPtr<ICIMDefinition>> GetElevationDefinitions(ICIMMapDocument* document) {
  std::vector<ComPtr<ICIMDefinition>> result;
  ComPtr<IArrayOfCIMDefinition> definitions;
  if (!document || document->get_LayerDefinitions(definitions.GetAddressOf()) != S_OK || !definitions) return result;
  LONG count = 0;
  if (FAILED(definitions->get_Count(&count))) return result;
  for (LONG i = 0; i < count; ++i) {
    ComPtr<ICIMDefinition> definition;
    // An item that cannot be read takes no position, so it does not move the numbers of the ids.
    if (FAILED(definitions->get_Item(i, definition.GetAddressOf())) || !definition) continue;
    if (Kesh::As<ICIMElevationSurfaceLayerDefinition>(definition.get()) ||
        Kesh::As<ICIMElevationSourceLayerDefinition>(definition.get()))
      result.push_back(definition);
  }
  return result;
}

HRESULT WriteElevationLayers(JSONWebConverter& converter, ICIMMapDocument* document, bool servicesOnly,
                             std::vector<JSONObj>& layers, std::vector<std::wstring>& slideLayerIds,
                             bool rasterDataAllowed, bool visibleIdsOnly) {
  const std::vector<ComPtr<ICIMDefinition>> definitions = GetElevationDefinitions(document);
  for (size_t i = 0; i < definitions.size(); ++i) {
    ICIMDefinition* entry = definitions[i].get();
    // Surfaces are not written but keep their place in the count: with a surface at 0 and sources
    // at 1 and 2, the ids are globalElevation_1 and globalElevation_2.
    if (!entry || Kesh::As<ICIMElevationSurfaceLayerDefinition>(entry)) continue;
    ComPtr<ICIMDataConnection> connection = ConnectionOf(entry);
    if (!connection) continue;
    const std::wstring id = L"globalElevation_" + std::to_wstring(i);
    VARIANT_BOOL visible = VARIANT_TRUE;
    if (auto layer = Kesh::As<ICIMLayerDefinition>(entry)) layer->get_Visibility(&visible);
    BString name;
    entry->get_Name(name.Out());
    // The result is dropped on purpose of the S_OK contract: a source that fails is left out and
    // the next ones are still written.
    WriteElevationLayer(converter, connection.get(), id, name.str(), visible != VARIANT_FALSE, servicesOnly, layers,
                        slideLayerIds, rasterDataAllowed, visibleIdsOnly);
  }
  return S_OK;
}

HRESULT WriteElevationLayer(JSONWebConverter& converter, ICIMDataConnection* connection, const std::wstring& id,
                            const std::wstring& name, bool visible, bool servicesOnly, std::vector<JSONObj>& layers,
                            std::vector<std::wstring>& slideLayerIds, bool rasterDataAllowed, bool visibleIdsOnly) {
  if (!connection) return E_INVALIDARG;
  ComPtr<ICIMQVSServiceConnection> service = Kesh::As<ICIMQVSServiceConnection>(connection);
  if (!service && servicesOnly) return S_OK;

  BString url;
  if (service) {
    BString serviceType;
    service->get_ServiceType(serviceType.Out());
    // Service types other than image services are skipped without an error.
    if (QzCompareNoCase(serviceType.str().c_str(), L"ImageServer") != 0) return S_OK;
    service->get_URL(url.Out());
    if (url.IsEmpty()) return E_FAIL;
    // The layer needs a REST address. Any other URL is converted, and one without a suggestion
    // fails before anything is appended.
    if (!ContainsNoCase(url.str(), L"/rest/")) {
      const std::wstring suggested = Kesh::SuggestRESTConnectionURL(url.str());
      if (suggested.empty()) return E_FAIL;
      url = BString(suggested.c_str());
    }
  }

  std::wstring path;
  bool tilePackage = false;
  if (!service) {
    BString connectionString, dataset;
    connection->get_WorkspaceConnectionString(connectionString.Out());
    connection->get_Dataset(dataset.Out());
    tilePackage = IsTilePackage(dataset.str());
    path = connectionString.str() + L"/" + dataset.str();
    // Keeps what follows the nine characters of "DATABASE=": "DATABASE=C:\dem" with dataset
    // "a.tpk" gives "C:\dem/a.tpk". The search is case-sensitive; without a match the whole text
    // is the path.
    const size_t database = path.find(L"DATABASE=");
    if (database != std::wstring::npos) path = path.substr(database + 9);
    path = FileURLOfPath(converter, path);
    if (path.empty()) return S_OK;
  }

  JSONObj layer(CreateJSONObject().get());
  if (!layer) return E_OUTOFMEMORY;
  Variant visibility;
  visibility.vt = VT_BOOL;
  visibility.boolVal = visible ? VARIANT_TRUE : VARIANT_FALSE;
  layer.AddProperty(L"visibility", visibility);
  BString title(name.c_str());
  // Only a service has a second source for the title; local data without a name gets an empty one.
  if (title.IsEmpty() && service && FAILED(service->get_ServiceName(title.Out()))) title.Clear();
  layer.AddProperty(L"title", title.c_str());
  // No return lies between here and the push_back, so an id is recorded only for a layer that is
  // also appended.
  RecordSlideId(slideLayerIds, id, visible, visibleIdsOnly);
  if (service)
    layer.AddProperty(L"url", url.c_str());
  else
    layer.AddProperty(L"path", path.c_str());
  layer.AddProperty(L"id", id.c_str());
  // A tile package counts as a tiled service although it is written with "path". The raster type
  // is left for other local data, and only when the caller allows it.
  layer.AddProperty(L"layerType", !service && !tilePackage && rasterDataAllowed ? kRasterElevationLayerType
                                                                               : kElevationServiceLayerType);
  layers.push_back(layer);
  return S_OK;
}

}  // namespace ovra
