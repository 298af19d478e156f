// Loading the XML documents of the extension (custom capabilities files, SLD documents, XSL
// templates) as text. Where a source comes from decides what may be read: a client's source
// is only ever an http or https URL fetched from a host the host configuration allows; a
// configured source may also be a file path or a file URL.
#pragma once

#include <string>

namespace ovra {

enum class XMLSourceOrigin {
  Request,     // text of a client's request
  Configured,  // a property or an installation folder of the service
};

// The document's text behind a "1.0"/"UTF-8" declaration, true. Not loaded: the declaration
// and a ServiceException element with the failure's code and reason, false. Never throws.
bool LoadXMLDocumentText(const std::wstring& source, XMLSourceOrigin origin, std::wstring* text);

}  // namespace ovra
