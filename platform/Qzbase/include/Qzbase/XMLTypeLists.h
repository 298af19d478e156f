// Lists of the XML types read and written through a holder's own accessors: its count, its
// item at an index and its add method. The holder and item interfaces are named by the
// caller (accessors of a base interface are taken as the holder's).
#pragma once

#include <functional>

#include <ole/comptr.h>

#include <Qzbase/XMLTypes.h>

// The count of items of a holder answering L.
template <class L>
std::function<HRESULT(IUnknown*, LONG*)> QzXmlListCount(HRESULT (L::*count)(LONG*)) {
  return [count](IUnknown* holder, LONG* n) {
    ComPtr<L> list;
    HRESULT hr = list.QueryFrom(holder);
    return FAILED(hr) ? hr : (list.get()->*count)(n);
  };
}

// A list of objects of E, one element named item (of type item) each; adding is the caller's.
template <class L, class E>
QzXmlList QzXmlObjectList(const wchar_t* item, HRESULT (L::*count)(LONG*), HRESULT (L::*element)(LONG, E**)) {
  QzXmlList l;
  l.itemName = item;
  l.kind = QzXmlKind::Object;
  l.type = item;
  l.count = QzXmlListCount<L>(count);
  l.item = [element](IUnknown* holder, LONG index, VARIANT* v) {
    ComPtr<L> list;
    HRESULT hr = list.QueryFrom(holder);
    if (FAILED(hr)) return hr;
    E* e = nullptr;
    hr = (list.get()->*element)(index, &e);
    if (SUCCEEDED(hr) && e) v->vt = VT_UNKNOWN, v->punkVal = e;
    return hr;
  };
  return l;
}

// Adds an item answering E through add, an empty item as null; E_INVALIDARG for a holder
// not answering L or an object not answering E.
template <class L, class E, class A = E>
std::function<HRESULT(IUnknown*, VARIANT*)> QzXmlListAddOrNull(HRESULT (L::*add)(A*)) {
  return [add](IUnknown* holder, VARIANT* v) {
    ComPtr<L> list;
    ComPtr<E> e;
    if (FAILED(list.QueryFrom(holder))) return E_INVALIDARG;
    if (v->vt == VT_UNKNOWN && v->punkVal && FAILED(e.QueryFrom(v->punkVal))) return E_INVALIDARG;
    return (list.get()->*add)(e.get());
  };
}

// Adds an item answering E through add; E_INVALIDARG for a holder not answering L or an
// item that is empty or not answering E.
template <class L, class E>
std::function<HRESULT(IUnknown*, VARIANT*)> QzXmlListAddObject(HRESULT (L::*add)(E*)) {
  return [add](IUnknown* holder, VARIANT* v) {
    ComPtr<L> list;
    ComPtr<E> e;
    if (FAILED(list.QueryFrom(holder)) || v->vt != VT_UNKNOWN || FAILED(e.QueryFrom(v->punkVal))) return E_INVALIDARG;
    return (list.get()->*add)(e.get());
  };
}
