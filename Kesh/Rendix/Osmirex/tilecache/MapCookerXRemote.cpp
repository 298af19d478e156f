// Tiles of a cache kept in a cloud store or served by a web tile server, asked through the
// message connection.
#include "tilecache/MapCookerX.h"

#include <cstdio>
#include <string>

#include <Plandra/MessageConnection.h>

namespace ovra {

// Every failure after the first line leaves the out pointer null, so a caller can tell a missing
// tile from the result or the pointer.
HRESULT MapCookerX::ReadRemoteTile(LONG level, LONG row, LONG column, SAFEARRAY** tile) {
  *tile = nullptr;
  const bool web = usingWebTileServer_ == VARIANT_TRUE;
  const std::wstring base = web ? std::wstring(webTileServerTileURL_.IsEmpty() ? L"" : webTileServerTileURL_.c_str())
                                : std::wstring(inServerURL_.IsEmpty() ? L"" : inServerURL_.c_str());
  ComPtr<IMessageConnection> connection = messageConnection_.As<IMessageConnection>();
  if ((inServerURL_.IsEmpty() && webTileServerTileURL_.IsEmpty()) || base.empty() || !connection) return E_FAIL;
  wchar_t numbers[64];
  // For level 3, row 5, column 7 a web tile server gets its base followed directly by 3/5/7, so
  // that base must carry its own trailing separator; the other base gets /tile/3/5/7.
  std::swprintf(numbers, 64, web ? L"%ld/%ld/%ld" : L"/tile/%ld/%ld/%ld", static_cast<long>(level), static_cast<long>(row),
                static_cast<long>(column));
  ComPtr<IUnknown> response;
  HRESULT hr = connection->SendRequest(BString(base + numbers), response.GetAddressOf());
  if (FAILED(hr) || !response) return E_FAIL;
  ComPtr<IResponseBytes> bytes = response.As<IResponseBytes>();
  if (!bytes) return E_FAIL;
  VARIANT value;
  VariantInit(&value);
  // On success the variant is deliberately not cleared: its array passes to the caller, who must
  // destroy it.
  if (FAILED(bytes->ExportToVariant(&value)) || value.vt != (VT_ARRAY | VT_UI1) || !value.parray) {
    VariantClear(&value);
    return E_FAIL;
  }
  *tile = value.parray;
  return S_OK;
}

}  // namespace ovra
