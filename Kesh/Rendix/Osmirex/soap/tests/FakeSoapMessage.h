// A SOAP message kept in memory for the handlers' tests: elements by name with their
// values, objects handed in and out as they are (no XML), and the type names asked for.
#pragma once

#include <string>
#include <vector>

#include <Qzbase/BString.h>
#include <Qzbase/SoapMessage.h>
#include <ole/comptr.h>
#include <ole/errorinfo.h>
#include <ole/refcounted.h>

namespace ovra::test {

// One element of the message. The getters read text back by conversion, so 5 and true are held as
// "5" and "true". isObject, not a null check on object, marks an object element, which lets a null
// object be told from a string.
struct FakeElement {
  std::wstring name;
  std::wstring text;            // strings, integers and booleans as their text
  ComPtr<IUnknown> object;      // objects
  bool isObject = false;
  std::string bytes;            // byte arrays
};

// Getters take an index, which callers obtain from FindElement or keep below GetCount. Elements
// are appended in call order and are not merged by name.
class FakeSoapParameters final : public ole::RefCounted<ISoapParameters> {
 public:
  std::vector<FakeElement> elements;
  std::vector<std::wstring> askedTypes;

  // A caller that gets S_OK owns one reference and must release it. On refusal the out pointer is
  // nulled.
  HRESULT QueryInterface(REFIID iid, void** out) override {
    if (!out) return E_POINTER;
    if (iid == IID_IUnknown || iid == ole::iid_of<ISoapParameters>()) {
      AddRef();
      *out = static_cast<ISoapParameters*>(this);
      return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
  }
  // Gives the first element of that name, so a repeated name hides the later ones. An absent name
  // is S_FALSE, which SUCCEEDED() accepts, and *index is then left unwritten: callers must compare
  // with S_OK.
  HRESULT FindElement(BSTR name, LONG* index) override {
    for (size_t i = 0; i < elements.size(); ++i)
      if (elements[i].name == (name ? name : L"")) {
        *index = static_cast<LONG>(i);
        return S_OK;
      }
    return S_FALSE;
  }
  HRESULT GetString(LONG index, BSTR* value) override {
    *value = SysAllocString(elements.at(index).text.c_str());
    return S_OK;
  }
  // Takes exactly "true" and "false"; text such as "1" or "True" is E_INVALIDARG.
  HRESULT GetBoolean(LONG index, VARIANT_BOOL* value) override {
    const std::wstring& text = elements.at(index).text;
    if (text != L"true" && text != L"false") return E_INVALIDARG;
    *value = text == L"true" ? VARIANT_TRUE : VARIANT_FALSE;
    return S_OK;
  }
  // The whole text must be a number. "12" gives 12, while "12x" stops after two of three
  // characters and is refused, though *value was already written. Empty or wordy text makes stol
  // throw, which the catch turns into E_INVALIDARG.
  HRESULT GetInteger(LONG index, LONG* value) override {
    try {
      size_t used = 0;
      *value = std::stol(elements.at(index).text, &used);
      return used == elements.at(index).text.size() ? S_OK : E_INVALIDARG;
    } catch (...) {
      return E_INVALIDARG;
    }
  }
  HRESULT GetObject(LONG index, BSTR, BSTR typeName, IUnknown** value) override {
    // Recorded before the element is checked, so a refused read still shows up in askedTypes.
    askedTypes.push_back(typeName ? typeName : L"");
    if (!elements.at(index).isObject) return E_INVALIDARG;
    *value = elements.at(index).object.get();
    // The caller receives its own reference. A null object element is answered with S_OK and null.
    if (*value) (*value)->AddRef();
    return S_OK;
  }
  HRESULT AddString(BSTR name, BSTR value) override { return Add(name, value ? value : L"", nullptr, false); }
  HRESULT AddBoolean(BSTR name, VARIANT_BOOL value) override {
    return Add(name, value ? L"true" : L"false", nullptr, false);
  }
  HRESULT AddInteger(BSTR name, LONG value) override { return Add(name, std::to_wstring(value), nullptr, false); }
  // to_wstring writes six decimals, so 0.5 is kept as "0.500000".
  HRESULT AddDouble(BSTR name, double value) override { return Add(name, std::to_wstring(value), nullptr, false); }
  HRESULT AddObject(BSTR name, IUnknown* value) override { return Add(name, L"", value, true); }
  // Add runs first so that elements.back() is this element. The bytes are copied and the array
  // stays the caller's; a null array leaves an empty element. The length is an element count,
  // which equals the byte count for one-byte elements.
  HRESULT AddBinary(BSTR name, SAFEARRAY** value) override {
    HRESULT hr = Add(name, L"", nullptr, false);
    if (value && *value && (*value)->pvData)
      elements.back().bytes.assign(static_cast<const char*>((*value)->pvData), (*value)->rgsabound[0].cElements);
    return hr;
  }
  HRESULT GetCount(LONG* count) override {
    *count = static_cast<LONG>(elements.size());
    return S_OK;
  }
  HRESULT GetName(LONG index, BSTR* name) override {
    *name = SysAllocString(elements.at(index).name.c_str());
    return S_OK;
  }

 private:
  HRESULT Add(BSTR name, const std::wstring& text, IUnknown* object, bool isObject) {
    // The braces fill FakeElement by position, so their order must follow its member order.
    elements.push_back({name ? name : L"", text, ComPtr<IUnknown>(object), isObject, {}});
    return S_OK;
  }
};

class FakeSoapMessage final : public ole::RefCounted<ISoapMessage> {
 public:
  // The message holds the one reference its parameters are created with, and the destructor gives
  // it back.
  explicit FakeSoapMessage(const wchar_t* method = L"") : method_(method), parameters_(new FakeSoapParameters) {}

  HRESULT QueryInterface(REFIID iid, void** out) override {
    if (!out) return E_POINTER;
    if (iid == IID_IUnknown || iid == ole::iid_of<ISoapMessage>()) {
      AddRef();
      *out = static_cast<ISoapMessage*>(this);
      return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
  }
  HRESULT GetMethodName(BSTR* name) override {
    *name = SysAllocString(method_.c_str());
    return S_OK;
  }
  HRESULT SetMethodName(BSTR name) override {
    method_ = name ? name : L"";
    return S_OK;
  }
  HRESULT GetNamespace(BSTR* ns) override {
    *ns = SysAllocString(ns_.c_str());
    return S_OK;
  }
  HRESULT SetNamespace(BSTR ns) override {
    ns_ = ns ? ns : L"";
    return S_OK;
  }
  // Hands out the same parameters object at each call, so what a handler adds is visible to the
  // test through Parameters().
  HRESULT GetParameters(ISoapParameters** parameters) override {
    parameters_->AddRef();
    *parameters = parameters_;
    return S_OK;
  }

  // Fills a request from the test's side and returns the message, so several elements can be
  // chained in one statement.
  FakeSoapMessage& Text(const wchar_t* name, const std::wstring& text) {
    parameters_->elements.push_back({name, text, nullptr, false, {}});
    return *this;
  }
  FakeSoapMessage& Object(const wchar_t* name, IUnknown* object) {
    parameters_->elements.push_back({name, L"", ComPtr<IUnknown>(object), true, {}});
    return *this;
  }
  const std::wstring& Method() const { return method_; }
  // No reference is added: the result is usable while the message lives.
  FakeSoapParameters& Parameters() { return *parameters_; }

 private:
  ~FakeSoapMessage() override { parameters_->Release(); }
  std::wstring method_;
  // Starts as the service's namespace, so requests need no SetNamespace call.
  std::wstring ns_ = kQzXmlNsOvra;
  FakeSoapParameters* parameters_;
};

// The description of the error the last handler left, empty when there is none.
inline std::wstring ErrorText() {
  // By COM's contract GetErrorInfo also takes the error object off the thread, so a second call
  // would find nothing: read once and keep the text.
  ComPtr<IErrorInfo> info;
  BString text;
  if (GetErrorInfo(0, &info) == S_OK && info) info->GetDescription(text.Out());
  return text.str();
}

}  // namespace ovra::test
