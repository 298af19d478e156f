// The supertile ExportSupertile hands out: a view of one map, the tile layout of its tile
// description and the tile export service that draws it. No class factory makes it.
#pragma once

#include <memory>

#include <Krgapi/KRGColor.h>
#include <Modelra/CIM.h>
#include <Osmirex/MapServerInterfaces.h>
#include <Osmirex/SupertileInterfaces.h>
#include <Qzbase/ValueArrays.h>
#include <Servimo/BasicExportMapService.h>
#include <Servimo/CXMapView.h>
#include <Servimo/DynamicMapService.h>

#include "frame/Unknown.h"

#if defined(__GNUC__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wnon-virtual-dtor"
#endif

namespace ovra {

class MapServerTiles final : public SimpleUnknown, public IMapServerTiles, public IMapServerErrors {
 public:
  // `engine` is kept with the object, so an instance made on demand may go while the
  // supertile lives. `layerId` -1 draws the map's layers as they are; another id is made
  // visible. `background` (a CIM colour, may be null: 253, 253, 253) clears the tiles.
  MapServerTiles(std::shared_ptr<DynamicMapService> engine, long layerId, ITileDescription2* tileDescription,
                 long antialiasingMode, long textAntialiasingMode, std::unique_ptr<BasicExportMapService> service,
                 double scale, ICIMColor* background, IUnknown* cancelTracker);
  ~MapServerTiles() override;

  HRESULT QueryInterface(REFIID iid, void** out) override;
  ULONG AddRef() override { return SimpleUnknown::AddRef(); }
  ULONG Release() override { return SimpleUnknown::Release(); }
  const wchar_t* GetClassName() const { return L"MapServerTiles"; }

  // IMapServerTiles
  HRESULT DrawSupertile(IEnvelope* extent) override;
  HRESULT GetTile(LONG column, LONG row, IStream* stream) override;
  // IMapServerErrors: the errors of the last tile that failed or left layers out.
  HRESULT GetErrors(IArray** errors) override;

  const BasicExportMapService* ExportService() const { return service_.get(); }
  const _ImageDescriptionDef& ImageRecord() const { return image_; }
  const CXMapView& View() const { return view_; }
  double Scale() const { return scale_; }

 private:
  std::shared_ptr<DynamicMapService> engine_;
  CXMapView view_;
  std::unique_ptr<BasicExportMapService> service_;
  LONG tileWidth_ = 0;
  LONG tileHeight_ = 0;
  LONG columns_ = 0;
  LONG rows_ = 0;
  double dpi_ = 0.0;
  ComPtr<IMEMap> map_;
  _ImageDescriptionDef image_;
  double scale_ = 0.0;
  ComPtr<IArray> drawErrors_;
};

}  // namespace ovra

#if defined(__GNUC__)
#pragma GCC diagnostic pop
#endif
