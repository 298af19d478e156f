#include <Mervel/RepositoryUtil.h>

#include <cwchar>
#include <cwctype>
#include <iterator>
#include <string>

#include <ole/comptr.h>

#include <Mervel/CIMJSONTranslator.h>
#include <Qzbase/BString.h>
#include <Qzbase/IJSONObject.h>
#include <Qzbase/PropertySet.h>
#include <Qzbase/Variant.h>

namespace Kesh::RepositoryUtil {

HRESULT RunTranslators(IJSONObject* json, IPropertySet* options) {
  if (!json) return E_POINTER;
  if (!options) return S_OK;
  Variant value;
  BString name(L"Translator");
  if (FAILED(options->GetProperty(name, &value)) || value.vt != VT_UNKNOWN || !value.punkVal) return S_OK;
  ComPtr<ICIMJSONTranslator> translator;
  if (FAILED(translator.QueryFrom(value.punkVal))) return E_INVALIDARG;
  return translator->Translate(json);
}

HRESULT CreateGUIDString(BSTR* text, bool digitsOnly) {
  if (!text) return E_POINTER;
  GUID id{};
  if (FAILED(CoCreateGuid(&id))) return E_FAIL;
  wchar_t braced[64] = {};
  if (StringFromGUID2(id, braced, 64) <= 0) return E_FAIL;
  std::wstring out;
  for (const wchar_t* c = braced; *c; ++c)
    if (!digitsOnly || (*c != L'{' && *c != L'}' && *c != L'-')) out += *c;
  BSTR made = SysAllocString(out.c_str());
  if (!made) return E_OUTOFMEMORY;
  SysFreeString(*text);
  *text = made;
  return S_OK;
}

bool IsCIMPath(const wchar_t* uri) {
  static constexpr wchar_t kPrefix[] = L"CIMPATH=";
  return uri && std::wcsncmp(uri, kPrefix, std::size(kPrefix) - 1) == 0 && uri[std::size(kPrefix) - 1] != 0;
}

std::wstring CreateGUIDRepositoryPath(const wchar_t* folder) {
  BString digits;
  if (FAILED(CreateGUIDString(&digits, true))) return {};
  std::wstring path = L"CIMPATH=";
  if (folder && *folder) {
    path += folder;
    if (path.back() != L'/') path += L'/';
  }
  for (wchar_t c : digits.str()) path += static_cast<wchar_t>(std::towlower(c));
  return path + L".json";
}

bool GetArchiveFolderFileNameAndExtensionFromRepositoryPath(const wchar_t* path, std::wstring* folder,
                                                            std::wstring* fileName, std::wstring* extension) {
  if (!folder || !fileName || !extension) return false;
  folder->clear();
  fileName->clear();
  extension->clear();
  static constexpr wchar_t kPrefix[] = L"CIMPATH=";
  const size_t prefixLength = std::size(kPrefix) - 1;
  const std::wstring text = path ? path : L"";
  if (text.size() <= prefixLength) return false;
  for (size_t i = 0; i < prefixLength; ++i)
    if (static_cast<wchar_t>(std::towupper(text[i])) != kPrefix[i]) return false;
  const std::wstring rest = text.substr(prefixLength);
  const size_t slash = rest.find_last_of(L"/\\");
  const std::wstring file = slash == std::wstring::npos ? rest : rest.substr(slash + 1);
  if (file.empty()) return false;
  const size_t dot = file.rfind(L'.');
  *folder = slash == std::wstring::npos ? std::wstring() : rest.substr(0, slash);
  *fileName = dot == std::wstring::npos || dot == 0 ? file : file.substr(0, dot);
  *extension = dot == std::wstring::npos || dot == 0 ? std::wstring() : file.substr(dot);
  return true;
}

}  // namespace Kesh::RepositoryUtil
