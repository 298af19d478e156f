#include "Mervel/ObjectHash.h"

#include <cstdint>
#include <cstdio>
#include <string>

#include <Modelra/CIMObject.h>
#include <Qzbase/BString.h>
#include <Qzbase/ClassRegistry.h>
#include <ole/comptr.h>

namespace Kesh {

HRESULT GenerateHashFromObject(IUnknown* object, BSTR* hash) {
  if (!object || !hash) return E_POINTER;
  *hash = nullptr;
  ComPtr<ICIMSerializer> serializer;
  HRESULT hr = QzCreateInstance(CLSID_CIMSerializer, nullptr, CLSCTX_ALL, IID_ICIMSerializer, serializer.OutVoid());
  if (FAILED(hr) || !serializer) return FAILED(hr) ? hr : E_FAIL;
  BString json;
  hr = serializer->ToJSON(object, json.Out());
  if (FAILED(hr)) return hr;
  const std::string bytes = ole::ToUtf8(json.get() ? json.get() : L"", SysStringLen(json.get()));
  uint64_t value = 0xcbf29ce484222325ULL;
  for (unsigned char c : bytes) {
    value ^= c;
    value *= 0x100000001b3ULL;
  }
  wchar_t text[17];
  swprintf(text, 17, L"%016llx", static_cast<unsigned long long>(value));
  *hash = SysAllocString(text);
  return *hash ? S_OK : E_OUTOFMEMORY;
}

}  // namespace Kesh
