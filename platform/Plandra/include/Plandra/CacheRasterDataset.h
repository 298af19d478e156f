// The raster view of a layer cache level: a GDAL VRT whose sources are the level's tiles
// (byte ranges of bundle data files through /vsisubfile/, or exploded tile files). The VRT
// lives in GDAL's memory file system for as long as the dataset object lives.
#pragma once

#include <string>

#include <ole/comptr.h>
#include <Qzbase/QzObject.h>
#include <Tabulon/Table.h>

namespace plandra {

class CacheRasterDataset final : public QzObject<IDataset, IGeoDataset> {
 public:
  // Takes over `gdalPath` (a /vsimem/ file, removed with the object).
  CacheRasterDataset(std::string gdalPath, ComPtr<IEnvelope> extent, ComPtr<ISpatialReference> sr);
  ~CacheRasterDataset() override;

  // The name is the GDAL path of the VRT.
  HRESULT get_Name(BSTR* name) override;
  HRESULT get_Type(LONG* type) override;
  HRESULT get_Workspace(IWorkspace** workspace) override;
  HRESULT get_Extent(IEnvelope** extent) override;
  HRESULT get_SpatialReference(ISpatialReference** sr) override;

 private:
  std::string path_;
  ComPtr<IEnvelope> extent_;
  ComPtr<ISpatialReference> sr_;
};

}  // namespace plandra
