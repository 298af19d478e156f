#include <Mervel/RepositoryUtil.h>

#include <ole/comptr.h>

#include <Mervel/CIMJSONTranslator.h>
#include <Qzbase/BString.h>
#include <Qzbase/IJSONObject.h>
#include <Qzbase/PropertySet.h>
#include <Qzbase/Variant.h>

namespace Kesh::RepositoryUtil {

HRESULT RunTranslators(IJSONObject* json, IPropertySet* options) {
  if (!json) return E_POINTER;
  if (!options) return S_OK;
  Variant value;
  BString name(L"Translator");
  if (FAILED(options->GetProperty(name, &value)) || value.vt != VT_UNKNOWN || !value.punkVal) return S_OK;
  ComPtr<ICIMJSONTranslator> translator;
  if (FAILED(translator.QueryFrom(value.punkVal))) return E_INVALIDARG;
  return translator->Translate(json);
}

}  // namespace Kesh::RepositoryUtil
