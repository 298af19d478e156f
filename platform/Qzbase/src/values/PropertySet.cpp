// The property set: ordered named values, names matched without regard to case.
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "Qzbase/IClone.h"
#include "Qzbase/PropertySet.h"

#include <mutex>
#include "Qzbase/QzObject.h"
#include "Qzbase/String.h"
#include "Qzbase/Variant.h"
#include "values/ValueSupport.h"

namespace qzvalues {
namespace {

const wchar_t kSource[] = L"PropertySet";

bool SameValue(const VARIANT& a, const VARIANT& b) {
  if (a.vt != b.vt) return false;
  switch (a.vt) {
    case VT_EMPTY:
    case VT_NULL: return true;
    case VT_BSTR:
      return SysStringLen(a.bstrVal) == SysStringLen(b.bstrVal) &&
             std::wmemcmp(a.bstrVal ? a.bstrVal : L"", b.bstrVal ? b.bstrVal : L"", SysStringLen(a.bstrVal)) == 0;
    case VT_BOOL: return (a.boolVal != VARIANT_FALSE) == (b.boolVal != VARIANT_FALSE);
    case VT_I1:
    case VT_UI1: return a.bVal == b.bVal;
    case VT_I2:
    case VT_UI2: return a.iVal == b.iVal;
    case VT_I4:
    case VT_UI4:
    case VT_INT:
    case VT_UINT:
    case VT_ERROR: return a.lVal == b.lVal;
    case VT_R4: return a.fltVal == b.fltVal;
    case VT_R8:
    case VT_DATE: return a.dblVal == b.dblVal;
    default: return std::memcmp(&a.llVal, &b.llVal, sizeof a.llVal) == 0;  // 64-bit values, interfaces, arrays
  }
}

// The names of a VT_BSTR or of a one-dimensional array of BSTR or VARIANT(BSTR).
HRESULT NamesOf(const VARIANT& names, std::vector<std::wstring>* out) {
  out->clear();
  if (names.vt == VT_BSTR) {
    out->emplace_back(names.bstrVal ? names.bstrVal : L"", SysStringLen(names.bstrVal));
    return S_OK;
  }
  if (names.vt != (VT_ARRAY | VT_BSTR) && names.vt != (VT_ARRAY | VT_VARIANT)) return E_INVALIDARG;
  if (!names.parray) return S_OK;
  LONG lower = 0, upper = -1;
  SafeArrayGetLBound(names.parray, 1, &lower);
  SafeArrayGetUBound(names.parray, 1, &upper);
  for (LONG i = lower; i <= upper; ++i) {
    Variant item;
    if (names.vt == (VT_ARRAY | VT_BSTR)) {
      BSTR text = nullptr;
      if (FAILED(SafeArrayGetElement(names.parray, &i, &text))) return E_INVALIDARG;
      item.vt = VT_BSTR;
      item.bstrVal = text;
    } else if (FAILED(SafeArrayGetElement(names.parray, &i, &item)) || item.vt != VT_BSTR) {
      return E_INVALIDARG;
    }
    out->emplace_back(item.bstrVal ? item.bstrVal : L"", SysStringLen(item.bstrVal));
  }
  return S_OK;
}

HRESULT VariantArray(const std::vector<const VARIANT*>& values, VARIANT* out) {
  SAFEARRAY* array = SafeArrayCreateVector(VT_VARIANT, 0, static_cast<ULONG>(values.size()));
  if (!array) return E_OUTOFMEMORY;
  for (LONG i = 0; i < static_cast<LONG>(values.size()); ++i) {
    Variant empty;
    SafeArrayPutElement(array, &i, const_cast<VARIANT*>(values[static_cast<size_t>(i)] ? values[static_cast<size_t>(i)] : &empty));
  }
  out->vt = VT_ARRAY | VT_VARIANT;
  out->parray = array;
  return S_OK;
}

}  // namespace

class PropertySet final : public QzObject<IPropertySet2, IClone> {
 public:
  HRESULT get_Count(LONG* count) override {
    std::lock_guard guard(lock_);
    if (!count) return E_POINTER;
    *count = static_cast<LONG>(entries_.size());
    return S_OK;
  }

  HRESULT GetProperty(BSTR name, VARIANT* value) override {
    std::lock_guard guard(lock_);
    if (!value) return E_POINTER;
    VariantInit(value);
    const Variant* found = Find(name);
    if (!found) return E_FAIL;
    return VariantCopy(value, found);
  }

  HRESULT GetProperties(VARIANT names, VARIANT* values) override {
    std::lock_guard guard(lock_);
    if (!values) return E_POINTER;
    VariantInit(values);
    std::vector<std::wstring> list;
    HRESULT hr = NamesOf(names, &list);
    if (FAILED(hr)) return Fail(hr, L"The property names are not texts.", kSource);
    std::vector<const VARIANT*> found;
    for (const auto& name : list) found.push_back(Find(name.c_str()));
    return VariantArray(found, values);
  }

  HRESULT SetProperty(BSTR name, VARIANT value) override {
    std::lock_guard guard(lock_);
    std::wstring key(name ? name : L"", SysStringLen(name));
    for (auto& entry : entries_) {
      if (QzCompareNoCase(entry.first.c_str(), key.c_str()) == 0) {
        entry.second = Variant(value);
        return S_OK;
      }
    }
    entries_.emplace_back(std::move(key), Variant(value));
    return S_OK;
  }

  HRESULT SetProperties(VARIANT names, VARIANT values) override {
    std::vector<std::wstring> list;
    HRESULT hr = NamesOf(names, &list);
    if (FAILED(hr)) return Fail(hr, L"The property names are not texts.", kSource);
    if (values.vt != (VT_ARRAY | VT_VARIANT) || !values.parray)
      return Fail(E_INVALIDARG, L"The property values are not an array of variants.", kSource);
    LONG lower = 0, upper = -1;
    SafeArrayGetLBound(values.parray, 1, &lower);
    SafeArrayGetUBound(values.parray, 1, &upper);
    if (static_cast<size_t>(upper - lower + 1) != list.size())
      return Fail(E_INVALIDARG, L"The property names and values differ in number.", kSource);
    std::lock_guard guard(lock_);
    for (size_t i = 0; i < list.size(); ++i) {
      Variant value;
      LONG index = lower + static_cast<LONG>(i);
      SafeArrayGetElement(values.parray, &index, &value);
      BSTR name = SysAllocStringLen(list[i].data(), static_cast<UINT>(list[i].size()));
      SetProperty(name, value);
      SysFreeString(name);
    }
    return S_OK;
  }

  HRESULT IsEqual(IPropertySet* other, VARIANT_BOOL* equal) override {
    if (!equal) return E_POINTER;
    *equal = VARIANT_FALSE;
    if (!other) return S_OK;
    // Compared on a copy, so that no lock is held while the other set is asked.
    const auto entries = Entries();
    LONG count = 0;
    other->get_Count(&count);
    if (count != static_cast<LONG>(entries.size())) return S_OK;
    for (const auto& entry : entries) {
      BSTR name = SysAllocStringLen(entry.first.data(), static_cast<UINT>(entry.first.size()));
      Variant theirs;
      HRESULT hr = other->GetProperty(name, &theirs);
      SysFreeString(name);
      if (FAILED(hr) || !SameValue(entry.second, theirs)) return S_OK;
    }
    *equal = VARIANT_TRUE;
    return S_OK;
  }

  HRESULT GetAllProperties(VARIANT* names, VARIANT* values) override {
    std::lock_guard guard(lock_);
    if (!names || !values) return E_POINTER;
    VariantInit(names);
    VariantInit(values);
    std::vector<Variant> nameValues;
    std::vector<const VARIANT*> namePointers, valuePointers;
    nameValues.reserve(entries_.size());
    for (const auto& entry : entries_) {
      nameValues.emplace_back(entry.first);
      namePointers.push_back(&nameValues.back());
      valuePointers.push_back(&entry.second);
    }
    HRESULT hr = VariantArray(namePointers, names);
    if (FAILED(hr)) return hr;
    hr = VariantArray(valuePointers, values);
    if (FAILED(hr)) VariantClear(names);
    return hr;
  }

  HRESULT RemoveProperty(BSTR name) override {
    std::lock_guard guard(lock_);
    ptrdiff_t at = IndexOfName(name);
    if (at < 0) return S_FALSE;
    entries_.erase(entries_.begin() + at);
    return S_OK;
  }

  // IPropertySet2
  HRESULT RemoveAllProperties() override {
    std::lock_guard guard(lock_);
    entries_.clear();
    return S_OK;
  }

  HRESULT IndexOf(BSTR name, LONG* index) override {
    std::lock_guard guard(lock_);
    if (!index) return E_POINTER;
    *index = static_cast<LONG>(IndexOfName(name));
    return S_OK;
  }

  HRESULT GetPropertyAt(LONG index, BSTR* name, VARIANT* value) override {
    std::lock_guard guard(lock_);
    if (name) *name = nullptr;
    if (value) VariantInit(value);
    if (index < 0 || static_cast<size_t>(index) >= entries_.size()) return E_INVALIDARG;
    const auto& entry = entries_[static_cast<size_t>(index)];
    if (name) *name = SysAllocStringLen(entry.first.data(), static_cast<UINT>(entry.first.size()));
    return value ? VariantCopy(value, &entry.second) : S_OK;
  }

  // IClone
  HRESULT Clone(IClone** copy) override {
    if (!copy) return E_POINTER;
    auto* result = new PropertySet();
    result->entries_ = Entries();
    *copy = result;
    return S_OK;
  }

  HRESULT Assign(IClone* source) override {
    ComPtr<IPropertySet> other;
    if (!source || FAILED(source->QueryInterface(IID_IPropertySet, other.OutVoid())))
      return Fail(E_INVALIDARG, L"The source is not a property set.", kSource);
    Variant names, values;
    HRESULT hr = other->GetAllProperties(&names, &values);
    if (FAILED(hr)) return hr;
    std::lock_guard guard(lock_);
    entries_.clear();
    return SetProperties(names, values);
  }

  HRESULT IsEqual(IClone* other, VARIANT_BOOL* equal) override {
    if (!equal) return E_POINTER;
    ComPtr<IPropertySet> set;
    if (other) other->QueryInterface(IID_IPropertySet, set.OutVoid());
    return IsEqual(set.get(), equal);
  }

  HRESULT IsIdentical(IClone* other, VARIANT_BOOL* identical) override {
    if (!identical) return E_POINTER;
    *identical = other == static_cast<IClone*>(this) ? VARIANT_TRUE : VARIANT_FALSE;
    return S_OK;
  }

 protected:
  HRESULT QueryOther(REFIID iid, void** out) override {
    if (iid == IID_IPropertySet) {
      *out = static_cast<IPropertySet*>(this);
      AddRef();
      return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
  }

 private:
  ptrdiff_t IndexOfName(const wchar_t* name) const {
    for (size_t i = 0; i < entries_.size(); ++i)
      if (QzCompareNoCase(entries_[i].first.c_str(), name) == 0) return static_cast<ptrdiff_t>(i);
    return -1;
  }
  const Variant* Find(const wchar_t* name) const {
    ptrdiff_t at = IndexOfName(name);
    return at < 0 ? nullptr : &entries_[static_cast<size_t>(at)].second;
  }

  std::vector<std::pair<std::wstring, Variant>> Entries() const {
    std::lock_guard guard(lock_);
    return entries_;
  }

  // A set may be shared between threads (the server environment's properties are).
  mutable std::recursive_mutex lock_;
  std::vector<std::pair<std::wstring, Variant>> entries_;
};

QZ_REGISTER_CLASS(PropertySet, "{588E5A11-D09B-11D1-AA7C-00C04FA33A15}");

}  // namespace qzvalues
