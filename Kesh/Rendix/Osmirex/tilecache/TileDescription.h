// The drawing request of one supertile export. Not built yet: it answers its interfaces, whose methods
// return E_NOTIMPL.
#pragma once

#include <Osmirex/ClassIds.h>

#include "frame/ClassShell.h"
#include "tilecache/TileCacheInterfaces.h"

#if defined(__GNUC__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wnon-virtual-dtor"
#endif

namespace ovra {

class TileDescription final : public ClassShell<&CLSID_TileDescription, ITileDescription2> {
 public:
  explicit TileDescription(IUnknown* outer) : ClassShell(outer) {}
  const wchar_t* GetClassName() const override { return L"TileDescription"; }
  HRESULT InternalQueryInterface(REFIID iid, void** out) override;
  // ITileDescription2
  HRESULT get_TileWidth(LONG* value) override;
  HRESULT put_TileWidth(LONG value) override;
  HRESULT get_TileHeight(LONG* value) override;
  HRESULT put_TileHeight(LONG value) override;
  HRESULT get_SupertileColumns(LONG* value) override;
  HRESULT put_SupertileColumns(LONG value) override;
  HRESULT get_SupertileRows(LONG* value) override;
  HRESULT put_SupertileRows(LONG value) override;
  HRESULT get_DPI(double* value) override;
  HRESULT put_DPI(double value) override;
  HRESULT get_ImageFormat(LONG* value) override;
  HRESULT put_ImageFormat(LONG value) override;
  HRESULT get_CompressionQuality(short* value) override;
  HRESULT put_CompressionQuality(short value) override;
  HRESULT get_ExtraValue(double* value) override;
  HRESULT put_ExtraValue(double value) override;
};

}  // namespace ovra

#if defined(__GNUC__)
#pragma GCC diagnostic pop
#endif
