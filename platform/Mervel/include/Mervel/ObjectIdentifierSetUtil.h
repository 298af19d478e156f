// Object id sets kept in a document as binary references.
#pragma once

#include <ole/comptr.h>

#include <Modelra/CIM.h>
#include <Tabulon/FIDSet.h>

namespace Kesh::ObjectIdentifierSetUtil {

// A new binary reference holding the ids of `ids` in ascending order (each a little-endian
// 64-bit integer), named "ObjectIdSet", under a new URI of the repository folder "selection".
// E_POINTER without `ids` or `reference`; E_FAIL when the reference cannot be made.
HRESULT CreateBinaryReference(IFIDSet* ids, ICIMBinaryReference** reference);

}  // namespace Kesh::ObjectIdentifierSetUtil
