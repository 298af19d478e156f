/*
 * Collects errors and publishes them as one thread error info, joining the descriptions by line
 * breaks and taking source and interface id from the first.
 */
#include "Qzbase/ErrorCollectionHelper.h"

#include <ole/errorinfo.h>

void ErrorCollectionHelper::AddError(HRESULT code, const wchar_t* description, const wchar_t* source, REFIID iid) {
  errors_.push_back({code, description ? description : L"", source ? source : L"", iid});
}

HRESULT ErrorCollectionHelper::SetErrorInfo() const {
  // With nothing collected, the thread's error info is cleared.
  if (errors_.empty()) return ::SetErrorInfo(0, nullptr);
  std::wstring text;
  for (const Entry& e : errors_) {
    if (!text.empty()) text += L'\n';
    text += e.description;
  }
  return ole::SetThreadErrorInfo(errors_.front().iid, errors_.front().source.c_str(), text.c_str());
}
