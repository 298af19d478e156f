// The raster view of a layer cache level: a GDAL VRT whose sources are the level's tiles
// (byte ranges of bundle data files through /vsisubfile/, or exploded tile files). The VRT
// lives in GDAL's memory file system for as long as the dataset object lives.
#pragma once

#include <string>
#include <vector>

#include <ole/comptr.h>
#include <Qzbase/QzObject.h>
#include <Tabulon/Table.h>

#if defined(__GNUC__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wnon-virtual-dtor"
#endif

// Every level of the raster view's scheme, finest first: its level index, resolution and
// the GDAL path of its VRT (empty for a level that holds no tile), and whether the view
// was asked for without downsampling (a reader then takes only a level of its own
// resolution).
struct ICacheRasterLevels : IUnknown {
  virtual HRESULT get_LevelCount(LONG* count) = 0;
  virtual HRESULT GetLevel(LONG index, LONG* levelIndex, double* resolution, BSTR* gdalPath) = 0;
  virtual HRESULT get_ExactLevelsOnly(VARIANT_BOOL* exact) = 0;

 protected:
  ~ICacheRasterLevels() = default;
};
OLE_DECLARE_IID(ICacheRasterLevels, "{89A9A33E-F7F1-4C25-B746-10FE9369E222}");

#if defined(__GNUC__)
#pragma GCC diagnostic pop
#endif

namespace plandra {

class CacheRasterDataset final : public QzObject<IDataset, IGeoDataset, ICacheRasterLevels> {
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
  HRESULT get_LevelCount(LONG* count) override;
  HRESULT GetLevel(LONG index, LONG* levelIndex, double* resolution, BSTR* gdalPath) override;
  HRESULT get_ExactLevelsOnly(VARIANT_BOOL* exact) override;

  struct Level {
    LONG index;
    double resolution;
    std::string gdalPath;  // a /vsimem/ file owned by the object, empty without tiles
  };
  // Takes over the levels' files (finest first).
  void SetLevels(std::vector<Level> levels, bool exactOnly);

 private:
  std::string path_;
  std::vector<Level> levels_;
  bool exactOnly_ = false;
  ComPtr<IEnvelope> extent_;
  ComPtr<ISpatialReference> sr_;
};

}  // namespace plandra
