// A stable content hash of a CIM object: the same JSON gives the same text on every run.
#pragma once

#include <ole/oleauto.h>

namespace Kesh {

// 16 lower-case hex digits (FNV-1a, 64 bits, over the object's CIM JSON in UTF-8).
// E_POINTER without object or out, else the serializer's failure.
HRESULT GenerateHashFromObject(IUnknown* object, BSTR* hash);

}  // namespace Kesh
