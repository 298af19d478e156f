// A layer of a feature service, read by URL into a read-only table of the process: its
// features are asked for with "<layer URL>/query?where=1%3D1&outFields=*&f=json" (page after
// page while the answer says its transfer limit was exceeded) through the platform's URL
// fetch, so only hosts of "AllowedFetchHosts" are reached.
#pragma once

#include <cstddef>

#include <ole/comptr.h>

#include "Tabulon/Table.h"

namespace tabulon {

// Most answer bytes read for one layer (all pages together), and most pages asked for.
inline constexpr size_t c_maxFeatureServiceBytes = 64 * 1024 * 1024;
inline constexpr int c_maxFeatureServicePages = 1000;

// The layer `layerURL` names (an http(s) URL ending in the layer's id), as a feature class
// when its features have shapes, else a table. Its name is the last step of the URL; its
// rows cannot be edited. E_ACCESSDENIED for a URL the fetch may not reach; E_INVALIDARG
// (with error info) for an answer that is no feature JSON or reports an error, or data past
// the caps; E_FAIL when the fetch fails.
HRESULT OpenFeatureServiceLayer(const wchar_t* layerURL, ITable** table);

}  // namespace tabulon
