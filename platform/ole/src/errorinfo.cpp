/*
 * Keeps one current error record per thread and supplies the object that holds its texts. A record
 * is created through ICreateErrorInfo, filled, queried for IErrorInfo and then stored in the
 * thread's slot, which owns one reference. Fetching it moves that reference to the caller, so a
 * second fetch finds nothing until another record is set. SetThreadErrorInfo runs the whole
 * sequence in one call.
 */
#include "ole/errorinfo.h"

#include <string>

#include "ole/comptr.h"
#include "ole/oleauto.h"
#include "ole/refcounted.h"

namespace {

// Keeps "never set" apart from "set to empty": the first gives a null BSTR, the second an
// allocated one of length 0.
BSTR Copy(const std::wstring& text, bool isSet) {
  return isSet ? SysAllocStringLen(text.data(), static_cast<UINT>(text.size())) : nullptr;
}

class ErrorInfoObject final : public ole::RefCounted<IErrorInfo, ICreateErrorInfo> {
 public:
  HRESULT QueryInterface(REFIID iid, void** out) override {
    if (!out) return E_POINTER;
    // Both bases contain an IUnknown, so a direct cast to it would be ambiguous. Answering through
    // IErrorInfo each time keeps the object's identity pointer constant.
    if (iid == IID_IUnknown || iid == IID_IErrorInfo) {
      *out = static_cast<IErrorInfo*>(this);
    } else if (iid == IID_ICreateErrorInfo) {
      *out = static_cast<ICreateErrorInfo*>(this);
    } else {
      *out = nullptr;
      return E_NOINTERFACE;
    }
    AddRef();
    return S_OK;
  }

  HRESULT GetGUID(GUID* guid) override {
    if (!guid) return E_INVALIDARG;
    *guid = guid_;
    return S_OK;
  }
  HRESULT GetSource(BSTR* out) override { return Get(source_, hasSource_, out); }
  HRESULT GetDescription(BSTR* out) override { return Get(description_, hasDescription_, out); }
  HRESULT GetHelpFile(BSTR* out) override { return Get(helpFile_, hasHelpFile_, out); }
  HRESULT GetHelpContext(DWORD* out) override {
    if (!out) return E_INVALIDARG;
    *out = helpContext_;
    return S_OK;
  }

  HRESULT SetGUID(REFGUID guid) override {
    guid_ = guid;
    return S_OK;
  }
  HRESULT SetSource(LPOLESTR text) override { return Set(&source_, &hasSource_, text); }
  HRESULT SetDescription(LPOLESTR text) override { return Set(&description_, &hasDescription_, text); }
  HRESULT SetHelpFile(LPOLESTR text) override { return Set(&helpFile_, &hasHelpFile_, text); }
  HRESULT SetHelpContext(DWORD context) override {
    helpContext_ = context;
    return S_OK;
  }

 private:
  ~ErrorInfoObject() = default;
  // A null result counts as a failed allocation only when the text was set; for an unset text it
  // is the proper answer and comes with S_OK.
  static HRESULT Get(const std::wstring& text, bool isSet, BSTR* out) {
    if (!out) return E_INVALIDARG;
    *out = Copy(text, isSet);
    return (isSet && !*out) ? E_OUTOFMEMORY : S_OK;
  }
  // Null makes the field unset again, while L"" leaves it set with no characters. The text is
  // copied, so the caller keeps its buffer.
  static HRESULT Set(std::wstring* field, bool* isSet, LPOLESTR text) {
    *isSet = text != nullptr;
    field->assign(text ? text : L"");
    return S_OK;
  }

  GUID guid_ = GUID_NULL;
  std::wstring source_, description_, helpFile_;
  bool hasSource_ = false, hasDescription_ = false, hasHelpFile_ = false;
  DWORD helpContext_ = 0;
};

// The thread's current error info; released when the thread ends.
struct ThreadErrorInfo {
  IErrorInfo* info = nullptr;
  ~ThreadErrorInfo() {
    if (info) info->Release();
  }
};
thread_local ThreadErrorInfo threadError;

}  // namespace

extern "C" HRESULT CreateErrorInfo(ICreateErrorInfo** out) {
  if (!out) return E_INVALIDARG;
  *out = nullptr;
  // The count starts at 1 and that reference goes to the caller, hence no AddRef here.
  auto* object = new (std::nothrow) ErrorInfoObject();
  if (!object) return E_OUTOFMEMORY;
  *out = static_cast<ICreateErrorInfo*>(object);
  return S_OK;
}

extern "C" HRESULT SetErrorInfo(ULONG, IErrorInfo* info) {
  // Taken before the old record is released, because both may be the same object: with a count of
  // 1 it goes to 2 and back to 1, where the reverse order would delete it.
  if (info) info->AddRef();
  IErrorInfo* old = threadError.info;
  threadError.info = info;
  if (old) old->Release();
  return S_OK;
}

// Hands the thread's error info to the caller and clears it, as OLE does.
extern "C" HRESULT GetErrorInfo(ULONG, IErrorInfo** out) {
  if (!out) return E_INVALIDARG;
  *out = threadError.info;
  // The slot's reference now belongs to the caller, so the count does not change and the slot must
  // forget the pointer.
  threadError.info = nullptr;
  return *out ? S_OK : S_FALSE;
}

HRESULT ole::SetThreadErrorInfo(REFGUID iid, const wchar_t* source, const wchar_t* description,
                                const wchar_t* helpFile, DWORD helpContext) {
  ComPtr<ICreateErrorInfo> create;
  HRESULT hr = CreateErrorInfo(&create);
  if (FAILED(hr)) return hr;
  create->SetGUID(iid);
  create->SetSource(const_cast<LPOLESTR>(source));
  create->SetDescription(const_cast<LPOLESTR>(description));
  create->SetHelpFile(const_cast<LPOLESTR>(helpFile));
  create->SetHelpContext(helpContext);
  // SetErrorInfo adds its own reference, so the stored record does not depend on these local
  // pointers.
  ComPtr<IErrorInfo> info;
  if (FAILED(hr = info.QueryFrom(create.get()))) return hr;
  return SetErrorInfo(0, info.get());
}
