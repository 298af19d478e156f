// The REST form of a GIS server service URL.
#pragma once

#include <string>

namespace Kesh {

// "https://host/server/services/Folder/Name/ImageServer" as
// "https://host/server/rest/services/Folder/Name/ImageServer": "rest/" goes before the first "services/"
// path element. A URL that already names "/rest/" is returned unchanged; empty for a URL without
// "scheme://host" or without a "services" path element.
std::wstring SuggestRESTConnectionURL(const std::wstring& url);

}  // namespace Kesh
