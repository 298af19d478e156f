#include "Qzbase/ErrorCollectionHelper.h"

#include <ole/comptr.h>

void ErrorCollectionHelper::AddError(HRESULT code, const wchar_t* description, const wchar_t* source, REFIID iid) {
  errors_.push_back({code, description ? description : L"", source ? source : L"", iid});
}

HRESULT ErrorCollectionHelper::SetErrorInfo() const {
  if (errors_.empty()) return ::SetErrorInfo(0, nullptr);
  ComPtr<ICreateErrorInfo> create;
  HRESULT hr = CreateErrorInfo(&create);
  if (FAILED(hr)) return hr;
  std::wstring text;
  for (const Entry& e : errors_) {
    if (!text.empty()) text += L'\n';
    text += e.description;
  }
  create->SetGUID(errors_.front().iid);
  create->SetSource(const_cast<wchar_t*>(errors_.front().source.c_str()));
  create->SetDescription(const_cast<wchar_t*>(text.c_str()));
  ComPtr<IErrorInfo> info;
  if (FAILED(hr = info.QueryFrom(create.get()))) return hr;
  return ::SetErrorInfo(0, info.get());
}
