/*
 * Converts property values to XML text and back. Writers append to the caller's string, while
 * readers take a parsed element and change the slot once its text has been accepted. Objects
 * travel as their class id plus whatever their own IXMLSerialize writes; reading creates the class
 * and lets it read the same element. Malformed input ends in Refuse, whose result travels up
 * through the callers.
 */
#include "XMLProperties.h"

#include <cerrno>
#include <cstdint>
#include <cmath>
#include <cwchar>

#include <Qzbase/ClassRegistry.h>
#include <ole/errorinfo.h>
#include <ole/guid.h>
#include <ole/numbers.h>

namespace carto::xml {

// Leaves the reason as COM error info for IXMLSerialize, so the caller can show more than the bare
// code.
HRESULT Refuse(const wchar_t* reason) {
  return ole::PostErrorInfo(ole::iid_of<IXMLSerialize>(), L"Carto", reason, E_INVALIDARG);
}

// Works character by character, so the ampersands it adds are not escaped again: a<b becomes
// a&lt;b.
void Escape(const std::wstring& text, std::wstring& out) {
  for (wchar_t c : text) {
    switch (c) {
      case L'&': out += L"&amp;"; break;
      case L'<': out += L"&lt;"; break;
      case L'>': out += L"&gt;"; break;
      case L'"': out += L"&quot;"; break;
      // An XML parser turns a literal carriage return into a line feed; as a character reference
      // it survives reading.
      case L'\r': out += L"&#13;"; break;
      default: out += c;
    }
  }
}

HRESULT Text(IXMLElement* element, std::wstring& out) {
  BSTR text = nullptr;
  HRESULT hr = element->get_Text(&text);
  if (FAILED(hr)) return hr;
  // The BSTR's stored length is used, and a null BSTR counts as empty text.
  out.assign(text ? text : L"", text ? SysStringLen(text) : 0);
  SysFreeString(text);
  return S_OK;
}

BSTR NewBstr(const std::wstring& text) { return SysAllocStringLen(text.data(), static_cast<UINT>(text.size())); }

HRESULT WriteObjectElement(IUnknown* object, std::wstring& out) {
  if (!object) return S_OK;
  ComPtr<IXMLSerialize> serialize;
  if (FAILED(object->QueryInterface(ole::iid_of<IXMLSerialize>(), serialize.OutVoid())) || !serialize)
    return Refuse(L"A property holds an object that does not write itself as XML.");
  CLSID clsid;
  HRESULT hr = serialize->GetClassID(&clsid);
  if (FAILED(hr)) return hr;
  BSTR content = nullptr;
  hr = serialize->WriteContent(&content);
  if (FAILED(hr)) return hr;
  // Nothing is appended until class id and content are both at hand, so a failure leaves `out` as
  // it was. The content goes in unescaped because it is already XML.
  out += L"<Object clsid=\"" + ole::GuidToString(clsid) + L"\">";
  out.append(content ? content : L"", content ? SysStringLen(content) : 0);
  out += L"</Object>";
  SysFreeString(content);
  return S_OK;
}

HRESULT ReadObjectElement(IXMLElement* element, IUnknown** object) {
  *object = nullptr;
  LONG index = -1;
  BSTR attribute = SysAllocString(L"clsid");
  HRESULT hr = attribute ? element->FindAttribute(attribute, &index) : E_OUTOFMEMORY;
  SysFreeString(attribute);
  if (FAILED(hr)) return hr;
  // S_FALSE passes the FAILED test above, so a missing attribute has to be caught here.
  if (hr != S_OK || index < 0) return Refuse(L"An object element names no class.");
  BSTR value = nullptr;
  hr = element->get_AttributeValue(index, &value);
  if (FAILED(hr)) return hr;
  CLSID clsid;
  bool parsed = value && ole::GuidFromString(value, &clsid);
  SysFreeString(value);
  if (!parsed) return Refuse(L"An object element names no class id.");
  ComPtr<IUnknown> created;
  hr = QzCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown, created.OutVoid());
  if (FAILED(hr)) return hr;
  ComPtr<IXMLSerialize> serialize;
  if (FAILED(created->QueryInterface(ole::iid_of<IXMLSerialize>(), serialize.OutVoid())) || !serialize)
    return Refuse(L"An object element names a class that does not read itself from XML.");
  // The new object reads from the Object element itself, whose children are its properties. If
  // that fails, `created` releases the half-filled object and the caller's pointer stays null.
  hr = serialize->ReadContent(element);
  if (FAILED(hr)) return hr;
  *object = created.Detach();
  return S_OK;
}

HRESULT ReadChildObject(IXMLElement* element, IUnknown** object) {
  *object = nullptr;
  ComPtr<IUnknown> found;
  HRESULT hr = ForEachChild(element, [&](const std::wstring& name, IXMLElement* child) -> HRESULT {
    // `found` is set by the first object, so a second one is refused as well as a foreign name.
    if (name != L"Object" || found) return Refuse(L"An object property holds other elements.");
    return ReadObjectElement(child, &found);
  });
  if (FAILED(hr)) return hr;
  if (!found) return Refuse(L"An object property holds no object.");
  *object = found.Detach();
  return S_OK;
}

HRESULT Write(std::wstring& out, const wchar_t* name, const LongSlot& slot) {
  Open(out, name), out += std::to_wstring(slot.v), Close(out, name);
  return S_OK;
}
HRESULT Write(std::wstring& out, const wchar_t* name, const DoubleSlot& slot) {
  if (!std::isfinite(slot.v)) return Refuse(L"A number property is not finite.");
  // 17 significant digits are enough for any finite double to read back as the same value.
  Open(out, name), out += ole::FormatDoubleW(slot.v, 'g', 17), Close(out, name);
  return S_OK;
}
HRESULT Write(std::wstring& out, const wchar_t* name, const BoolSlot& slot) {
  Open(out, name), out += slot.v ? L"true" : L"false", Close(out, name);
  return S_OK;
}
HRESULT Write(std::wstring& out, const wchar_t* name, const BstrSlot& slot) {
  Open(out, name), Escape(slot.v, out), Close(out, name);
  return S_OK;
}

HRESULT Read(IXMLElement* element, LongSlot& slot) {
  std::wstring text;
  HRESULT hr = Text(element, text);
  if (FAILED(hr)) return hr;
  wchar_t* end = nullptr;
  // wcstoll sets errno on overflow but does not clear it on success, so an old ERANGE would refuse
  // a good number.
  errno = 0;
  long long value = std::wcstoll(text.c_str(), &end, 10);
  // Empty text needs its own test because wcstoll gives 0 with `end` on the terminator. "12x"
  // stops at x, and 3000000000 fits a long long but exceeds INT32_MAX; both are refused.
  if (text.empty() || *end || errno == ERANGE || value < INT32_MIN || value > INT32_MAX)
    return Refuse(L"An integer property holds no 32-bit integer.");
  slot.v = static_cast<LONG>(value);
  return S_OK;
}
HRESULT Read(IXMLElement* element, DoubleSlot& slot) {
  std::wstring text;
  HRESULT hr = Text(element, text);
  if (FAILED(hr)) return hr;
  wchar_t* end = nullptr;
  double value = ole::ParseDouble(text.c_str(), &end);
  if (text.empty() || *end || !std::isfinite(value)) return Refuse(L"A number property holds no finite number.");
  slot.v = value;
  return S_OK;
}
HRESULT Read(IXMLElement* element, BoolSlot& slot) {
  std::wstring text;
  HRESULT hr = Text(element, text);
  if (FAILED(hr)) return hr;
  // The comparison is exact, so "True" and "1" are refused.
  if (text != L"true" && text != L"false") return Refuse(L"A flag property holds neither true nor false.");
  slot.v = text == L"true" ? VARIANT_TRUE : VARIANT_FALSE;
  return S_OK;
}
HRESULT Read(IXMLElement* element, BstrSlot& slot) { return Text(element, slot.v); }

}  // namespace carto::xml
