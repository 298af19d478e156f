// Fields of the XML types read and written through a holder's own accessors.
#pragma once

#include <string>
#include <type_traits>

#include <ole/comptr.h>

#include <Qzbase/XMLTypes.h>

// A number, flag or text read through get and written through put of a holder answering I
// (LONG Int, double Double, VARIANT_BOOL Bool, BSTR String).
template <class I, class T>
QzXmlField QzXmlScalarField(const wchar_t* name, HRESULT (I::*get)(T*), HRESULT (I::*put)(T)) {
  static_assert(std::is_same_v<T, LONG> || std::is_same_v<T, double> || std::is_same_v<T, VARIANT_BOOL> ||
                std::is_same_v<T, BSTR>);
  QzXmlField f;
  f.name = name;
  if constexpr (std::is_same_v<T, LONG>) f.kind = QzXmlKind::Int;
  else if constexpr (std::is_same_v<T, double>) f.kind = QzXmlKind::Double;
  else if constexpr (std::is_same_v<T, VARIANT_BOOL>) f.kind = QzXmlKind::Bool;
  else f.kind = QzXmlKind::String;
  f.get = [get](IUnknown* holder, VARIANT* v) {
    ComPtr<I> h;
    HRESULT hr = h.QueryFrom(holder);
    if (FAILED(hr)) return hr;
    if constexpr (std::is_same_v<T, LONG>) return v->vt = VT_I4, (h.get()->*get)(&v->lVal);
    else if constexpr (std::is_same_v<T, double>) return v->vt = VT_R8, (h.get()->*get)(&v->dblVal);
    else if constexpr (std::is_same_v<T, VARIANT_BOOL>) return v->vt = VT_BOOL, (h.get()->*get)(&v->boolVal);
    else return v->vt = VT_BSTR, v->bstrVal = nullptr, (h.get()->*get)(&v->bstrVal);
  };
  f.put = [put](IUnknown* holder, VARIANT* v) {
    ComPtr<I> h;
    HRESULT hr = h.QueryFrom(holder);
    if (FAILED(hr)) return hr;
    if constexpr (std::is_same_v<T, LONG>) return (h.get()->*put)(v->lVal);
    else if constexpr (std::is_same_v<T, double>) return (h.get()->*put)(v->dblVal);
    else if constexpr (std::is_same_v<T, VARIANT_BOOL>) return (h.get()->*put)(v->boolVal);
    else return (h.get()->*put)(v->bstrVal);
  };
  return f;
}

// A text read through get of a holder answering I.
template <class I>
QzXmlGetter QzXmlStringGetter(HRESULT (I::*get)(BSTR*)) {
  return [get](IUnknown* holder, VARIANT* v) {
    ComPtr<I> h;
    HRESULT hr = h.QueryFrom(holder);
    if (FAILED(hr)) return hr;
    v->vt = VT_BSTR;
    v->bstrVal = nullptr;
    return (h.get()->*get)(&v->bstrVal);
  };
}

// An object read through get of a holder answering I; a null object leaves the value empty.
template <class I, class O>
QzXmlGetter QzXmlObjectGetter(HRESULT (I::*get)(O**)) {
  return [get](IUnknown* holder, VARIANT* v) {
    ComPtr<I> h;
    HRESULT hr = h.QueryFrom(holder);
    if (FAILED(hr)) return hr;
    O* o = nullptr;
    hr = (h.get()->*get)(&o);
    if (SUCCEEDED(hr) && o) v->vt = VT_UNKNOWN, v->punkVal = o;
    return hr;
  };
}

// An object field of type: null and S_FALSE leave the element out, an empty element puts
// null, an object not answering O is E_INVALIDARG.
template <class I, class O>
QzXmlField QzXmlObjectField(const wchar_t* name, const std::wstring& type, HRESULT (I::*get)(O**),
                            HRESULT (I::*put)(O*)) {
  QzXmlField f;
  f.name = name;
  f.kind = QzXmlKind::Object;
  f.type = type;
  f.get = QzXmlObjectGetter<I, O>(get);
  f.put = [put](IUnknown* holder, VARIANT* v) {
    ComPtr<I> h;
    ComPtr<O> o;
    HRESULT hr = h.QueryFrom(holder);
    if (FAILED(hr)) return hr;
    if (v->vt == VT_UNKNOWN && v->punkVal && FAILED(o.QueryFrom(v->punkVal))) return E_INVALIDARG;
    return (h.get()->*put)(o.get());
  };
  return f;
}
