// An object of a registered class behind one of its interfaces, null when it cannot be made.
#pragma once

#include <Qzbase/ClassRegistry.h>
#include <ole/comptr.h>

namespace Kesh::instance {

template <class I>
ComPtr<I> Create(REFCLSID clsid) {
  ComPtr<I> object;
  if (FAILED(QzCreateInstance(clsid, nullptr, CLSCTX_ALL, ole::iid_of<I>(), object.OutVoid()))) return nullptr;
  return object;
}

}  // namespace Kesh::instance
