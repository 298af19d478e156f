// The metadata, iteminfo and thumbnail resources below layers/{id}: the layer's or
// table's metadata document as XML, as an item description and its thumbnail picture.
#pragma once

#include <Qzbase/PropertySet.h>

namespace ovra {

// A new, empty metadata document as a property set: S_FALSE when no out pointer is
// given, E_FAIL when the document cannot be made.
HRESULT CreateInitializedPropertySet(IPropertySet** metadata);

}  // namespace ovra
