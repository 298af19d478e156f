// The WSDL 1.1 description (document/literal) of the map server's SOAP interface, with the
// XSD of its XML types generated from the platform's XML type tables.
#pragma once

#include <string>

#include <ole/oleauto.h>

namespace ovra {

// address: the service's SOAP endpoint URL, written as the port's soap:address.
// E_INVALIDARG for an empty address or one with characters that cannot stand in XML.
HRESULT BuildMapServerWSDL(const std::wstring& address, std::string* wsdl);

// The XSD of the XML types alone (the WSDL's types section as a schema document).
HRESULT BuildMapServerXSD(std::string* xsd);

}  // namespace ovra
