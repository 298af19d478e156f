// Typed COM creators: objects of the platform's classes created by class id and handed
// out as the interface the caller needs. Value form (Create...) returns null on any
// failure; HRESULT form (TryCreate...) empties the caller's pointer first and returns the
// failure. Neither throws. Named creators are one line each below the templates.
#pragma once

#include <ole/comptr.h>
#include <ole/stream.h>

#include <Qzbase/ClassRegistry.h>
#include <Qzbase/IClone.h>

namespace ovra {

// Creates `clsid` with all server contexts and queries `iid` into *out.
HRESULT CreateByClassId(REFCLSID clsid, REFIID iid, void** out);

template <class I>
ComPtr<I> CreateAs(REFCLSID clsid) {
  ComPtr<I> result;
  CreateByClassId(clsid, ole::iid_of<I>(), result.OutVoid());
  return result;
}

template <class I>
HRESULT TryCreateAs(ComPtr<I>& target, REFCLSID clsid) {
  target = nullptr;
  return CreateByClassId(clsid, ole::iid_of<I>(), target.OutVoid());
}

// Copies `source` through its clone interface and hands the copy out as `iid`.
HRESULT CopyByClone(IUnknown* source, REFIID iid, void** out);

template <class I>
HRESULT CopyAs(IUnknown* source, I** out) {
  return CopyByClone(source, ole::iid_of<I>(), reinterpret_cast<void**>(out));
}

// Every member of the family by name (empty for the members without one), form, class
// id and interface id.
struct TypedCreatorInfo {
  const char* name;
  bool hresultForm;
  CLSID clsid;
  IID iid;
};
const TypedCreatorInfo* TypedCreatorTable(size_t* count);

#define OVRA_VALUE_CREATOR(Name, Interface, clsidText) \
  inline ComPtr<Interface> Name() { return CreateAs<Interface>(OLE_GUID(clsidText)); }
#define OVRA_HRESULT_CREATOR(Name, Interface, clsidText) \
  inline HRESULT Name(ComPtr<Interface>& target) { return TryCreateAs<Interface>(target, OLE_GUID(clsidText)); }

// Generic members: the caller gives the class id.
inline ComPtr<IStream> CreateAsStream(REFCLSID clsid) { return CreateAs<IStream>(clsid); }
inline HRESULT TryCreateAsStream(ComPtr<IStream>& target, REFCLSID clsid) { return TryCreateAs<IStream>(target, clsid); }

}  // namespace ovra
