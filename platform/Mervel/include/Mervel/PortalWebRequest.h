// The folder portal (Mervel/PortalItem.h) seen through portal URLs: the active portal's URL and
// the request that answers an item's data URL from the item's folder. Nothing is fetched over
// the network: a URL that does not name the data of an item of this portal is refused.
#pragma once

#include <string>

#include <ole/oleauto.h>

namespace PortalHelper {

// The active portal's URL: "file://", the portal folder and "/"; empty when the host has no
// portal.
std::wstring GetActivePortalURL();

// The body of "<active portal URL>sharing/rest/content/items/<id>/data" (any query): the item's
// "data.json", a regular file of at most kMaxItemFileBytes inside the item's folder (links not
// followed). E_POINTER without `body`; E_INVALIDARG for any other URL or a malformed id; E_FAIL
// for a missing portal, item or data file. `reason` says why (may be null).
HRESULT FetchPortalItemDataText(const std::wstring& url, std::string* body, std::wstring* reason);

}  // namespace PortalHelper
