#include "Krgapi/KRGError.h"

#include <ole/comptr.h>

namespace KRG {

HRESULT ReportError(HRESULT hr, const wchar_t* message) {
  ComPtr<ICreateErrorInfo> create;
  if (SUCCEEDED(CreateErrorInfo(&create)) && create) {
    create->SetSource(const_cast<LPOLESTR>(L"KRG"));
    create->SetDescription(const_cast<LPOLESTR>(message));
    ComPtr<IErrorInfo> info = create.As<IErrorInfo>();
    SetErrorInfo(0, info);
  }
  return hr;
}

}  // namespace KRG
