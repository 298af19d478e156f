// Connection string parsing, with the password of a generated connection decrypted.
#include "Tabulon/ConnectString.h"

#include <cwctype>
#include <set>
#include <string>

#include <Formix/ErrorReport.h>
#include <Qzbase/BString.h>
#include <Qzbase/Encrypt.h>
#include <Qzbase/QzObject.h>
#include <Qzbase/Variant.h>
#include <ole/comptr.h>

namespace tabulon {
namespace {

std::wstring Trimmed(const std::wstring& text) {
  size_t first = 0, last = text.size();
  while (first < last && std::iswspace(text[first])) ++first;
  while (last > first && std::iswspace(text[last - 1])) --last;
  return text.substr(first, last - first);
}

HRESULT Refuse(HRESULT hr, const std::wstring& message) {
  return formix::ReportError(hr, IID_IPropertySet, message, L"Tabulon");
}

}  // namespace

HRESULT ParseConnectString(const wchar_t* text, IPropertySet** properties) {
  if (!properties) return E_POINTER;
  *properties = nullptr;
  ComPtr<IPropertySet> result;
  HRESULT hr = QzCreateInstance(CLSID_PropertySet, nullptr, CLSCTX_ALL, IID_IPropertySet, result.OutVoid());
  if (FAILED(hr)) return hr;
  const std::wstring all = text ? text : L"";
  std::set<std::wstring> keys;
  size_t start = 0;
  while (start <= all.size()) {
    size_t end = all.find(L';', start);
    if (end == std::wstring::npos) end = all.size();
    const std::wstring item = all.substr(start, end - start);
    start = end + 1;
    if (Trimmed(item).empty()) continue;
    const size_t equals = item.find(L'=');
    if (equals == std::wstring::npos) return Refuse(E_INVALIDARG, L"A connection property has no \"=\".");
    std::wstring key = Trimmed(item.substr(0, equals));
    for (auto& c : key) c = static_cast<wchar_t>(std::towupper(c));
    if (key.empty()) return Refuse(E_INVALIDARG, L"A connection property has no name.");
    std::wstring value = item.substr(equals + 1);
    if (key == L"ENCRYPTED_PASSWORD") {
      BSTR clear = nullptr;
      Encrypt encrypt;
      if (FAILED(encrypt.DecryptString(Trimmed(value).c_str(), &clear)))
        return Refuse(E_FAIL, L"The connection's password cannot be decrypted.");
      value.assign(clear, SysStringLen(clear));
      SysFreeString(clear);
      key = L"PASSWORD";
    }
    if (!keys.insert(key).second)
      return Refuse(E_INVALIDARG, L"The connection property " + key.substr(0, 40) + L" is given twice.");
    hr = result->SetProperty(BString(key), Variant(value.c_str()));
    value.assign(value.size(), L'\0');
    if (FAILED(hr)) return hr;
  }
  *properties = result.Detach();
  return S_OK;
}

}  // namespace tabulon
