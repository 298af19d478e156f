// Pixel values of raster layers: by pixel for QueryRasterValue, by map point for identify.
#include "Servimo/DynamicMapService.h"

#include <Formix/ClassIds.h>
#include <Formix/OgrBridge.h>
#include <Mervel/CIMValues.h>
#include <Qzbase/ClassRegistry.h>
#include <gdal.h>
#include <ole/refcounted.h>

#include <cmath>

#include "RasterDrawer.h"
#include "SearchLookups.h"
#include "SearchSupport.h"

using servimo::EngineError;

namespace {

// Owns an open GDAL handle, so each early return below closes the raster. Hand it on by pointer,
// as OpenLayerRaster is given it, since a copy would close the same handle twice.
struct Dataset {
  GDALDatasetH ds = nullptr;
  ~Dataset() {
    if (ds) GDALClose(ds);
  }
};

// Fills `out` with the raster the layer names. On failure `out->ds` stays null and the returned
// error carries the reason, so callers must test the result before they use the handle.
HRESULT OpenLayerRaster(IMELayer* layer, Dataset* out) {
  ComPtr<IMERasterLayer> raster = ComPtr<IMELayer>(layer).As<IMERasterLayer>();
  if (!raster) return EngineError(E_INVALIDARG, L"The layer is not a raster layer.");
  BSTR raw = nullptr;
  if (raster->get_RasterName(&raw) != S_OK || !raw) {
    SysFreeString(raw);
    return EngineError(E_FAIL, L"The raster layer's data cannot be opened.");
  }
  std::wstring error;
  out->ds = servimo::OpenRaster(ole::ToUtf8(Kesh::TextOf(raw)), nullptr, &error);
  return out->ds ? S_OK : EngineError(E_FAIL, error);
}

// The band numbers `bands` names: every band when empty, "Pixel Value" the first.
HRESULT BandsOf(GDALDatasetH ds, const std::wstring& bands, std::vector<int>* out) {
  // GDAL numbers bands from 1, so the valid numbers run from 1 to `count` inclusive.
  const int count = GDALGetRasterCount(ds);
  out->clear();
  if (bands.empty()) {
    for (int b = 1; b <= count; ++b) out->push_back(b);
    return S_OK;
  }
  if (String(bands).CompareNoCase(L"Pixel Value") == 0) {
    out->push_back(1);
    return S_OK;
  }
  // Takes the names PixelValues writes, ignoring case. For "Band_3" the number is read from the
  // sixth character on and gives 3. "Band_3x" is refused because `end` does not reach the
  // terminator, and "Band_" alone is too short to pass the length test.
  if (bands.size() > 5 && String(bands.substr(0, 5)).CompareNoCase(L"Band_") == 0) {
    wchar_t* end = nullptr;
    long b = std::wcstol(bands.c_str() + 5, &end, 10);
    if (end && !*end && b >= 1 && b <= count) {
      out->push_back(int(b));
      return S_OK;
    }
  }
  return EngineError(E_INVALIDARG, L"The raster has no band \"" + bands + L"\".");
}

// Writes the pixel's position, its centre in the raster's own coordinates and one property per
// chosen band into `set`. Both callers check first that the column and row lie inside the raster.
// When a band cannot be read, the properties set so far remain in `set`.
HRESULT PixelValues(GDALDatasetH ds, long column, long row, const std::vector<int>& bands, IPropertySet* set) {
  double geo[6];
  GDALGetGeoTransform(ds, geo);
  VARIANT v;
  VariantInit(&v);
  v.vt = VT_I4;
  v.lVal = column;
  servimo::SetProperty(set, L"Column", v);
  v.lVal = row;
  servimo::SetProperty(set, L"Row", v);
  v.vt = VT_R8;
  // The added 0.5 moves from the pixel's corner to its centre. With geo = {100, 10, 0, 500, 0,
  // -10}, column 2 and row 3 give X = 100 + 2.5 * 10 = 125 and Y = 500 - 3.5 * 10 = 465.
  v.dblVal = geo[0] + (column + 0.5) * geo[1] + (row + 0.5) * geo[2];
  servimo::SetProperty(set, L"X", v);
  v.dblVal = geo[3] + (column + 0.5) * geo[4] + (row + 0.5) * geo[5];
  servimo::SetProperty(set, L"Y", v);
  // Counts the raster's bands, not the requested ones: band 1 alone of a three-band raster is
  // still reported as "Band_1".
  const bool single = GDALGetRasterCount(ds) == 1;
  for (int b : bands) {
    GDALRasterBandH band = GDALGetRasterBand(ds, b);
    double value = 0;
    if (!band || GDALRasterIO(band, GF_Read, int(column), int(row), 1, 1, &value, 1, 1, GDT_Float64, 0, 0) != CE_None)
      return EngineError(E_FAIL, L"The raster's band " + std::to_wstring(b) + L" could not be read.");
    int hasNoData = 0;
    double noData = GDALGetRasterNoDataValue(band, &hasNoData);
    VARIANT out;
    VariantInit(&out);
    // NaN never equals itself, so a NaN no-data value needs its own test. A no-data pixel keeps
    // its property, with an empty variant as the value.
    if (!(hasNoData && (value == noData || (std::isnan(noData) && std::isnan(value))))) {
      GDALDataType type = GDALGetRasterDataType(band);
      // Values of integer bands are returned as integers while they fit a 32-bit LONG. A larger
      // one, such as 4294967295 in an unsigned band, stays a double instead of overflowing.
      if (!GDALDataTypeIsFloating(type) && std::fabs(value) < 2147483648.0) {
        out.vt = VT_I4;
        out.lVal = LONG(value);
      } else {
        out.vt = VT_R8;
        out.dblVal = value;
      }
    }
    servimo::SetProperty(set, single ? L"Pixel Value" : L"Band_" + std::to_wstring(b), out);
  }
  return S_OK;
}

// The answer of QueryRasterValue: one property set per requested pixel, in the order of the
// request.
class ImageResults final : public ole::RefCounted<IImageResults> {
 public:
  std::vector<ComPtr<IPropertySet>> items;
  HRESULT QueryInterface(REFIID iid, void** out) override {
    if (!out) return E_POINTER;
    *out = nullptr;
    if (iid != IID_IUnknown && iid != IID_IImageResults) return E_NOINTERFACE;
    *out = static_cast<IImageResults*>(this);
    AddRef();
    return S_OK;
  }
  HRESULT get_Count(LONG* count) override {
    if (!count) return E_POINTER;
    *count = LONG(items.size());
    return S_OK;
  }
  // The index counts from 0. Detach passes the temporary pointer's reference to the caller, who
  // must release it, while `items` keeps its own.
  HRESULT get_Element(LONG index, IPropertySet** values) override {
    if (!values) return E_POINTER;
    *values = nullptr;
    if (index < 0 || size_t(index) >= items.size()) return E_INVALIDARG;
    *values = ComPtr<IPropertySet>(items[size_t(index)]).Detach();
    return S_OK;
  }
};

}  // namespace

namespace servimo {

// Reads the pixel under a map point given in `sr`. S_FALSE means that the point is not on the
// raster, and then `values` and `centre` are left as they were. `centre` comes back in the
// raster's spatial reference, not in `sr`.
HRESULT ReadPixelAt(IMELayer* layer, double x, double y, ISpatialReference* sr, const std::wstring& bands,
                    ComPtr<IPropertySet>& values, ComPtr<IGeometry>& centre) {
  Dataset raster;
  HRESULT hr = OpenLayerRaster(layer, &raster);
  std::vector<int> chosen;
  if (SUCCEEDED(hr)) hr = BandsOf(raster.ds, bands, &chosen);
  if (FAILED(hr)) return hr;
  const OGRSpatialReference* from = sr ? formix::GetOgrSpatialReference(sr) : nullptr;
  const OGRSpatialReference* own = OGRSpatialReference::FromHandle(GDALGetSpatialRef(raster.ds));
  // The point is transformed just when both references are known and differ; otherwise x and y are
  // taken as raster coordinates already.
  if (from && own && !from->IsSame(own)) {
    std::unique_ptr<OGRCoordinateTransformation> ct = Transformation(*from, *own);
    if (!ct || !ct->Transform(1, &x, &y)) return S_FALSE;  // not a place of the raster
  }
  double geo[6], inverse[6];
  GDALGetGeoTransform(raster.ds, geo);
  // The inverse turns map coordinates into fractional pixel positions. With the geotransform {100,
  // 10, 0, 500, 0, -10}, the point (127, 468) gives px = 2.7 and py = 3.2, hence column 2 and row
  // 3.
  if (!GDALInvGeoTransform(geo, inverse)) return EngineError(E_FAIL, L"The raster's georeferencing cannot be inverted.");
  double px = inverse[0] + x * inverse[1] + y * inverse[2];
  double py = inverse[3] + x * inverse[4] + y * inverse[5];
  // Written as a negated "inside" test so that NaN positions, which fail every comparison, also
  // count as outside. The far edges are exclusive, which keeps the floored column and row below
  // the raster's size.
  if (!(px >= 0 && py >= 0 && px < GDALGetRasterXSize(raster.ds) && py < GDALGetRasterYSize(raster.ds))) return S_FALSE;
  values = NewPropertySet();
  if (!values) return E_OUTOFMEMORY;
  const long column = long(std::floor(px)), row = long(std::floor(py));
  if (FAILED(hr = PixelValues(raster.ds, column, row, chosen, values))) return hr;
  {
    auto point = std::make_unique<OGRPoint>(geo[0] + (column + 0.5) * geo[1] + (row + 0.5) * geo[2],
                                            geo[3] + (column + 0.5) * geo[4] + (row + 0.5) * geo[5]);
    ComPtr<ISpatialReference> pointSr;
    if (own) formix::CreateSpatialReference(own, &pointSr);
    centre = nullptr;
    formix::CreateGeometry(std::move(point), pointSr, &centre);
  }
  return S_OK;
}

}  // namespace servimo

// `ids` is a flat list of column and row pairs: {2, 3, 5, 7} asks for the pixels (2, 3) and (5,
// 7). A single pixel outside the raster fails the whole request, and `*results` is set just when
// all have been read.
HRESULT DynamicMapService::QueryRasterValue(long id, ILongArray* ids, const String& bands, IUnknown*, long maxRecordCount,
                                            IImageResults** results) {
  if (!results) return E_POINTER;
  *results = nullptr;
  if (!ids) return EngineError(E_INVALIDARG, L"Raster values need the pixels' columns and rows.");
  IMELayer* layer = Layer(id);
  if (!layer || !ComPtr<IMELayer>(layer).As<IMERasterLayer>())
    return EngineError(E_INVALIDARG, L"There is no raster layer with the id " + std::to_wstring(id) + L".");
  LONG count = 0;
  ids->get_Count(&count);
  if (count % 2 != 0) return EngineError(E_INVALIDARG, L"The pixels are given as pairs of column and row.");
  // The limit counts pixels, not list entries, and a limit of 0 or less means no limit.
  if (maxRecordCount > 0 && count / 2 > maxRecordCount)
    return EngineError(E_INVALIDARG, L"At most " + std::to_wstring(maxRecordCount) + L" pixels can be read at once.");
  // Opened once and kept for all the pixels; the bands too are resolved once, before the loop.
  Dataset raster;
  HRESULT hr = OpenLayerRaster(layer, &raster);
  std::vector<int> chosen;
  if (SUCCEEDED(hr)) hr = BandsOf(raster.ds, bands.c_str(), &chosen);
  if (FAILED(hr)) return hr;
  ComPtr<ImageResults> answer;
  answer.Attach(new ImageResults);
  for (LONG i = 0; i + 1 < count; i += 2) {
    LONG column = 0, row = 0;
    ids->get_Element(i, &column);
    ids->get_Element(i + 1, &row);
    if (column < 0 || row < 0 || column >= GDALGetRasterXSize(raster.ds) || row >= GDALGetRasterYSize(raster.ds))
      return EngineError(E_INVALIDARG, L"The pixel (" + std::to_wstring(column) + L", " + std::to_wstring(row) + L") lies outside the raster.");
    ComPtr<IPropertySet> values = servimo::NewPropertySet();
    if (!values) return E_OUTOFMEMORY;
    if (FAILED(hr = PixelValues(raster.ds, column, row, chosen, values))) return hr;
    answer->items.push_back(values);
  }
  *results = answer.Detach();
  return S_OK;
}
