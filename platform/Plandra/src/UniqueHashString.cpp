// Content names of image bytes (legend swatches that need no file of their own).
#include <cstdio>
#include <string>

#include <boost/uuid/detail/md5.hpp>

#include <Plandra/JSONSerializerCarto.h>
#include <Qzbase/BString.h>

namespace plandra {

// Hashes the elements of a one-dimensional VT_UI1 array and hands back 32 lowercase hex digits in
// a new BSTR that the caller frees. Once text itself is known to be valid, each failure leaves
// *text null.
HRESULT JSONSerializerCarto::GenerateUniqueHashString(SAFEARRAY* bytes, BSTR* text) {
  if (!text) return E_POINTER;
  *text = nullptr;
  VARTYPE type = VT_EMPTY;
  if (!bytes || SafeArrayGetDim(bytes) != 1 || FAILED(SafeArrayGetVartype(bytes, &type)) || type != VT_UI1)
    return E_INVALIDARG;
  LONG lower = 0, upper = -1;
  if (FAILED(SafeArrayGetLBound(bytes, 1, &lower)) || FAILED(SafeArrayGetUBound(bytes, 1, &upper)))
    return E_INVALIDARG;
  void* data = nullptr;
  if (FAILED(SafeArrayAccessData(bytes, &data))) return E_INVALIDARG;
  boost::uuids::detail::md5 hash;
  const long count = upper - lower + 1;
  // An empty vector has bounds 0 and -1, so count is 0 and the digest is that of no bytes.
  if (count > 0) hash.process_bytes(data, static_cast<size_t>(count));
  SafeArrayUnaccessData(bytes);
  boost::uuids::detail::md5::digest_type digest;
  hash.get_digest(digest);
  char hex[33] = {};
  // Zero padding keeps each word at 8 digits, so the result is 32 long. Size 9 leaves room for a
  // terminator, which the next word overwrites.
  for (int i = 0; i < 4; ++i) std::snprintf(hex + 8 * i, 9, "%08x", digest[i]);
  *text = SysAllocString(std::wstring(hex, hex + 32).c_str());
  return *text ? S_OK : E_OUTOFMEMORY;
}

}  // namespace plandra
