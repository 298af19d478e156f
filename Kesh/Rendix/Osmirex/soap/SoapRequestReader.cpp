#include "soap/SoapRequestReader.h"

#include <string>

#include <Qzbase/ServerObjectInterfaces.h>

#include "operations/OperationMessages.h"
#include "service/LogMessages.h"
#include "service/Osmirex.h"

namespace ovra {

HRESULT ReportMissingParameter(Osmirex* service, const wchar_t* element, const wchar_t* context) {
  const std::wstring text =
      ModuleMessage(logmsg::kSoapMissingParameter.textId).str() + L": " + (element ? element : L"");
  service->Logger().LogMessage(2, context, logmsg::kSoapMissingParameter.code, text.c_str());
  return RaiseErrorInfo(service, E_FAIL, 0, text.c_str(), IID_IRequestHandler);
}

SoapRequestReader::SoapRequestReader(Osmirex* service, ISoapMessage* request, const wchar_t* context)
    : service_(service), context_(context) {
  if (request) request->GetParameters(&parameters_);
}

HRESULT SoapRequestReader::Find(const wchar_t* element, bool required, LONG* index) {
  *index = -1;
  if (parameters_ && parameters_->FindElement(BString(element), index) == S_OK) return S_OK;
  return required ? ReportMissingParameter(service_, element, context_) : S_FALSE;
}

HRESULT SoapRequestReader::String(const wchar_t* element, bool required, BString& value) {
  LONG index = -1;
  HRESULT hr = Find(element, required, &index);
  if (hr != S_OK) return hr;
  BString text;
  if (FAILED(hr = parameters_->GetString(index, text.Out()))) return hr;
  value = std::move(text);
  return S_OK;
}

HRESULT SoapRequestReader::Integer(const wchar_t* element, bool required, LONG& value) {
  LONG index = -1;
  HRESULT hr = Find(element, required, &index);
  if (hr != S_OK) return hr;
  LONG number = 0;
  if (FAILED(hr = parameters_->GetInteger(index, &number))) return hr;
  value = number;
  return S_OK;
}

HRESULT SoapRequestReader::Boolean(const wchar_t* element, bool required, VARIANT_BOOL& value) {
  LONG index = -1;
  HRESULT hr = Find(element, required, &index);
  if (hr != S_OK) return hr;
  VARIANT_BOOL flag = VARIANT_FALSE;
  if (FAILED(hr = parameters_->GetBoolean(index, &flag))) return hr;
  value = flag;
  return S_OK;
}

HRESULT SoapRequestReader::Object(const wchar_t* element, const wchar_t* typeName, bool required,
                                  ComPtr<IUnknown>& value) {
  LONG index = -1;
  HRESULT hr = Find(element, required, &index);
  if (hr != S_OK) return hr;
  ComPtr<IUnknown> object;
  if (FAILED(hr = parameters_->GetObject(index, c_bstr_xml_ns_ovra, BString(typeName), &object))) return hr;
  value = object;
  return S_OK;
}

SoapResultWriter::SoapResultWriter(ISoapMessage* response, const wchar_t* responseName) {
  if (!response) return;
  response->SetMethodName(BString(responseName));
  response->GetParameters(&parameters_);
}

HRESULT SoapResultWriter::String(BSTR value) {
  return parameters_ ? parameters_->AddString(BString(L"Result"), value ? value : BString(L"").get())
                     : E_UNEXPECTED;
}

HRESULT SoapResultWriter::Integer(LONG value) {
  return parameters_ ? parameters_->AddInteger(BString(L"Result"), value) : E_UNEXPECTED;
}

HRESULT SoapResultWriter::Boolean(VARIANT_BOOL value) {
  return parameters_ ? parameters_->AddBoolean(BString(L"Result"), value) : E_UNEXPECTED;
}

HRESULT SoapResultWriter::Double(double value) {
  return parameters_ ? parameters_->AddDouble(BString(L"Result"), value) : E_UNEXPECTED;
}

HRESULT SoapResultWriter::Object(IUnknown* value) {
  if (!parameters_) return E_UNEXPECTED;
  ComPtr<IUnknown> object;
  if (value) value->QueryInterface(IID_IUnknown, object.OutVoid());
  return parameters_->AddObject(BString(L"Result"), object.get());
}

}  // namespace ovra
