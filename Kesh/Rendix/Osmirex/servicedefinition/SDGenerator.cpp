#include "servicedefinition/SDGenerator.h"

namespace ovra {

HRESULT SDGenerator::Convert(BSTR, LONG, BSTR, IPropertySet*) { return E_NOTIMPL; }

}  // namespace ovra
