// CSV files drawn as points: read by OGR, copied into a Memory dataset with a point geometry.
#include "Tabulon/XYEventSource.h"

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <system_error>

#include <ole/comptr.h>

#include <Formix/ErrorReport.h>
#include <Formix/OgrBridge.h>
#include <Qzbase/BString.h>

#include "GdalData.h"
#include <Qzbase/GdalDrivers.h>

namespace tabulon {
namespace {

namespace fs = std::filesystem;

// Turns a CSV file into a point feature class held in memory. OGR reads the file, every row is
// copied into a layer of a GDAL Memory dataset, and the workspace built on that dataset opens the
// layer by name. The file, its size, the driver and both field names are checked before anything
// is created, while the row limit is checked during the copy. The CSV dataset closes on return,
// since the result is built from the copied rows alone.
HRESULT Fail(const std::wstring& m) { return formix::ReportError(E_INVALIDARG, IID_ITable, m, L"Tabulon"); }

// A number in the C form only, whole text: "12.5", "-3e2".
bool NumberOf(const OGRFeature& feature, int field, double* value) {
  // A missing or null cell is no number, so its row ends up without a point.
  if (!feature.IsFieldSetAndNotNull(field)) return false;
  const OGRFieldType type = feature.GetFieldDefnRef(field)->GetType();
  if (type == OFTReal || type == OFTInteger || type == OFTInteger64) {
    *value = feature.GetFieldAsDouble(field);
    // Infinity and NaN are refused here as they are for texts below, since neither is a place on a
    // map.
    return std::isfinite(*value);
  }
  if (type != OFTString) return false;
  // Type detection can leave a column as text, for instance when one cell holds a word, so single
  // cells are still tried. CPLStrtod takes "." as the decimal sign whatever the locale: "12,5"
  // stops at the comma and is refused, while "12.5 " passes because trailing blanks are skipped.
  const char* text = feature.GetFieldAsString(field);
  char* end = nullptr;
  *value = CPLStrtod(text, &end);
  while (end && (*end == ' ' || *end == '\t')) ++end;
  return end && end != text && *end == '\0' && std::isfinite(*value);
}

}  // namespace

HRESULT OpenXYEventFeatureClass(const wchar_t* path, const wchar_t* xField, const wchar_t* yField,
                                ISpatialReference* sr, IFeatureClass** featureClass) {
  // `sr` may be null; the layer then has no spatial reference.
  if (!path || !xField || !yField || !featureClass) return E_POINTER;
  *featureClass = nullptr;
  QzRegisterGdalDrivers();
  const std::wstring shown(path);
  const std::string file = ole::ToUtf8(shown);
  std::error_code error;
  if (!fs::is_regular_file(file, error)) return Fail(L"There is no CSV file \"" + shown + L"\".");
  const auto size = fs::file_size(file, error);
  // file_size reports failure through `error`, so an unreadable size is refused together with one
  // over the limit.
  if (error || size > kMaxXYEventFileBytes) return Fail(L"The CSV file \"" + shown + L"\" is too large.");
  // Naming one driver keeps GDAL from trying others on the file; the list must end with null.
  const char* drivers[] = {VectorDriverFor("csv"), nullptr};
  if (!drivers[0]) return Fail(L"CSV files cannot be read here.");
  // Empty cells become null instead of "", so the copy below leaves them unset.
  const char* options[] = {"AUTODETECT_TYPE=YES", "EMPTY_STRING_AS_NULL=YES", nullptr};
  // GDAL's own messages are silenced only around the open; the push and the pop must stay paired.
  CPLPushErrorHandler(CPLQuietErrorHandler);
  std::unique_ptr<GDALDataset> csv(GDALDataset::FromHandle(
      GDALOpenEx(file.c_str(), GDAL_OF_VECTOR | GDAL_OF_READONLY, drivers, options, nullptr)));
  CPLPopErrorHandler();
  OGRLayer* rows = csv && csv->GetLayerCount() == 1 ? csv->GetLayer(0) : nullptr;
  if (!rows) return Fail(L"The file \"" + shown + L"\" cannot be read as CSV.");
  OGRFeatureDefn* schema = rows->GetLayerDefn();
  const int x = schema->GetFieldIndex(ole::ToUtf8(std::wstring(xField)).c_str());
  const int y = schema->GetFieldIndex(ole::ToUtf8(std::wstring(yField)).c_str());
  if (x < 0) return Fail(L"The CSV file \"" + shown + L"\" has no field \"" + std::wstring(xField) + L"\".");
  if (y < 0) return Fail(L"The CSV file \"" + shown + L"\" has no field \"" + std::wstring(yField) + L"\".");

  auto source = std::make_shared<GdalSource>();
  source->path = "xy";
  source->memory = true;
  GDALDriver* memory = GetGDALDriverManager()->GetDriverByName("Memory");
  source->dataset.reset(memory ? memory->Create("xy", 0, 0, 0, GDT_Unknown, nullptr) : nullptr);
  if (!source->dataset) return formix::ReportError(E_FAIL, IID_ITable, L"An in-memory workspace cannot be created.", L"Tabulon");
  OGRSpatialReference* own = nullptr;
  // The caller's reference is cloned, so the layer never shares it; our count on the clone is
  // released once the layer exists.
  if (const OGRSpatialReference* given = sr ? formix::GetOgrSpatialReference(sr) : nullptr) own = given->Clone();
  const std::string layerName = fs::path(file).stem().string().empty() ? "xy" : fs::path(file).stem().string();
  OGRLayer* points = source->dataset->CreateLayer(layerName.c_str(), own, wkbPoint, nullptr);
  if (own) own->Release();
  if (!points) return formix::ReportError(E_FAIL, IID_ITable, L"The point layer cannot be created.", L"Tabulon");
  // Fields are created in schema order, so index i means the same column in both layers.
  for (int i = 0; i < schema->GetFieldCount(); ++i)
    if (points->CreateField(schema->GetFieldDefn(i)) != OGRERR_NONE)
      return formix::ReportError(E_FAIL, IID_ITable, L"The CSV fields cannot be copied.", L"Tabulon");
  long count = 0;
  rows->ResetReading();
  for (auto& row : *rows) {
    // The row past the limit fails the whole open; the data is never cut short silently.
    if (++count > kMaxXYEventRows) return Fail(L"The CSV file \"" + shown + L"\" has too many rows.");
    OGRFeature copy(points->GetLayerDefn());
    for (int i = 0; i < schema->GetFieldCount(); ++i)
      if (row->IsFieldSetAndNotNull(i)) copy.SetField(i, row->GetRawFieldRef(i));
    double px = 0, py = 0;
    // A row lacking either coordinate is still copied, with its attributes but no geometry.
    if (NumberOf(*row, x, &px) && NumberOf(*row, y, &py)) {
      OGRPoint point(px, py);
      copy.SetGeometry(&point);
    }
    // Ids follow row order from 1. After three rows they are 1, 2 and 3, and the next id recorded
    // below is 4.
    copy.SetFID(count);
    if (points->CreateFeature(&copy) != OGRERR_NONE)
      return formix::ReportError(E_FAIL, IID_ITable, L"A CSV row cannot be copied.", L"Tabulon");
  }
  source->nextOids[layerName] = count + 1;
  ComPtr<IWorkspace> workspace;
  HRESULT hr = CreateMemoryWorkspace(source, &workspace);
  if (FAILED(hr)) return hr;
  return workspace->OpenFeatureClass(BString(ole::FromUtf8(layerName)), featureClass);
}

}  // namespace tabulon
