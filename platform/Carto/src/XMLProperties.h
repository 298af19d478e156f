// XML content of the property holders: one child element per property that is set, named
// after the property; objects and list items as an element "Object" with their class id
// in "clsid" and their own content. A holder reads back only what it writes: an unknown
// child, a malformed value or an object of the wrong kind refuses the content.
#pragma once

#include <string>

#include <Qzbase/XMLSerializer.h>

#include "Carto/CartoProperties.h"

namespace carto::xml {

// Callers pass the result on as their own, so it has to be a failing code: ForEachChild takes any
// success code, S_FALSE included, as leave to go on with the next child.
HRESULT Refuse(const wchar_t* reason);

// Appends to `out`, so it can be used between Open and Close on the same string.
void Escape(const std::wstring& text, std::wstring& out);
// Replaces `out`, unlike the writers, and leaves it untouched when the element cannot give its
// text.
HRESULT Text(IXMLElement* element, std::wstring& out);
// The caller owns the result. Empty text gives a non-null BSTR of length zero, so WriteContent can
// treat null as out of memory even for a holder that wrote nothing.
BSTR NewBstr(const std::wstring& text);

// `object` (may be null: nothing written) as <Object clsid="...">...</Object>.
HRESULT WriteObjectElement(IUnknown* object, std::wstring& out);
// A new object from an <Object> element.
HRESULT ReadObjectElement(IXMLElement* element, IUnknown** object);
// The one <Object> child of a property element.
HRESULT ReadChildObject(IXMLElement* element, IUnknown** object);

// The name goes in unescaped, so it must already be a valid element name; the macros below pass
// property identifiers. The comma operator fixes the order of the appends.
inline void Open(std::wstring& out, const wchar_t* name) { out += L"<", out += name, out += L">"; }
inline void Close(std::wstring& out, const wchar_t* name) { out += L"</", out += name, out += L">"; }

// The overload is picked by the slot's type. These four write an element whatever the value, even
// for zero or empty text, as in <Name>0</Name>; a refused number appends nothing.
HRESULT Write(std::wstring& out, const wchar_t* name, const LongSlot& slot);
HRESULT Write(std::wstring& out, const wchar_t* name, const DoubleSlot& slot);
HRESULT Write(std::wstring& out, const wchar_t* name, const BoolSlot& slot);
HRESULT Write(std::wstring& out, const wchar_t* name, const BstrSlot& slot);
// An object property gets two levels: the element named after the property, and inside it the
// Object element that carries the class id.
template <class I>
HRESULT Write(std::wstring& out, const wchar_t* name, const ObjSlot<I>& slot) {
  // A null object must leave no element at all, because ReadChildObject refuses a property element
  // without an object. The slot then stays as it is when the content is read back.
  if (!slot.v) return S_OK;
  // The object is written to a string of its own first, so that a failure does not leave an opened
  // tag in `out`.
  std::wstring inner;
  HRESULT hr = WriteObjectElement(slot.v.get(), inner);
  if (FAILED(hr)) return hr;
  Open(out, name), out += inner, Close(out, name);
  return S_OK;
}

// Each reader leaves the slot's old value in place when it refuses the text.
HRESULT Read(IXMLElement* element, LongSlot& slot);
HRESULT Read(IXMLElement* element, DoubleSlot& slot);
HRESULT Read(IXMLElement* element, BoolSlot& slot);
HRESULT Read(IXMLElement* element, BstrSlot& slot);
// ReadChildObject succeeds only with a non-null object, so it can be queried without a further
// test. The slot is assigned after the interface check, so an object of the wrong kind is released
// and the old value stays.
template <class I>
HRESULT Read(IXMLElement* element, ObjSlot<I>& slot) {
  ComPtr<IUnknown> object;
  HRESULT hr = ReadChildObject(element, &object);
  if (FAILED(hr)) return hr;
  ComPtr<I> typed;
  if (FAILED(object->QueryInterface(ole::iid_of<I>(), typed.OutVoid())) || !typed)
    return Refuse(L"A property holds an object of another kind.");
  slot.v = typed;
  return S_OK;
}

// Calls `read(name, child)` for every child element of `element`.
template <class F>
HRESULT ForEachChild(IXMLElement* element, F read) {
  if (!element) return E_POINTER;
  ComPtr<IXMLElement> child;
  HRESULT hr = element->get_FirstChild(&child);
  // A null child ends the walk, so an element without children succeeds without calling `read`.
  while (SUCCEEDED(hr) && child) {
    BSTR name = nullptr;
    hr = child->get_LocalName(&name);
    if (FAILED(hr)) return hr;
    std::wstring local(name ? name : L"", name ? SysStringLen(name) : 0);
    SysFreeString(name);
    // Children are handled one at a time, and a failure stops the walk at once. What `read` did
    // for earlier children is not undone.
    hr = read(local, child.get());
    if (FAILED(hr)) return hr;
    // The sibling goes into a separate pointer, so the current child stays referenced while the
    // call runs on it.
    ComPtr<IXMLElement> next;
    hr = child->get_NextSibling(&next);
    child = next;
  }
  // Success codes such as S_FALSE from the last step are flattened to S_OK.
  return FAILED(hr) ? hr : S_OK;
}

// The content of a list: its items in order.
template <class List, class Element>
HRESULT WriteList(List* list, std::wstring& out) {
  // The count is taken once, so the list must not change while it is written. On a failure `out`
  // may already hold the earlier items; the caller has to discard it.
  LONG count = 0;
  HRESULT hr = list->get_Count(&count);
  for (LONG i = 0; SUCCEEDED(hr) && i < count; ++i) {
    ComPtr<Element> item;
    hr = list->get_Element(i, &item);
    // WriteObjectElement would skip a null item silently, and the list would read back shorter
    // with later items moved down. It is therefore refused here.
    if (SUCCEEDED(hr)) hr = item ? WriteObjectElement(item.get(), out) : Refuse(L"A list holds an empty item.");
  }
  return FAILED(hr) ? hr : S_OK;
}
// `Element` cannot be deduced from the arguments, so callers name both template arguments.
template <class List, class Element>
HRESULT ReadList(List* list, IXMLElement* element) {
  // Reading replaces the list's items. Because the old ones go first, a refusal at the third
  // object leaves the list with the two new items before it.
  HRESULT hr = list->RemoveAll();
  if (FAILED(hr)) return hr;
  return ForEachChild(element, [&](const std::wstring& name, IXMLElement* child) -> HRESULT {
    if (name != L"Object") return Refuse(L"A list holds an element that is no object.");
    ComPtr<IUnknown> object;
    HRESULT r = ReadObjectElement(child, &object);
    if (FAILED(r)) return r;
    ComPtr<Element> typed;
    if (FAILED(object->QueryInterface(ole::iid_of<Element>(), typed.OutVoid())) || !typed)
      return Refuse(L"A list holds an object of another kind.");
    return list->Add(typed.get());
  });
}

}  // namespace carto::xml

// Applied by a property list to each entry. For a property Width it becomes a Write of Width_
// under the name L"Width", skipped once an earlier property has failed. It relies on the locals
// `hr` and `out` of WriteContent.
#define CARTO_XML_WRITE(Kind, Name, Type) \
  if (SUCCEEDED(hr)) hr = carto::xml::Write(out, L## #Name, Name##_);
// Returns from the lambda in ReadContent on the first matching name, so the code after the list
// sees only unknown names. A property without an element keeps its earlier value, and one that
// occurs twice takes the later value.
#define CARTO_XML_READ(Kind, Name, Type) \
  if (name == L## #Name) return carto::xml::Read(child, Name##_);

// In a holder class registered as carto::CLSID_<T> whose properties are `LIST`: its
// IXMLSerialize methods.
#define CARTO_XML_SERIALIZE(T, LIST)                                                        \
 public:                                                                                   \
  HRESULT GetClassID(CLSID* clsid) override {                                              \
    if (!clsid) return E_POINTER;                                                          \
    *clsid = carto::CLSID_##T;                                                             \
    return S_OK;                                                                           \
  }                                                                                        \
  HRESULT WriteContent(BSTR* content) override {                                           \
    if (!content) return E_POINTER;                                                        \
    *content = nullptr;                                                                    \
    std::wstring out;                                                                      \
    HRESULT hr = S_OK;                                                                     \
    LIST(CARTO_XML_WRITE)                                                                  \
    if (FAILED(hr)) return hr;                                                             \
    *content = carto::xml::NewBstr(out);                                                   \
    return *content ? S_OK : E_OUTOFMEMORY;                                                \
  }                                                                                        \
  HRESULT ReadContent(IXMLElement* element) override {                                     \
    return carto::xml::ForEachChild(element, [this](const std::wstring& name, IXMLElement* child) -> HRESULT { \
      LIST(CARTO_XML_READ)                                                                 \
      return carto::xml::Refuse(L"The content holds an element that is no property.");    \
    });                                                                                    \
  }

// Like CARTO_XML_SERIALIZE, with content of the holder's own: `WriteMore(out)` after the
// properties, and `ReadMore(name, child)` for a child that names no property (S_FALSE: not
// its own either, so refused).
#define CARTO_XML_SERIALIZE_WITH(T, LIST, WriteMore, ReadMore)                              \
 public:                                                                                   \
  HRESULT GetClassID(CLSID* clsid) override {                                              \
    if (!clsid) return E_POINTER;                                                          \
    *clsid = carto::CLSID_##T;                                                             \
    return S_OK;                                                                           \
  }                                                                                        \
  HRESULT WriteContent(BSTR* content) override {                                           \
    if (!content) return E_POINTER;                                                        \
    *content = nullptr;                                                                    \
    std::wstring out;                                                                      \
    HRESULT hr = S_OK;                                                                     \
    LIST(CARTO_XML_WRITE)                                                                  \
    if (SUCCEEDED(hr)) hr = WriteMore(out);                                                \
    if (FAILED(hr)) return hr;                                                             \
    *content = carto::xml::NewBstr(out);                                                   \
    return *content ? S_OK : E_OUTOFMEMORY;                                                \
  }                                                                                        \
  HRESULT ReadContent(IXMLElement* element) override {                                     \
    return carto::xml::ForEachChild(element, [this](const std::wstring& name, IXMLElement* child) -> HRESULT { \
      LIST(CARTO_XML_READ)                                                                 \
      HRESULT more = ReadMore(name, child);                                                \
      return more == S_FALSE ? carto::xml::Refuse(L"The content holds an element that is no property.") : more; \
    });                                                                                    \
  }
