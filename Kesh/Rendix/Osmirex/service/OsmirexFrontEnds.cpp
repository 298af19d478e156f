// Entry points of the REST and SOAP front ends on the service object: the SOAP operation
// hook and the REST dispatch, each inside a request scope. The REST resource tree and its
// handlers are in rest/.
#include <cwctype>
#include <string>

#include <Qzbase/ServerObjectInterfaces.h>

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

}  // namespace

HRESULT Osmirex::HandleSoapOperation(const wchar_t* capabilities, ISoapMessage* request, ISoapMessage* response) {
  auto serving = ServeOneRequest();
  RequestScope scope(this);
  return DispatchSoapOperation(this, capabilities, request, response);
}

HRESULT Osmirex::HandleRESTRequest(BSTR capabilities, BSTR resourceName, BSTR operationName, BSTR operationInput,
                                   BSTR outputFormat, BSTR requestProperties, BSTR* responseProperties,
                                   SAFEARRAY** response) {
  auto serving = ServeOneRequest();
  RequestScope scope(this);
  const BString layerPath = LayerPathOf(resourceName);
  if (!layerPath.IsEmpty()) resourceName = layerPath;
  HRESULT hr = ServerObjectBase::HandleRESTRequest(capabilities, resourceName, operationName, operationInput,
                                                   outputFormat, requestProperties, responseProperties, response);
  // A refused capability leaves its error info; the answer already tells it.
  SetErrorInfo(0, nullptr);
  return hr;
}

}  // namespace ovra
