// Registrations of connection properties per service URL, kept by one owner.
#include <algorithm>
#include <cwctype>
#include <map>
#include <mutex>
#include <string>

#include "Qzbase/BString.h"
#include "Qzbase/IClone.h"
#include "Qzbase/QzObject.h"
#include "Qzbase/RemoteConnections.h"
#include "Qzbase/Variant.h"

namespace {

// The URL without query and fragment, without a trailing "/", in lower case: registrations
// and lookups compare in this form.
std::wstring RegistryKey(const std::wstring& url) {
  std::wstring key = url.substr(0, url.find_first_of(L"?#"));
  while (!key.empty() && key.back() == L'/') key.pop_back();
  std::transform(key.begin(), key.end(), key.begin(), [](wchar_t c) { return std::towlower(c); });
  return key;
}

ComPtr<IPropertySet> CopySet(IPropertySet* source) {
  ComPtr<IPropertySet> copy;
  ComPtr<IClone> clone;
  if (!source || FAILED(source->QueryInterface(IID_IClone, clone.OutVoid())) || !clone) return copy;
  ComPtr<IClone> cloned;
  if (FAILED(clone->Clone(&cloned)) || !cloned) return copy;
  cloned->QueryInterface(IID_IPropertySet, copy.OutVoid());
  return copy;
}

class RemoteConnectionRegistry final : public QzObject<IRemoteConnectionRegistry> {
 public:
  HRESULT Register(IPropertySet* properties) override {
    if (!properties) return E_POINTER;
    Variant url;
    if (FAILED(properties->GetProperty(BString(L"URL"), &url)) || url.vt != VT_BSTR || !url.bstrVal ||
        !*url.bstrVal)
      return E_INVALIDARG;
    const std::wstring key = RegistryKey(url.bstrVal);
    if (key.empty()) return E_INVALIDARG;
    ComPtr<IPropertySet> copy = CopySet(properties);
    if (!copy) return E_FAIL;
    std::lock_guard<std::mutex> lock(mutex_);
    entries_[key] = copy;
    return S_OK;
  }

  HRESULT Find(BSTR url, IPropertySet** properties) override {
    if (!properties) return E_POINTER;
    *properties = nullptr;
    if (!url) return S_FALSE;
    const std::wstring key = RegistryKey(url);
    std::lock_guard<std::mutex> lock(mutex_);
    // The longest registration at or above the URL, on a "/" boundary.
    const std::wstring* best = nullptr;
    IPropertySet* found = nullptr;
    for (const auto& [registered, set] : entries_) {
      const bool covers = key == registered ||
                          (key.size() > registered.size() && key.compare(0, registered.size(), registered) == 0 &&
                           key[registered.size()] == L'/');
      if (covers && (!best || registered.size() > best->size())) {
        best = &registered;
        found = set.get();
      }
    }
    if (!found) return S_FALSE;
    ComPtr<IPropertySet> copy = CopySet(found);
    if (!copy) return E_FAIL;
    *properties = copy.Detach();
    return S_OK;
  }

  HRESULT get_Count(LONG* count) override {
    if (!count) return E_POINTER;
    std::lock_guard<std::mutex> lock(mutex_);
    *count = static_cast<LONG>(entries_.size());
    return S_OK;
  }

  HRESULT Clear() override {
    std::lock_guard<std::mutex> lock(mutex_);
    entries_.clear();
    return S_OK;
  }

 private:
  std::mutex mutex_;
  std::map<std::wstring, ComPtr<IPropertySet>> entries_;
};

QZ_REGISTER_CLASS(RemoteConnectionRegistry, "{7C8B0E16-F769-4587-83BC-5E9B93A5564D}");

}  // namespace
