/*
 * Answers requests by asking the map service object for its JSON and reshaping the result for
 * feature service clients. HandleRESTRequest picks the path: an empty resource yields a new root
 * document built from selected map members, and a layer number yields the map's layer document
 * with its capabilities replaced. Both paths go through AskMap, which calls the handler that Init
 * stored in map_, so Init must succeed before a request can be answered. Refused requests come
 * back as an error document in the response, while failures of the map call come back as a failed
 * HRESULT.
 */
#include "Fenrava/FeatureServer.h"

#include <cstring>
#include <cstdint>
#include <string>

#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <Qzbase/BString.h>
#include <Qzbase/ByteArrayText.h>
#include <Qzbase/JSONParse.h>
#include <Qzbase/PropertySet.h>
#include <Qzbase/QzObject.h>
#include <Qzbase/ServerObjectInterfaces.h>

namespace {

using Writer = rapidjson::Writer<rapidjson::StringBuffer>;

// Both bounds are inclusive, so bounds 0 and 4 give 5 bytes. A null, multi-dimensional, empty or
// unlockable array reads as an empty string. Elements must be one byte wide, because the element
// count is used as the byte count.
std::string ReadBytes(SAFEARRAY* bytes) {
  std::string text;
  if (!bytes || SafeArrayGetDim(bytes) != 1) return text;
  LONG lower = 0, upper = -1;
  SafeArrayGetLBound(bytes, 1, &lower);
  SafeArrayGetUBound(bytes, 1, &upper);
  void* data = nullptr;
  if (upper < lower || FAILED(SafeArrayAccessData(bytes, &data))) return text;
  text.assign(static_cast<const char*>(data), static_cast<size_t>(upper - lower + 1));
  SafeArrayUnaccessData(bytes);
  return text;
}

// The writer escapes both texts. An empty detail still leaves an empty "details" array, so the
// document keeps its shape.
std::string ErrorJSON(int code, const char* message, const std::string& detail) {
  rapidjson::StringBuffer buffer;
  Writer w(buffer);
  w.StartObject();
  w.Key("error");
  w.StartObject();
  w.Key("code");
  w.Int(code);
  w.Key("message");
  w.String(message);
  w.Key("details");
  w.StartArray();
  if (!detail.empty()) w.String(detail.c_str(), static_cast<rapidjson::SizeType>(detail.size()));
  w.EndArray();
  w.EndObject();
  w.EndObject();
  return buffer.GetString();
}

// An optional minus and decimal digits that fit 32 bits.
bool IsLayerId(const std::wstring& text) {
  size_t start = (!text.empty() && text[0] == L'-') ? 1 : 0;
  // A lone minus has no digits and is refused. The limit of ten digits also keeps std::stoll below
  // from overflowing and throwing.
  if (text.size() == start || text.size() - start > 10) return false;
  for (size_t i = start; i < text.size(); ++i)
    if (text[i] < L'0' || text[i] > L'9') return false;
  // Ten digits can still exceed 32 bits: 2147483647 is accepted, 2147483648 is not.
  const long long value = std::stoll(text);
  return value >= INT32_MIN && value <= INT32_MAX;
}

// A missing member is left out altogether, not written as null. `from` must be a JSON object,
// since FindMember requires one, and `w` must be inside an open object.
void CopyMember(const rapidjson::Value& from, const char* name, Writer& w) {
  auto it = from.FindMember(name);
  if (it == from.MemberEnd()) return;
  w.Key(name);
  it->value.Accept(w);
}

class FeatureServer final : public QzObject<IFeatureServer, IFeatureServerInit, IRESTRequestHandler> {
 public:
  HRESULT InitWithOptions(IUnknown* mapServer, IPropertySet* properties, IPropertySet*, VARIANT_BOOL) override {
    return Init(mapServer, properties);
  }

  HRESULT Init(IUnknown* mapServer, IPropertySet*) override {
    // Dropping the old handler first means that a failed second Init leaves the object
    // uninitialised, not still tied to the previous map service.
    map_.Reset();
    if (!mapServer) return E_POINTER;
    ComPtr<IRESTRequestHandler> handler;
    HRESULT hr = mapServer->QueryInterface(IID_IRESTRequestHandler, handler.OutVoid());
    if (FAILED(hr) || !handler) return E_NOINTERFACE;
    map_ = handler;
    return S_OK;
  }

  HRESULT HandleRESTRequest(BSTR capabilities, BSTR resourceName, BSTR operationName, BSTR operationInput, BSTR,
                            BSTR, BSTR* responseProperties, SAFEARRAY** response) override {
    if (!response) return E_POINTER;
    *response = nullptr;
    // Set before the remaining checks, so the caller has a string to free even when the call then
    // fails with E_UNEXPECTED.
    if (responseProperties) *responseProperties = SysAllocString(L"{\"Content-Type\":\"application/json\"}");
    if (!map_) return E_UNEXPECTED;
    const std::wstring resource = resourceName ? resourceName : L"";
    const std::wstring operation = operationName ? operationName : L"";
    const std::string caps = ole::ToUtf8(std::wstring(capabilities ? capabilities : L""));
    // The operation is tested before the resource, so "query" on layer 2 is refused here and never
    // reaches the map service.
    if (!operation.empty())
      return QzTextToByteArray(ErrorJSON(400, "Unable to complete operation.", "Unsupported operation"), response);
    if (resource.empty()) return AnswerRoot(caps, response);
    if (IsLayerId(resource)) return AnswerLayer(resource, caps, operationInput, response);
    return QzTextToByteArray(ErrorJSON(400, "Invalid URL", "Unsupported resource"), response);
  }

  HRESULT GetSchema(BSTR* schema) override {
    if (!schema) return E_POINTER;
    *schema = SysAllocString(L"{\"name\":\"FeatureServer\",\"resources\":[{\"name\":\"layers\",\"isCollection\":true}]}");
    return *schema ? S_OK : E_OUTOFMEMORY;
  }

 private:
  // The map service's answer for `resource`, parsed; the raw bytes when it is no JSON object
  // or an error answer, so that it is handed on unchanged.
  HRESULT AskMap(const wchar_t* resource, const std::string& input, rapidjson::Document& doc, std::string& raw) {
    // Both results belong to this method once the call returns. They are released before `hr` is
    // examined so that a failed call does not leak them.
    SAFEARRAY* bytes = nullptr;
    BSTR props = nullptr;
    HRESULT hr = map_->HandleRESTRequest(BString(L"Map,Query,Data"), BString(resource), BString(L""),
                                         BString(ole::FromUtf8(input)), BString(L"json"),
                                         BString(*resource ? L"" : L"{\"Aggregate\":false}"), &props,
                                         &bytes);
    SysFreeString(props);
    raw = ReadBytes(bytes);
    if (bytes) SafeArrayDestroy(bytes);
    if (FAILED(hr)) return hr;
    // An error answer from the map is itself a JSON object and passes as S_OK, so callers look for
    // an "error" member before using `doc`.
    if (!QzParseJSONDocument(raw, &doc).Ok() || !doc.IsObject()) return E_FAIL;
    return S_OK;
  }

  // Copies a fixed choice of members into a new document, so anything else the map reports at its
  // root is left out.
  HRESULT AnswerRoot(const std::string& caps, SAFEARRAY** response) {
    rapidjson::Document root;
    std::string raw;
    HRESULT hr = AskMap(L"", "{}", root, raw);
    if (FAILED(hr)) return hr;
    if (root.HasMember("error")) return QzTextToByteArray(raw, response);
    rapidjson::StringBuffer buffer;
    Writer w(buffer);
    w.StartObject();
    CopyMember(root, "currentVersion", w);
    CopyMember(root, "serviceDescription", w);
    w.Key("hasVersionedData");
    w.Bool(false);
    w.Key("supportsDisconnectedEditing");
    w.Bool(false);
    CopyMember(root, "maxRecordCount", w);
    CopyMember(root, "supportedQueryFormats", w);
    w.Key("capabilities");
    // The capabilities come from the request's argument, not from the map's root answer.
    w.String(caps.c_str(), static_cast<rapidjson::SizeType>(caps.size()));
    CopyMember(root, "description", w);
    CopyMember(root, "copyrightText", w);
    CopyMember(root, "spatialReference", w);
    CopyMember(root, "initialExtent", w);
    CopyMember(root, "fullExtent", w);
    CopyMember(root, "units", w);
    // Both keys are written even if the map has no such list: without "tables" the answer holds
    // "tables":[].
    for (const char* list : {"layers", "tables"}) {
      w.Key(list);
      w.StartArray();
      auto it = root.FindMember(list);
      if (it != root.MemberEnd() && it->value.IsArray()) {
        for (const auto& entry : it->value.GetArray()) {
          // CopyMember needs an object, so other entries are skipped.
          if (!entry.IsObject()) continue;
          w.StartObject();
          CopyMember(entry, "id", w);
          CopyMember(entry, "name", w);
          CopyMember(entry, "parentLayerId", w);
          CopyMember(entry, "geometryType", w);
          w.EndObject();
        }
      }
      w.EndArray();
    }
    w.EndObject();
    return QzTextToByteArray(buffer.GetString(), response);
  }

  HRESULT AnswerLayer(const std::wstring& id, const std::string& caps, BSTR operationInput, SAFEARRAY** response) {
    // Only the layer writer's options go on to the map service.
    rapidjson::Document input;
    const std::string inputText = ole::ToUtf8(std::wstring(operationInput ? operationInput : L""));
    // Empty input is allowed and skips parsing. `input` then stays a JSON null, the IsObject test
    // below fails, and {} is forwarded.
    if (!inputText.empty() && (!QzParseJSONDocument(inputText, &input).Ok() || !input.IsObject()))
      return QzTextToByteArray(ErrorJSON(400, "Unable to complete operation.", "Invalid operation input"), response);
    rapidjson::StringBuffer forwarded;
    Writer f(forwarded);
    f.StartObject();
    if (input.IsObject()) {
      auto advanced = input.FindMember("includeAdvancedSymbols");
      // An option of the wrong type is dropped without an error: "includeAdvancedSymbols":"true"
      // is a string and is not forwarded.
      if (advanced != input.MemberEnd() && advanced->value.IsBool()) {
        f.Key("includeAdvancedSymbols");
        f.Bool(advanced->value.GetBool());
      }
      auto version = input.FindMember("cimVersion");
      if (version != input.MemberEnd() && version->value.IsString()) {
        f.Key("cimVersion");
        f.String(version->value.GetString(), version->value.GetStringLength());
      }
    }
    f.EndObject();
    rapidjson::Document layer;
    std::string raw;
    HRESULT hr = AskMap(id.c_str(), forwarded.GetString(), layer, raw);
    if (FAILED(hr)) return hr;
    if (layer.HasMember("error")) return QzTextToByteArray(raw, response);
    // AddMember does not look for an existing name, so without this removal the answer could carry
    // "capabilities" twice.
    layer.RemoveMember("capabilities");
    // Passing the allocator makes the value copy the text into the document's own memory.
    layer.AddMember("capabilities", rapidjson::Value(caps.c_str(), layer.GetAllocator()), layer.GetAllocator());
    rapidjson::StringBuffer buffer;
    Writer w(buffer);
    layer.Accept(w);
    return QzTextToByteArray(buffer.GetString(), response);
  }

  // Null until Init succeeds; HandleRESTRequest answers E_UNEXPECTED while it is.
  ComPtr<IRESTRequestHandler> map_;
};

// Constructed at static initialisation, it ties the class id to the factory, which lets
// QzCreateInstance make the object although its class is local to this source.
const QzClassRegistrar kFeatureServer(fenrava::CLSID_FeatureServer, L"FeatureServer", QzCreateObjectOf<FeatureServer>);

}  // namespace
