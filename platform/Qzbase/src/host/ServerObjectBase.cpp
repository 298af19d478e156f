#include "Qzbase/ServerObjectBase.h"

#include <chrono>
#include <cstring>

#include "Qzbase/ClassRegistry.h"
#include "Qzbase/ServerEnvironment.h"
#include "Qzbase/IJSONObject.h"
#include "Qzbase/String.h"
#include "host/HostState.h"

namespace {
std::wstring FromBSTR(BSTR b) { return b ? std::wstring(b, SysStringLen(b)) : std::wstring(); }

std::string BytesOf(SAFEARRAY* a) {
  if (!a || a->cDims != 1 || a->cbElements != 1) return {};
  return std::string(static_cast<const char*>(a->pvData), a->rgsabound[0].cElements);
}

SAFEARRAY* NewBytes(const std::string& bytes) {
  SAFEARRAY* a = SafeArrayCreateVector(VT_UI1, 0, static_cast<ULONG>(bytes.size()));
  if (a && !bytes.empty()) std::memcpy(a->pvData, bytes.data(), bytes.size());
  return a;
}

std::wstring ErrorText() {
  ComPtr<IErrorInfo> info;
  BString description;
  if (GetErrorInfo(0, &info) == S_OK && info) info->GetDescription(&description);
  return description.str();
}

double Since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}
}  // namespace

ServerObjectBase::ServerObjectBase(const wchar_t* typeName, const wchar_t* capabilities)
    : typeName_(typeName ? typeName : L""),
      capabilities_(capabilities ? capabilities : L""),
      logger_(typeName_.c_str()),
      identity_(QzCurrentServerObjectIdentity()) {}

ServerObjectBase::~ServerObjectBase() = default;

bool ServerObjectBase::NeedErrorLog(HRESULT hr) const { return FAILED(hr); }

HRESULT ServerObjectBase::HandleSoapText(const wchar_t* capabilities, const std::string& request,
                                         std::string* response) {
  auto serving = ServeOneRequest();
  QzRequestPropertiesScope requestScope;
  auto start = std::chrono::steady_clock::now();
  if (logger_.WillLog(kQzRequestLogLevel)) logger_.LogRequest(L"HandleSoapRequest", SoapLogText(request).c_str());
  ComPtr<ISoapMessage> in, out;
  HRESULT hr = QzParseSoapEnvelope(request, &in);
  if (SUCCEEDED(hr)) hr = QzCreateSoapMessage(&out);
  if (SUCCEEDED(hr)) {
    BString ns;
    in->GetNamespace(&ns);
    out->SetNamespace(ns);
    hr = HandleSoapOperation(capabilities, in, out);
    // An operation with nothing to answer (S_FALSE) gets its response element, empty.
    BString answered;
    if (hr == S_FALSE && SUCCEEDED(out->GetMethodName(answered.Out())) && answered.IsEmpty()) {
      BString method;
      if (SUCCEEDED(in->GetMethodName(method.Out())) && !method.IsEmpty())
        out->SetMethodName(BString((method.str() + L"Response").c_str()));
    }
  }
  if (SUCCEEDED(hr)) hr = QzWriteSoapEnvelope(out, response);
  if (FAILED(hr)) {
    std::wstring text = ErrorText();
    if (NeedErrorLog(hr))
      logger_.LogMessageFormat(1, L"HandleSoapRequest", hr, L"Request failed (0x%08lX): %s",
                               static_cast<unsigned long>(hr), text.c_str());
    // A SOAP fault carrying the error text.
    ComPtr<ISoapMessage> fault;
    ComPtr<ISoapParameters> parameters;
    if (SUCCEEDED(QzCreateSoapMessage(&fault)) && SUCCEEDED(fault->GetParameters(&parameters))) {
      fault->SetMethodName(BString(L"Fault"));
      fault->SetNamespace(BString(L"http://schemas.xmlsoap.org/soap/envelope/"));
      parameters->AddString(BString(L"faultcode"), BString(L"Server"));
      parameters->AddString(BString(L"faultstring"), BString(text.empty() ? L"Request failed." : text.c_str()));
      QzWriteSoapEnvelope(fault, response);
    }
  }
  if (logger_.WillLog(kQzRequestLogLevel))
    logger_.LogResponse(L"HandleSoapRequest", SoapLogText(*response).c_str(), Since(start));
  return hr;
}

HRESULT ServerObjectBase::HandleBinaryRequest(SAFEARRAY* request, SAFEARRAY** response) {
  return HandleBinaryRequest2(nullptr, request, response);
}

HRESULT ServerObjectBase::HandleBinaryRequest2(BSTR capabilities, SAFEARRAY* request, SAFEARRAY** response) {
  if (!request || !response) return E_POINTER;
  *response = nullptr;
  std::wstring caps = capabilities ? FromBSTR(capabilities) : capabilities_;
  std::string answer;
  HRESULT hr = HandleSoapText(caps.c_str(), BytesOf(request), &answer);
  *response = NewBytes(answer);
  return *response ? hr : E_OUTOFMEMORY;
}

HRESULT ServerObjectBase::HandleStringRequest(BSTR capabilities, BSTR request, BSTR* response) {
  if (!request || !response) return E_POINTER;
  *response = nullptr;
  std::wstring caps = capabilities ? FromBSTR(capabilities) : capabilities_;
  std::string answer;
  HRESULT hr = HandleSoapText(caps.c_str(), ole::ToUtf8(request, SysStringLen(request)), &answer);
  *response = SysAllocString(ole::FromUtf8(answer).c_str());
  return *response ? hr : E_OUTOFMEMORY;
}

HRESULT ServerObjectBase::HandleRESTRequest(BSTR capabilities, BSTR resourceName, BSTR operationName,
                                            BSTR operationInput, BSTR outputFormat, BSTR requestProperties,
                                            BSTR* responseProperties, SAFEARRAY** response) {
  auto serving = ServeOneRequest();
  QzRequestPropertiesScope requestScope;
  if (!responseProperties || !response) return E_POINTER;
  *responseProperties = nullptr;
  *response = nullptr;
  auto start = std::chrono::steady_clock::now();
  std::wstring path = FromBSTR(resourceName), operation = FromBSTR(operationName);
  std::wstring input = FromBSTR(operationInput);
  if (logger_.WillLog(kQzRequestLogLevel))
    logger_.LogRequest(L"HandleRESTRequest", RESTRequestLogText(path, operation, input).c_str());

  ComPtr<IJSONObject> properties;
  HRESULT hr = QzCreateInstance(CLSID_JSONObject, nullptr, CLSCTX_ALL, IID_IJSONObject, properties.OutVoid());
  if (FAILED(hr)) return hr;
  if (SysStringLen(requestProperties) > 0 && FAILED(hr = properties->FromJSONString(requestProperties))) return hr;

  std::wstring caps = capabilities ? FromBSTR(capabilities) : capabilities_;
  IJSONObject* answerProperties = nullptr;
  Variant answer;
  hr = dispatcher_.HandleRequest(caps.c_str(), path.c_str(), operation.c_str(), input.c_str(),
                                 FromBSTR(outputFormat).c_str(), properties, &answerProperties, &answer);
  ComPtr<IJSONObject> ownedProperties;
  ownedProperties.Attach(answerProperties);

  // The body: JSON text of an object or array, or the bytes of a byte array.
  std::string body;
  bool binary = false;
  if (answer.vt == VT_UNKNOWN && answer.punkVal) {
    BString text;
    ComPtr<IJSONObject> object;
    ComPtr<IJSONArray> array;
    if (SUCCEEDED(object.QueryFrom(answer.punkVal))) object->ToJSONString(&text);
    else if (SUCCEEDED(array.QueryFrom(answer.punkVal))) array->ToJSONString(&text);
    body = text.ToUtf8();
  } else if ((answer.vt & VT_ARRAY) || answer.vt == 27) {  // 27: a byte array tagged as a JSON body
    body = BytesOf(answer.parray);
    binary = answer.vt != 27;
    if (answer.vt == 27) {  // not an array tag, so VariantClear would leave the array
      SafeArrayDestroy(answer.parray);
      answer.vt = VT_EMPTY;
    }
  }
  *response = NewBytes(body);
  if (ownedProperties) ownedProperties->ToJSONString(responseProperties);
  if (FAILED(hr) && NeedErrorLog(hr))
    logger_.LogMessageFormat(1, L"HandleRESTRequest", hr, L"Request %s %s failed (0x%08lX).", path.c_str(),
                             operation.c_str(), static_cast<unsigned long>(hr));
  if (logger_.WillLog(kQzRequestLogLevel))
    logger_.LogResponse(L"HandleRESTRequest", RESTResponseLogText(body, binary, ownedProperties).c_str(),
                        Since(start));
  return hr;
}

std::wstring ServerObjectBase::SoapLogText(const std::string& message) const { return ole::FromUtf8(message); }

std::wstring ServerObjectBase::RESTRequestLogText(const std::wstring& resource, const std::wstring& operation,
                                                  const std::wstring& input) const {
  return resource + L" " + operation + L" " + input;
}

std::wstring ServerObjectBase::RESTResponseLogText(const std::string& body, bool binary,
                                                   IJSONObject* properties) const {
  if (!binary) return ole::FromUtf8(body);
  std::wstring text = L"(" + std::to_wstring(body.size()) + L" bytes";
  BString type;
  VARIANT_BOOL found = VARIANT_FALSE;
  if (properties && SUCCEEDED(properties->GetString(BString(L"Content-Type"), &type, &found)) &&
      found == VARIANT_TRUE && type.Length() > 0)
    text += L" of " + type.str();
  return text + L")";
}

HRESULT ServerObjectBase::GetSchema(BSTR* schema) { return dispatcher_.GetSchema(schema); }

HRESULT ServerObjectBase::InitLogging(IUnknown*) { return S_OK; }

HRESULT ServerObjectBase::GetServerObject(IServerObject** identity) const {
  if (!identity) return E_POINTER;
  *identity = nullptr;
  if (!identity_) return E_NOINTERFACE;
  return identity_.CopyTo(identity);
}
