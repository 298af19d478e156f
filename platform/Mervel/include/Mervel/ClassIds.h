// Class ids of the mapping core's classes created by class id.
#pragma once

#include <ole/guid.h>

namespace mervel {
// The field expression parser (Mervel/ExpressionParser.h).
inline constexpr CLSID CLSID_FieldExpressionParser = OLE_GUID("{4D8A1F63-B2C7-4E59-9A0D-37E6C15B8F24}");
// The symbol image exporter (Mervel/SymbolImageExporter.h).
inline constexpr CLSID CLSID_SymbolImageExporter = OLE_GUID("{6AF5F0E2-2623-4F4B-B60F-C3927B919122}");
}  // namespace mervel
