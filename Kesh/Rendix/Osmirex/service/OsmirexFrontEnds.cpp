// Entry points of the REST and SOAP front ends on the service object: the SOAP operation
// hook and the REST dispatch, each inside a request scope. The REST resource tree and its
// handlers are in rest/.
#include <cstdint>
#include <cwctype>
#include <memory>
#include <string>

#include <Qzbase/ServerObjectInterfaces.h>
#include <Qzbase/String.h>
#include <ole/errorinfo.h>

#include "service/Osmirex.h"

namespace ovra {
namespace {

// A layer or table is addressed by its id right below the service ("3", "3/query") as
// well as through the layers collection ("layers/3").
BString LayerPathOf(BSTR resourceName) {
  const std::wstring path = resourceName ? resourceName : L"";
  size_t end = path.find(L'/');
  if (end == std::wstring::npos) end = path.size();
  const size_t digits = !path.empty() && path[0] == L'-' ? 1 : 0;
  if (end <= digits) return BString();
  for (size_t i = digits; i < end; ++i)
    if (!std::iswdigit(path[i])) return BString();
  // A row right below its layer ("3/12/attachments/40", as attachment URLs name it) is
  // the feature of the features collection.
  if (end < path.size()) {
    size_t next = path.find(L'/', end + 1);
    if (next == std::wstring::npos) next = path.size();
    bool row = next > end + 1;
    for (size_t i = end + 1; row && i < next; ++i) row = std::iswdigit(path[i]) != 0;
    if (row) return BString((L"layers/" + path.substr(0, end) + L"/features" + path.substr(end)).c_str());
  }
  return BString((L"layers/" + path).c_str());
}

// A 32-bit integer path segment ("-" and at most ten digits).
bool IsInt32Text(const std::wstring& text) {
  const size_t sign = !text.empty() && text[0] == L'-' ? 1 : 0;
  if (text.size() <= sign || text.size() > sign + 10) return false;
  long long value = 0;
  for (size_t i = sign; i < text.size(); ++i) {
    if (!std::iswdigit(text[i])) return false;
    value = value * 10 + (text[i] - L'0');
  }
  return sign ? -value >= INT32_MIN : value <= INT32_MAX;
}

// "tile/{level}/{row}/{column}" is the tile resource with the three numbers as its input.
bool TilePathOf(BSTR resourceName, BSTR operationInput, BString* resource, BString* input) {
  const std::wstring path = resourceName ? resourceName : L"";
  if (path.rfind(L"tile/", 0) != 0) return false;
  std::wstring parts[3];
  size_t at = 5;
  for (int i = 0; i < 3; ++i) {
    const size_t end = i < 2 ? path.find(L'/', at) : path.size();
    if (end == std::wstring::npos) return false;
    parts[i] = path.substr(at, end - at);
    if (!IsInt32Text(parts[i])) return false;
    at = end + 1;
  }
  std::wstring json = operationInput ? operationInput : L"";
  while (!json.empty() && std::iswspace(json.back())) json.pop_back();
  if (json.empty()) json = L"{}";
  if (json.back() != L'}') return false;
  json.pop_back();
  size_t last = json.find_last_not_of(L" \t\r\n");
  const bool empty = last == std::wstring::npos || json[last] == L'{';
  json += (empty ? L"" : L",") + (L"\"level\":" + parts[0] + L",\"row\":" + parts[1] + L",\"column\":" + parts[2] + L"}");
  *resource = BString(L"tile");
  *input = BString(json.c_str());
  return true;
}

// The text of a failure that raised no error info of its own.
std::wstring FailureText(HRESULT hr) {
  switch (hr) {
    case E_INVALIDARG: return L"One or more arguments are invalid.";
    case E_POINTER: return L"A required argument is missing.";
    case E_NOTIMPL: return L"The operation is not implemented.";
    case E_OUTOFMEMORY: return L"Out of memory.";
    case E_ACCESSDENIED: return L"Access is denied.";
    default: return String::Format(L"The operation failed (0x%08X).", static_cast<unsigned>(hr)).str();
  }
}

}  // namespace

HRESULT Osmirex::HandleSoapOperation(const wchar_t* capabilities, ISoapMessage* request, ISoapMessage* response) {
  auto serving = ServeOneRequest();
  RequestScope scope(this);
  // The fault is written from the thread's error info: a failure answers with its own, never
  // with one an earlier call left.
  SetErrorInfo(0, nullptr);
  const HRESULT hr = DispatchSoapOperation(this, capabilities, request, response);
  if (SUCCEEDED(hr)) return hr;
  ComPtr<IErrorInfo> raised;
  if (GetErrorInfo(0, &raised) == S_OK && raised) {
    SetErrorInfo(0, raised.get());
    return hr;
  }
  BString method;
  if (request) request->GetMethodName(method.Out());
  const std::wstring text = (method.IsEmpty() ? std::wstring(L"The request") : method.str()) + L" failed: " + FailureText(hr);
  return RaiseErrorInfo(this, hr, 0, text.c_str(), IID_IMapServer);
}

HRESULT Osmirex::HandleRESTRequest(BSTR capabilities, BSTR resourceName, BSTR operationName, BSTR operationInput,
                                   BSTR outputFormat, BSTR requestProperties, BSTR* responseProperties,
                                   SAFEARRAY** response) {
  auto serving = ServeOneRequest();
  RequestScope scope(this);
  const BString layerPath = LayerPathOf(resourceName);
  if (!layerPath.IsEmpty()) resourceName = layerPath;
  BString tileResource, tileInput;
  if (TilePathOf(resourceName, operationInput, std::addressof(tileResource), std::addressof(tileInput))) {
    resourceName = tileResource;
    operationInput = tileInput;
  }
  HRESULT hr = ServerObjectBase::HandleRESTRequest(capabilities, resourceName, operationName, operationInput,
                                                   outputFormat, requestProperties, responseProperties, response);
  // A refused capability leaves its error info; the answer already tells it.
  SetErrorInfo(0, nullptr);
  return hr;
}

}  // namespace ovra
