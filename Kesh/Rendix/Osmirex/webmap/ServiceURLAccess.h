// What layers of a web map carry besides their URL: access tokens (in the URL's query, in
// "token" or per URL in "additionalTokens"), the client's referer and "customParameters".
// They become a connection property set, a query appended to a URL, key/value pairs on a data
// connection and token registrations of the converter (RemoteConnectionRegistrations).
// Readers register a layer's token before they build the layer. None of these report a
// message or an error.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include <ole/comptr.h>

#include <Mervel/JSONWrapper.h>
#include <Qzbase/PropertySet.h>

#include "webmap/RemoteConnectionRegistrations.h"

struct ICIMDataConnection;
struct SAFEARRAY;

namespace ovra {

// "externalToken" (the token of the first non-empty of "url", "styleUrl", "urlTemplate",
// else the layer's "token"), "externalReferer" (`referer`) and "ANONYMOUSSOURCE" true; null
// without a URL or when neither a token nor a referer is found.
ComPtr<IPropertySet> CreateExternalTokenProperties(const Kesh::JSONWrapper::JSONObj& layer, const wchar_t* referer);

// Appends "name=value" pairs of the object's members, URL-encoded, in member order (a JSON
// null gives "null"): after "?", or after "&" when the URL already has a query.
void AppendCustomParametersToURL(const Kesh::JSONWrapper::JSONObj& customParameters, std::wstring& url);

// Stores the layer's "customParameters" as string pairs on a connection that takes them,
// replacing what it held; nothing for a missing or empty object.
void ApplyCustomParametersToConnection(const Kesh::JSONWrapper::JSONObj& layer, ICIMDataConnection* connection);

// The members of a custom parameters object as name and value texts in turn, in member
// order (values as AppendCustomParametersToURL reads them, unencoded).
std::vector<std::wstring> CustomParameterTexts(const Kesh::JSONWrapper::JSONObj& customParameters);

// Hands `put` a text array of CustomParameterTexts and destroys it afterwards; nothing for a
// missing or empty object or when the array cannot be made.
void PutCustomParameterTexts(const Kesh::JSONWrapper::JSONObj& customParameters,
                             const std::function<void(SAFEARRAY*)>& put);

// Registers each entry of "additionalTokens" with both "url" and "token" non-empty.
void RegisterAdditionalTokens(const Kesh::JSONWrapper::JSONObj& layer, RemoteConnectionRegistrations& registrations);

// Registers a copy of the token properties with "URL" set to `url` (nothing for a null set
// or an empty URL).
void RegisterTokenProperties(IPropertySet* tokenProperties, const wchar_t* url,
                             RemoteConnectionRegistrations& registrations);

// Adds the source's members that the target lacks, recursing into non-empty objects and
// arrays; true when anything was added. Arrays pair elements by index over the target's
// length; nothing is appended to an array.
bool MergeMissingJSONMembers(const Kesh::JSONWrapper::JSONObj& target, const Kesh::JSONWrapper::JSONObj& source);
bool MergeMissingJSONElements(const Kesh::JSONWrapper::JSONArr& target, const Kesh::JSONWrapper::JSONArr& source);

// A text for a message: every "token=" value masked (QzMaskTokens).
std::wstring MaskTokensInMessage(const std::wstring& text);

}  // namespace ovra
