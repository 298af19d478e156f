/*
 * Turns the JSON of a WFS or OGC API features layer into a CIM feature layer over an OGC data
 * connection. Each reader first builds a connection string of key=value pairs joined by ";" and
 * then passes it with a dataset name and a layer name to one shared factory function. The format
 * has no escaping here, so a value holding ";" stops the read with an error instead of spilling
 * into the next pair.
 */
#include "webmap/OGCFeatureLayerReader.h"

#include <charconv>
#include <cmath>
#include <optional>

#include <ole/errorinfo.h>
#include <Mervel/CIMValues.h>
#include <Mervel/FeatureLayerUtil.h>
#include <Mervel/LayerUtil.h>
#include <Qzbase/Variant.h>
#include <Tabulon/FieldChecker.h>

#include "frame/TypedCreators.h"
#include "webmap/ConverterCurrentMap.h"
#include "webmap/JSONWebConverter.h"

namespace ovra {

using Kesh::JSONWrapper::JSONArr;
using Kesh::JSONWrapper::JSONObj;

namespace {

constexpr LONG kOGCWorkspaceFactory = 18;
constexpr LONG kFeatureClassDatasetType = 5;
// Stands in when neither "wfsInfo" nor the layer's title gives a name, so LAYERNAME is not left
// blank.
constexpr const wchar_t* kUndefinedLayerName = L"wfs_layer_name_not_defined";

// Posts an error naming the offending key; callers return its result directly and give up the
// layer.
HRESULT RefuseValue(const wchar_t* key) {
  const std::wstring text = std::wstring(L"The OGC layer's \"") + key + L"\" holds \";\", which the connection string cannot carry.";
  return ole::PostErrorInfo(GUID_NULL, L"Osmirex.JSONWebConverter", text.c_str(), E_INVALIDARG);
}

// A plain JSON value as text: strings as they are, booleans TRUE or FALSE, numbers in their
// shortest form; absent, null, objects and arrays give nothing.
std::optional<std::wstring> PlainText(const VARIANT& value) {
  // The exact variant type decides and nothing is coerced: the integer 3000 gives "3000", and the
  // double 2.0 gives "2", not "2.0".
  switch (value.vt) {
    case VT_BSTR:
      // A null BSTR is a valid empty string, so it counts as present and yields empty text rather
      // than nothing.
      return value.bstrVal ? std::wstring(value.bstrVal, SysStringLen(value.bstrVal)) : std::wstring();
    case VT_BOOL:
      return std::wstring(value.boolVal ? L"TRUE" : L"FALSE");
    case VT_I4:
      return std::to_wstring(value.lVal);
    case VT_I8:
      return std::to_wstring(value.llVal);
    case VT_R8: {
      // NaN and infinity have no JSON form and are treated as absent.
      if (!std::isfinite(value.dblVal)) return std::nullopt;
      char buffer[64];
      // to_chars ignores the locale, so the decimal separator is a point on any system; a comma
      // could otherwise turn up in the connection string.
      const auto done = std::to_chars(buffer, buffer + sizeof buffer, value.dblVal);
      if (done.ec != std::errc()) return std::nullopt;
      return std::wstring(buffer, done.ptr);
    }
    default:
      return std::nullopt;
  }
}

std::optional<std::wstring> MemberText(const JSONObj& object, const wchar_t* key) {
  Variant value = object.GetValue(key);
  return PlainText(value);
}

// The field checker's table name for `name`; the name itself when no checker can be made.
std::wstring CorrectedName(const std::wstring& name) {
  ComPtr<IFieldChecker> checker = CreateFieldChecker();
  BString fixed;
  LONG errors = 0;
  // The number of errors reported is not looked at: whenever the call succeeds with a name, that
  // name is used.
  if (!checker || FAILED(checker->ValidateTableName(BString(name).get(), fixed.Out(), &errors)) || !fixed) return name;
  return fixed.str();
}

// The feature layer over an OGC connection string, with the default 3D and elevation settings.
HRESULT MakeFeatureLayer(JSONWebConverter& converter, const std::wstring& connectionString,
                         const std::wstring& datasetName, const std::wstring& layerName,
                         ComPtr<ICIMLayerDefinition>& result) {
  ComPtr<ICIMDataConnection> connection = CreateCIMDataConnection();
  if (!connection) return E_FAIL;
  // Each step runs only if the one before succeeded, so the first failure is the one returned.
  HRESULT hr = connection->put_WorkspaceConnectionString(connectionString.c_str());
  if (SUCCEEDED(hr)) hr = connection->put_DatasetType(kFeatureClassDatasetType);
  if (SUCCEEDED(hr)) hr = connection->put_Dataset(datasetName.c_str());
  if (SUCCEEDED(hr)) hr = connection->put_WorkspaceFactory(kOGCWorkspaceFactory);
  if (FAILED(hr)) return hr;
  ComPtr<ICIMMap> map = CurrentMap(converter);
  ComPtr<ICIMFeatureLayerDefinition> feature =
      FeatureLayerUtil::CreateCIMFeatureLayerDefinition(connection.get(), layerName.c_str(), nullptr, map.get(), false);
  if (!feature) return E_FAIL;
  Kesh::LayerUtil::SetDefault3DLayerProperties(feature.get(), map.get());
  Kesh::LayerUtil::SetDefaultElevationProperties(feature.get(), map.get());
  result = Kesh::As<ICIMLayerDefinition>(feature.get());
  return result ? S_OK : E_FAIL;
}

}  // namespace

// Starts from defaults, lets "wfsInfo" override them, and then writes the pairs in a fixed order.
// With only a url and the title "roads", the part after the url is
// LAYERNAME=roads;version=2.0.0;mode=SNAPSHOT and so on, provided the field checker leaves the
// name alone.
HRESULT BuildWFSConnectionString(const JSONObj& layer, std::wstring& connectionString, std::wstring& layerName) {
  const JSONObj wfsInfo = layer.GetChild(L"wfsInfo");
  std::wstring url = layer.GetString(L"url").str();
  layerName = layer.GetString(L"title").str();
  std::wstring version = L"2.0.0", mode = L"SNAPSHOT", swapXY = L"FALSE", maxFeatures = L"3000", wkid = L"4326",
               stringLength = L"255", wfsNamespace;
  if (!wfsInfo.IsEmpty()) {
    // A missing, null or structured member keeps the default, but an empty string replaces it:
    // "version": "" ends up as "version=".
    auto take = [&](const wchar_t* key, std::wstring& field) {
      if (std::optional<std::wstring> text = MemberText(wfsInfo, key)) field = *text;
    };
    take(L"featureUrl", url);
    take(L"name", layerName);
    take(L"version", version);
    take(L"mode", mode);
    take(L"maxFeatures", maxFeatures);
    take(L"stringlength", stringLength);
    take(L"wfsNamespace", wfsNamespace);
    take(L"swapXY", swapXY);
    // Only the first listed reference is used; without a usable one the wkid stays 4326.
    const JSONArr references = wfsInfo.GetArray(L"supportedSpatialReferences");
    if (references && references.GetCount() > 0) {
      Variant first = references.GetValue(0);
      if (std::optional<std::wstring> text = PlainText(first)) wkid = *text;
    }
  }
  // The fallback comes before the correction, so it passes through the field checker like any
  // other name.
  if (layerName.empty()) layerName = kUndefinedLayerName;
  layerName = CorrectedName(layerName);

  // One swapXY value feeds two keys, so the coordinate order and that of the filter cannot differ.
  const std::pair<const wchar_t*, const std::wstring*> fields[] = {
      {L"url", &url},           {L"LAYERNAME", &layerName},        {L"version", &version},
      {L"mode", &mode},         {L"swapXY", &swapXY},              {L"swapXYFilter", &swapXY},
      {L"maxFeatures", &maxFeatures}, {L"wkid", &wkid},           {L"stringlength", &stringLength},
      {L"wfsNamespace", &wfsNamespace}};
  connectionString.clear();
  for (const auto& [key, value] : fields) {
    // On refusal the string is left partly built, so callers may use it only after a success code.
    if (value->find(L';') != std::wstring::npos) return RefuseValue(key);
    if (!connectionString.empty()) connectionString += L';';
    connectionString += std::wstring(key) + L"=" + *value;
  }
  return S_OK;
}

HRESULT BuildOGCFeatureConnectionString(const JSONObj& layer, std::wstring& connectionString) {
  const std::wstring url = layer.GetString(L"url").str();
  std::wstring collection = layer.GetString(L"collectionId").str();
  // Layers without a "collectionId" are identified by their "id"; ReadOGCFeatureLayer repeats this
  // choice for the dataset name.
  if (collection.empty()) collection = layer.GetString(L"id").str();
  if (url.find(L';') != std::wstring::npos) return RefuseValue(L"url");
  if (collection.find(L';') != std::wstring::npos) return RefuseValue(L"collectionId");
  connectionString = L"URL=" + url + L";LAYERNAME=" + collection + L";OGCAPI=TRUE";
  const JSONObj parameters = layer.GetChild(L"customParameters");
  const LONG count = parameters ? parameters.GetMemberCount() : 0;
  for (LONG i = 0; i < count; ++i) {
    BString name;
    Variant value = parameters.GetMemberAt(i, name.Out());
    std::optional<std::wstring> text = PlainText(value);
    // Nested objects, arrays and nulls have no text form and are skipped without an error.
    if (!text) continue;
    // A name may hold neither separator, since "=" would end the key early. A value may contain
    // "=": the parameter "filter" with "a=1" becomes ";filter=a=1".
    if (name.IsEmpty() || name.str().find_first_of(L";=") != std::wstring::npos ||
        text->find(L';') != std::wstring::npos)
      return RefuseValue(L"customParameters");
    connectionString += L";" + name.str() + L"=" + *text;
  }
  return S_OK;
}

HRESULT ReadWFSLayer(JSONWebConverter& converter, const JSONObj& layer, ComPtr<ICIMLayerDefinition>& result) {
  std::wstring connectionString, layerName;
  HRESULT hr = BuildWFSConnectionString(layer, connectionString, layerName);
  if (FAILED(hr)) return hr;
  // The corrected name serves as LAYERNAME, as dataset and as the layer's display name.
  return MakeFeatureLayer(converter, connectionString, layerName, layerName, result);
}

HRESULT ReadOGCFeatureLayer(JSONWebConverter& converter, const JSONObj& layer, ComPtr<ICIMLayerDefinition>& result) {
  std::wstring connectionString;
  HRESULT hr = BuildOGCFeatureConnectionString(layer, connectionString);
  if (FAILED(hr)) return hr;
  std::wstring collection = layer.GetString(L"collectionId").str();
  if (collection.empty()) collection = layer.GetString(L"id").str();
  // Only the dataset name is corrected; LAYERNAME in the connection string keeps the collection id
  // as the JSON gives it, and the title is used as the layer's name unchanged, even when empty.
  return MakeFeatureLayer(converter, connectionString, CorrectedName(collection), layer.GetString(L"title").str(),
                          result);
}

}  // namespace ovra
