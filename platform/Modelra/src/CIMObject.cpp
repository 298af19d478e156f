/*
 * Implements CIM objects of every class through one generic type driven by a ClassInfo table. An
 * object holds one optional value per property of its class, plus a list of elements for arrays;
 * typed interfaces are views made on demand by QueryOther. Setters check the property kind and the
 * value before storing, and getters answer S_FALSE for an unset property. Children are shared by
 * reference, and CheckChild keeps an object from holding itself, which the recursive copy,
 * comparison and search rely on. lock_ guards values and elements, viewLock_ guards views and
 * companions.
 */
#include "CIMObject.h"

#include <cmath>
#include <memory>
#include <new>

#include <Qzbase/BString.h>
#include <Qzbase/Variant.h>
#include <ole/errorinfo.h>

#include "CIMJson.h"

namespace Modelra {

// Attaches a readable message to the failure; callers return the result directly.
HRESULT CIMError(HRESULT hr, const std::wstring& message) {
  return ole::PostErrorInfo(GUID_NULL, L"Modelra", message.c_str(), hr);
}

// Takes a fixed set of types and refuses all others, by-reference variants included. Numbers share
// one double, which holds each 16-bit and 32-bit integer exactly. The value is already overwritten
// when false is returned, so callers have to discard it then.
bool FromVariant(const VARIANT& variant, CIMVariantValue* value) {
  value->vt = variant.vt;
  value->number = 0;
  value->text.clear();
  switch (variant.vt) {
    case VT_BSTR: value->text = variant.bstrVal ? variant.bstrVal : L""; return true;
    case VT_I2: value->number = variant.iVal; return true;
    case VT_I4: value->number = variant.lVal; return true;
    // Floating types and dates leave the switch for the finite test below; the integer and flag
    // cases return at once, as they cannot be infinite or NaN.
    case VT_R4: value->number = variant.fltVal; break;
    case VT_R8: value->number = variant.dblVal; break;
    case VT_DATE: value->number = variant.date; break;
    // Any non-zero flag is held as 1, and ToVariant writes it back as VARIANT_TRUE, which is -1.
    case VT_BOOL: value->number = variant.boolVal ? 1 : 0; return true;
    default: return false;
  }
  return std::isfinite(value->number);
}

// The variant has to be initialised on entry, because its old content is cleared first.
bool ToVariant(const CIMVariantValue& value, VARIANT* variant) {
  VariantClear(variant);
  switch (value.vt) {
    case VT_BSTR:
      variant->bstrVal = SysAllocStringLen(value.text.data(), static_cast<UINT>(value.text.size()));
      if (!variant->bstrVal) return false;
      break;
    case VT_I2: variant->iVal = static_cast<SHORT>(value.number); break;
    case VT_I4: variant->lVal = static_cast<LONG>(value.number); break;
    case VT_R4: variant->fltVal = static_cast<FLOAT>(value.number); break;
    case VT_R8: variant->dblVal = value.number; break;
    case VT_DATE: variant->date = value.number; break;
    case VT_BOOL: variant->boolVal = value.number != 0 ? VARIANT_TRUE : VARIANT_FALSE; break;
    default: return false;
  }
  // The type is set last. Until then the variant reads as empty, so a failed string allocation
  // leaves nothing for a later VariantClear to free wrongly.
  variant->vt = value.vt;
  return true;
}

// The slots start unset, and slot i belongs to info->properties[i]. The ClassInfo is kept by
// pointer and has to outlive the object.
CIMObject::CIMObject(const ClassInfo* info) : info_(info), values_(info->properties.size()) {}

// Null comes back both for a null info and for failed memory. Attach takes over the first
// reference of the new object without adding one.
ComPtr<ICIMObject> CIMObject::Create(const ClassInfo* info) {
  ComPtr<ICIMObject> result;
  if (!info) return result;
  CIMObject* object = new (std::nothrow) CIMObject(info);
  if (object) result.Attach(static_cast<ICIMObject*>(object));
  return result;
}

// Gets from any COM pointer to the implementation behind it, by asking for a private interface id.
// An object that does not know the id gives null. The result carries no reference: it must not be
// released, and it is valid only while the caller holds the object.
CIMObject* CIMObject::From(IUnknown* unknown) {
  if (!unknown) return nullptr;
  void* self = nullptr;
  if (FAILED(unknown->QueryInterface(IID_CIMObjectSelf, &self))) return nullptr;
  return static_cast<CIMObject*>(self);  // not referenced: see QueryOther
}

// Looks in a fixed order: the private self id, the interfaces and operations of the class, then
// companions. A class interface therefore always comes before a companion.
HRESULT CIMObject::QueryOther(REFIID iid, void** out) {
  *out = nullptr;
  if (iid == IID_CIMObjectSelf) {
    // Borrowed: the caller already holds a reference to this object.
    *out = this;
    return S_OK;
  }
  bool answered = false;
  for (const InterfaceInfo* itf : info_->interfaces) answered = answered || itf->iid == iid;
  // The operation table is asked only for ids that are not interfaces of the class.
  const CIMViewFactory operations = answered ? nullptr : info_->OperationFactory(iid);
  if (!answered && !operations) {
    ComPtr<IUnknown> companion;
    {
      // The companion is only picked up under the lock and is queried after it is released. Its
      // QueryInterface may call back into this object, and std::mutex cannot be locked twice by
      // one thread.
      std::lock_guard<std::mutex> guard(viewLock_);
      for (auto& [companionIid, object] : companions_)
        if (companionIid == iid) companion = object;
    }
    return companion ? companion->QueryInterface(iid, out) : E_NOINTERFACE;
  }
  std::lock_guard<std::mutex> guard(viewLock_);
  // A view made earlier is reused, so the same id keeps giving the same pointer. The reference is
  // counted on this object, which owns its views.
  for (auto& [viewIid, view] : views_) {
    if (viewIid == iid) {
      *out = view->Pointer();
      AddRef();
      return S_OK;
    }
  }
  // The factory runs with viewLock_ held, so it must not ask this object for another view.
  // FindInterface is reached only for an id found in the class's list.
  std::unique_ptr<CIMView> view(operations ? operations(this) : FindInterface(iid)->factory(this));
  if (!view) return E_OUTOFMEMORY;
  *out = view->Pointer();
  // Moving the unique_ptr leaves the view where it is, so the pointer already handed out stays
  // valid.
  views_.emplace_back(iid, std::move(view));
  AddRef();
  return S_OK;
}

// Adds, replaces or, with null, removes the object that answers for one interface id. Ids the
// object answers itself are refused, because QueryOther would find those first and never reach the
// companion. Whether the companion supports the id shows only when it is asked.
HRESULT CIMObject::SetCompanion(REFIID iid, IUnknown* companion) {
  if (iid == IID_IUnknown || iid == IID_ICIMObject || iid == IID_IClone || iid == IID_ICIMJSONSerializable ||
      iid == IID_ICIMCompanions || iid == IID_CIMObjectSelf)
    return E_INVALIDARG;
  for (const InterfaceInfo* itf : info_->interfaces)
    if (itf->iid == iid) return E_INVALIDARG;
  if (info_->OperationFactory(iid)) return E_INVALIDARG;
  std::lock_guard<std::mutex> guard(viewLock_);
  for (auto it = companions_.begin(); it != companions_.end(); ++it) {
    if (it->first != iid) continue;
    if (companion) it->second = ComPtr<IUnknown>(companion);
    else companions_.erase(it);
    return S_OK;
  }
  if (companion) companions_.emplace_back(iid, ComPtr<IUnknown>(companion));
  // Removing a companion that was never set also counts as success.
  return S_OK;
}

HRESULT CIMObject::get_ClassID(CLSID* clsid) {
  if (!clsid) return E_POINTER;
  *clsid = info_->clsid;
  return S_OK;
}

HRESULT CIMObject::get_TypeName(BSTR* typeName) {
  if (!typeName) return E_POINTER;
  return BString(ole::FromUtf8(info_->typeName)).CopyTo(typeName);
}

HRESULT CIMObject::ToJSON(BSTR* json) {
  if (!json) return E_POINTER;
  *json = nullptr;
  std::string text;
  HRESULT hr = WriteCIMJson(this, false, &text);
  if (FAILED(hr)) return hr;
  return BString(ole::FromUtf8(text)).CopyTo(json);
}

// Parses into a separate object first, so text that cannot be read leaves this one as it was. The
// content is then replaced as a whole, not merged with the old values.
HRESULT CIMObject::FromJSON(const wchar_t* json) {
  if (!json) return E_POINTER;
  ComPtr<ICIMObject> read;
  std::wstring error;
  HRESULT hr = ReadCIMJson(ole::ToUtf8(std::wstring(json)), info_, read, &error);
  if (FAILED(hr)) return CIMError(hr, error);
  // source is borrowed from read, which has to stay alive until the values are taken. The children
  // need no copy, as read is dropped on return.
  CIMObject* source = From(read);
  Replace(source->Values(), source->Items());
  return S_OK;
}

HRESULT CIMObject::Clone(IClone** copy) {
  if (!copy) return E_POINTER;
  *copy = nullptr;
  ComPtr<ICIMObject> result = DeepCopy();
  if (!result) return E_OUTOFMEMORY;
  // QueryInterface gives the caller a reference of its own before result lets go of the copy.
  return result->QueryInterface(IID_IClone, reinterpret_cast<void**>(copy));
}

HRESULT CIMObject::Assign(IClone* source) {
  CIMObject* from = From(source);
  if (!from) return E_INVALIDARG;
  // Assigning an object to itself changes nothing, so the copy is spared.
  if (from == this) return S_OK;
  // Slots are matched by index alone, so both objects have to share the same ClassInfo.
  if (&from->Info() != info_) return CIMError(E_INVALIDARG, L"Assign needs an object of the same CIM class.");
  // A deep copy keeps the two objects from sharing children; a later change to one would otherwise
  // show in the other.
  ComPtr<ICIMObject> copy = from->DeepCopy();
  if (!copy) return E_OUTOFMEMORY;
  CIMObject* c = From(copy);
  Replace(c->Values(), c->Items());
  return S_OK;
}

HRESULT CIMObject::IsEqual(IClone* other, VARIANT_BOOL* equal) {
  if (!equal) return E_POINTER;
  // A null or foreign object is reported as not equal, not as an error.
  CIMObject* o = From(other);
  *equal = (o && DeepEquals(o)) ? VARIANT_TRUE : VARIANT_FALSE;
  return S_OK;
}

HRESULT CIMObject::IsIdentical(IClone* other, VARIANT_BOOL* identical) {
  if (!identical) return E_POINTER;
  *identical = From(other) == this ? VARIANT_TRUE : VARIANT_FALSE;
  return S_OK;
}

HRESULT CIMObject::WriteJSON(IUnknown* options, IUnknown* target) {
  return WriteCIMJsonToObject(this, options, target);
}

// ---------------------------------------------------------------------------------------
// Properties.

const PropertyInfo* CIMObject::Find(const std::string& key, int* index) const {
  *index = info_->IndexOf(key);
  // An unknown key gives null and a negative index, so callers test the pointer before they use
  // the index.
  return *index < 0 ? nullptr : info_->properties[*index];
}

// An unknown key or a kind that differs from the property table gives E_UNEXPECTED and stores
// nothing.
HRESULT CIMObject::Store(const std::string& key, PropertyKind kind, CIMValue value) {
  int index;
  const PropertyInfo* p = Find(key, &index);
  if (!p || p->kind != kind) return E_UNEXPECTED;
  std::lock_guard<std::mutex> guard(lock_);
  values_[index] = std::move(value);
  return S_OK;
}

// T has to be the type held for the given kind, as std::get throws for any other. An unset
// property gives S_FALSE and leaves out untouched.
template <class T>
HRESULT CIMObject::Load(const std::string& key, PropertyKind kind, T* out) {
  int index;
  const PropertyInfo* p = Find(key, &index);
  if (!p || p->kind != kind) return E_UNEXPECTED;
  std::lock_guard<std::mutex> guard(lock_);
  if (!values_[index]) return S_FALSE;
  *out = std::get<T>(*values_[index]);
  return S_OK;
}

HRESULT CIMObject::GetScalar(const std::string& key, double* out) {
  if (!out) return E_POINTER;
  return Load(key, PropertyKind::Double, out);
}

HRESULT CIMObject::GetScalar(const std::string& key, LONG* out) {
  if (!out) return E_POINTER;
  return Load(key, PropertyKind::Long, out);
}

HRESULT CIMObject::GetScalar(const std::string& key, VARIANT_BOOL* out) {
  if (!out) return E_POINTER;
  // Load fills value only on S_OK, so it is read in that case alone.
  bool value;
  HRESULT hr = Load(key, PropertyKind::Bool, &value);
  if (hr == S_OK) *out = value ? VARIANT_TRUE : VARIANT_FALSE;
  return hr;
}

// Serves plain text and JSON text alike by loading with the kind the property table gives. An
// unset property gives S_FALSE and a null string.
HRESULT CIMObject::GetText(const std::string& key, BSTR* out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  int index;
  const PropertyInfo* p = Find(key, &index);
  if (!p || (p->kind != PropertyKind::Text && p->kind != PropertyKind::Json)) return E_UNEXPECTED;
  std::wstring text;
  HRESULT hr = Load(key, p->kind, &text);
  if (hr != S_OK) return hr;
  return BString(text).CopyTo(out);
}

// Unset and empty differ: an unset list gives S_FALSE and null, an empty one gives S_OK and an
// array without elements.
HRESULT CIMObject::GetList(const std::string& key, SAFEARRAY** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  int index;
  const PropertyInfo* p = Find(key, &index);
  if (!p) return E_UNEXPECTED;
  std::optional<CIMValue> value;
  {
    std::lock_guard<std::mutex> guard(lock_);
    // The value is copied under the lock, and the array is built from the copy, so other threads
    // do not wait for the allocations.
    value = values_[index];
  }
  if (!value) return S_FALSE;
  SAFEARRAY* sa = nullptr;
  HRESULT hr = S_OK;
  switch (p->kind) {
    case PropertyKind::Doubles: {
      auto& v = std::get<std::vector<double>>(*value);
      sa = SafeArrayCreateVector(VT_R8, 0, static_cast<ULONG>(v.size()));
      for (LONG i = 0; sa && SUCCEEDED(hr) && i < static_cast<LONG>(v.size()); ++i)
        hr = SafeArrayPutElement(sa, &i, &v[i]);
      break;
    }
    case PropertyKind::Texts: {
      auto& v = std::get<std::vector<std::wstring>>(*value);
      sa = SafeArrayCreateVector(VT_BSTR, 0, static_cast<ULONG>(v.size()));
      for (LONG i = 0; sa && SUCCEEDED(hr) && i < static_cast<LONG>(v.size()); ++i) {
        BString text(v[i]);
        // SafeArrayPutElement copies the string, so text frees its own on each pass.
        hr = SafeArrayPutElement(sa, &i, text.get());
      }
      break;
    }
    case PropertyKind::Bytes: {
      auto& v = std::get<std::vector<uint8_t>>(*value);
      sa = SafeArrayCreateVector(VT_UI1, 0, static_cast<ULONG>(v.size()));
      void* data = nullptr;
      // An empty list skips this block, and hr keeps its S_OK.
      if (sa && !v.empty() && SUCCEEDED(hr = SafeArrayAccessData(sa, &data))) {
        std::copy(v.begin(), v.end(), static_cast<uint8_t*>(data));
        SafeArrayUnaccessData(sa);
      }
      break;
    }
    case PropertyKind::Variants: {
      auto& v = std::get<std::vector<CIMVariantValue>>(*value);
      sa = SafeArrayCreateVector(VT_VARIANT, 0, static_cast<ULONG>(v.size()));
      for (LONG i = 0; sa && SUCCEEDED(hr) && i < static_cast<LONG>(v.size()); ++i) {
        Variant item;
        if (!ToVariant(v[i], &item)) hr = E_UNEXPECTED;
        else hr = SafeArrayPutElement(sa, &i, &item);
      }
      break;
    }
    default:
      return E_UNEXPECTED;
  }
  if (!sa) return E_OUTOFMEMORY;
  // An array that was only partly filled is destroyed, not returned.
  if (FAILED(hr)) {
    SafeArrayDestroy(sa);
    return hr;
  }
  *out = sa;
  return S_OK;
}

HRESULT CIMObject::GetObject(const std::string& key, REFIID iid, void** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  int index;
  const PropertyInfo* p = Find(key, &index);
  if (!p || (p->kind != PropertyKind::Object && p->kind != PropertyKind::Array)) return E_UNEXPECTED;
  ComPtr<ICIMObject> child;
  // ComPtr's own & operator gives the address of the pointer inside, as in the Clone calls.
  // std::addressof gets at the ComPtr itself, which Load needs to copy the stored value.
  HRESULT hr = Load(key, p->kind, std::addressof(child));
  if (hr != S_OK) return hr;
  // child holds a reference of its own here, and no lock is held while the object is queried.
  return child->QueryInterface(iid, out);
}

HRESULT CIMObject::GetVariant(const std::string& key, VARIANT* out) {
  if (!out) return E_POINTER;
  // Whatever out held before is overwritten, not freed, so the caller has to pass a variant that
  // owns nothing. An unset property leaves it empty with S_FALSE.
  VariantInit(out);
  CIMVariantValue value;
  HRESULT hr = Load(key, PropertyKind::Variant, &value);
  if (hr != S_OK) return hr;
  return ToVariant(value, out) ? S_OK : E_OUTOFMEMORY;
}

HRESULT CIMObject::SetVariant(const std::string& key, const VARIANT& value) {
  int index;
  const PropertyInfo* p = Find(key, &index);
  if (!p || p->kind != PropertyKind::Variant) return E_UNEXPECTED;
  // Both empty and null unset the property. The kind was tested above because this path does not
  // go through Store.
  if (value.vt == VT_EMPTY || value.vt == VT_NULL) {
    std::lock_guard<std::mutex> guard(lock_);
    values_[index].reset();
    return S_OK;
  }
  CIMVariantValue held;
  if (!FromVariant(value, &held))
    return CIMError(E_INVALIDARG, L"A CIM value is a text, a finite number, a date or a flag.");
  return Store(key, PropertyKind::Variant, std::move(held));
}

HRESULT CIMObject::SetScalar(const std::string& key, double value) {
  // NaN and infinity cannot be written as JSON numbers. A list differs: SetList lets NaN through
  // as a missing number.
  if (!std::isfinite(value)) return CIMError(E_INVALIDARG, L"A CIM number must be finite.");
  return Store(key, PropertyKind::Double, value);
}

HRESULT CIMObject::SetScalar(const std::string& key, LONG value) { return Store(key, PropertyKind::Long, value); }

HRESULT CIMObject::SetScalar(const std::string& key, VARIANT_BOOL value) {
  return Store(key, PropertyKind::Bool, value != VARIANT_FALSE);
}

// Null means two things: for a plain text it stores an empty string, for a JSON property it unsets
// the value.
HRESULT CIMObject::SetText(const std::string& key, const wchar_t* value) {
  int index;
  const PropertyInfo* p = Find(key, &index);
  if (!p) return E_UNEXPECTED;
  std::wstring text = value ? value : L"";
  if (p->kind == PropertyKind::Json) {
    if (!value) {
      std::lock_guard<std::mutex> guard(lock_);
      values_[index].reset();
      return S_OK;
    }
    // What gets stored is the output of CanonicalJson, so GetText may return a different spelling
    // than the one passed in.
    std::string canonical;
    if (!CanonicalJson(ole::ToUtf8(text), &canonical))
      return CIMError(E_INVALIDARG, L"\"" + ole::FromUtf8(key) + L"\" needs JSON text.");
    text = ole::FromUtf8(canonical);
  }
  return Store(key, p->kind, std::move(text));
}

HRESULT CIMObject::SetList(const std::string& key, SAFEARRAY* value) {
  int index;
  const PropertyInfo* p = Find(key, &index);
  if (!p) return E_UNEXPECTED;
  // A null array unsets the property, while an array without elements is stored as an empty list.
  if (!value) {
    std::lock_guard<std::mutex> guard(lock_);
    values_[index].reset();
    return S_OK;
  }
  VARTYPE vt = VT_EMPTY;
  LONG lower = 0, upper = -1;
  // Only one-dimensional arrays are taken, with any lower bound. An array without elements has an
  // upper bound one below the lower, so the loops make no pass.
  if (SafeArrayGetDim(value) != 1 || FAILED(SafeArrayGetVartype(value, &vt)) ||
      FAILED(SafeArrayGetLBound(value, 1, &lower)) || FAILED(SafeArrayGetUBound(value, 1, &upper)))
    return E_INVALIDARG;
  switch (p->kind) {
    case PropertyKind::Doubles: {
      // The element type has to match exactly; an array of 32-bit integers, for instance, is not
      // converted.
      if (vt != VT_R8) return E_INVALIDARG;
      std::vector<double> v;
      for (LONG i = lower; i <= upper; ++i) {
        double d = 0;
        SafeArrayGetElement(value, &i, &d);
        // NaN marks a missing number in a list (JSON null); infinities are no CIM numbers.
        if (std::isinf(d)) return CIMError(E_INVALIDARG, L"A CIM number must be finite.");
        v.push_back(d);
      }
      return Store(key, p->kind, std::move(v));
    }
    case PropertyKind::Texts: {
      if (vt != VT_BSTR) return E_INVALIDARG;
      std::vector<std::wstring> v;
      for (LONG i = lower; i <= upper; ++i) {
        BString text;
        SafeArrayGetElement(value, &i, &text);
        v.push_back(text.str());
      }
      return Store(key, p->kind, std::move(v));
    }
    case PropertyKind::Bytes: {
      if (vt != VT_UI1) return E_INVALIDARG;
      // Bounds 3 to 5 give three bytes, bounds 0 to -1 give none. The data pointer starts at the
      // first element whatever the lower bound is.
      std::vector<uint8_t> v(static_cast<size_t>(upper - lower + 1));
      void* data = nullptr;
      if (!v.empty()) {
        if (FAILED(SafeArrayAccessData(value, &data))) return E_INVALIDARG;
        std::copy(static_cast<uint8_t*>(data), static_cast<uint8_t*>(data) + v.size(), v.begin());
        SafeArrayUnaccessData(value);
      }
      return Store(key, p->kind, std::move(v));
    }
    case PropertyKind::Variants: {
      if (vt != VT_VARIANT) return E_INVALIDARG;
      std::vector<CIMVariantValue> v;
      for (LONG i = lower; i <= upper; ++i) {
        Variant item;
        CIMVariantValue held;
        // Nothing is stored before all elements are accepted, so one bad element leaves the old
        // list in place.
        if (FAILED(SafeArrayGetElement(value, &i, &item)) || !FromVariant(item, &held))
          return CIMError(E_INVALIDARG, L"A CIM value list holds texts, numbers, dates and flags only.");
        v.push_back(std::move(held));
      }
      return Store(key, p->kind, std::move(v));
    }
    default:
      return E_UNEXPECTED;
  }
}

// On success child is a borrowed pointer that lives as long as the caller's reference to value.
// Callers use it only after S_OK.
HRESULT CIMObject::CheckChild(IUnknown* value, REFIID iid, CIMObject** child) {
  *child = From(value);
  if (!*child) return CIMError(E_INVALIDARG, L"Only CIM objects can be held by a CIM object.");
  ComPtr<IUnknown> answers;
  // Only the answer matters; the reference gained by the query is dropped on return.
  if (FAILED(value->QueryInterface(iid, answers.OutVoid())))
    return CIMError(E_NOINTERFACE, L"The object is not of the kind the property holds.");
  // If A holds B, setting A into B is refused, because A already reaches B. Such a loop would send
  // DeepCopy and Reaches round without end, and its objects would keep each other alive.
  if ((*child)->Reaches(this)) return CIMError(E_INVALIDARG, L"A CIM object cannot hold itself.");
  return S_OK;
}

HRESULT CIMObject::SetObject(const std::string& key, REFIID iid, IUnknown* value) {
  int index;
  const PropertyInfo* p = Find(key, &index);
  if (!p || (p->kind != PropertyKind::Object && p->kind != PropertyKind::Array)) return E_UNEXPECTED;
  if (!value) {
    std::lock_guard<std::mutex> guard(lock_);
    values_[index].reset();
    return S_OK;
  }
  CIMObject* child;
  HRESULT hr = CheckChild(value, iid, &child);
  if (FAILED(hr)) return hr;
  // The child is held by reference, not copied, so later changes to it show through this object.
  return Store(key, p->kind, ComPtr<ICIMObject>(static_cast<ICIMObject*>(child)));
}

// ---------------------------------------------------------------------------------------
// Array elements.

HRESULT CIMObject::Count(LONG* count) {
  if (!count) return E_POINTER;
  std::lock_guard<std::mutex> guard(lock_);
  *count = static_cast<LONG>(items_.size());
  return S_OK;
}

HRESULT CIMObject::Item(LONG index, REFIID iid, void** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  ComPtr<ICIMObject> item;
  {
    std::lock_guard<std::mutex> guard(lock_);
    // -1 is out of range here, although InsertItem takes it as "at the end".
    if (index < 0 || index >= static_cast<LONG>(items_.size())) return E_INVALIDARG;
    // Taking a reference under the lock keeps the element alive if another thread removes it
    // before the query.
    item = items_[index];
  }
  // A null element keeps its place: S_FALSE with a null pointer.
  if (!item) return S_FALSE;
  return item->QueryInterface(iid, out);
}

HRESULT CIMObject::InsertItem(LONG index, IUnknown* item) {
  // Only some arrays keep a missing element's place (written as JSON null).
  if (!item && !info_->HoldsNull()) return E_POINTER;
  CIMObject* child = nullptr;
  if (item) {
    // The check runs before lock_ is taken, as it walks other objects that use locks of their own.
    HRESULT hr = CheckChild(item, info_->elementIid, &child);
    if (FAILED(hr)) return hr;
  }
  std::lock_guard<std::mutex> guard(lock_);
  // -1 appends. With three elements, 0 to 3 are also valid, and 3 appends as well.
  if (index == -1) index = static_cast<LONG>(items_.size());
  if (index < 0 || index > static_cast<LONG>(items_.size())) return E_INVALIDARG;
  items_.insert(items_.begin() + index, child ? ComPtr<ICIMObject>(static_cast<ICIMObject*>(child)) : ComPtr<ICIMObject>());
  return S_OK;
}

HRESULT CIMObject::RemoveItem(LONG index) {
  std::lock_guard<std::mutex> guard(lock_);
  if (index < 0 || index >= static_cast<LONG>(items_.size())) return E_INVALIDARG;
  items_.erase(items_.begin() + index);
  return S_OK;
}

HRESULT CIMObject::RemoveAllItems() {
  std::lock_guard<std::mutex> guard(lock_);
  items_.clear();
  return S_OK;
}

// ---------------------------------------------------------------------------------------
// Deep walks.

std::vector<std::optional<CIMValue>> CIMObject::Values() {
  // The copy is shallow: children are the same objects with one more reference. Callers can walk
  // it without holding the lock.
  std::lock_guard<std::mutex> guard(lock_);
  return values_;
}

std::vector<ComPtr<ICIMObject>> CIMObject::Items() {
  std::lock_guard<std::mutex> guard(lock_);
  return items_;
}

// values needs one slot for each property of this class. After the swap the old content sits in
// the parameters, which are destroyed after the guard, so the old children are released with the
// lock already open.
void CIMObject::Replace(std::vector<std::optional<CIMValue>> values, std::vector<ComPtr<ICIMObject>> items) {
  std::lock_guard<std::mutex> guard(lock_);
  values_.swap(values);
  items_.swap(items);
}

// Fills a new object with copied values and replaces each child by a deep copy of its own. If one
// copy fails, the whole result is null. Views and companions are not carried over.
ComPtr<ICIMObject> CIMObject::DeepCopy() {
  ComPtr<ICIMObject> result = Create(info_);
  if (!result) return result;
  auto values = Values();
  auto items = Items();
  for (auto& value : values) {
    if (!value) continue;
    if (auto* child = std::get_if<ComPtr<ICIMObject>>(&*value)) {
      *child = From(*child)->DeepCopy();
      if (!*child) return nullptr;
    }
  }
  for (auto& item : items) {
    // A null element stays null in the copy and keeps its place.
    if (!item) continue;
    item = From(item)->DeepCopy();
    if (!item) return nullptr;
  }
  From(result)->Replace(std::move(values), std::move(items));
  return result;
}

// other must not be null. Companions play no part in the comparison.
bool CIMObject::DeepEquals(CIMObject* other) {
  if (other == this) return true;
  // With the same ClassInfo both value lists have the same length, so one index serves both.
  if (&other->Info() != info_) return false;
  auto a = Values(), b = other->Values();
  auto ia = Items(), ib = other->Items();
  if (ia.size() != ib.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    // Unset and set are different, even when the set value is an empty text or list.
    if (a[i].has_value() != b[i].has_value()) return false;
    if (!a[i]) continue;
    auto* ca = std::get_if<ComPtr<ICIMObject>>(&*a[i]);
    auto* da = std::get_if<std::vector<double>>(&*a[i]);
    if (ca) {
      if (!From(*ca)->DeepEquals(From(std::get<ComPtr<ICIMObject>>(*b[i])))) return false;
    } else if (da) {
      // A missing number (NaN) equals a missing number.
      const auto* db = std::get_if<std::vector<double>>(&*b[i]);
      if (!db || da->size() != db->size()) return false;
      // With missing numbers at the same place, 1 and NaN equals 1 and NaN; comparing the vectors
      // with == would call them different.
      for (size_t k = 0; k < da->size(); ++k)
        if ((*da)[k] != (*db)[k] && !(std::isnan((*da)[k]) && std::isnan((*db)[k]))) return false;
    } else if (*a[i] != *b[i]) {
      return false;
    }
  }
  for (size_t i = 0; i < ia.size(); ++i) {
    // A null element matches only a null element at the same position, and the order of elements
    // counts.
    if (!ia[i] || !ib[i]) {
      if (ia[i] || ib[i]) return false;
      continue;
    }
    if (!From(ia[i])->DeepEquals(From(ib[i]))) return false;
  }
  return true;
}

// True when target is this object or lies anywhere below it. The walk ends because CheckChild
// refuses a child that would close a loop.
bool CIMObject::Reaches(CIMObject* target) {
  if (target == this) return true;
  for (auto& value : Values())
    if (value)
      if (auto* child = std::get_if<ComPtr<ICIMObject>>(&*value))
        if (From(*child)->Reaches(target)) return true;
  for (auto& item : Items())
    if (item && From(item)->Reaches(target)) return true;
  return false;
}

}  // namespace Modelra
