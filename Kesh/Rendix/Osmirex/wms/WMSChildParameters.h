// The parameters a request element carries as child elements (srs, crs, SLD_BODY,
// layerDefs): the text of the first child of that name, ignoring case; empty without one.
#pragma once

#include <string>

struct IXMLElement;

namespace ovra {

std::wstring ReadChildParameter(IXMLElement* request, const wchar_t* name);
// The SLD_BODY text, with an XML declaration in front when it has none.
std::wstring ReadSLDBody(IXMLElement* request);
std::wstring ReadLayerDefsParameter(IXMLElement* request);

}  // namespace ovra
