// Key-value WMS requests (SERVICE=WMS&REQUEST=GetMap&...) written as the XML request
// document the dispatcher reads: the request name as root element, the parameters as
// lower-case attributes, SLD_BODY, SRS, CRS and layerDefs as CDATA children.
#pragma once

#include <string>

namespace ovra {

// The text arrives as the host passes it: no percent-decoding happens here.
std::wstring WriteXMLRequest(const std::wstring& queryString);

// Attribute text inside double quotes: &, <, > and " escaped.
std::wstring EscapeXMLAttribute(const std::wstring& value);
// One or more CDATA sections holding the text exactly ("]]>" split across two).
std::wstring CDataSection(const std::wstring& value);

}  // namespace ovra
