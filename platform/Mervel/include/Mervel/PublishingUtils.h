// Helpers for what a service publishes of its data.
#pragma once

#include <Qzbase/PropertySet.h>

namespace PublishingUtils {

// Removes the layer file entry (the element "layerFile") from a metadata document: the
// path of a file on the publisher's machine is not published. S_FALSE when there is none;
// E_POINTER without metadata.
HRESULT RemoveMetadataLayerFile(IPropertySet* metadata);

}  // namespace PublishingUtils
