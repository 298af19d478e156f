// The road of every WMS request: the key-value conversion, the dispatcher, version
// negotiation, parameter reading, the online resource and the exception report writer.
#include <cstring>
#include <cwctype>
#include <stdexcept>
#include <exception>
#include <vector>

#include <Krgapi/KRGStreams.h>
#include <Qzbase/BString.h>
#include <Qzbase/ServerEnvironment.h>
#include <Qzbase/ServerLoggerResponse.h>
#include <Qzbase/Streams.h>
#include <Qzbase/String.h>
#include <Qzbase/Variant.h>
#include <Qzbase/XMLElementReader.h>

#include "frame/TypedCreators.h"
#include "wms/WMSKeyValueRequest.h"
#include "wms/WMSServerX.h"

namespace ovra {
namespace {

constexpr const wchar_t* kDispatch = L"WMSServer.get_Data";
constexpr const wchar_t* kKeyValue = L"WMSServer.GetToPost";

// The extension's own namespace: its length fixes the byte count of the schema document.
constexpr const char* kSchemaExtensionNamespace = "http://www.osmirex.org/wms/1.3.0/extensions";

std::string SchemaExtensionDocument() {
  std::string xml = "<?xml version=\"1.0\" encoding=\"UTF-8\" ?> \n";
  xml += std::string("<schema targetNamespace=\"") + kSchemaExtensionNamespace +
         "\" xmlns=\"http://www.w3.org/2001/XMLSchema\" xmlns:wms=\"" + kWMSNamespace + "\">\n";
  xml += std::string("  <import namespace=\"") + kWMSNamespace + "\" schemaLocation=\"" + kWMS130CapabilitiesSchema +
         "\" />\n";
  xml += "  <element name=\"GetStyles\" type=\"wms:OperationType\" substitutionGroup=\"wms:_ExtendedOperation\"/>\n";
  xml += "</schema>";
  return xml;
}

// A timer of the request-statistics object for one request.
class RequestTimer {
 public:
  explicit RequestTimer(IRequestTimers* timers) : timers_(timers) {
    if (timers_) timers_->StartTimer(&id_);
  }
  ~RequestTimer() { Elapsed(); }
  double Elapsed() {
    if (timers_ && id_ >= 0) {
      timers_->StopTimer(id_, &elapsed_);
      id_ = -1;
    }
    return elapsed_;
  }

 private:
  IRequestTimers* timers_;
  LONG id_ = -1;
  double elapsed_ = 0;
};

// Percent-encodes everything but the unreserved characters (UTF-8 bytes).
std::wstring PercentEncode(const std::wstring& text) {
  static const char* hex = "0123456789ABCDEF";
  std::wstring out;
  for (unsigned char c : String(text).ToUtf8()) {
    if (std::isalnum(c) || c == '-' || c == '_' || c == '.' || c == '~') {
      out += static_cast<wchar_t>(c);
    } else {
      out += L'%';
      out += static_cast<wchar_t>(hex[c >> 4]);
      out += static_cast<wchar_t>(hex[c & 15]);
    }
  }
  return out;
}

// Whole names of a comma- or blank-separated list, ignoring case.
bool ListNames(const std::wstring& list, const wchar_t* name) {
  std::wstring item;
  auto matches = [&]() { return !item.empty() && String(item).EqualsNoCase(name); };
  for (wchar_t c : list) {
    if (c == L',' || c == L';' || std::iswspace(c)) {
      if (matches()) return true;
      item.clear();
    } else {
      item += c;
    }
  }
  return matches();
}

}  // namespace

std::wstring MaskRequestSecrets(const std::wstring& text) {
  std::wstring out = text;
  const std::wstring lower = String(text).ToLower().str();
  for (const wchar_t* key : {L"token", L"password"}) {
    const std::wstring k = key;
    for (size_t at = lower.find(k); at != std::wstring::npos; at = lower.find(k, at + k.size())) {
      // Only a whole key: the character before it starts a parameter or an attribute.
      if (at > 0 && (std::iswalnum(lower[at - 1]) || lower[at - 1] == L'_')) continue;
      size_t value = at + k.size();
      if (value >= lower.size() || lower[value] != L'=') continue;
      ++value;
      wchar_t quote = 0;
      if (value < lower.size() && (lower[value] == L'"' || lower[value] == L'\'')) quote = lower[value++];
      size_t end = value;
      while (end < out.size() && (quote ? out[end] != quote : out[end] != L'&' && !std::iswspace(out[end]))) ++end;
      for (size_t i = value; i < end; ++i) out[i] = L'*';
    }
  }
  return out;
}

int NegotiateVersion(const std::wstring& version, WMSErrorList& errors) {
  if (version.empty()) {
    errors.Add(L"InvalidFormat", L"Parameter 'version' can't be empty.");
    return 130;
  }
  long long part[3] = {1, 0, 0};
  const wchar_t* p = version.c_str();
  for (int i = 0; i < 3; ++i) {
    wchar_t* end = nullptr;
    const long long v = std::wcstoll(p, &end, 10);
    if (end == p) break;
    // Clamp: a huge number is as far above 1.3.0 as any other.
    part[i] = std::max(-100000LL, std::min(v, 100000LL));
    p = end;
    if (*p != L'.') break;
    ++p;
  }
  const long long v = 100 * part[0] + 10 * part[1] + part[2];
  if (v < 100) return 100;
  if (v == 100 || v == 110 || v == 111 || v == 130) return static_cast<int>(v);
  if (v > 100 && v < 110) return 110;
  return 130;
}

bool ReadRequestParameter(IXMLElement* request, const wchar_t* name, std::wstring* value) {
  if (value) value->clear();
  if (!request || !name || !value) return false;
  LONG index = -1;
  if (request->FindAttribute(BString(name), &index) != S_OK || index < 0) return false;
  BString text;
  if (FAILED(request->get_AttributeValue(index, &text))) return false;
  *value = text.c_str();
  return true;
}

void WMSServerX::WriteExceptionReport(int version, const std::wstring& exceptionFormat, const WMSReportImage& image,
                                      const WMSErrorList& errors, IStream* stream,
                                      std::wstring* contentType) const {
  if (FAILED(WriteWMSExceptionReport(maxImageWidth_, maxImageHeight_, version, exceptionFormat, image, errors, stream,
                                     contentType)))
    logger_.LogMessage(1, kDispatch, 16008, L"The exception report could not be written.");
}

void WMSServerX::AnswerNotServed(const wchar_t* request, IStream* stream, std::wstring* contentType) const {
  WMSErrorList errors;
  errors.Add(L"OperationNotSupported", String::Format(L"The request %s is not served.", request).str());
  WriteExceptionReport(111, L"WMS_XML", WMSReportImage{}, errors, stream, contentType);
}

void WMSServerX::SetOnlineResource() {
  ComPtr<IServerEnvironment> environment = ServerEnvHelpers::GetServerEnvironment();
  ComPtr<IServerObject> object = ServerObject();
  if (!environment || !object || !properties_) return;
  BString name;
  object->get_ConfigurationName(&name);
  ComPtr<IPropertySet> environmentProperties;
  environment->get_Properties(&environmentProperties);
  const std::wstring context = GetPropertyString(environmentProperties, L"RequestContextURL");
  if (context.empty()) return;
  std::wstring resource = context + L"/services/" + name.c_str() + L"/MapServer/WMSServer?";
  if (!mapName_.empty()) resource += L"jobid=" + PercentEncode(mapName_) + L"%26";
  properties_->SetProperty(BString(L"OnlineResource"), Variant(resource.c_str()));
}

HRESULT WMSServerX::GetToPost(BSTR queryString, BSTR* xmlRequest) {
  RequestTimer timer(statistics_);
  const std::wstring query = queryString ? queryString : L"";
  const std::wstring masked = MaskRequestSecrets(query);
  logger_.LogRequest(kKeyValue, masked.c_str());
  logger_.LogMessage(100, kKeyValue, 16000, masked.c_str());
  if (!xmlRequest) return E_POINTER;
  const std::wstring xml = WriteXMLRequest(query);
  *xmlRequest = BString(xml).Detach();
  logger_.LogResponse(kKeyValue, MaskRequestSecrets(xml).c_str(), timer.Elapsed());
  return S_OK;
}

HRESULT WMSServerX::get_Data(BSTR allowedRequests, BSTR xmlRequest, BSTR* contentType, SAFEARRAY** response) {
  if (!contentType || !response) {
    logger_.LogMessage(1, kDispatch, 16004, L"Exception occured.");
    return RaiseErrorInfo(this, E_POINTER, 5491, L"Exception occured.", IID_IWMSServer);
  }
  *response = nullptr;
  *contentType = nullptr;
  RequestTimer timer(statistics_);
  const std::wstring requestText = xmlRequest ? xmlRequest : L"";
  const std::wstring masked = MaskRequestSecrets(requestText);
  logger_.LogRequest(kDispatch, masked.c_str());
  logger_.LogMessage(100, kDispatch, 16000, masked.c_str());
  try {
    // The allowed requests hold for this request only; an empty list allows all.
    const std::wstring allowed = allowedRequests ? allowedRequests : L"";
    allowLegendGraphic_ = allowed.empty() || ListNames(allowed, L"GetLegendGraphic");
    allowSchemaExtension_ = allowed.empty() || ListNames(allowed, L"GetSchemaExtension");
    allowFeatureInfo_ = allowed.empty() || ListNames(allowed, L"GetFeatureInfo");
    allowStyles_ = allowed.empty() || ListNames(allowed, L"GetStyles");

    ComPtr<IStream> stream;
    HRESULT hr = TryCreateAsStream(stream, CLSID_MemoryBlobStream);
    if (FAILED(hr)) throw std::runtime_error("no response stream");
    std::wstring type;
    WMSErrorList errors;
    ComPtr<IXMLElementReader> reader = CreateAs<IXMLElementReader>(CLSID_XMLElementReader);
    ComPtr<IStream> input;
    const std::string bytes = String(requestText).ToUtf8();
    bool parsed = false;
    if (reader && SUCCEEDED(TryCreateAsStream(input, CLSID_MemoryBlobStream)) &&
        SUCCEEDED(KRG::WriteAll(input, bytes.data(), bytes.size()))) {
      LARGE_INTEGER zero{};
      input->Seek(zero, STREAM_SEEK_SET, nullptr);
      parsed = SUCCEEDED(reader->ReadFrom(input));
    }
    SetErrorInfo(0, nullptr);
    ComPtr<IXMLElement> root;
    if (parsed) reader->get_RootElement(&root);
    if (!root) {
      errors.Add(L"InvalidFormat", L"Can't parse XML request.");
      WriteExceptionReport(111, L"WMS_XML", WMSReportImage{}, errors, stream, &type);
    } else {
      BString rootName;
      root->get_LocalName(&rootName);
      const std::wstring request = rootName.c_str();
      std::wstring service;
      ReadRequestParameter(root, L"service", &service);
      ReadRequestParameter(root, L"jobid", &mapName_);
      SetOnlineResource();
      ComPtr<IMapServerInfo> info;
      GetMapServerInfo(&info);
      ComPtr<IMapLayerInfos> layers;
      if (info) info->get_MapLayerInfos(&layers);
      BuildWMSLayerTable(layerTable_, layers, inheritLayerNames_);
      const String name(request);
      if (!Allowed(request)) {
        errors.Add(L"RequestNotAllowed", L"The request not allowed.");
        WriteExceptionReport(111, L"WMS_XML", WMSReportImage{}, errors, stream, &type);
      } else if (name.EqualsNoCase(L"GetCapabilities") && String(service).EqualsNoCase(L"WMS")) {
        GetCapabilities(root, stream, &type);
      } else if (name.EqualsNoCase(L"GetMap")) {
        GetMap(root, stream, &type);
      } else if (name.EqualsNoCase(L"GetFeatureInfo")) {
        GetFeatureInfo(root, stream, &type);
      } else if (name.EqualsNoCase(L"GetStyles")) {
        GetStyles(root, stream, &type);
      } else if (name.EqualsNoCase(L"GetLegendGraphic")) {
        GetLegendGraphic(root, stream, &type);
      } else if (name.EqualsNoCase(L"GetSchemaExtension")) {
        const std::string schema = SchemaExtensionDocument();
        KRG::WriteAll(stream, schema.data(), schema.size());
        type = L"text/xml";
      } else {
        errors.Add(L"InvalidFormat", L"Can't recognize service requested.");
        WriteExceptionReport(111, L"WMS_XML", WMSReportImage{}, errors, stream, &type);
      }
    }
    std::string answer;
    if (FAILED(KRG::ReadAll(stream, &answer))) throw std::runtime_error("unreadable response");
    *contentType = BString(type).Detach();
    // An empty response stays null: the host answers it as a failure.
    if (!answer.empty()) {
      SAFEARRAY* array = SafeArrayCreateVector(VT_UI1, 0, static_cast<ULONG>(answer.size()));
      if (!array) throw std::bad_alloc();
      void* data = nullptr;
      if (FAILED(SafeArrayAccessData(array, &data))) {
        SafeArrayDestroy(array);
        throw std::runtime_error("inaccessible response");
      }
      std::memcpy(data, answer.data(), answer.size());
      SafeArrayUnaccessData(array);
      *response = array;
    }
    QzLogResponseArray(logger_, kDispatch, *response, timer.Elapsed(), -1, -1.0, nullptr);
  } catch (...) {
    logger_.LogMessage(1, kDispatch, 16008, L"Unknown internal error.");
    if (*response) {
      SafeArrayDestroy(*response);
      *response = nullptr;
    }
    // No response: the host answers the request as failed.
    SysFreeString(*contentType);
    *contentType = BString(L"text/plain").Detach();
  }
  return S_OK;
}

}  // namespace ovra
