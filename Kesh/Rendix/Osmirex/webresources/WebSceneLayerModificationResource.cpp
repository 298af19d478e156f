/*
 * Turns the rows of a scene layer's table into a JSON array file and links that file from the
 * layer JSON. Write picks the folder and one of two paths, modifications or polygon filter. Both
 * paths open the table through OpenRows, collect geometries row by row and save them with
 * WriteResourceFile. OpenRows also sets resourceId_, which names the file, so it has to run before
 * WriteResourceFile. The layer JSON is changed last, so a layer whose file could not be written
 * gets no link to it.
 */
#include "webresources/WebSceneLayerModificationResource.h"

#include <system_error>

#include <Formix/ClassIds.h>
#include <Formix/JSONConverterGeometry.h>
#include <Mervel/DataConnectionData.h>
#include <Mervel/ObjectHash.h>
#include <Modelra/CIM.h>
#include <Modelra/ProjectDocument.h>
#include <Qzbase/BString.h>
#include <Tabulon/QueryFilter.h>
#include <Tabulon/Row.h>
#include <Tabulon/Table.h>

#include "frame/TypedCreators.h"

namespace fs = std::filesystem;

namespace ovra {

namespace {

// Table fields that hold the value of each polygon: the first is read for modifications, the
// second for the polygon filter.
constexpr wchar_t kModifierField[] = L"ovra_im_modifier";
constexpr wchar_t kMaskField[] = L"ovra_mask";

std::wstring Text(BSTR text) { return text ? std::wstring(text, SysStringLen(text)) : std::wstring(); }

// A field without a value may arrive as VT_NULL or as VT_EMPTY; both count as no value.
bool IsNullValue(const VARIANT& value) { return value.vt == VT_NULL || value.vt == VT_EMPTY; }

// The value as a 32-bit integer; false when it is none.
bool AsLong(const VARIANT& value, LONG* out) {
  VARIANT converted;
  VariantInit(&converted);
  // The conversion also accepts other types, so the text "2" gives 2. The result is a plain
  // integer, which owns nothing and needs no VariantClear.
  if (FAILED(VariantChangeType(&converted, &value, 0, VT_I4))) return false;
  *out = converted.lVal;
  return true;
}

// The folder the document's relative data paths start from; empty without a document.
std::wstring DocumentFolder(ICIMRepository* repository) {
  ComPtr<IProjectDocument> document;
  ComPtr<IProjectDocumentProperties> properties;
  BString path;
  if (FAILED(repository->QueryInterface(IID_IProjectDocument, document.OutVoid())) || !document ||
      FAILED(document->get_DocumentProperties(&properties)) || !properties ||
      FAILED(properties->get_Path(path.Out())))
    return {};
  // The path names the document file itself, so its parent is the folder: data/city.doc gives
  // data.
  return fs::path(Text(path.get())).parent_path().wstring();
}

// The geometry JSON of a shape; without its spatial reference when asked.
ComPtr<IJSONObject> GeometryJSON(IJSONConverterGeometry* converter, IGeometry* shape, bool skipSpatialReference) {
  ComPtr<IJSONObject> json;
  if (FAILED(converter->QueryJSONGeometry(shape, -1, &json)) || !json) return nullptr;
  if (skipSpatialReference) json->RemoveProperty(BString(L"spatialReference").get());
  return json;
}

ComPtr<IGeometry> ShapeOf(IRow* row) {
  ComPtr<IFeature> feature;
  ComPtr<IGeometry> shape;
  // A row that is no feature, or a feature without a shape, gives null, and the callers skip such
  // a row.
  if (SUCCEEDED(row->QueryInterface(IID_IFeature, feature.OutVoid())) && feature) feature->get_Shape(&shape);
  return shape;
}

}  // namespace

HRESULT WebSceneLayerModificationResource::Fail(HRESULT hr, const std::wstring& message) const {
  return RaiseErrorInfo(this, hr, 0, message.c_str(), IID_IWebSceneLayerModificationResource);
}

HRESULT WebSceneLayerModificationResource::Init(ICIMRepository* repository, BSTR outputFolder, BSTR urlPrefix,
                                                VARIANT_BOOL itemRelative, VARIANT_BOOL compress,
                                                VARIANT_BOOL writeArchives, LONG sizeLimitMB) {
  if (!InitFolder(repository, Text(outputFolder), Text(urlPrefix), itemRelative != 0, compress != 0,
                  writeArchives != 0, sizeLimitMB))
    return S_FALSE;
  outputFolder_ = (fs::path(outputFolder_) / "modifications").wstring();
  std::error_code ec;
  // create_directories answers false for a folder that already exists, so S_FALSE can also mean
  // that nothing had to be made.
  return fs::create_directories(outputFolder_, ec) && !ec ? S_OK : S_FALSE;
}

// WebResourceWrapper asks for the archives of this writer only when this count is above zero.
HRESULT WebSceneLayerModificationResource::get_ResourceCount(ULONG* count) {
  if (!count) return E_POINTER;
  *count = resourceCount_;
  return S_OK;
}

HRESULT WebSceneLayerModificationResource::Write(BSTR layerPath, IJSONObject* layerJSON, VARIANT_BOOL modifications) {
  if (!layerJSON) return E_POINTER;
  const std::wstring path = Text(layerPath);
  if (outputFolder_.empty() || path.empty()) return S_FALSE;
  // The working folder is made on the first write and kept for later ones, so the files of several
  // layers gather in it.
  if (workingFolder_.empty() && !ResetTempFolder()) return S_FALSE;
  // The kind's folder lies below this root: polygon filters go to modifications/polygonFilter,
  // modifications to modifications/modifications, both inside the working folder.
  resourceRoot_ = (fs::path(workingFolder_) / "modifications").wstring();
  const std::wstring folder =
      (fs::path(resourceRoot_) / (modifications ? "modifications" : "polygonFilter")).wstring();
  // Each kind's folder is made on its first use, so a write of the other kind finds its own.
  std::error_code ec;
  fs::create_directories(folder, ec);
  // The return value of create_directories is no test here, as it is false for a folder left by an
  // earlier write; the error code and this check decide.
  if (ec || !fs::is_directory(folder, ec)) return S_FALSE;
  return modifications ? WriteModifications(path, layerJSON, folder) : WritePolygonFilter(path, layerJSON, folder);
}

// Follows the layer path to its definition, then to the feature table, the data connection and the
// opened table, and fails at the first link that is missing.
HRESULT WebSceneLayerModificationResource::OpenRows(const std::wstring& layerPath, const wchar_t* valueField,
                                                    ComPtr<ICursor>& cursor, LONG* valueIndex) {
  if (!repository_) return E_FAIL;
  ComPtr<ICIMDefinition> definition;
  if (FAILED(repository_->GetDefinition(layerPath.c_str(), &definition)) || !definition)
    return Fail(E_FAIL, L"The repository holds no layer definition " + layerPath);
  ComPtr<ICIMSceneLayerDefinition> scene = definition.As<ICIMSceneLayerDefinition>();
  ComPtr<ICIMDisplayTableDefinition> source;
  if (!scene || FAILED(scene->get_FeatureTable(&source)) || !source)
    return Fail(E_FAIL, L"The layer has no feature source: " + layerPath);
  ComPtr<ICIMDataConnection> connection;
  if (FAILED(source->get_DataConnection(&connection)) || !connection)
    return Fail(E_FAIL, L"The layer's feature source has no data connection: " + layerPath);
  BString hash;
  if (FAILED(Kesh::GenerateHashFromObject(connection, hash.Out())) || !hash.get()) return E_FAIL;
  // The id comes from the data connection and not from the layer path, so layers whose connections
  // hash alike use the same file name.
  resourceId_ = Text(hash.get());

  ComPtr<ITable> table;
  const std::wstring documentFolder = DocumentFolder(repository_);
  if (FAILED(Kesh::GetTableFromDataConnection(connection, &table, documentFolder.c_str())) || !table)
    return Fail(E_FAIL, L"The layer's table cannot be opened: " + layerPath);
  ComPtr<IFeatureClass> features = table.As<IFeatureClass>();
  BString shapeField;
  if (!features || FAILED(features->get_ShapeFieldName(shapeField.Out())) || Text(shapeField.get()).empty())
    return Fail(E_FAIL, L"The layer's table has no shape field: " + layerPath);
  ComPtr<IQueryFilter> filter = CreateQueryFilter();
  if (!filter) return E_FAIL;
  // For the mask field and a shape field named Shape this is "ovra_mask,Shape", the two fields the
  // writers read.
  const std::wstring subFields = std::wstring(valueField) + L"," + Text(shapeField.get());
  if (FAILED(filter->put_SubFields(BString(subFields).get()))) return E_FAIL;
  *valueIndex = -1;
  // This lookup in the table only proves that the field exists, so that its absence gets a clear
  // message. The index is looked up again in the cursor, where the positions can differ: field 7
  // of the table may be 0 there.
  if (FAILED(table->FindField(BString(valueField).get(), valueIndex)) || *valueIndex < 0)
    return Fail(E_FAIL, L"The layer's table has no field " + std::wstring(valueField));
  cursor.Reset();
  if (FAILED(table->Search(filter, VARIANT_TRUE, &cursor)) || !cursor) return E_FAIL;
  // The cursor's rows hold the sub-fields only: find the value field among them.
  if (FAILED(cursor->FindField(BString(valueField).get(), valueIndex)) || *valueIndex < 0) return E_FAIL;
  return S_OK;
}

HRESULT WebSceneLayerModificationResource::WriteResourceFile(IJSONArray* array, const std::wstring& folder,
                                                             const wchar_t* kind, std::wstring& url) {
  const std::wstring extension = compressJSON_ ? L".json.gz" : L".json";
  const std::wstring path = (fs::path(folder) / (resourceId_ + extension)).wstring();
  // The content is gzip exactly when the name says so.
  if (FAILED(WriteJSONArrayText(array, path, compressJSON_))) return Fail(E_FAIL, L"Cannot write " + path);
  double sizeMB = 0.0;
  // The size is known only once the file is written, since it may be compressed. A file over the
  // limit is removed again so that it does not stay among the resources.
  if (FileSizeMB(path, &sizeMB) && IsOverLimit(sizeMB)) {
    std::error_code ec;
    fs::remove(path, ec);
    return Fail(E_FAIL, L"The resource file is larger than the size limit: " + path);
  }
  // kind must match the folder name chosen in Write. With id ab12, kind polygonFilter and
  // compression on, the URL is ./resources/polygonFilter/ab12.json.gz.
  url = L"./resources/" + std::wstring(kind) + L"/" + resourceId_ + extension;
  return S_OK;
}

HRESULT WebSceneLayerModificationResource::WriteModifications(const std::wstring& layerPath, IJSONObject* layerJSON,
                                                              const std::wstring& folder) {
  ComPtr<ICursor> cursor;
  LONG valueIndex = -1;
  HRESULT hr = OpenRows(layerPath, kModifierField, cursor, &valueIndex);
  if (FAILED(hr)) return hr;
  ComPtr<IJSONConverterGeometry> converter = CreateAs<IJSONConverterGeometry>(formix::CLSID_GeometryJSONConverter);
  ComPtr<IJSONArray> array = CreateJSONArray();
  if (!converter || !array) return E_FAIL;
  for (;;) {
    ComPtr<IRow> row;
    hr = cursor->NextRow(&row);
    if (FAILED(hr)) return Fail(hr, L"The layer's rows cannot be read: " + layerPath);
    // The error test comes first because S_FALSE is a success code: it marks the end of the rows,
    // not a failure.
    if (hr == S_FALSE || !row) break;
    ComPtr<IGeometry> shape = ShapeOf(row);
    VARIANT value;
    VariantInit(&value);
    if (!shape || FAILED(row->get_Value(valueIndex, &value)) || IsNullValue(value)) {
      // A VARIANT has no destructor, so it has to be cleared on this early way out as well.
      VariantClear(&value);
      continue;
    }
    LONG kind = -1;
    const bool known = AsLong(value, &kind);
    VariantClear(&value);
    // Modification polygons are written without their spatial reference, unlike those of the
    // polygon filter.
    ComPtr<IJSONObject> geometry = GeometryJSON(converter, shape, true);
    ComPtr<IJSONObject> modification = CreateJSONObject();
    // A geometry that cannot be converted drops its own row; the remaining rows are still written.
    if (!geometry || !modification || FAILED(modification->AddObject(BString(L"geometry").get(), geometry))) continue;
    // A value such as 5, or a text that is no number, gives no type, and the modification is then
    // written with its geometry alone.
    const wchar_t* type = !known ? nullptr : kind == 0 ? L"clip" : kind == 1 ? L"mask" : kind == 2 ? L"replace" : nullptr;
    if (type && FAILED(modification->AddString(BString(L"type").get(), BString(type).get()))) return E_FAIL;
    if (FAILED(array->AddObject(modification))) return E_FAIL;
  }
  LONG count = 0;
  // An empty result is an error and is caught before any file is made or the layer JSON is
  // touched.
  if (FAILED(array->GetCount(&count)) || count == 0) return Fail(E_FAIL, L"The layer has no modifications: " + layerPath);
  ++resourceCount_;
  std::wstring url;
  if (FAILED(hr = WriteResourceFile(array, folder, L"modifications", url))) return hr;
  return SUCCEEDED(layerJSON->AddString(BString(L"modifications").get(), BString(url).get())) ? S_OK : E_FAIL;
}

HRESULT WebSceneLayerModificationResource::WritePolygonFilter(const std::wstring& layerPath, IJSONObject* layerJSON,
                                                              const std::wstring& folder) {
  ComPtr<ICursor> cursor;
  LONG valueIndex = -1;
  HRESULT hr = OpenRows(layerPath, kMaskField, cursor, &valueIndex);
  if (FAILED(hr)) return hr;
  ComPtr<IJSONConverterGeometry> converter = CreateAs<IJSONConverterGeometry>(formix::CLSID_GeometryJSONConverter);
  ComPtr<IJSONObject> filter = CreateJSONObject();
  ComPtr<IJSONArray> array = CreateJSONArray();
  if (!converter || !filter || !array) return E_FAIL;
  // One filter has one relationship, so the first non-null value decides it and rows with another
  // value are left out. For the values null, 0, 1, 0 the filter is "contains" with the polygons of
  // the second and fourth rows.
  bool decided = false;
  std::wstring first;  // the first non-null value, as text
  for (;;) {
    ComPtr<IRow> row;
    hr = cursor->NextRow(&row);
    if (FAILED(hr)) return Fail(hr, L"The layer's rows cannot be read: " + layerPath);
    if (hr == S_FALSE || !row) break;
    VARIANT value, text;
    VariantInit(&value);
    VariantInit(&text);
    if (FAILED(row->get_Value(valueIndex, &value)) || IsNullValue(value)) {
      VariantClear(&value);
      continue;
    }
    // Values are compared as text, so those that are no number can be grouped too. All values that
    // cannot become text share the "?" mark.
    const std::wstring valueText =
        SUCCEEDED(VariantChangeType(&text, &value, 0, VT_BSTR)) && text.vt == VT_BSTR ? Text(text.bstrVal) : L"?";
    LONG mask = -1;
    const bool known = AsLong(value, &mask);
    VariantClear(&text);
    VariantClear(&value);
    if (!decided) {
      // This is settled before the shape is looked at, so a first row without a shape still
      // decides the relationship.
      decided = true;
      first = valueText;
      // Any value other than 0 and 1 leaves spatialRelationship out, but its polygons are still
      // collected.
      const wchar_t* relationship = !known ? nullptr : mask == 0 ? L"contains" : mask == 1 ? L"disjoint" : nullptr;
      if (relationship &&
          FAILED(filter->AddString(BString(L"spatialRelationship").get(), BString(relationship).get())))
        return E_FAIL;
    } else if (valueText != first) {
      continue;
    }
    ComPtr<IGeometry> shape = ShapeOf(row);
    if (!shape) continue;
    // The spatial reference stays in each geometry here.
    ComPtr<IJSONObject> geometry = GeometryJSON(converter, shape, false);
    if (geometry && FAILED(array->AddObject(geometry))) return E_FAIL;
  }
  LONG count = 0;
  if (FAILED(array->GetCount(&count)) || count == 0) return Fail(E_FAIL, L"The layer has no mask polygons: " + layerPath);
  ++resourceCount_;
  std::wstring url;
  if (FAILED(hr = WriteResourceFile(array, folder, L"polygonFilter", url))) return hr;
  // geometries holds the URL of the file, not the polygons themselves.
  if (FAILED(filter->AddString(BString(L"geometries").get(), BString(url).get()))) return E_FAIL;
  ComPtr<IJSONObject> definition;
  VARIANT_BOOL found = VARIANT_FALSE;
  // An existing layerDefinition is extended so that its other properties survive; a new one is
  // made only when there is none.
  if (FAILED(layerJSON->GetChild(BString(L"layerDefinition").get(), &definition, &found)) || !found || !definition)
    definition = CreateJSONObject();
  // A new definition is not yet part of the layer JSON, so it has to be added after the filter is
  // in it.
  if (!definition || FAILED(definition->AddObject(BString(L"polygonFilter").get(), filter)) ||
      FAILED(layerJSON->AddObject(BString(L"layerDefinition").get(), definition)))
    return E_FAIL;
  return S_OK;
}

}  // namespace ovra
