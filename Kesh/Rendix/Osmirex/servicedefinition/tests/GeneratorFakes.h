// Stand-ins around the generator: a map service that records its REST requests and serves
// an in-memory map (layer list, spatial reference, data sources), and in-memory feature
// classes of any shape type.
#pragma once

#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <rapidjson/document.h>

#include <Carto/RequestDescriptions.h>
#include <Carto/ServiceDescription.h>
#include <Formix/ClassIds.h>
#include <Formix/Geometry.h>
#include <Formix/SpatialReference.h>
#include <Osmirex/MapServerInterfaces.h>
#include <Qzbase/BString.h>
#include <Qzbase/JSONParse.h>
#include <Qzbase/QzObject.h>
#include <Qzbase/ServerObjectInterfaces.h>
#include <Tabulon/ClassIds.h>
#include <Tabulon/Fields.h>
#include <Tabulon/Table.h>

#include "frame/ClassFactory.h"
#include "frame/ModuleState.h"
#include "frame/TypedCreators.h"
#include "servicedefinition/SDGenerator.h"

namespace ovra::test {

inline SAFEARRAY* Bytes(const std::string& text) {
  SAFEARRAY* bytes = SafeArrayCreateVector(VT_UI1, 0, static_cast<ULONG>(text.size()));
  void* data = nullptr;
  SafeArrayAccessData(bytes, &data);
  if (!text.empty()) std::memcpy(data, text.data(), text.size());
  SafeArrayUnaccessData(bytes);
  return bytes;
}

inline std::string Text(SAFEARRAY* bytes) {
  if (!bytes) return {};
  LONG lower = 0, upper = -1;
  SafeArrayGetLBound(bytes, 1, &lower);
  SafeArrayGetUBound(bytes, 1, &upper);
  void* data = nullptr;
  SafeArrayAccessData(bytes, &data);
  std::string text(static_cast<const char*>(data), static_cast<size_t>(upper - lower + 1));
  SafeArrayUnaccessData(bytes);
  return text;
}

// Strict parse: the whole text is one JSON value.
inline rapidjson::Document Parse(const std::string& text) {
  rapidjson::Document doc;
  EXPECT_TRUE(QzParseJSONDocument(text, &doc).Ok()) << text;
  return doc;
}

// Owns response bytes; starts as a non-null garbage value so that "left null" is seen.
struct Answer {
  SAFEARRAY* bytes = reinterpret_cast<SAFEARRAY*>(0x1);
  ~Answer() {
    if (bytes && bytes != reinterpret_cast<SAFEARRAY*>(0x1)) SafeArrayDestroy(bytes);
  }
  SAFEARRAY** operator&() { return &bytes; }
  std::string str() const { return Text(bytes); }
};

struct RESTCall {
  std::wstring capabilities, resource, operation, input, format, requestProperties;
};

inline ComPtr<ISpatialReference> SpatialReferenceOf(LONG code, bool projected) {
  ComPtr<ISpatialReferenceFactory> factory =
      CreateAs<ISpatialReferenceFactory>(formix::CLSID_SpatialReferenceEnvironment);
  ComPtr<ISpatialReference> sr;
  if (projected)
    factory->CreateProjectedCoordinateSystem(code, &sr);
  else
    factory->CreateGeographicCoordinateSystem(code, &sr);
  return sr;
}

// A table of fields; with `shapeType` >= 0 also a feature class of that shape type whose
// extent is `extent`.
class FakeTable final : public QzObject<ITable, IFeatureClass, IGeoDataset> {
 public:
  FakeTable(LONG shapeType, ComPtr<IEnvelope> extent, std::vector<std::pair<std::wstring, LONG>> fields)
      : shapeType_(shapeType), extent_(std::move(extent)), fields_(std::move(fields)) {}

  HRESULT get_Fields(IFields** out) override {
    ComPtr<IFieldsEdit> edit = CreateAs<IFieldsEdit>(tabulon::CLSID_Fields);
    for (const auto& [name, type] : fields_) {
      ComPtr<IFieldEdit> field = CreateAs<IFieldEdit>(tabulon::CLSID_Field);
      field->put_Name(BString(name));
      field->put_AliasName(BString(L"Alias of " + name));
      field->put_Type(type);
      edit->AddField(field.As<IField>());
    }
    return edit->QueryInterface(IID_IFields, reinterpret_cast<void**>(out));
  }
  HRESULT FindField(BSTR, LONG*) override { return E_NOTIMPL; }
  HRESULT get_HasOID(VARIANT_BOOL*) override { return E_NOTIMPL; }
  HRESULT get_OIDFieldName(BSTR*) override { return E_NOTIMPL; }
  HRESULT Search(IQueryFilter*, VARIANT_BOOL, ICursor**) override { return E_NOTIMPL; }
  HRESULT RowCount(IQueryFilter*, LONGLONG*) override { return E_NOTIMPL; }
  HRESULT GetRow(LONGLONG, IRow**) override { return E_NOTIMPL; }
  HRESULT CreateRow(IRow**) override { return E_NOTIMPL; }
  HRESULT AddField(IField*) override { return E_NOTIMPL; }
  HRESULT get_Indexes(IIndexes**) override { return E_NOTIMPL; }
  HRESULT get_ShapeType(LONG* type) override { return *type = shapeType_, S_OK; }
  HRESULT get_ShapeFieldName(BSTR*) override { return E_NOTIMPL; }
  HRESULT FeatureCount(IQueryFilter*, LONGLONG*) override { return E_NOTIMPL; }
  HRESULT GetFeature(LONGLONG, IFeature**) override { return E_NOTIMPL; }
  HRESULT CreateFeature(IFeature**) override { return E_NOTIMPL; }
  HRESULT get_FeatureType(LONG*) override { return E_NOTIMPL; }
  HRESULT get_Extent(IEnvelope** out) override {
    *out = extent_;
    if (*out) (*out)->AddRef();
    return S_OK;
  }
  HRESULT get_SpatialReference(ISpatialReference**) override { return E_NOTIMPL; }

  // A plain table refuses the feature class interfaces.
  HRESULT QueryInterface(REFIID iid, void** out) override {
    if (shapeType_ < 0 && out && (iid == IID_IFeatureClass || iid == IID_IGeoDataset)) {
      *out = nullptr;
      return E_NOINTERFACE;
    }
    return QzObject::QueryInterface(iid, out);
  }

 private:
  LONG shapeType_;
  ComPtr<IEnvelope> extent_;
  std::vector<std::pair<std::wstring, LONG>> fields_;
};

inline ComPtr<IEnvelope> EnvelopeOf(double xmin, double ymin, double xmax, double ymax, ISpatialReference* sr) {
  ComPtr<IEnvelope> envelope = CreateAs<IEnvelope>(formix::CLSID_Envelope);
  envelope->PutCoords(xmin, ymin, xmax, ymax);
  if (sr) envelope->putref_SpatialReference(sr);
  return envelope;
}

struct FakeLayer {
  LONG id;
  std::wstring name;
  ComPtr<IUnknown> source;  // null: the layer's data is missing
};

// Answers REST requests with `answers` by resource ("" the root), recording each call, and
// serves the map "Layers" with `layers`.
class FakeMapServer final : public QzObject<IRESTRequestHandler, IMapServer3, IMapServerDataAccess> {
 public:
  std::map<std::wstring, std::string> answers;
  HRESULT failure = S_OK;  // the REST result when it is a failure
  std::vector<RESTCall> calls;
  std::vector<FakeLayer> layers;
  ComPtr<ISpatialReference> mapSr = SpatialReferenceOf(3857, true);
  std::wstring mapName = L"Layers";

  HRESULT HandleRESTRequest(BSTR capabilities, BSTR resource, BSTR operation, BSTR input, BSTR format,
                            BSTR requestProperties, BSTR* properties, SAFEARRAY** response) override {
    auto text = [](BSTR b) { return std::wstring(b ? b : L""); };
    calls.push_back(
        {text(capabilities), text(resource), text(operation), text(input), text(format), text(requestProperties)});
    if (properties) *properties = SysAllocString(L"{}");
    if (FAILED(failure)) {
      *response = Bytes("partial");
      return failure;
    }
    auto it = answers.find(text(resource));
    *response = Bytes(it == answers.end() ? "{\"error\":{\"code\":400}}" : it->second);
    return S_OK;
  }
  HRESULT GetSchema(BSTR*) override { return E_NOTIMPL; }

  HRESULT get_DefaultMapName(BSTR* name) override { return (*name = SysAllocString(mapName.c_str())), S_OK; }
  HRESULT GetServerInfo(BSTR, IMapServerInfo** out) override {
    ComPtr<IMapServerInfo> info = CreateAs<IMapServerInfo>(carto::CLSID_MapServerInfo);
    ComPtr<IMapLayerInfos> list = CreateAs<IMapLayerInfos>(carto::CLSID_MapLayerInfos);
    for (const FakeLayer& layer : layers) {
      ComPtr<IMapLayerInfo> entry = CreateAs<IMapLayerInfo>(carto::CLSID_MapLayerInfo);
      ComPtr<IMapTableInfo> table = entry.As<IMapTableInfo>();
      table->put_ID(layer.id);
      table->put_Name(BString(layer.name));
      list->Add(entry);
    }
    info->put_MapLayerInfos(list);
    ComPtr<IMapDescription> description = CreateAs<IMapDescription>(carto::CLSID_MapDescription);
    description->put_SpatialReference(mapSr.As<IUnknown>());
    info->put_DefaultMapDescription(description);
    *out = info.Detach();
    return S_OK;
  }
  HRESULT GetDataSource(BSTR, LONG id, IUnknown** source) override {
    *source = nullptr;
    for (const FakeLayer& layer : layers)
      if (layer.id == id && layer.source) {
        *source = layer.source;
        (*source)->AddRef();
        return S_OK;
      }
    return E_FAIL;
  }
  HRESULT GetDisplayDataSource(BSTR, LONG, IUnknown**) override { return E_NOTIMPL; }

  HRESULT QueryData(BSTR, IUnknown*, IQueryFilter*, IUnknown*, IUnknown**) override { return E_NOTIMPL; }
  HRESULT QueryRowCount(BSTR, IUnknown*, IQueryFilter*, LONG*) override { return E_NOTIMPL; }
  HRESULT QueryRowIDs(BSTR, IUnknown*, IQueryFilter*, ILongArray**) override { return E_NOTIMPL; }
  HRESULT QueryRelatedRecords(BSTR, IUnknown*, IFIDSet*, IUnknown*, IUnknown**) override { return E_NOTIMPL; }
  HRESULT QueryRasterValue(BSTR, IUnknown*, ILongArray*, BSTR, IUnknown*, IUnknown**) override { return E_NOTIMPL; }
  HRESULT QueryAttachmentInfos(BSTR, LONG, ILongArray*, IUnknown**) override { return E_NOTIMPL; }
  HRESULT QueryAttachmentData(BSTR, LONG, ILongArray*, LONG, IUnknown**) override { return E_NOTIMPL; }
  HRESULT QueryHTMLPopups(BSTR, LONG, ILongArray*, IStringArray**) override { return E_NOTIMPL; }
  HRESULT GetDefaultLayerDrawingDescriptions(BSTR, ILongArray*, IUnknown*, IUnknown**) override { return E_NOTIMPL; }
  HRESULT GetMapTableSubtypeInfos(BSTR, ILongArray*, IUnknown**) override { return E_NOTIMPL; }
  HRESULT GetDocumentInfo(IPropertySet**) override { return E_NOTIMPL; }
  HRESULT get_MapCount(LONG*) override { return E_NOTIMPL; }
  HRESULT get_MapName(LONG, BSTR*) override { return E_NOTIMPL; }
  HRESULT ExportMapImage(IUnknown*, IUnknown*, IUnknown**) override { return E_NOTIMPL; }
  HRESULT Find(IUnknown*, IUnknown*, BSTR, VARIANT_BOOL, BSTR, LONG, ILongArray*, IUnknown**) override { return E_NOTIMPL; }
  HRESULT Identify(IUnknown*, IUnknown*, IGeometry*, LONG, LONG, ILongArray*, IUnknown**) override { return E_NOTIMPL; }
  HRESULT QueryHyperlinks(IUnknown*, IUnknown*, ILongArray*, IUnknown**) override { return E_NOTIMPL; }
  HRESULT ComputeScale(IUnknown*, IUnknown*, double*) override { return E_NOTIMPL; }
  HRESULT ComputeDistance(BSTR, IPoint*, IPoint*, LONG, double*) override { return E_NOTIMPL; }
  HRESULT ToMapPoints(IUnknown*, IUnknown*, ILongArray*, ILongArray*, IUnknown**) override { return E_NOTIMPL; }
  HRESULT FromMapPoints(IUnknown*, IUnknown*, IUnknown*, ILongArray**, ILongArray**) override { return E_NOTIMPL; }
  HRESULT GetLegendInfo(IUnknown*, BSTR, ILongArray*, IUnknown*, IUnknown*, IUnknown**) override { return E_NOTIMPL; }
  HRESULT GetSQLSyntaxInfo(BSTR, LONG, IUnknown**) override { return E_NOTIMPL; }
  HRESULT GetSupportedImageReturnTypes(LONG*) override { return E_NOTIMPL; }
  HRESULT ExportScaleBar(IUnknown*, IUnknown*, IUnknown*, IUnknown*, IUnknown*, IUnknown**) override { return E_NOTIMPL; }
  HRESULT QueryFeatureCount2(BSTR, IUnknown*, IQueryFilter*, LONG*) override { return E_NOTIMPL; }
  HRESULT QueryFeatureIDs2(BSTR, IUnknown*, IQueryFilter*, IFIDSet**) override { return E_NOTIMPL; }
  HRESULT QueryFeatureData2(BSTR, IUnknown*, IQueryFilter*, IUnknown*, IUnknown**) override { return E_NOTIMPL; }
  HRESULT GetServiceConfigurationInfo(IPropertySet**) override { return E_NOTIMPL; }
};

inline ComPtr<ISDGenerator> NewGenerator() {
  ProcessAttach();
  ComPtr<IClassFactory> factory;
  factory.Attach(new ClassFactory<SDGenerator>());
  ComPtr<ISDGenerator> generator;
  EXPECT_EQ(S_OK, factory->CreateInstance(nullptr, IID_ISDGenerator, generator.OutVoid()));
  return generator;
}

inline ComPtr<IPropertySet> OptionsOf(std::initializer_list<std::pair<const wchar_t*, VARIANT>> values) {
  ComPtr<IPropertySet> options = CreateAs<IPropertySet>(CLSID_PropertySet);
  for (auto [name, value] : values) {
    options->SetProperty(BString(name), value);
    VariantClear(&value);
  }
  return options;
}

inline VARIANT TextValue(const wchar_t* text) {
  VARIANT v;
  VariantInit(&v);
  v.vt = VT_BSTR;
  v.bstrVal = SysAllocString(text);
  return v;
}

inline VARIANT LongValue(LONG value) {
  VARIANT v;
  VariantInit(&v);
  v.vt = VT_I4;
  v.lVal = value;
  return v;
}

}  // namespace ovra::test
