/*
 * Reads a layer of a feature service over HTTP, page by page, into an in-memory GDAL dataset and
 * opens a table on it. Each page's JSON is checked first, then opened by GDAL through a temporary
 * memory file, and its features are copied into the kept layer. The first page settles the schema:
 * the target layer is made from what the service declares, and later pages are copied into it by
 * field name. The table is created after the last page, so a failure on the way leaves the caller
 * with null.
 */
#include "Tabulon/FeatureServiceLayer.h"

#include <atomic>
#include <clocale>
#include <cstring>
#include <string>
#include <vector>

#include <cpl_vsi.h>
#include <rapidjson/document.h>

#include <Formix/ErrorReport.h>
#include <Qzbase/BString.h>
#include <Qzbase/JSONParse.h>
#include <Qzbase/UrlFetch.h>

#include "GdalData.h"
#include <Qzbase/GdalDrivers.h>

namespace tabulon {
namespace {

HRESULT Fail(HRESULT hr, const std::wstring& m) { return formix::ReportError(hr, IID_ITable, m, L"Tabulon"); }

// The vector drivers that list `extension` among their file extensions: GDAL picks among
// them by the content.
std::vector<const char*> VectorDriversFor(const char* extension) {
  std::vector<const char*> drivers;
  GDALDriverManager* manager = GetGDALDriverManager();
  for (int i = 0; i < manager->GetDriverCount(); ++i) {
    GDALDriver* driver = manager->GetDriver(i);
    const char* extensions = driver->GetMetadataItem(GDAL_DMD_EXTENSIONS);
    if (!extensions || !driver->GetMetadataItem(GDAL_DCAP_VECTOR)) continue;
    const CPLStringList listed(CSLTokenizeString2(extensions, " ", 0));
    if (listed.FindString(extension) >= 0) drivers.push_back(driver->GetDescription());
  }
  // GDAL expects the list of allowed drivers to end in null.
  drivers.push_back(nullptr);
  return drivers;
}

// One answer page held as a GDAL in-memory file while it is read; the file goes with it.
class PageFile {
 public:
  // The memory file uses the bytes of `body` without copying or owning them, so `body` must
  // outlive this object. The counter gives each instance its own path, so pages open at the same
  // time do not collide.
  explicit PageFile(const std::string& body) {
    static std::atomic<unsigned long> counter{0};
    path_ = "/vsimem/tabulon-feature-service-" + std::to_string(++counter) + ".json";
    VSILFILE* file = VSIFileFromMemBuffer(path_.c_str(), reinterpret_cast<GByte*>(const_cast<char*>(body.data())),
                                          static_cast<vsi_l_offset>(body.size()), FALSE);
    // Closing the handle leaves the file in place for GDAL to open by its path.
    if (file) VSIFCloseL(file);
    ok_ = file != nullptr;
  }
  ~PageFile() {
    // The dataset is closed before the file under it is removed.
    dataset_.reset();
    if (ok_) VSIUnlink(path_.c_str());
  }
  PageFile(const PageFile&) = delete;
  PageFile& operator=(const PageFile&) = delete;

  // The page's first layer; null when GDAL does not read it as feature JSON.
  OGRLayer* Layer() {
    if (!ok_) return nullptr;
    // Built on the first call that gets here and then kept, so the GDAL drivers must be registered
    // before; later registrations are not seen.
    static const std::vector<const char*> drivers = VectorDriversFor("json");
    // Opening may change the process's numeric locale, which is put back below if it did. The name
    // is copied because a later setlocale call can overwrite the returned string.
    const char* current = std::setlocale(LC_NUMERIC, nullptr);
    const std::string saved = current ? current : "C";
    CPLPushErrorHandler(CPLQuietErrorHandler);
    dataset_.reset(GDALDataset::Open(path_.c_str(), GDAL_OF_VECTOR | GDAL_OF_READONLY, drivers.data()));
    CPLPopErrorHandler();
    if (const char* after = std::setlocale(LC_NUMERIC, nullptr); !after || saved != after)
      std::setlocale(LC_NUMERIC, saved.c_str());
    if (!dataset_ || dataset_->GetLayerCount() < 1) return nullptr;
    return dataset_->GetLayer(0);
  }

 private:
  std::string path_;
  bool ok_ = false;
  std::unique_ptr<GDALDataset> dataset_;
};

// What the first answer page says of the layer: its object id field, its fields and its
// geometry type. Types are read by their suffix ("...FieldTypeDouble", "...GeometryPolygon").
struct DeclaredField {
  std::string name;
  OGRFieldType type = OFTString;
  int width = 0;
};
struct DeclaredSchema {
  std::string oidField;
  std::vector<DeclaredField> fields;  // the object id field left out
  OGRwkbGeometryType geometry = wkbUnknown;
};

bool EndsWith(const std::string& text, const char* end) {
  const size_t n = std::strlen(end);
  // The length test comes first: without it the subtraction would wrap for a text shorter than
  // `end`.
  return text.size() >= n && text.compare(text.size() - n, n, end) == 0;
}

OGRwkbGeometryType GeometryOfName(const std::string& name) {
  if (EndsWith(name, "GeometryPoint")) return wkbPoint;
  if (EndsWith(name, "GeometryMultipoint")) return wkbMultiPoint;
  // Lines and polygons map to multi-part types, since one shape may have several paths or rings;
  // CopyFeatures converts the shapes to match.
  if (EndsWith(name, "GeometryPolyline")) return wkbMultiLineString;
  if (EndsWith(name, "GeometryPolygon")) return wkbMultiPolygon;
  return wkbUnknown;
}

DeclaredSchema ReadSchema(const rapidjson::Document& doc) {
  DeclaredSchema schema;
  // This name wins; a field of the object id type is used below when it is absent.
  if (auto oid = doc.FindMember("objectIdFieldName"); oid != doc.MemberEnd() && oid->value.IsString())
    schema.oidField = oid->value.GetString();
  if (auto type = doc.FindMember("geometryType"); type != doc.MemberEnd() && type->value.IsString())
    schema.geometry = GeometryOfName(type->value.GetString());
  auto fields = doc.FindMember("fields");
  if (fields == doc.MemberEnd() || !fields->value.IsArray()) return schema;
  for (const auto& field : fields->value.GetArray()) {
    if (!field.IsObject()) continue;
    auto name = field.FindMember("name");
    auto type = field.FindMember("type");
    if (name == field.MemberEnd() || !name->value.IsString() || !*name->value.GetString()) continue;
    const std::string fieldName = name->value.GetString();
    const std::string typeName = type != field.MemberEnd() && type->value.IsString() ? type->value.GetString() : "";
    if (EndsWith(typeName, "FieldTypeOID")) {
      if (schema.oidField.empty()) schema.oidField = fieldName;
      continue;
    }
    if (EndsWith(typeName, "FieldTypeGeometry")) continue;
    // A missing or unlisted type is kept as text.
    OGRFieldType kind = OFTString;
    // The small integer needs its own test, as its name does not end in "FieldTypeInteger".
    if (EndsWith(typeName, "FieldTypeInteger") || EndsWith(typeName, "FieldTypeSmallInteger")) kind = OFTInteger;
    else if (EndsWith(typeName, "FieldTypeDouble") || EndsWith(typeName, "FieldTypeSingle")) kind = OFTReal;
    else if (EndsWith(typeName, "FieldTypeDate")) kind = OFTInteger64;  // milliseconds since 1970
    DeclaredField declared{fieldName, kind, 0};
    // The width is taken for text with a positive length; 0 means no limit to OGR.
    if (auto length = field.FindMember("length"); kind == OFTString && length != field.MemberEnd() &&
                                                  length->value.IsInt() && length->value.GetInt() > 0)
      declared.width = length->value.GetInt();
    schema.fields.push_back(declared);
  }
  return schema;
}

// Checks a page before GDAL reads it: a JSON object with "features" and without "error";
// whether more pages follow; the first page's schema.
HRESULT CheckPage(const std::string& body, bool* more, size_t* features, DeclaredSchema* schema) {
  rapidjson::Document doc;
  if (!QzParseJSONDocument(body, &doc).Ok() || !doc.IsObject())
    return Fail(E_INVALIDARG, L"The feature service answer is not a JSON object.");
  if (doc.HasMember("error")) return Fail(E_INVALIDARG, L"The feature service answered with an error.");
  auto list = doc.FindMember("features");
  if (list == doc.MemberEnd() || !list->value.IsArray())
    return Fail(E_INVALIDARG, L"The feature service answer holds no \"features\".");
  *features = list->value.Size();
  // A missing or non-boolean flag counts as the last page.
  auto limit = doc.FindMember("exceededTransferLimit");
  *more = limit != doc.MemberEnd() && limit->value.IsBool() && limit->value.GetBool();
  // Later pages pass null, so the first page's schema stays in force.
  if (schema) *schema = ReadSchema(doc);
  return S_OK;
}

// The layer the features are kept in, its fields those the service declares (else those GDAL read).
OGRLayer* CreateTarget(GDALDataset* dataset, const std::string& name, OGRLayer* read, const DeclaredSchema& schema) {
  OGRwkbGeometryType geometry = schema.geometry;
  if (geometry == wkbUnknown) geometry = read->GetGeomType();
  OGRLayer* target = dataset->CreateLayer(name.c_str(), read->GetSpatialRef(), geometry, nullptr);
  if (!target) return nullptr;
  // The object id field gets no column on either path, left out here by ReadSchema and below by
  // name, because CopyFeatures stores it as the feature id.
  if (!schema.fields.empty()) {
    for (const DeclaredField& field : schema.fields) {
      OGRFieldDefn definition(field.name.c_str(), field.type);
      definition.SetWidth(field.width);
      if (target->CreateField(&definition) != OGRERR_NONE) return nullptr;
    }
    return target;
  }
  OGRFeatureDefn* defn = read->GetLayerDefn();
  for (int i = 0; i < defn->GetFieldCount(); ++i) {
    if (!schema.oidField.empty() && schema.oidField == defn->GetFieldDefn(i)->GetNameRef()) continue;
    if (target->CreateField(defn->GetFieldDefn(i)) != OGRERR_NONE) return nullptr;
  }
  return target;
}

// Copies the features of one page: values by field name (converted to the kept field's type),
// the object id field as the feature id, shapes made multi-part where the layer's type is.
HRESULT CopyFeatures(OGRLayer* read, OGRLayer* target, const DeclaredSchema& schema) {
  OGRFeatureDefn* from = read->GetLayerDefn();
  OGRFeatureDefn* to = target->GetLayerDefn();
  std::vector<int> sources(to->GetFieldCount());
  // Looked up once per page, as the page's field order need not be the target's. An index of -1
  // marks a field this page lacks, and its values stay unset.
  for (int i = 0; i < to->GetFieldCount(); ++i) sources[i] = from->GetFieldIndex(to->GetFieldDefn(i)->GetNameRef());
  const int oid = schema.oidField.empty() ? -1 : from->GetFieldIndex(schema.oidField.c_str());
  // Flattened so that a type with Z or M still matches the comparisons below.
  const OGRwkbGeometryType kept = wkbFlatten(target->GetGeomType());
  read->ResetReading();
  for (OGRFeature* feature; (feature = read->GetNextFeature()) != nullptr;) {
    std::unique_ptr<OGRFeature> owned(feature);
    std::unique_ptr<OGRFeature> copy(OGRFeature::CreateFeature(to));
    if (!copy) return Fail(E_OUTOFMEMORY, L"A feature could not be made.");
    for (int i = 0; i < to->GetFieldCount(); ++i) {
      const int source = sources[i];
      if (source < 0 || !owned->IsFieldSetAndNotNull(source)) continue;
      if (to->GetFieldDefn(i)->GetType() == OFTString) copy->SetField(i, owned->GetFieldAsString(source));
      else if (to->GetFieldDefn(i)->GetType() == OFTReal) copy->SetField(i, owned->GetFieldAsDouble(source));
      else copy->SetField(i, owned->GetFieldAsInteger64(source));
    }
    // Without an object id value, the id GDAL gave the feature is used.
    if (oid >= 0 && owned->IsFieldSetAndNotNull(oid)) copy->SetFID(owned->GetFieldAsInteger64(oid));
    else copy->SetFID(owned->GetFID());
    // Ownership moves along: the shape is taken from the read feature, passed through the forceTo
    // call, which returns the one to use, and given to the copy. A single polygon becomes a
    // multipolygon with one part.
    if (OGRGeometry* shape = owned->StealGeometry()) {
      if (kept == wkbMultiPolygon) shape = OGRGeometryFactory::forceToMultiPolygon(shape);
      else if (kept == wkbMultiLineString) shape = OGRGeometryFactory::forceToMultiLineString(shape);
      copy->SetGeometryDirectly(shape);
    }
    if (target->CreateFeature(copy.get()) != OGRERR_NONE)
      return Fail(E_FAIL, L"A feature could not be kept: " + ole::FromUtf8(CPLGetLastErrorMsg()));
  }
  return S_OK;
}

}  // namespace

HRESULT OpenFeatureServiceLayer(const wchar_t* layerURL, ITable** table) {
  if (!table) return E_POINTER;
  *table = nullptr;
  std::wstring url = layerURL ? layerURL : L"";
  while (!url.empty() && url.back() == L'/') url.pop_back();
  // With trailing slashes gone, a URL ending in "/0/" gives the name "0".
  const size_t slash = url.rfind(L'/');
  const std::wstring name = slash == std::wstring::npos ? std::wstring() : url.substr(slash + 1);
  // A query or fragment is refused because the loop appends its own query to the URL.
  if (name.empty() || url.find_first_of(L"?#") != std::wstring::npos)
    return Fail(E_INVALIDARG, L"A feature service layer URL ends in the layer's id and has no query.");
  QzUrlFetchOptions options;
  options.allowedHosts = QzAllowedFetchHosts();
  if (!QzUrlFetchAllowed(url, options.allowedHosts))
    return Fail(E_ACCESSDENIED, L"The feature service layer's host is not an allowed fetch host.");
  QzRegisterGdalDrivers();

  auto source = std::make_shared<GdalSource>();
  source->path = ole::ToUtf8(name);
  source->memory = true;
  source->readOnly = true;
  GDALDriver* memory = GetGDALDriverManager()->GetDriverByName("Memory");
  source->dataset.reset(memory ? memory->Create(source->path.c_str(), 0, 0, 0, GDT_Unknown, nullptr) : nullptr);
  if (!source->dataset) return Fail(E_FAIL, L"An in-memory dataset cannot be created.");

  const std::string layerName = source->path;
  OGRLayer* target = nullptr;
  DeclaredSchema schema;
  size_t total = 0, offset = 0;
  for (int page = 0;; ++page) {
    // Tested before the fetch: a layer with more pages than the limit fails as a whole rather than
    // being cut short.
    if (page >= c_maxFeatureServicePages)
      return Fail(E_INVALIDARG, L"The feature service layer has more pages than are read.");
    std::wstring query = url + L"/query?where=1%3D1&outFields=*&f=json";
    // The offset counts the features received: pages of 1000, 1000 and 300 are asked for with no
    // offset, then 1000, then 2000.
    if (offset > 0) query += L"&resultOffset=" + std::to_wstring(offset);
    // One byte budget covers the whole layer, so each request gets what the earlier pages left.
    options.maxBytes = c_maxFeatureServiceBytes - total;
    std::string body;
    std::wstring reason;
    HRESULT hr = QzFetchUrl(query, options, &body, &reason);
    if (FAILED(hr)) return Fail(hr, L"The feature service layer could not be read: " + reason);
    total += body.size();
    bool more = false;
    size_t count = 0;
    if (FAILED(hr = CheckPage(body, &more, &count, target ? nullptr : &schema))) return hr;

    // Declared after `body`, so it is destroyed first, while the bytes it reads are still there.
    PageFile file(body);
    OGRLayer* read = file.Layer();
    if (!read) return Fail(E_INVALIDARG, L"The feature service answer is no feature JSON.");
    // Taken after the fetch, so the lock is not held while waiting on the network.
    std::lock_guard<std::recursive_mutex> guard(source->lock);
    if (!target) {
      // Clears older errors so that the message reported below comes from this attempt.
      CPLErrorReset();
      target = CreateTarget(source->dataset.get(), layerName, read, schema);
      if (!target)
        return Fail(E_FAIL, L"The feature service layer could not be kept: " + ole::FromUtf8(CPLGetLastErrorMsg()));
      if (!schema.oidField.empty()) source->oidNames[layerName] = schema.oidField;
    }
    if (FAILED(hr = CopyFeatures(read, target, schema))) return hr;
    offset += count;
    // An empty page that claims more would leave the offset unchanged, and the same request would
    // repeat until the page limit.
    if (!more || count == 0) break;
  }
  return CreateTable(source, nullptr, layerName, 1, table);
}

}  // namespace tabulon
