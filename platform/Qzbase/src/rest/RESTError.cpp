#include <ole/comptr.h>

#include "Qzbase/BString.h"
#include "Qzbase/ClassRegistry.h"
#include "Qzbase/IJSONObject.h"
#include "Qzbase/RESTSupport.h"

namespace RESTSupport {

const RESTError RESTError::InvalidArgs(400, L"Invalid or missing input parameters.");
const RESTError RESTError::BadOutputFormat(400, L"Invalid or unsupported output format.");
const RESTError RESTError::GenericError(500, L"Unable to complete operation.");
const RESTError RESTError::AccessDenied(403, L"Access denied.");
const RESTError RESTError::CapabilityError(400, L"Requested operation is not supported by this service.");

RESTError::RESTError(int code, const wchar_t* message) : code_(code), message_(message ? message : L"") {}

void RESTError::AddDetail(const wchar_t* detail) { details_.emplace_back(detail ? detail : L""); }

HRESULT RESTError::Result() const {
  if (code_ == 400) return E_INVALIDARG;
  if (code_ == 401 || code_ == 403) return E_ACCESSDENIED;
  return E_FAIL;
}

namespace {
ComPtr<IJSONObject> NewObject() {
  ComPtr<IJSONObject> object;
  QzCreateInstance(CLSID_JSONObject, nullptr, CLSCTX_ALL, IID_IJSONObject, object.OutVoid());
  return object;
}

HRESULT WriteError(const RESTError& error, IJSONObject** responseProperties, VARIANT* response) {
  ComPtr<IJSONObject> answer = NewObject();
  ComPtr<IJSONObject> body;
  ComPtr<IJSONArray> details;
  if (!answer || FAILED(answer->CreateMemberObject(BString(L"error"), &body)) || !body) return E_OUTOFMEMORY;
  body->AddLong(BString(L"code"), error.Code());
  body->AddString(BString(L"message"), BString(error.Message()));
  if (FAILED(body->CreateMemberArray(BString(L"details"), &details)) || !details) return E_OUTOFMEMORY;
  for (const auto& detail : error.Details()) details->AddString(BString(detail));
  if (response) {
    VariantClear(response);
    response->vt = VT_UNKNOWN;
    response->punkVal = answer.Detach();
  }
  if (responseProperties) {
    if (*responseProperties) (*responseProperties)->Release();
    *responseProperties = nullptr;
    ComPtr<IJSONObject> properties = NewObject();
    if (properties) {
      properties->AddString(BString(L"Content-Type"), BString(L"text/plain"));
      *responseProperties = properties.Detach();
    }
  }
  return S_OK;
}
}  // namespace

HRESULT HandleError(const RESTError& error, IJSONObject** responseProperties, VARIANT* response) {
  WriteError(error, responseProperties, response);
  return error.Result();
}

HRESULT HandleError(int code, const wchar_t* message, IJSONObject** responseProperties, VARIANT* response) {
  return HandleError(RESTError(code, message), responseProperties, response);
}

HRESULT HandleError(HRESULT hr, IJSONObject** responseProperties, VARIANT* response) {
  RESTError error = hr == E_INVALIDARG || hr == E_POINTER ? RESTError::InvalidArgs
                    : hr == E_ACCESSDENIED                ? RESTError::AccessDenied
                                                          : RESTError::GenericError;
  ComPtr<IErrorInfo> info;
  if (GetErrorInfo(0, &info) == S_OK && info) {
    BString description;
    if (SUCCEEDED(info->GetDescription(&description)) && !description.IsEmpty()) error.AddDetail(description.c_str());
  }
  WriteError(error, responseProperties, response);
  return FAILED(hr) ? hr : E_FAIL;
}

}  // namespace RESTSupport
