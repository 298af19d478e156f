// The tile description of a supertile export and the supertile that ExportSupertile
// hands out: drawn once for an extent, then written tile by tile.
#pragma once

#include <ole/oleauto.h>
#include <ole/stream.h>

struct IEnvelope;

#if defined(__GNUC__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wnon-virtual-dtor"
#endif

struct ITileDescription : IUnknown {
 protected:
  ~ITileDescription() = default;
};
OLE_DECLARE_IID(ITileDescription, "{AE7B2C94-D438-490B-BF25-DF7E6ADB7114}");

struct ITileDescription2 : ITileDescription {
  virtual HRESULT get_TileWidth(LONG* value) = 0;
  virtual HRESULT put_TileWidth(LONG value) = 0;
  virtual HRESULT get_TileHeight(LONG* value) = 0;
  virtual HRESULT put_TileHeight(LONG value) = 0;
  virtual HRESULT get_SupertileColumns(LONG* value) = 0;
  virtual HRESULT put_SupertileColumns(LONG value) = 0;
  virtual HRESULT get_SupertileRows(LONG* value) = 0;
  virtual HRESULT put_SupertileRows(LONG value) = 0;
  virtual HRESULT get_DPI(double* value) = 0;
  virtual HRESULT put_DPI(double value) = 0;
  virtual HRESULT get_ImageFormat(LONG* value) = 0;
  virtual HRESULT put_ImageFormat(LONG value) = 0;
  virtual HRESULT get_CompressionQuality(short* value) = 0;
  virtual HRESULT put_CompressionQuality(short value) = 0;
  virtual HRESULT get_ExtraValue(double* value) = 0;
  virtual HRESULT put_ExtraValue(double value) = 0;

 protected:
  ~ITileDescription2() = default;
};
OLE_DECLARE_IID(ITileDescription2, "{492ADDB4-AE87-464A-AB78-9812CFC8D37F}");

struct IMapServerTiles : IUnknown {
  // Draws the supertile over `extent` (the map's coordinates).
  virtual HRESULT DrawSupertile(IEnvelope* extent) = 0;
  // Writes the tile at `column`, `row` of the grid into `stream`.
  virtual HRESULT GetTile(LONG column, LONG row, IStream* stream) = 0;

 protected:
  ~IMapServerTiles() = default;
};
OLE_DECLARE_IID(IMapServerTiles, "{18968310-9DF9-4932-8A11-484C2F7565BF}");

#if defined(__GNUC__)
#pragma GCC diagnostic pop
#endif
