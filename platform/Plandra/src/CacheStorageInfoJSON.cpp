// The JSON of a tile cache's storage information.
#include <Qzbase/BString.h>

#include "Plandra/CacheDescription.h"
#include "Plandra/JSONSerializerCarto.h"

namespace plandra {

HRESULT JSONSerializerCarto::QueryJSONCacheStorageInfo(ICacheStorageInfo* info, IJSONObject* json) const {
  if (!info || !json) return E_POINTER;
  static const wchar_t* const kFormats[] = {L"ovraMapCacheStorageModeCompact", L"ovraMapCacheStorageModeExploded",
                                            L"ovraMapCacheStorageModeCompactV2"};
  LONG format = 0, packetSize = 0;
  HRESULT hr = info->get_StorageFormat(&format);
  if (FAILED(hr)) return hr;
  if (format < 0 || format >= static_cast<LONG>(std::size(kFormats))) return E_INVALIDARG;
  if (FAILED(hr = info->get_PacketSize(&packetSize))) return hr;
  if (FAILED(hr = json->AddString(BString(L"storageFormat"), BString(kFormats[format])))) return hr;
  return json->AddLong(BString(L"packetSize"), packetSize);
}

}  // namespace plandra
