// The "utilityNetworks" entries of a web map: each utility network layer's identity, where its
// data lives and its trace configurations.
#pragma once

#include <optional>
#include <string>

#include <ole/comptr.h>
#include <Mervel/JSONWrapper.h>
#include <Modelra/CIM.h>

namespace ovra {

// Shared by the calls of one walk over a document's layers.
struct UtilityNetworkWalk {
  bool usePath = false;  // refer to the data by "path" even when there is a service URL
  bool written = false;  // raised by every utility network layer met
  // The folder local data paths are written relative to (the converter's "RelativePath"), when set.
  std::optional<std::wstring> relativeTo;
  Kesh::JSONWrapper::JSONArr entries;
};

// Appends the entry of a utility network layer with trace configurations; any other layer
// changes nothing.
void WriteUtilityNetwork(UtilityNetworkWalk& walk, ICIMLayerDefinition* layer);

// "id" (a new GUID text when the layer has none), "title", then "url" or "path" (relative to `relativeTo`
// when given); an empty wrapper when the layer is null or the object cannot be made.
Kesh::JSONWrapper::JSONObj WriteUtilityNetworkEntry(ICIMUtilityNetworkLayer* layer, bool usePath,
                                                    const std::optional<std::wstring>& relativeTo = std::nullopt);

}  // namespace ovra
