#include "Formix/ErrorReport.h"

#include <ole/comptr.h>

namespace formix {

HRESULT ReportError(HRESULT hr, REFIID iid, const std::wstring& message, const wchar_t* source) {
  ComPtr<ICreateErrorInfo> create;
  if (SUCCEEDED(CreateErrorInfo(&create)) && create) {
    BSTR description = SysAllocStringLen(message.data(), static_cast<UINT>(message.size()));
    BSTR src = SysAllocString(source);
    create->SetGUID(iid);
    create->SetSource(src);
    create->SetDescription(description);
    SysFreeString(description);
    SysFreeString(src);
    ComPtr<IErrorInfo> info;
    if (SUCCEEDED(create->QueryInterface(IID_IErrorInfo, info.OutVoid()))) SetErrorInfo(0, info.get());
  }
  return hr;
}

}  // namespace formix
