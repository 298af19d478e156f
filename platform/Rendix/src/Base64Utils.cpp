/*
 * Encodes a byte block and widens the resulting ASCII text onto the end of the caller's string; an
 * empty block succeeds without change.
 */
#include "Rendix/Base64Utils.h"

#include <string_view>

#include <Qzbase/Base64.h>

namespace Base64Utils {

HRESULT EncodeStreamAsBase64(const BYTE* bytes, ULONG count, std::wstring& text) {
  if (count == 0) return S_OK;
  if (!bytes) return E_POINTER;
  const std::string encoded = QzBase64Encode(std::string_view(reinterpret_cast<const char*>(bytes), count));
  text.append(encoded.begin(), encoded.end());
  return S_OK;
}

}  // namespace Base64Utils
