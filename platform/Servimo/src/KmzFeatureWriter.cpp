/*
 * Turns a cursor's rows into the bytes of a KMZ document. Write creates a LIBKML dataset on a GDAL
 * memory file, maps the cursor's fields to OGR fields, adds one feature per row, closes the
 * dataset and copies the file's bytes into a SAFEARRAY. The order matters, as the bytes are read
 * only after closing has completed the archive. GDAL's last error is cleared before the steps
 * whose failure is reported with it, so that the message belongs to that step.
 */
#include "KmzFeatureWriter.h"

#include <cstring>
#include <memory>
#include <vector>

#include <cpl_time.h>
#include <cpl_vsi.h>
#include <gdal_priv.h>
#include <ogrsf_frmts.h>

#include <Formix/OgrBridge.h>
#include <Qzbase/BString.h>
#include <Qzbase/Variant.h>
#include <Tabulon/GdbTypes.h>
#include <ole/comptr.h>
#include <ole/errorinfo.h>

namespace servimo {
namespace {

HRESULT Fail(HRESULT hr, const std::wstring& message) {
  return ole::PostErrorInfo(IID_IUnknown, L"DynamicMapService", message.c_str(), hr);
}

// Warnings do not count as failure.
bool GdalFailed() { return CPLGetLastErrorType() == CE_Failure || CPLGetLastErrorType() == CE_Fatal; }

HRESULT GdalFail(const std::wstring& what) { return Fail(E_FAIL, what + ole::FromUtf8(CPLGetLastErrorMsg())); }

// The memory file goes with the writer, whatever happens.
struct MemoryFile {
  std::string path;
  ~MemoryFile() { VSIUnlink(path.c_str()); }
};

// Types without a case become text, matching the ToString fallback for values in Write.
OGRFieldType OgrTypeOf(LONG type) {
  switch (type) {
    case tabulon::kFieldSmallInteger:
    case tabulon::kFieldInteger: return OFTInteger;
    case tabulon::kFieldBigInteger: return OFTInteger64;
    case tabulon::kFieldSingle:
    case tabulon::kFieldDouble: return OFTReal;
    case tabulon::kFieldDate: return OFTDateTime;
    default: return OFTString;
  }
}

}  // namespace

HRESULT KmzFeatureWriter::Write(ICursor* rows, const wchar_t* name, ISpatialReference* sr, bool writeGeometry, LONG limit,
                                SAFEARRAY** bytes, LONG* written) {
  // On failure `bytes` stays null, while `written` keeps the number of rows added so far.
  if (!rows || !bytes || !written) return E_POINTER;
  *bytes = nullptr;
  *written = 0;
  GDALDriver* driver = GetGDALDriverManager()->GetDriverByName("LIBKML");
  if (!driver) return Fail(E_FAIL, L"GDAL has no driver that writes KMZ.");
  ComPtr<IFields> fields;
  HRESULT hr = rows->get_Fields(&fields);
  if (FAILED(hr) || !fields) return FAILED(hr) ? hr : Fail(E_FAIL, L"The query cursor has no fields.");
  GUID id;
  CoCreateGuid(&id);
  wchar_t unique[40];
  StringFromGUID2(id, unique, 40);
  // /vsimem/ is shared by the whole process, so a GUID keeps simultaneous exports apart. Declared
  // before `ds`, the file is unlinked after the dataset is destroyed on an early return.
  MemoryFile file{"/vsimem/servimo_query_" + ole::ToUtf8(unique) + ".kmz"};
  CPLErrorReset();
  std::unique_ptr<GDALDataset> ds(driver->Create(file.path.c_str(), 0, 0, 0, GDT_Unknown, nullptr));
  if (!ds) return GdalFail(L"The KMZ document cannot be created: ");
  const OGRSpatialReference* ogrSr = formix::GetOgrSpatialReference(sr);
  std::unique_ptr<OGRSpatialReference> layerSr;
  if (ogrSr) {
    layerSr = std::make_unique<OGRSpatialReference>(*ogrSr);
    // Keeps x as longitude or easting; an authority's own axis order could put latitude first and
    // swap the coordinates. Set on a copy because the source reference is const.
    layerSr->SetAxisMappingStrategy(OAMS_TRADITIONAL_GIS_ORDER);
  }
  std::string layerName = ole::ToUtf8(name && *name ? name : L"query");
  CPLErrorReset();
  OGRLayer* layer = ds->CreateLayer(layerName.c_str(), layerSr.get(), wkbUnknown, nullptr);
  if (!layer) return GdalFail(L"The KMZ layer cannot be created: ");
  LONG count = 0, shape = -1;
  fields->get_FieldCount(&count);
  std::vector<std::pair<LONG, int>> columns;  // cursor field, OGR field
  for (LONG i = 0; i < count; ++i) {
    ComPtr<IField> field;
    fields->get_Field(i, &field);
    LONG type = 0;
    BString fieldName;
    if (!field || FAILED(field->get_Type(&type)) || FAILED(field->get_Name(&fieldName))) return Fail(E_FAIL, L"A field of the query cannot be read.");
    if (type == tabulon::kFieldGeometry) {
      // The shape is no column; with several geometry fields the last one's index stays.
      shape = i;
      continue;
    }
    if (type == tabulon::kFieldBlob || type == tabulon::kFieldRaster) continue;
    OGRFieldDefn defn(fieldName.ToUtf8().c_str(), type == tabulon::kFieldOID ? OFTInteger64 : OgrTypeOf(type));
    CPLErrorReset();
    if (layer->CreateField(&defn) != OGRERR_NONE) return GdalFail(L"The KMZ field \"" + fieldName.str() + L"\" cannot be created: ");
    // Skipped fields make the two indexes differ: for OID, shape, name, on a layer that starts
    // without fields, the pairs are (0, 0) and (2, 1).
    columns.emplace_back(i, layer->GetLayerDefn()->GetFieldCount() - 1);
  }
  ComPtr<IRow> row;
  while ((hr = rows->NextRow(&row)) == S_OK) {
    // Tested after the fetch, so one row beyond the limit may be read and discarded; `hr` is still
    // S_OK then, and the document is completed normally.
    if (limit >= 0 && *written >= limit) break;
    OGRFeature feature(layer->GetLayerDefn());
    for (auto [from, to] : columns) {
      Variant v;
      if (FAILED(hr = row->get_Value(from, &v))) return hr;
      switch (v.vt) {
        case VT_EMPTY:
        case VT_NULL: feature.SetFieldNull(to); break;
        case VT_I2: feature.SetField(to, v.iVal); break;
        case VT_I4: feature.SetField(to, static_cast<int>(v.lVal)); break;
        case VT_I8: feature.SetField(to, static_cast<GIntBig>(v.llVal)); break;
        case VT_R4: feature.SetField(to, static_cast<double>(v.fltVal)); break;
        case VT_R8: feature.SetField(to, v.dblVal); break;
        // 25569 is 1970-01-01 as an OLE date. The half second, signed by the side of 1970, makes
        // the truncating cast round to nearest: 25569.5 gives 43200 (noon that day), 25568.75
        // gives -21600 (18:00 the day before).
        case VT_DATE: {
          // Whole seconds of the OLE date (days since 1899-12-30).
          GIntBig seconds = static_cast<GIntBig>((v.date - 25569.0) * 86400.0 + (v.date >= 25569.0 ? 0.5 : -0.5));
          struct tm t;
          CPLUnixTimeToYMDHMS(seconds, &t);
          feature.SetField(to, t.tm_year + 1900, t.tm_mon + 1, t.tm_mday, t.tm_hour, t.tm_min, static_cast<float>(t.tm_sec));
          break;
        }
        default: feature.SetField(to, ole::ToUtf8(v.ToString()).c_str()); break;
      }
    }
    if (writeGeometry && shape >= 0) {
      ComPtr<IFeature> f = row.As<IFeature>();
      ComPtr<IGeometry> g;
      const OGRGeometry* ogr = nullptr;
      if (f && f->get_Shape(&g) == S_OK && g) ogr = formix::GetOgrGeometry(g);
      // SetGeometry stores a clone, so `g` may release its geometry afterwards. A row with no
      // shape or an empty one is still written, with its values only.
      if (ogr && !ogr->IsEmpty()) feature.SetGeometry(ogr);
    }
    CPLErrorReset();
    // The error state is checked as well, since a driver can report an error and still return
    // OGRERR_NONE.
    if (layer->CreateFeature(&feature) != OGRERR_NONE || GdalFailed()) return GdalFail(L"A placemark cannot be written: ");
    ++*written;
  }
  // The cursor's normal end is a success code other than S_OK and passes here.
  if (FAILED(hr)) return hr;
  CPLErrorReset();
  // Released first so that the dataset is not closed twice; closing here rather than in the
  // destructor lets its errors be checked.
  GDALDataset* raw = ds.release();
  GDALClose(raw);
  if (GdalFailed()) return GdalFail(L"The KMZ document cannot be completed: ");
  vsi_l_offset length = 0;
  // FALSE leaves the buffer owned by the memory file, which frees it on unlinking; hence the copy
  // below.
  GByte* data = VSIGetMemFileBuffer(file.path.c_str(), &length, FALSE);
  if (!data || length == 0) return Fail(E_FAIL, L"GDAL wrote no KMZ bytes.");
  SAFEARRAY* array = SafeArrayCreateVector(VT_UI1, 0, static_cast<ULONG>(length));
  void* target = nullptr;
  if (!array || FAILED(SafeArrayAccessData(array, &target))) {
    if (array) SafeArrayDestroy(array);
    return E_OUTOFMEMORY;
  }
  std::memcpy(target, data, static_cast<size_t>(length));
  SafeArrayUnaccessData(array);
  *bytes = array;
  return S_OK;
}

}  // namespace servimo
