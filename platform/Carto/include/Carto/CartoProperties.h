// Property-holder interfaces of the carto server objects, declared from one list per
// interface: X(Kind, Name, Type) gives get_Name/put_Name. Kinds: LONG (32-bit), DOUBLE, BOOL
// (VARIANT_BOOL), BSTR (put copies, get hands out a new BSTR) and OBJ (an interface
// pointer of Type; get adds a reference, put keeps one; null is allowed).
// Adding a property to a holder is one entry in its list.
#pragma once

#include <limits>
#include <string>
#include <vector>

#include <ole/comptr.h>

#include <Qzbase/QzObject.h>

static_assert(sizeof(LONG) == 4, "carto integer properties are 32-bit");

#define CARTO_DECLARE_LONG(Name, Type)      \
  virtual HRESULT get_##Name(LONG* value) = 0; \
  virtual HRESULT put_##Name(LONG value) = 0;
#define CARTO_DECLARE_DOUBLE(Name, Type)       \
  virtual HRESULT get_##Name(double* value) = 0; \
  virtual HRESULT put_##Name(double value) = 0;
#define CARTO_DECLARE_BOOL(Name, Type)               \
  virtual HRESULT get_##Name(VARIANT_BOOL* value) = 0; \
  virtual HRESULT put_##Name(VARIANT_BOOL value) = 0;
#define CARTO_DECLARE_BSTR(Name, Type)      \
  virtual HRESULT get_##Name(BSTR* value) = 0; \
  virtual HRESULT put_##Name(BSTR value) = 0;
#define CARTO_DECLARE_OBJ(Name, Type)        \
  virtual HRESULT get_##Name(Type** value) = 0; \
  virtual HRESULT put_##Name(Type* value) = 0;
#define CARTO_DECLARE(Kind, Name, Type) CARTO_DECLARE_##Kind(Name, Type)

namespace carto {

// Storage of one property kind; Get/Put are what the generated methods call.
struct LongSlot {
  LONG v = 0;
  HRESULT Get(LONG* out) const { return out ? (*out = v, S_OK) : E_POINTER; }
  HRESULT Put(LONG in) { return v = in, S_OK; }
};
struct DoubleSlot {
  double v = 0.0;
  HRESULT Get(double* out) const { return out ? (*out = v, S_OK) : E_POINTER; }
  HRESULT Put(double in) { return v = in, S_OK; }
};
struct BoolSlot {
  VARIANT_BOOL v = VARIANT_FALSE;
  HRESULT Get(VARIANT_BOOL* out) const { return out ? (*out = v, S_OK) : E_POINTER; }
  HRESULT Put(VARIANT_BOOL in) { return v = in ? VARIANT_TRUE : VARIANT_FALSE, S_OK; }
};
struct BstrSlot {
  std::wstring v;
  HRESULT Get(BSTR* out) const {
    if (!out) return E_POINTER;
    *out = SysAllocStringLen(v.data(), static_cast<UINT>(v.size()));
    return *out ? S_OK : E_OUTOFMEMORY;
  }
  HRESULT Put(BSTR in) { return v.assign(in ? in : L"", in ? SysStringLen(in) : 0), S_OK; }
};
template <class I>
struct ObjSlot {
  ComPtr<I> v;
  HRESULT Get(I** out) const { return v.CopyTo(out); }
  HRESULT Put(I* in) { return v = in, S_OK; }
};

}  // namespace carto

#define CARTO_SLOT_LONG(Type) carto::LongSlot
#define CARTO_SLOT_DOUBLE(Type) carto::DoubleSlot
#define CARTO_SLOT_BOOL(Type) carto::BoolSlot
#define CARTO_SLOT_BSTR(Type) carto::BstrSlot
#define CARTO_SLOT_OBJ(Type) carto::ObjSlot<Type>
#define CARTO_ARG_LONG(Type) LONG
#define CARTO_ARG_DOUBLE(Type) double
#define CARTO_ARG_BOOL(Type) VARIANT_BOOL
#define CARTO_ARG_BSTR(Type) BSTR
#define CARTO_ARG_OBJ(Type) Type*
#define CARTO_OUT_LONG(Type) LONG*
#define CARTO_OUT_DOUBLE(Type) double*
#define CARTO_OUT_BOOL(Type) VARIANT_BOOL*
#define CARTO_OUT_BSTR(Type) BSTR*
#define CARTO_OUT_OBJ(Type) Type**

// In a holder class: the slot and the two overrides of one property.
#define CARTO_IMPLEMENT(Kind, Name, Type)                                                  \
 public:                                                                                   \
  HRESULT get_##Name(CARTO_OUT_##Kind(Type) value) override { return Name##_.Get(value); } \
  HRESULT put_##Name(CARTO_ARG_##Kind(Type) value) override { return Name##_.Put(value); } \
                                                                                           \
 private:                                                                                  \
  CARTO_SLOT_##Kind(Type) Name##_;

// A list of objects of one interface: count, element by index, add, insert (index -1 or
// the count appends), remove, remove all.
#define CARTO_DECLARE_LIST(ListName, Element)                     \
  struct ListName : IUnknown {                                    \
    virtual HRESULT get_Count(LONG* count) = 0;                   \
    virtual HRESULT get_Element(LONG index, Element** item) = 0;  \
    virtual HRESULT Add(Element* item) = 0;                       \
    virtual HRESULT Insert(LONG index, Element* item) = 0;        \
    virtual HRESULT Remove(LONG index) = 0;                       \
    virtual HRESULT RemoveAll() = 0;                              \
                                                                  \
   protected:                                                     \
    ~ListName() = default;                                        \
  };

namespace carto {

// A registered list class: ListHolder<IList, IElement> implements the list methods. It
// holds at most the LONG maximum of elements, so its count always fits.
template <class List, class Element>
class ListHolder : public QzObject<List> {
 public:
  HRESULT get_Count(LONG* count) override {
    if (!count) return E_POINTER;
    *count = Size();
    return S_OK;
  }
  HRESULT get_Element(LONG index, Element** item) override {
    if (!item) return E_POINTER;
    *item = nullptr;
    if (index < 0 || index >= Size()) return E_INVALIDARG;
    return items_[index].CopyTo(item);
  }
  HRESULT Add(Element* item) override {
    if (Size() == std::numeric_limits<LONG>::max()) return E_OUTOFMEMORY;
    items_.emplace_back(item);
    return S_OK;
  }
  HRESULT Insert(LONG index, Element* item) override {
    if (index == -1) index = Size();
    if (index < 0 || index > Size()) return E_INVALIDARG;
    if (Size() == std::numeric_limits<LONG>::max()) return E_OUTOFMEMORY;
    items_.insert(items_.begin() + index, ComPtr<Element>(item));
    return S_OK;
  }
  HRESULT Remove(LONG index) override {
    if (index < 0 || index >= Size()) return E_INVALIDARG;
    items_.erase(items_.begin() + index);
    return S_OK;
  }
  HRESULT RemoveAll() override {
    items_.clear();
    return S_OK;
  }

 private:
  LONG Size() const { return static_cast<LONG>(items_.size()); }  // never above the LONG maximum
  std::vector<ComPtr<Element>> items_;
};

}  // namespace carto
