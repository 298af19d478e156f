// The WMS capabilities document in the dialects of 1.0.0, 1.1.0, 1.1.1 and 1.3.0: the
// service metadata from the extension's properties, the operations the allowed
// operations permit, the exception formats and the root layer with the layer tree.
#pragma once

#include <string>

namespace ovra {

class WMSServerX;

// The extension's own namespace (the schema of GetSchemaExtension).
inline constexpr const wchar_t* kWMSExtensionNamespace = L"http://www.osmirex.org/wms/1.3.0/extensions";
inline constexpr const wchar_t* kWMS111CapabilitiesDTD = L"http://schemas.opengis.net/wms/1.1.1/WMS_MS_Capabilities.dtd";

// Appends the document of the version (any number but 100, 110 and 111 is 1.3.0). Every
// value is written through the XML text helpers, so the document is well-formed whatever
// the properties hold.
void WriteCapabilitiesDocument(WMSServerX& server, int version, std::wstring& out);

}  // namespace ovra
