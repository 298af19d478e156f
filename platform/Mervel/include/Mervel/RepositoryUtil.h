// Repository helpers of the mapping core.
#pragma once

#include <ole/oleauto.h>

struct IJSONObject;
struct IPropertySet;

namespace Kesh::RepositoryUtil {

// Runs the translator the option set holds under "Translator" (an ICIMJSONTranslator)
// over the CIM JSON in place. No options or no translator: S_OK, the JSON unchanged.
// A "Translator" that is no translator: E_INVALIDARG.
HRESULT RunTranslators(IJSONObject* json, IPropertySet* options);

// A new random GUID as text into `text` (the previous text freed): with `digitsOnly` its 32
// upper-case hex digits alone, so that it can end a plain field name; otherwise in braces
// with hyphens. E_POINTER without `text`, E_OUTOFMEMORY when the text cannot be made.
HRESULT CreateGUIDString(BSTR* text, bool digitsOnly);

// Whether `uri` names data kept in a document's repository ("CIMPATH=" followed by a path).
bool IsCIMPath(const wchar_t* uri);

}  // namespace Kesh::RepositoryUtil
