// The binary references (thumbnails, resources kept beside the definitions) a new scene document needs.
#pragma once

#include <string>
#include <vector>

#include <Modelra/CIM.h>
#include <Modelra/ProjectDocument.h>

namespace ovra {

// The document's own binary references that its layer definitions name go into the repository (may be
// null: nothing moves); the document keeps them too.
void TransferSceneBinaryReferences(ICIMMapDocument* document, ICIMRepository* repository);

// The "CIMPATH=" texts of the document's map, layer and table definitions that name a binary
// reference of the repository (may be null) or of the document itself, and the URIs of the
// document's binary references: unique, in text order.
std::vector<std::wstring> CollectSceneBinaryReferencePaths(ICIMMapDocument* document, ICIMRepository* repository);

}  // namespace ovra
