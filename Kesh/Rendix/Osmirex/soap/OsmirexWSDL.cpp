// The service object's WSDL, for hosts that publish its SOAP interface.
#include <Qzbase/BString.h>

#include "service/Osmirex.h"
#include "soap/MapServerWSDL.h"

namespace ovra {

HRESULT Osmirex::GetWSDL(BSTR address, BSTR* wsdl) {
  if (!wsdl) return E_POINTER;
  *wsdl = nullptr;
  std::string text;
  HRESULT hr = BuildMapServerWSDL(address ? std::wstring(address, SysStringLen(address)) : std::wstring(), &text);
  if (FAILED(hr)) return hr;
  *wsdl = SysAllocString(ole::FromUtf8(text).c_str());
  return *wsdl ? S_OK : E_OUTOFMEMORY;
}

}  // namespace ovra
