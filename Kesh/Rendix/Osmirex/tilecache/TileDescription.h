// The drawing request of one supertile export: tile size, tiles per supertile, dpi, image
// format and compression quality. Values are stored as given.
#pragma once

#include <Osmirex/ClassIds.h>

#include "frame/ClassShell.h"
#include "tilecache/TileCacheInterfaces.h"

#if defined(__GNUC__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wnon-virtual-dtor"
#endif

namespace ovra {

// Holds the values one export is asked with. Sizes and counts start at zero, so they must be set
// before the description names a usable supertile; dpi, format and quality start with values of
// their own.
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

 private:
  // Size of one tile in pixels. Together with the counts below it gives the supertile's size:
  // 100-pixel tiles in 4 columns make a supertile 400 pixels wide.
  LONG tileWidth_ = 0;
  LONG tileHeight_ = 0;
  LONG supertileColumns_ = 0;
  LONG supertileRows_ = 0;
  double dpi_ = 96.0;
  // Kept as a bare number; the setter does not check it against a list of formats.
  LONG imageFormat_ = 5;
  short compressionQuality_ = 75;
  // Carried along with the request; within this class only its getter reads it.
  double extraValue_ = 0.0;
};

}  // namespace ovra

#if defined(__GNUC__)
#pragma GCC diagnostic pop
#endif
