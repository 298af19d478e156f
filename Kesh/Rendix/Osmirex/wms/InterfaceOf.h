// An object asked for one of its interfaces.
#pragma once

#include <ole/comptr.h>

namespace ovra {

// `object` as interface I; null for a null object or one without it.
template <class I>
ComPtr<I> AsOf(IUnknown* object) {
  ComPtr<I> result;
  if (object) object->QueryInterface(ole::iid_of<I>(), result.OutVoid());
  return result;
}

}  // namespace ovra
