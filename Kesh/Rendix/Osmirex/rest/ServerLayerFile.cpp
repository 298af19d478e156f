/*
 * Builds a small JSON document that describes one map service layer and saves it to disk. The
 * document is completed in memory first and the file is opened only afterwards, so a failure while
 * building leaves an existing file as it was. The client version selects the document version and
 * decides whether a 9.2 client gets its extra map name.
 */
#include "rest/ServerLayerFile.h"

#include <fstream>

#include <Qzbase/BString.h>
#include <Qzbase/IJSONObject.h>
#include <Qzbase/String.h>

#include "frame/TypedCreators.h"

namespace ovra {

// Whole texts are compared, not numbers or prefixes: "10.1" gives 5, while "10.2" and "10.1.0"
// match no entry and give 0.
long LayerFileDocumentVersion(const wchar_t* clientVersion) {
  static const struct {
    const wchar_t* version;
    long document;
  } kVersions[] = {{L"10.1", 5}, {L"10.0", 4}, {L"10", 4}, {L"9.3", 3}, {L"9.3.1", 3}, {L"9.2", 2}};
  if (!clientVersion || !*clientVersion) return 0;
  for (const auto& v : kVersions)
    if (QzCompareNoCase(clientVersion, v.version) == 0) return v.document;
  return 0;
}

HRESULT WriteServerLayerFile(const wchar_t* path, const wchar_t* serviceName, const wchar_t* serviceURL,
                             const wchar_t* servicesURL, const wchar_t* clientVersion, const wchar_t* mapName,
                             bool secure, const wchar_t* onDemandMapName) {
  ComPtr<IJSONObject> document = CreateJSONObject();
  if (!document || !path || !*path) return E_FAIL;
  HRESULT hr = document->AddString(BString(L"type"), BString(L"ServerLayerFile"));
  // A version of 0 leaves the member out instead of writing a 0.
  if (const long version = LayerFileDocumentVersion(clientVersion); SUCCEEDED(hr) && version)
    hr = document->AddLong(BString(L"documentVersion"), version);
  ComPtr<IJSONArray> layers;
  ComPtr<IJSONObject> layer, connection;
  if (SUCCEEDED(hr)) hr = document->CreateMemberArray(BString(L"layers"), &layers);
  if (SUCCEEDED(hr)) hr = layers->CreateObject(&layer);
  // Returns before `layer` is used, as it may not have been created.
  if (FAILED(hr)) return hr;
  hr = layer->AddString(BString(L"type"), BString(L"MapServerLayer"));
  if (SUCCEEDED(hr)) hr = layer->AddString(BString(L"serviceURL"), BString(serviceURL));
  if (SUCCEEDED(hr)) hr = layer->AddString(BString(L"serviceName"), BString(serviceName));
  if (SUCCEEDED(hr)) hr = layer->AddString(BString(L"serverType"), BString(L"MapServer"));
  if (SUCCEEDED(hr)) hr = layer->CreateMemberObject(BString(L"connectionProperties"), &connection);
  if (SUCCEEDED(hr)) hr = connection->AddString(BString(L"url"), BString(servicesURL));
  if (SUCCEEDED(hr)) hr = connection->AddLong(BString(L"CONNECTIONTYPE"), 2);
  if (SUCCEEDED(hr) && clientVersion && QzCompareNoCase(clientVersion, L"9.2") == 0)
    hr = connection->AddString(BString(L"MapNameFor92"), BString(mapName));
  // Both members are written only for a secure service; otherwise they are absent, not written
  // with opposite values.
  if (SUCCEEDED(hr) && secure) {
    hr = connection->AddBoolean(BString(L"ANONYMOUS"), VARIANT_FALSE);
    if (SUCCEEDED(hr)) hr = connection->AddBoolean(BString(L"checkForAuthentication"), VARIANT_TRUE);
  }
  if (SUCCEEDED(hr) && onDemandMapName && *onDemandMapName)
    hr = layer->AddString(BString(L"mapName"), BString(onDemandMapName));
  if (FAILED(hr)) return hr;
  BString text;
  if (FAILED(hr = document->ToJSONString(text.Out()))) return hr;
  // Binary mode keeps the bytes free of line-end translation, and truncation drops what a longer
  // earlier file held.
  std::ofstream file(String(path).ToUtf8(), std::ios::binary | std::ios::trunc);
  const std::string bytes = text.ToUtf8();
  file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  file.close();
  // The stream keeps its failure state, so this one test after closing covers opening, writing and
  // the final flush.
  return file ? S_OK : E_FAIL;
}

}  // namespace ovra
