// A folder as a raster workspace: raster datasets made from image bytes.
//
// The bytes are read by GDAL in memory (/vsimem) first and accepted only when they are an
// image of the raster formats of the engine's format table (Krgapi ImageFormatTable: PNG,
// JPEG, BMP, TIFF, GIF; the GDAL driver chosen by the row's file extension), at most
// kMaxRasterBytes long and of at most kMaxRasterSide pixels a side and kMaxRasterSamples
// samples decoded. An accepted image is then written to a new file of its own in the
// folder ("image_<random>.<extension>", created exclusively, never through a link), so that
// the data connection of the dataset names a file the engine opens. Refusals are
// E_INVALIDARG with a message and leave no file.
//
// The dataset answers IDataset (the file name, kDatasetRasterDataset, no workspace),
// IGeoDataset (its extent: the image's own georeferencing, else its pixel grid, until
// put_Extent places it) and IRasterDatasetFromBytes.
#pragma once

#include <cstddef>

#include <ole/oleauto.h>

#include <Formix/Geometry.h>

#if defined(__GNUC__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wnon-virtual-dtor"
#endif

namespace tabulon {
inline constexpr size_t kMaxRasterBytes = 64u << 20;
inline constexpr int kMaxRasterSide = 16384;
inline constexpr double kMaxRasterSamples = 128.0 * 1024 * 1024;
}  // namespace tabulon

struct IRasterDatasetFromBytes : IUnknown {
  // GDAL's short name of the format ("PNG", "JPEG", "BMP", "GTiff", "GIF").
  virtual HRESULT get_FormatName(BSTR* name) = 0;
  virtual HRESULT get_BandCount(LONG* count) = 0;
  // The folder and the file name of the dataset's file.
  virtual HRESULT get_Folder(BSTR* folder) = 0;
  // Places the image on `extent` (its spatial reference, when it has one, becomes the
  // image's): written beside the file as GDAL's auxiliary georeferencing (".aux.xml").
  // E_INVALIDARG for an empty extent; E_FAIL when it cannot be written.
  virtual HRESULT put_Extent(IEnvelope* extent) = 0;

 protected:
  ~IRasterDatasetFromBytes() = default;
};
OLE_DECLARE_IID(IRasterDatasetFromBytes, "{E782F831-6E42-4124-978F-D625FB89CB90}");

struct IRasterWorkspace : IUnknown {
  virtual HRESULT get_Folder(BSTR* folder) = 0;
  // `bytes` is VT_ARRAY | VT_UI1; `reserved` is unused.
  virtual HRESULT OpenRasterDatasetFromBytes(VARIANT bytes, LONG reserved, IUnknown** dataset) = 0;

 protected:
  ~IRasterWorkspace() = default;
};
OLE_DECLARE_IID(IRasterWorkspace, "{9F7F503F-79A1-4223-8F9B-2C621A955122}");

namespace tabulon {
// The raster workspace of an existing folder; E_INVALIDARG when it is none.
HRESULT OpenRasterWorkspace(const wchar_t* folder, IRasterWorkspace** workspace);
}  // namespace tabulon

#if defined(__GNUC__)
#pragma GCC diagnostic pop
#endif
