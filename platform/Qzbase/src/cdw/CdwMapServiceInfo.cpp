/*
 * Parses service info JSON into a flag and two layer lists, rejecting members of the wrong type.
 * FromJsonString checks the document and the flag, then has ReadLayers fill each list in turn.
 */
#include "Qzbase/CdwMapServiceInfo.h"

#include <string>

#include <rapidjson/document.h>

#include "Qzbase/JSONParse.h"
#include "Qzbase/String.h"
#include "host/HostState.h"

namespace {
HRESULT ReadLayers(const rapidjson::Value& object, const char* name, std::vector<int32_t>* layers) {
  auto it = object.FindMember(name);
  // A missing member is valid and leaves the list as it was, which is empty for both calls below.
  if (it == object.MemberEnd()) return S_OK;
  if (!it->value.IsArray()) return QzHostError(E_INVALIDARG, String::Format(L"\"%S\" must be an array.", name));
  for (const auto& id : it->value.GetArray()) {
    if (!id.IsInt()) return QzHostError(E_INVALIDARG, String::Format(L"\"%S\" holds a value that is not a layer id.", name));
    layers->push_back(id.GetInt());
  }
  return S_OK;
}
}  // namespace

HRESULT CdwMapServiceInfo::FromJsonString(const wchar_t* json, CdwMapServiceInfo* info) {
  if (!json || !info) return E_POINTER;
  std::string text = ole::ToUtf8(json);
  rapidjson::Document doc;
  if (!QzParseJSONDocument(text, &doc).Ok() || !doc.IsObject()) return QzHostError(E_INVALIDARG, L"The service info is not a JSON object.");
  // Filled separately and moved out at the end, so a failure leaves the caller's object unchanged.
  // Absent members get the defaults of a new object.
  CdwMapServiceInfo read;
  auto uses = doc.FindMember("usesCdwData");
  if (uses != doc.MemberEnd()) {
    if (!uses->value.IsBool()) return QzHostError(E_INVALIDARG, L"\"usesCdwData\" must be a boolean.");
    read.usesCdwData_ = uses->value.GetBool();
  }
  HRESULT hr = ReadLayers(doc, "layersToCreateMVsFor", &read.mvLayers_);
  if (SUCCEEDED(hr)) hr = ReadLayers(doc, "layersToCreateSnapshotsFor", &read.snapshotLayers_);
  if (FAILED(hr)) return hr;
  *info = std::move(read);
  return S_OK;
}
