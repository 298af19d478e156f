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

}  // namespace Kesh::RepositoryUtil
