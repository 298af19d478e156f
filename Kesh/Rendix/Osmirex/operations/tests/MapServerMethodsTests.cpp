// The map server methods of a constructed service over the sample document: document and
// server information, exports on both roads with their records, names and metering, and
// the application of map and layer descriptions.
#include <gdal.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <mutex>
#include <sstream>

#include <gtest/gtest.h>

#include <Carto/DataSourceDescriptions.h>
#include <Carto/MapDescriptionExport.h>
#include <Formix/ClassIds.h>
#include <Formix/Geometry.h>
#include <Formix/SpatialReference.h>
#include <Qzbase/HostConfiguration.h>
#include <Qzbase/PropertySet.h>
#include <Qzbase/QzObject.h>
#include <Qzbase/ServerObjectHost.h>
#include <Rendix/DynamicDataSourceManager.h>
#include <Rendix/MapServiceHelpers.h>
#include <Servimo/DynamicMapService.h>
#include <gdal_utils.h>
#include <ogr_api.h>

#include <Osmirex/ClassIds.h>
#include "frame/ClassTable.h"
#include "frame/TypedCreators.h"
#include "operations/ApplyDescriptions.h"
#include "operations/ExportViewPreparation.h"
#include "operations/MapServerMethodFrame.h"
#include "operations/OsmirexDocumentInfo.h"
#include "operations/OsmirexExport.h"
#include "operations/QueryFilterValidation.h"
#include "service/Osmirex.h"
#include "service/tests/OsmirexClassRegistration.h"
#include "TestSupport.h"
#include <Qzbase/GdalDrivers.h>

namespace ovra {
namespace {

namespace fs = std::filesystem;

using Sink = QzCapturingLogSink;

fs::path Samples() { return ovra::test::SamplesDir(); }

struct Pixel {
  int r, g, b;
};
bool Same(Pixel a, Pixel b, int tolerance) {
  return std::abs(a.r - b.r) <= tolerance && std::abs(a.g - b.g) <= tolerance && std::abs(a.b - b.b) <= tolerance;
}
// Fill colours of the sample's renderer by continent.
constexpr Pixel kSea{253, 253, 253}, kEurope{115, 178, 255}, kAfrica{230, 152, 0};
// Points of the world map away from borders, labels and cities.
constexpr double kSeaPoint[2] = {-30, -30}, kEuropePoint[2] = {0.5, 47.5}, kAfricaPoint[2] = {20, 10};

// A decoded image: its size and RGB bytes.
struct Image {
  int width = 0, height = 0;
  std::vector<uint8_t> rgb;
  // The pixel at a map point of the world extent (-180 -90 180 90).
  Pixel At(const double* point) const {
    int x = int((point[0] + 180) / 360 * width), y = int((90 - point[1]) / 180 * height);
    const uint8_t* p = &rgb[(size_t(y) * width + x) * 3];
    return Pixel{p[0], p[1], p[2]};
  }
};

Image Decode(const std::string& path) {
  QzRegisterGdalDrivers();
  Image image;
  GDALDatasetH ds = GDALOpen(path.c_str(), GA_ReadOnly);
  if (!ds) return image;
  GDALDatasetH expanded = ds;
  if (GDALGetRasterColorTable(GDALGetRasterBand(ds, 1))) {
    char* args[] = {(char*)"-expand", (char*)"rgb", nullptr};
    GDALTranslateOptions* options = GDALTranslateOptionsNew(args, nullptr);
    expanded = GDALTranslate("/vsimem/methods_expanded.tif", ds, options, nullptr);
    GDALTranslateOptionsFree(options);
  }
  image.width = GDALGetRasterXSize(ds);
  image.height = GDALGetRasterYSize(ds);
  image.rgb.resize(size_t(image.width) * image.height * 3);
  int bands[3] = {1, 2, 3};
  if (GDALDatasetRasterIO(expanded, GF_Read, 0, 0, image.width, image.height, image.rgb.data(), image.width,
                          image.height, GDT_Byte, 3, bands, 3, image.width * 3, 1) != CE_None)
    image = Image{};
  if (expanded != ds) GDALClose(expanded);
  GDALClose(ds);
  return image;
}

std::string Bytes(IMapImage* image) {
  SAFEARRAY* data = nullptr;
  image->get_MimeData(&data);
  if (!data) return {};
  LONG upper = -1;
  SafeArrayGetUBound(data, 1, &upper);
  void* raw = nullptr;
  SafeArrayAccessData(data, &raw);
  std::string bytes(static_cast<const char*>(raw), size_t(upper + 1));
  SafeArrayUnaccessData(data);
  SafeArrayDestroy(data);
  return bytes;
}

Osmirex* Inner(IUnknown* object) {
  ComPtr<IMapServer> map;
  object->QueryInterface(IID_IMapServer, map.OutVoid());
  return static_cast<Osmirex*>(map.get());
}

// An error info that gathered several errors.
class FakeErrors : public QzObject<IErrorInfo, IErrorCollection> {
 public:
  explicit FakeErrors(std::vector<std::wstring> items) : items_(std::move(items)) {}
  HRESULT GetGUID(GUID* guid) override { return *guid = GUID{}, S_OK; }
  HRESULT GetSource(BSTR* text) override { return *text = nullptr, S_OK; }
  HRESULT GetDescription(BSTR* text) override { return *text = SysAllocString(L"whole"), S_OK; }
  HRESULT GetHelpFile(BSTR* text) override { return *text = nullptr, S_OK; }
  HRESULT GetHelpContext(DWORD* context) override { return *context = 0, S_OK; }
  HRESULT get_ErrorDescriptionCount(LONG* count) override { return *count = LONG(items_.size()), S_OK; }
  HRESULT get_ErrorDescription(LONG i, BSTR* text) override {
    return *text = SysAllocString(items_[size_t(i)].c_str()), S_OK;
  }

 private:
  std::vector<std::wstring> items_;
};

// A checker that refuses every where clause.
class RefusingChecker : public QzObject<ISQLCheck> {
 public:
  HRESULT CheckFieldList(BSTR) override { return S_OK; }
  HRESULT CheckWhereClause(BSTR) override { return E_INVALIDARG; }
  HRESULT CheckOrderByClause(BSTR) override { return S_OK; }
};

class MethodsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    static const bool registered = (test::RegisterOsmirexClass(), true);
    (void)registered;
    std::string pattern = (fs::temp_directory_path() / "osmirex-methods-XXXXXX").string();
    ASSERT_TRUE(mkdtemp(pattern.data()));
    dir_ = pattern;
    fs::create_directory(dir_ / "output");
  }
  void TearDown() override {
    host_.Shutdown();
    QzInstallHostConfiguration(nullptr);
    QzSetLogSink(nullptr);
    MapServiceHelpers::SetLoggedInUsername(L"");
    fs::remove_all(dir_);
  }

  // Creates and constructs the service "World" over `document` (the sample by default).
  void Create(HostProperties properties = {}, fs::path document = {}) {
    auto configuration = std::make_shared<HostConfiguration>();
    configuration->logLevel = 100;
    HostServiceConfiguration service;
    service.name = L"World";
    service.properties = {
        {L"FilePath", Variant((document.empty() ? Samples() / "countries.msd" : document).wstring().c_str())},
        {L"OutputDir", Variant((dir_ / "output").wstring().c_str())}};
    for (auto& p : properties) HostConfiguration::SetProperty(service.properties, p.first.c_str(), p.second);
    configuration->services.push_back(service);
    QzInstallHostConfiguration(configuration);
    QzSetLogSink(sink_);
    ASSERT_TRUE(SUCCEEDED(host_.Create(CLSID_Osmirex, L"World", L"MapServer")));
    object_ = Inner(host_.Object());
    ASSERT_TRUE(object_);
  }

  // Creates the service over a copy of the sample with a time window of two hours on its
  // map (next to a link to the sample's data).
  void CreateTimedSample() {
    std::ifstream in(Samples() / "countries.msd");
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const std::string anchor = "\"mapType\": 0,";
    ASSERT_NE(std::string::npos, text.find(anchor));
    text.replace(text.find(anchor), anchor.size(),
                 anchor + R"("timeDimension": {"type": "CIMTimeTableDefinition", "useTime": true,
                   "timeInterval": 2, "timeIntervalUnits": 4},)");
    std::ofstream(dir_ / "timed.msd") << text;
    fs::create_symlink(fs::absolute(Samples() / "naturalearth.gpkg"), dir_ / "naturalearth.gpkg");
    Create({}, dir_ / "timed.msd");
  }

  ServiceInstance* First() { return object_->instances.instances.front(); }
  long LayerId(const wchar_t* name) {
    DynamicMapService* engine = First()->engine.get();
    for (long id : engine->LayerIds()) {
      BString text;
      engine->Layer(id)->get_Name(text.Out());
      if (text == name) return id;
    }
    return -1;
  }

  // The world in EPSG:4326, with the given layer descriptions (none: the engine's own).
  ComPtr<IMapDescription> World(ComPtr<ILayerDescriptions> layers = nullptr) {
    ComPtr<IMapDescription> map = CreateAs<IMapDescription>(carto::CLSID_MapDescription);
    map->put_Name(BString(L"World"));
    ComPtr<ISpatialReferenceFactory2> factory =
        CreateAs<ISpatialReferenceFactory2>(formix::CLSID_SpatialReferenceEnvironment);
    ComPtr<ISpatialReference> sr;
    factory->CreateSpatialReference(4326, &sr);
    ComPtr<IEnvelope> envelope = CreateAs<IEnvelope>(formix::CLSID_Envelope);
    envelope->PutCoords(-180, -90, 180, 90);
    envelope->putref_SpatialReference(sr);
    ComPtr<IMapExtent> area = CreateAs<IMapExtent>(carto::CLSID_MapExtent);
    area->put_Extent(envelope.As<IUnknown>());
    map->put_MapArea(area);
    map->put_SpatialReference(sr.As<IUnknown>());
    if (layers) map->put_LayerDescriptions(layers);
    return map;
  }
  // Descriptions of the named layers, in this order, each with its expression.
  ComPtr<ILayerDescriptions> Layers(std::vector<std::pair<const wchar_t*, const wchar_t*>> layers) {
    ComPtr<ILayerDescriptions> list = CreateAs<ILayerDescriptions>(carto::CLSID_LayerDescriptions);
    for (auto& [name, expression] : layers) {
      ComPtr<ILayerDescription> layer = CreateLayerDescriptionObject();
      layer->put_ID(static_cast<LONG>(LayerId(name)));
      layer->put_Visible(VARIANT_TRUE);
      layer->put_DefinitionExpression(BString(expression));
      list->Add(layer);
    }
    return list;
  }
  ComPtr<IImageDescription> ImageOf(LONG format, LONG returnType, LONG width = 1024, LONG height = 512) {
    ComPtr<IImageType> type = CreateAs<IImageType>(carto::CLSID_ImageType);
    type->put_Format(format);
    type->put_ReturnType(returnType);
    ComPtr<IImageDisplay> display = CreateAs<IImageDisplay>(carto::CLSID_ImageDisplay);
    display->put_Width(width);
    display->put_Height(height);
    display->put_DPI(96.0);
    ComPtr<IImageDescription> image = CreateAs<IImageDescription>(carto::CLSID_ImageDescription);
    image->put_Type(type);
    image->put_Display(display);
    return image;
  }
  // Exports through IMapServer (or the extended export) and returns the map image.
  HRESULT Export(IMapDescription* map, IImageDescription* image, IMapImage** out, bool extended = false) {
    ComPtr<IUnknown> answer;
    HRESULT hr = extended ? static_cast<IDynamicMapServer*>(object_)->ExportMapImageEx(map, image, nullptr, &answer)
                          : static_cast<IMapServer*>(object_)->ExportMapImage(map, image, &answer);
    *out = answer.As<IMapImage>().Detach();
    return hr;
  }
  Image ExportPng(IMapDescription* map, bool extended = false) {
    ComPtr<IMapImage> result;
    EXPECT_EQ(S_OK, Export(map, ImageOf(5, 0), &result, extended));
    BString url;
    if (result) result->get_URL(url.Out());
    return Decode(url.ToUtf8());
  }

  fs::path dir_;
  std::shared_ptr<Sink> sink_ = std::make_shared<Sink>();
  ServerObjectHost host_;
  Osmirex* object_ = nullptr;
};

TEST_F(MethodsTest, DocumentInformationMapNamesAndCounts) {
  Create();
  IMapServer* server = object_;
  ComPtr<IPropertySet> info;
  ASSERT_EQ(S_OK, server->GetDocumentInfo(&info));
  ASSERT_TRUE(info);
  LONG count = 0;
  ASSERT_EQ(S_OK, server->get_MapCount(&count));
  EXPECT_EQ(1, count);
  BString name;
  ASSERT_EQ(S_OK, server->get_MapName(0, name.Out()));
  EXPECT_EQ(L"World", name.str());
  for (LONG index : {1, -1}) EXPECT_EQ(E_INVALIDARG, server->get_MapName(index, name.Out())) << index;
  object_->instances.currentIndex = 3;
  ASSERT_EQ(S_OK, server->get_DefaultMapName(name.Out()));
  EXPECT_EQ(L"World", name.str());
  EXPECT_EQ(0, object_->instances.currentIndex);
  EXPECT_EQ(E_POINTER, server->get_MapCount(nullptr));

  // In dynamic-services mode the map is the one checked out for the request.
  object_->instances.dynamicServices = true;
  object_->instances.instances.push_back(new ServiceInstance());
  ASSERT_EQ(S_OK, server->get_MapCount(&count));
  EXPECT_EQ(1, count);
  delete object_->instances.instances.back();
  object_->instances.instances.pop_back();
  object_->instances.dynamicServices = false;

  // Serving dynamic maps only: one map, the current one, at index 0 alone.
  object_->dynamicMapsOnly = true;
  ASSERT_EQ(S_OK, server->get_MapCount(&count));
  EXPECT_EQ(1, count);
  EXPECT_EQ(S_OK, server->get_MapName(0, name.Out()));
  EXPECT_EQ(E_INVALIDARG, server->get_MapName(1, name.Out()));
}

TEST_F(MethodsTest, ServerInfoIsBuiltAfreshOrTakenFromTheCache) {
  Create();
  IMapServer* server = object_;
  ComPtr<IMapServerInfo> first, second;
  ASSERT_EQ(S_OK, server->GetServerInfo(BString(L"World"), &first));
  ASSERT_EQ(S_OK, server->GetServerInfo(nullptr, &second));
  ASSERT_TRUE(first && second);
  EXPECT_NE(first.get(), second.get());
  BString name;
  first->get_Name(name.Out());
  EXPECT_EQ(L"World", name.str());
  EXPECT_EQ(2u, sink_->Count(10008, L"Begin GetServerInfo"));

  // The internal form hands out the instance's cached description, built once.
  ComPtr<IUnknown> cached, again;
  ASSERT_EQ(S_OK, static_cast<IOsmirexImpl*>(object_)->GetServerInfo(BString(L"World"), &cached));
  ASSERT_EQ(S_OK, static_cast<IOsmirexImpl*>(object_)->GetServerInfo(BString(L"world"), &again));
  EXPECT_EQ(cached.get(), again.get());
  EXPECT_NE(cached.get(), static_cast<IUnknown*>(first.get()));

  ComPtr<IMapServerInfo> none;
  EXPECT_EQ(E_FAIL, server->GetServerInfo(BString(L"Moon"), &none));
  EXPECT_EQ(1u, sink_->Count(10836, L"Failed to find the map."));
  EXPECT_EQ(E_INVALIDARG, GetServerInfoOfMap(object_, BString(L"Moon"), &none));
  EXPECT_EQ(S_OK, GetServerInfoOfMap(object_, BString(L"World"), &none));
  EXPECT_TRUE(none);
  EXPECT_EQ(0u, sink_->Count(10844));
  // Coded values beyond the limit are left out of the map's own description, and said so.
  object_->instances.instances.front()->MaxDomainCodeCount = 1;
  none = nullptr;
  EXPECT_EQ(S_FALSE, GetServerInfoOfMap(object_, BString(L"World"), &none));
  EXPECT_TRUE(none);
  EXPECT_EQ(1u, sink_->Count(10844, L"Total number of coded domain values in this service exceeds the MaxDomainCodeCount "
                                    L"and will not be included in MapServerInfo."));
}

TEST_F(MethodsTest, EngineErrorsBecomeTheServicesErrorInfo) {
  Create();
  struct Case {
    std::vector<std::wstring> items;
    bool collection;
    std::wstring text;  // empty: no error info left
  } cases[] = {
      {{L"a", L"b."}, true, L"a.  b."},
      {{L"disk full"}, true, L"disk full."},
      {{}, false, L""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    sink_->Clear();
    if (c.collection) SetErrorInfo(0, QzMakeObject<FakeErrors, IErrorInfo>(c.items));
    EXPECT_EQ(E_ABORT, ReportComError(object_, E_ABORT, IID_IMapServer, L"MapServer.ExportMapImage"));
    ComPtr<IErrorInfo> info;
    GetErrorInfo(0, &info);
    if (c.text.empty()) {
      EXPECT_FALSE(info);
      EXPECT_EQ(1u, sink_->Count(10837, L"General GeoDatabase Error."));
      continue;
    }
    ASSERT_TRUE(info);
    BString description, source;
    GUID guid{};
    info->GetDescription(description.Out());
    info->GetSource(source.Out());
    info->GetGUID(&guid);
    EXPECT_EQ(c.text, description.str());
    EXPECT_EQ(L"\"ovraRendix.Osmirex\"", source.str());
    EXPECT_TRUE(guid == IID_IMapServer);
    EXPECT_EQ(1u, sink_->Count(10837, L"GeoDatabase Error :" + c.text));
  }
  EXPECT_EQ(E_FAIL, ReportDisconnectedFromData(object_));
  ComPtr<IErrorInfo> info;
  GetErrorInfo(0, &info);
  ASSERT_TRUE(info);
  BString description;
  info->GetDescription(description.Out());
  EXPECT_EQ(L"Service is Disconnected From Data", description.str());
}

TEST_F(MethodsTest, ImageSizesAreFittedIntoTheLimits) {
  Create();
  struct Case {
    LONG width, height;
    long maxWidth, maxHeight;
    HRESULT result;
    long fittedWidth, fittedHeight;
  } cases[] = {
      {8000, 2000, 4096, 4096, S_OK, 4096, 1024},    {5000, 6000, 4096, 4096, S_OK, 3413, 4096},
      {8000, 2000, 4096, 1024, S_OK, 4096, 1024},    {800, 600, 4096, 4096, S_OK, 800, 600},
      {0, 0, 4096, 4096, E_INVALIDARG, 0, 0},        {-5, 100, 4096, 4096, E_INVALIDARG, 0, 0},
      {10000, 1, 4096, 4096, E_INVALIDARG, 4096, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.width << " x " << c.height);
    First()->MaxImageWidth = c.maxWidth;
    First()->MaxImageHeight = c.maxHeight;
    ComPtr<IImageDisplay> display = CreateAs<IImageDisplay>(carto::CLSID_ImageDisplay);
    display->put_Width(c.width);
    display->put_Height(c.height);
    display->put_DPI(2400.0);
    MapDescription map;
    _ImageDescriptionDef image;
    image.width = image.height = 0;
    EXPECT_EQ(c.result, PrepareDescriptionRecords(object_, First(), World(), display, map, image));
    if (c.result == S_OK || c.fittedWidth) {
      EXPECT_EQ(c.fittedWidth, image.width);
      EXPECT_EQ(c.fittedHeight, image.height);
    }
    if (c.result == S_OK) {
      EXPECT_EQ(2400.0, image.dpi);
      EXPECT_EQ(-180.0, map.extent.XMin);
      EXPECT_EQ(90.0, map.extent.YMax);
    }
  }
}

// A return type that is neither a URL nor the image data is refused before anything is
// drawn: the answer never names a file of this machine, and no file is written.
// A centre-and-scale area is drawn at its scale also when the image is made smaller than
// asked: the smaller image shows less of the map about the centre.
TEST_F(MethodsTest, ACentreAndScaleAreaKeepsItsScaleInAFittedImage) {
  Create();
  First()->MaxImageWidth = First()->MaxImageHeight = 1000;
  constexpr double kScale = 50000000;
  for (const LONG width : {800, 2000}) {
    SCOPED_TRACE(width);
    ComPtr<IMapDescription> map = World();
    ComPtr<ISpatialReference> sr;
    ComPtr<IUnknown> reference;
    map->get_SpatialReference(&reference);
    reference.As<ISpatialReference>().CopyTo(&sr);
    ComPtr<IPoint> centre = CreateAs<IPoint>(formix::CLSID_Point);
    centre->PutCoords(10, 45);
    centre->putref_SpatialReference(sr);
    ComPtr<ICenterAndScale> area = CreateAs<ICenterAndScale>(carto::CLSID_CenterAndScale);
    area->put_Center(centre.As<IUnknown>());
    area->put_Scale(kScale);
    map->put_MapArea(area.As<IMapExtent>());
    ComPtr<IMapImage> result;
    ASSERT_EQ(S_OK, Export(map, ImageOf(5, 1, width, width / 2), &result));
    LONG drawn = 0;
    result->get_Width(&drawn);
    EXPECT_EQ(std::min<LONG>(width, 1000), drawn);
    double scale = 0;
    result->get_MapScale(&scale);
    EXPECT_NEAR(kScale, scale, kScale * 1e-6);
    // The extent: the image's inches at the scale, in degrees of the sample's spheroid, about the centre.
    ComPtr<IUnknown> shown;
    result->get_Extent(&shown);
    double xmin = 0, ymin = 0, xmax = 0, ymax = 0;
    ASSERT_TRUE(shown.As<IEnvelope>());
    shown.As<IEnvelope>()->QueryCoords(&xmin, &ymin, &xmax, &ymax);
    double semiMajor = 0, flattening = 0;
    sr->GetSpheroid(&semiMajor, &flattening);
    const double degrees = drawn / 96.0 * 0.0254 * kScale / (semiMajor * M_PI / 180);
    EXPECT_NEAR(degrees, xmax - xmin, degrees * 1e-6);
    EXPECT_NEAR(10, (xmin + xmax) / 2, 1e-6);
  }
}

TEST_F(MethodsTest, ExportRefusesReturnTypesOtherThanUrlAndImageData) {
  Create({{L"VirtualOutputDir", Variant(L"https://host/output/")}});
  auto files = [&] {
    size_t n = 0;
    if (fs::exists(dir_ / "output"))
      for (const auto& entry : fs::directory_iterator(dir_ / "output")) n += entry.is_regular_file() ? 1 : 0;
    return n;
  };
  const size_t before = files();
  for (LONG returnType : {2, 99, -1}) {
    for (bool extended : {false, true}) {
      ComPtr<IMapImage> result;
      EXPECT_EQ(E_INVALIDARG, Export(World(), ImageOf(5, returnType, 200, 100), &result, extended)) << returnType;
      EXPECT_FALSE(result) << returnType;
    }
  }
  EXPECT_EQ(before, files());
  ComPtr<IMapImage> result;
  ASSERT_EQ(S_OK, Export(World(), ImageOf(5, 0, 200, 100), &result));
  BString url;
  result->get_URL(url.Out());
  EXPECT_EQ(0u, url.str().find(L"https://host/output/")) << url.ToUtf8();
}

// A request far beyond the limits is drawn at the largest size: a palette PNG of 4096 x 4096
// (the size whose palette reduction lost memory on every export; LeakSanitizer fails the run).
TEST_F(MethodsTest, APaletteExportFarBeyondTheLimitsIsDrawnAtTheLargestSize) {
  Create();
  First()->MaxImageWidth = 4096;
  First()->MaxImageHeight = 4096;
  ComPtr<IMapImage> result;
  ASSERT_EQ(S_OK, Export(World(), ImageOf(4, 0, 100000, 100000), &result));
  BString url;
  result->get_URL(url.Out());
  QzRegisterGdalDrivers();
  GDALDatasetH ds = GDALOpen(url.ToUtf8().c_str(), GA_ReadOnly);
  ASSERT_TRUE(ds) << url.ToUtf8();
  EXPECT_EQ(4096, GDALGetRasterXSize(ds));
  EXPECT_EQ(4096, GDALGetRasterYSize(ds));
  EXPECT_TRUE(GDALGetRasterColorTable(GDALGetRasterBand(ds, 1)));
  GDALClose(ds);
}

TEST_F(MethodsTest, ExportsFilesWithUrlsAndImageData) {
  Create({{L"VirtualOutputDir", Variant(L"https://host/output/")}});
  // As a file: the URL under the virtual output directory; the file is the PNG drawn.
  ComPtr<IMapImage> result;
  ASSERT_EQ(S_OK, Export(World(), ImageOf(5, 0), &result));
  BString url;
  result->get_URL(url.Out());
  ASSERT_EQ(0u, url.str().find(L"https://host/output/_qvs_map")) << url.ToUtf8();
  const fs::path file = dir_ / "output" / url.str().substr(20);
  Image image = Decode(file.string());
  ASSERT_EQ(1024, image.width);
  ASSERT_EQ(512, image.height);
  EXPECT_TRUE(Same(image.At(kAfricaPoint), kAfrica, 0));
  EXPECT_TRUE(Same(image.At(kSeaPoint), kSea, 0));
  LONG width = 0, height = 0;
  double dpi = 0, scale = 0;
  result->get_Width(&width);
  result->get_Height(&height);
  result->get_DPI(&dpi);
  result->get_MapScale(&scale);
  EXPECT_EQ(1024, width);
  EXPECT_EQ(512, height);
  EXPECT_EQ(96.0, dpi);
  EXPECT_GT(scale, 0.0);
  ComPtr<IUnknown> extent;
  result->get_Extent(&extent);
  EXPECT_TRUE(extent.As<IEnvelope>());
  EXPECT_EQ(1u, sink_->Count(10094, L"Begining of preparation."));
  EXPECT_EQ(1u, sink_->Count(10095, L"End of preparation."));

  // Without a spatial reference the map's own is taken and the map area stays the extent.
  ComPtr<IMapDescription> unreferenced = World();
  unreferenced->put_SpatialReference(nullptr);
  ComPtr<IMapExtent> area;
  unreferenced->get_MapArea(&area);
  ComPtr<IUnknown> areaExtent;
  area->get_Extent(&areaExtent);
  areaExtent.As<IEnvelope>()->PutCoords(-10, 30, 30, 60);
  ASSERT_EQ(S_OK, Export(unreferenced, ImageOf(5, 1, 400, 300), &result));
  ComPtr<IUnknown> drawn;
  result->get_Extent(&drawn);
  double xmin = 0, ymin = 0, xmax = 0, ymax = 0;
  drawn.As<IEnvelope>()->QueryCoords(&xmin, &ymin, &xmax, &ymax);
  EXPECT_DOUBLE_EQ(-10.0, xmin);
  EXPECT_DOUBLE_EQ(60.0, ymax);

  // As image data in each format the engine writes: the bytes of that format.
  struct Format {
    LONG code;
    std::string magic;
  } formats[] = {{4, "\x89PNG"}, {5, "\x89PNG"}, {13, "\x89PNG"}, {1, "\xFF\xD8\xFF"}, {10, "GIF8"},
                 {0, "BM"},      {3, "II*"},     {11, "<?xml"},   {12, "\x1F\x8B"},    {8, "%PDF"},
                 {6, "\x01"},  // EMF: the header record's type
                 {9, "%!PS-Adobe-3.0 EPSF"}};  // a drawing file in its PostScript form
  for (const Format& f : formats) {
    SCOPED_TRACE(f.code);
    ASSERT_EQ(S_OK, Export(World(), ImageOf(f.code, 1, 200, 100), &result));
    EXPECT_EQ(0u, Bytes(result).find(f.magic));
    BString none;
    result->get_URL(none.Out());
    EXPECT_TRUE(none.IsEmpty());
  }
  // A code outside the format table fails; the default view is reset all the same.
  EXPECT_TRUE(FAILED(Export(World(), ImageOf(99, 1, 200, 100), &result)));
}

TEST_F(MethodsTest, TheCodeOfNoImageTypeExportsAsPng24) {
  Create();
  ComPtr<IMapImage> png24, none;
  ASSERT_EQ(S_OK, Export(World(), ImageOf(5, 1, 200, 100), &png24));
  ASSERT_EQ(S_OK, Export(World(), ImageOf(-1, 1, 200, 100), &none));
  EXPECT_EQ(Bytes(png24), Bytes(none));
  ASSERT_EQ(S_OK, Export(World(), ImageOf(-1, 0, 200, 100), &none));
  BString url;
  none->get_URL(url.Out());
  EXPECT_EQ(L".png", fs::path(url.str()).extension().wstring());
}

// A transparent colour of each classic model clears exactly the pixels of its RGB: the
// sea, drawn in that RGB, is cleared, the land stays. The RGB values are the models'
// textbook conversions.
TEST_F(MethodsTest, TransparentColoursOfEveryModelClearTheirRgb) {
  Create();
  auto classic = [](REFCLSID clsid, std::initializer_list<LONG> values) {
    ComPtr<IColor> color = CreateAs<IColor>(clsid);
    const LONG* v = values.begin();
    if (auto cmyk = color.As<ICmykColor>()) {
      cmyk->put_Cyan(v[0]), cmyk->put_Magenta(v[1]), cmyk->put_Yellow(v[2]), cmyk->put_Black(v[3]);
    } else if (auto gray = color.As<IGrayColor>()) {
      gray->put_Level(v[0]);
    } else if (auto hsv = color.As<IHsvColor>()) {
      hsv->put_Hue(v[0]), hsv->put_Saturation(v[1]), hsv->put_Value(v[2]);
    } else if (auto hls = color.As<IHlsColor>()) {
      hls->put_Hue(v[0]), hls->put_Lightness(v[1]), hls->put_Saturation(v[2]);
    }
    return color;
  };
  const struct {
    const char* name;
    ComPtr<IColor> transparent;
    Pixel sea;
    bool cleared;
  } cases[] = {
      {"cmyk 0 60 100 0", classic(carto::CLSID_CmykColor, {0, 60, 100, 0}), {255, 102, 0}, true},
      {"cmyk 50 0 0 20", classic(carto::CLSID_CmykColor, {50, 0, 0, 20}), {102, 204, 204}, true},
      {"grey 128", classic(carto::CLSID_GrayColor, {128}), {128, 128, 128}, true},
      {"hsv 300 100 60", classic(carto::CLSID_HsvColor, {300, 100, 60}), {153, 0, 153}, true},
      {"hls 120 40 50", classic(carto::CLSID_HlsColor, {120, 40, 50}), {51, 153, 51}, true},
      // Lightness and saturation are not interchangeable: hls 120 50 40 is 77 179 77.
      {"hls 120 50 40", classic(carto::CLSID_HlsColor, {120, 50, 40}), {51, 153, 51}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ComPtr<IMapDescription> map = World();
    ComPtr<IColor> sea = CreateAs<IColor>(carto::CLSID_RgbColor);
    sea->put_RGB(c.sea.r | c.sea.g << 8 | c.sea.b << 16);
    ComPtr<ISimpleFillSymbol> fill = CreateSimpleFillSymbol();
    fill->put_Color(sea);
    map->put_BackgroundSymbol(fill.As<IFillSymbol>());
    map->put_TransparentColor(c.transparent);
    ComPtr<IMapImage> result;
    ASSERT_EQ(S_OK, Export(map, ImageOf(5, 1, 360, 180), &result));
    const std::string bytes = Bytes(result);
    const std::string name = "/vsimem/methods_transparent.png";
    VSIFCloseL(VSIFileFromMemBuffer(name.c_str(), (GByte*)bytes.data(), bytes.size(), FALSE));
    GDALDatasetH ds = GDALOpen(name.c_str(), GA_ReadOnly);
    ASSERT_TRUE(ds);
    auto at = [&](const double* point) {
      const int x = int(point[0] + 180), y = int(90 - point[1]);
      uint8_t rgba[4] = {0, 0, 0, 255};
      const int bands = std::min(4, GDALGetRasterCount(ds));
      for (int band = 1; band <= bands; ++band)
        EXPECT_EQ(CE_None, GDALRasterIO(GDALGetRasterBand(ds, band), GF_Read, x, y, 1, 1, &rgba[band - 1], 1, 1,
                                        GDT_Byte, 0, 0));
      return std::vector<int>{rgba[0], rgba[1], rgba[2], rgba[3]};
    };
    EXPECT_EQ((std::vector<int>{c.sea.r, c.sea.g, c.sea.b, c.cleared ? 0 : 255}), at(kSeaPoint));
    EXPECT_EQ(255, at(kEuropePoint)[3]);
    GDALClose(ds);
    VSIUnlink(name.c_str());
  }
}

// The export object a host set on the service goes with the map description of each
// export; the drawing in "ai" is its PostScript form.
TEST_F(MethodsTest, ExportsHandOnTheExportObjectAndWriteDrawingFiles) {
  Create();
  ComPtr<IUnknown> exportObject = CreateAs<IPropertySet>(CLSID_PropertySet).As<IUnknown>();
  ASSERT_EQ(S_OK, static_cast<IOsmirexImpl*>(object_)->SetExportObject(exportObject.get()));
  ComPtr<IMapDescription> map = World();
  ComPtr<IMapImage> result;
  ASSERT_EQ(S_OK, Export(map, ImageOf(9, 0, 200, 100), &result));
  ComPtr<IUnknown> handed;
  ASSERT_EQ(S_OK, map.As<IMapDescriptionExport>()->get_ExportObject(&handed));
  EXPECT_EQ(exportObject.get(), handed.get());
  BString url;
  result->get_URL(url.Out());
  EXPECT_EQ(L".ai", fs::path(url.str()).extension().wstring());
  std::ifstream in(fs::path(url.str()), std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(0u, bytes.rfind("%!PS-Adobe-3.0 EPSF-3.0", 0));
  EXPECT_NE(std::string::npos, bytes.find("%%BoundingBox: 0 0 150 75"));
}

TEST_F(MethodsTest, ExportsAreFittedMeteredAndForcedToImageData) {
  Create({{L"costUnitsPerRequestUnit_export", Variant(2.5)}});
  struct Case {
    LONG width, height;
    long fittedWidth, fittedHeight;
    int32_t units;
    double cost;
  } cases[] = {
      {1000, 1000, 1000, 1000, 1, 2.5},
      {2000, 1500, 2000, 1500, 3, 7.5},
      {100, 100, 100, 100, 1, 2.5},
      {8000, 2000, 4096, 1024, 4, 4.194304 * 2.5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.width);
    ComPtr<IMapImage> result;
    ASSERT_EQ(S_OK, Export(World(), ImageOf(1, 1, c.width, c.height), &result));
    LONG width = 0, height = 0;
    result->get_Width(&width);
    result->get_Height(&height);
    EXPECT_EQ(c.fittedWidth, width);
    EXPECT_EQ(c.fittedHeight, height);
    EXPECT_EQ(c.units, object_->request.meteringUnits);
    EXPECT_DOUBLE_EQ(c.cost, object_->request.meteringCost);
  }
  // The service's dpi limit is not applied on this road.
  First()->MaxDpi = 1200.0;
  ComPtr<IImageDescription> fine = ImageOf(4, 1, 100, 100);
  ComPtr<IImageDisplay> display;
  fine->get_Display(&display);
  display->put_DPI(2400.0);
  ComPtr<IMapImage> detailed;
  ASSERT_EQ(S_OK, Export(World(), fine, &detailed));
  double dpi = 0;
  detailed->get_DPI(&dpi);
  EXPECT_EQ(2400.0, dpi);
  // Without a virtual output directory the URL is the file's path.
  ComPtr<IMapImage> result;
  ASSERT_EQ(S_OK, Export(World(), ImageOf(4, 0, 100, 100), &result));
  BString url;
  result->get_URL(url.Out());
  EXPECT_TRUE(fs::exists(url.str()));
  // A service answering image data only does so even when a URL is asked for.
  First()->imageReturnType = 1;
  ASSERT_EQ(S_OK, Export(World(), ImageOf(4, 0, 100, 100), &result));
  EXPECT_EQ(0u, Bytes(result).find("\x89PNG"));
  EXPECT_EQ(E_INVALIDARG, static_cast<IMapServer*>(object_)->ExportMapImage(nullptr, ImageOf(4, 0), nullptr));
}

TEST_F(MethodsTest, DefinitionExpressionsAndTheRequestsOwnView) {
  Create();
  // On the service's map: only Africa is drawn; the default view is back afterwards.
  ComPtr<IMapDescription> africa = World(Layers({{L"Countries", L"continent = 'Africa'"}}));
  Image image = ExportPng(africa);
  EXPECT_TRUE(Same(image.At(kAfricaPoint), kAfrica, 0));
  EXPECT_TRUE(Same(image.At(kEuropePoint), kSea, 0));
  image = ExportPng(World());
  EXPECT_TRUE(Same(image.At(kEuropePoint), kEurope, 0));

  // The service's setting on identify relates goes with every applied description.
  First()->DisableIdentifyRelates = VARIANT_TRUE;
  ASSERT_EQ(S_OK, ApplyMapDescriptionToService(africa, First(), L"test", nullptr, object_, nullptr,
                                               DynamicDataSourceManager::GetDynamicDataSourceManager()));
  LayerDescription applied;
  ASSERT_TRUE(First()->engine->QueryLayerDescription(LayerId(L"Countries"), applied));
  EXPECT_TRUE(applied.disableIdentifyRelates);
  EXPECT_EQ(L"continent = 'Africa'", applied.definitionExpression.str());
  First()->engine->ResetToDefaultView();
  // An empty list hides every layer; no list leaves them as they are.
  for (bool empty : {true, false}) {
    ASSERT_EQ(S_OK, ApplyMapDescriptionToService(World(empty ? Layers({}) : nullptr), First(), L"test", nullptr,
                                                 object_, nullptr,
                                                 DynamicDataSourceManager::GetDynamicDataSourceManager()));
    ASSERT_TRUE(First()->engine->QueryLayerDescription(LayerId(L"Countries"), applied));
    EXPECT_EQ(!empty, applied.visible);
    First()->engine->ResetToDefaultView();
  }

  // The road: the default layer list is served by the service's map; any other list is
  // drawn through a view of its own by the extended export.
  ComPtr<IMapServerInfo> info;
  ASSERT_EQ(S_OK, static_cast<IMapServer*>(object_)->GetServerInfo(nullptr, &info));
  ComPtr<IMapDescription> defaults;
  info->get_DefaultMapDescription(&defaults);
  ComPtr<ILayerDescriptions> defaultLayers;
  defaults->get_LayerDescriptions(&defaultLayers);
  EXPECT_TRUE(MatchesDefaultLayerDescriptions(object_, World(defaultLayers)));
  EXPECT_TRUE(MatchesDefaultLayerDescriptions(object_, World()));
  EXPECT_FALSE(MatchesDefaultLayerDescriptions(object_, africa));
  EXPECT_FALSE(MatchesDefaultLayerDescriptions(object_, World(Layers({{L"Countries", L""}, {L"Cities", L""}}))));
  ComPtr<IMapDescription> elsewhere = World(Layers({{L"Countries", L""}}));
  elsewhere->put_Name(BString(L"Moon"));
  EXPECT_TRUE(MatchesDefaultLayerDescriptions(object_, elsewhere));
  EXPECT_FALSE(HasLayerDescriptionWithSource(africa));

  image = ExportPng(africa, true);
  EXPECT_TRUE(Same(image.At(kAfricaPoint), kAfrica, 0));
  EXPECT_TRUE(Same(image.At(kEuropePoint), kSea, 0));
  LayerDescription current;
  ASSERT_TRUE(First()->engine->QueryLayerDescription(LayerId(L"Countries"), current));
  EXPECT_TRUE(current.definitionExpression.IsEmpty());

  // A refused expression is logged while the export runs and fails it.
  ComPtr<IMapImage> result;
  EXPECT_EQ(E_INVALIDARG,
            Export(World(Layers({{L"Countries", L"1 = 1; DROP TABLE countries"}})), ImageOf(13, 0), &result));
  EXPECT_EQ(1u, sink_->Count(10849, L"DROP TABLE"));
  ComPtr<ILayerDescription> refused;
  Layers({{L"Countries", L"x ="}})->get_Element(0, &refused);
  EXPECT_EQ(E_INVALIDARG, CheckLayerDefinitionExpression(object_, refused));
  EXPECT_EQ(1u, sink_->Count(10849));
}

TEST_F(MethodsTest, LayersWithADataSourceAreDrawnThroughTheView) {
  Create();
  // Western Europe, where the cities are drawn: Paris shows whether the cities layer,
  // which the request leaves out, is drawn. The service's map and a view of the request
  // alike draw only the layers described.
  auto europe = [&](ILayerDescriptions* layers) {
    ComPtr<IMapDescription> map = World(layers);
    ComPtr<IMapExtent> area;
    map->get_MapArea(&area);
    ComPtr<IUnknown> extent;
    area->get_Extent(&extent);
    extent.As<IEnvelope>()->PutCoords(-10, 30, 30, 60);
    return map;
  };
  auto paris = [&](IMapDescription* map, bool extended) {
    ComPtr<IMapImage> result;
    EXPECT_EQ(S_OK, Export(map, ImageOf(5, 0, 1024, 768), &result, extended));
    BString url;
    if (result) result->get_URL(url.Out());
    Image image = Decode(url.ToUtf8());
    const int x = int((2.35 + 10) / 40 * image.width), y = int((60 - 48.86) / 30 * image.height);
    const uint8_t* p = &image.rgb[(size_t(y) * image.width + x) * 3];
    return Same(Pixel{p[0], p[1], p[2]}, Pixel{168, 0, 0}, 0);
  };
  ComPtr<ILayerDescriptions> countries = Layers({{L"Countries", L""}});
  EXPECT_FALSE(paris(europe(countries), false));
  EXPECT_FALSE(paris(europe(countries), true));

  ComPtr<ILayerDescription> layer;
  countries->get_Element(0, &layer);
  ComPtr<IMapTableDataSource> source = CreateAs<IMapTableDataSource>(carto::CLSID_MapTableDataSource);
  source->put_MapTableID(static_cast<LONG>(LayerId(L"Countries")));
  layer.As<IDynamicLayerDescription>()->put_Source(source.As<IUnknown>());
  EXPECT_TRUE(HasLayerDescriptionWithSource(europe(countries)));
  EXPECT_FALSE(paris(europe(countries), false));
}

TEST_F(MethodsTest, TheDynamicLayerFlagTakesTheExportThroughTheView) {
  Create();
  // Western Europe with only the countries described: Paris (a city) is drawn neither
  // through a view of the request nor on the service's map.
  ComPtr<IMapDescription> map = World(Layers({{L"Countries", L""}}));
  ComPtr<IMapExtent> area;
  map->get_MapArea(&area);
  ComPtr<IUnknown> extent;
  area->get_Extent(&extent);
  extent.As<IEnvelope>()->PutCoords(-10, 30, 30, 60);
  struct Case {
    bool enabled;
    VARIANT_BOOL flag;
    bool throughView;
  } cases[] = {{false, VARIANT_FALSE, false}, {false, VARIANT_TRUE, false},
               {true, VARIANT_FALSE, false},  {true, VARIANT_TRUE, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.enabled << "/" << c.flag);
    First()->EnableDynamicLayers = c.enabled;
    ASSERT_EQ(S_OK, map.As<IDynamicMapDescription>()->put_DynamicLayers(c.flag));
    ComPtr<IMapImage> result;
    ASSERT_EQ(S_OK, Export(map, ImageOf(5, 0, 1024, 768), &result));
    BString url;
    result->get_URL(url.Out());
    Image image = Decode(url.ToUtf8());
    const int x = int((2.35 + 10) / 40 * image.width), y = int((60 - 48.86) / 30 * image.height);
    const uint8_t* p = &image.rgb[(size_t(y) * image.width + x) * 3];
    EXPECT_FALSE(Same(Pixel{p[0], p[1], p[2]}, Pixel{168, 0, 0}, 0)) << c.throughView;
  }
}

TEST_F(MethodsTest, ARefusedLayerDescriptionFailsTheExport) {
  Create();
  // The second description names a field the layer does not have: the walk stops there,
  // and the export answers the failure instead of drawing the rest unrestricted.
  ComPtr<IMapDescription> map = World(Layers({{L"Cities", L""}, {L"Countries", L"no_such_field = 1"}}));
  EXPECT_TRUE(FAILED(ApplyMapDescriptionToService(map, First(), L"MapServer.ExportMapImage", nullptr, object_, nullptr,
                                                  DynamicDataSourceManager::GetDynamicDataSourceManager())));
  First()->engine->ResetToDefaultView();
  MapServiceHelpers::SetErrorMessage(0, 0, 0);
  ComPtr<IMapImage> result;
  EXPECT_TRUE(FAILED(Export(map, ImageOf(13, 0), &result)));
  EXPECT_FALSE(result);
  EXPECT_EQ(1u, sink_->Count(10846, L"LayerDrawingDescription is not valid"));
  EXPECT_EQ(5053, MapServiceHelpers::GetErrorMessageId());
  // The request's own view fails the same way instead of drawing the layer by default.
  EXPECT_TRUE(FAILED(Export(map, ImageOf(13, 0), &result, true)));
  EXPECT_EQ(2u, sink_->Count(10846, L"LayerDrawingDescription is not valid"));
}

// The request state is emptied when a request starts and when it ends, on every road: a
// request that fails reports nothing of the one before.
TEST_F(MethodsTest, EveryRequestStartsAndEndsWithAnEmptyRequestState) {
  Create();
  ComPtr<IMapImage> result;
  ASSERT_EQ(S_OK, Export(World(), ImageOf(1, 1, 2000, 1500), &result));
  EXPECT_EQ(3, object_->request.meteringUnits);
  EXPECT_TRUE(object_->request.methodName.IsEmpty());
  // A code outside the format table fails after the request's name was set.
  EXPECT_TRUE(FAILED(Export(World(), ImageOf(99, 1, 200, 100), &result)));
  EXPECT_EQ(0, object_->request.meteringUnits);
  EXPECT_EQ(0.0, object_->request.meteringCost);
  EXPECT_TRUE(object_->request.methodName.IsEmpty());

  auto leaveState = [&] {
    object_->request.methodName = BString(L"Osmirex::Earlier");
    object_->request.meteringUnits = 7;
  };
  leaveState();
  EXPECT_EQ(E_POINTER, object_->HandleSoapOperation(L"Map", nullptr, nullptr));
  EXPECT_TRUE(object_->request.methodName.IsEmpty());
  EXPECT_EQ(0, object_->request.meteringUnits);
  leaveState();
  BString properties;
  SAFEARRAY* body = nullptr;
  static_cast<IRESTRequestHandler*>(object_)->HandleRESTRequest(BString(L"Map"), BString(L""), BString(L"nothing"),
                                                                BString(L"{}"), BString(L"json"), BString(L"{}"),
                                                                properties.Out(), &body);
  if (body) SafeArrayDestroy(body);
  EXPECT_TRUE(object_->request.methodName.IsEmpty());
  EXPECT_EQ(0, object_->request.meteringUnits);

  // A request method called inside a request leaves the outer request's state alone.
  {
    RequestScope outer(object_);
    object_->request.methodName = BString(L"Osmirex::Outer");
    ComPtr<IPropertySet> info;
    EXPECT_EQ(S_OK, static_cast<IMapServer*>(object_)->GetDocumentInfo(&info));
    EXPECT_EQ(L"Osmirex::Outer", object_->request.methodName.str());
  }
  EXPECT_TRUE(object_->request.methodName.IsEmpty());
}

TEST_F(MethodsTest, OwnershipRestrictsTheLayersTheRequestLeftOut) {
  // The sample's data with an owner field on every row (all owned by "bob").
  const fs::path data = dir_ / "naturalearth.gpkg";
  QzRegisterGdalDrivers();
  GDALDatasetH source =
      GDALOpenEx((Samples() / "naturalearth.gpkg").string().c_str(), GDAL_OF_VECTOR, nullptr, nullptr, nullptr);
  ASSERT_TRUE(source);
  char* countries[] = {(char*)"-sql", (char*)"SELECT *, 'bob' AS created_user FROM countries", (char*)"-nln",
                       (char*)"countries", nullptr};
  GDALVectorTranslateOptions* options = GDALVectorTranslateOptionsNew(countries, nullptr);
  GDALDatasetH copy = GDALVectorTranslate(data.string().c_str(), nullptr, 1, &source, options, nullptr);
  GDALVectorTranslateOptionsFree(options);
  ASSERT_TRUE(copy);
  GDALClose(copy);
  char* cities[] = {(char*)"-update", (char*)"-sql",   (char*)"SELECT *, 'bob' AS created_user FROM cities",
                    (char*)"-nln",    (char*)"cities", nullptr};
  options = GDALVectorTranslateOptionsNew(cities, nullptr);
  copy = GDALVectorTranslate(data.string().c_str(), nullptr, 1, &source, options, nullptr);
  GDALVectorTranslateOptionsFree(options);
  GDALClose(copy);
  GDALClose(source);
  fs::copy_file(Samples() / "countries.msd", dir_ / "countries.msd");
  Create({}, dir_ / "countries.msd");
  First()->ownershipBasedAccessControl = true;
  const long countriesId = LayerId(L"Countries");

  // Without layer descriptions every layer gets the clause, a where clause that passes
  // the where-clause check: bob sees his countries, alice none.
  MapServiceHelpers::SetLoggedInUsername(L"bob");
  Image image = ExportPng(World());
  EXPECT_TRUE(Same(image.At(kAfricaPoint), kAfrica, 0));
  // A layer the request describes is restricted with its description, the others by the
  // ownership pass.
  MapServiceHelpers::SetLoggedInUsername(L"alice");
  ASSERT_EQ(S_OK, ApplyMapDescriptionToService(World(Layers({{L"Cities", L""}})), First(), L"MapServer.ExportMapImage",
                                               nullptr, object_, nullptr,
                                               DynamicDataSourceManager::GetDynamicDataSourceManager()));
  LayerDescription restricted;
  ASSERT_TRUE(First()->engine->QueryLayerDescription(countriesId, restricted));
  EXPECT_NE(std::wstring::npos, restricted.definitionExpression.str().find(L"'alice'"));
  // The order-by check would refuse it.
  EXPECT_TRUE(FAILED(object_->expressionValidator.As<ISQLCheck>()->CheckOrderByClause(
      BString(restricted.definitionExpression))));
  First()->engine->ResetToDefaultView();
  image = ExportPng(World());
  EXPECT_TRUE(Same(image.At(kAfricaPoint), kSea, 0));
  // A view of the request draws only the layers it describes, restricted the same way.
  image = ExportPng(World(Layers({{L"Cities", L""}})), true);
  EXPECT_TRUE(Same(image.At(kAfricaPoint), kSea, 0));
  MapServiceHelpers::SetLoggedInUsername(L"bob");
  image = ExportPng(World(Layers({{L"Cities", L""}})), true);
  EXPECT_TRUE(Same(image.At(kAfricaPoint), kSea, 0));
  image = ExportPng(World(Layers({{L"Countries", L""}})), true);
  EXPECT_TRUE(Same(image.At(kAfricaPoint), kAfrica, 0));
  MapServiceHelpers::SetLoggedInUsername(L"alice");

  // A refused clause fails the pass and the request: nothing is drawn unrestricted.
  HandledLayerSet handled{static_cast<int32_t>(LayerId(L"Cities"))};
  ComPtr<ISQLCheck> refusing = QzMakeObject<RefusingChecker, ISQLCheck>();
  EXPECT_EQ(E_INVALIDARG, ApplyOwnershipAccessControl(First(), refusing, handled));
  object_->expressionValidator = refusing.As<IUnknown>();
  EXPECT_EQ(E_INVALIDARG,
            ApplyMapDescriptionToService(World(Layers({{L"Cities", L""}})), First(), L"test", nullptr, object_, nullptr,
                                         DynamicDataSourceManager::GetDynamicDataSourceManager()));
  First()->engine->ResetToDefaultView();
  ComPtr<IMapImage> result;
  EXPECT_EQ(E_INVALIDARG, Export(World(), ImageOf(5, 0), &result));
  EXPECT_EQ(1u, sink_->Count(10846, L"LayerDrawingDescription is not valid"));
}

// The feature ids of a layer of a GeoPackage, each with its "created_user" (empty
// without that field).
std::map<LONG, std::string> Owners(const fs::path& data, const char* layerName) {
  std::map<LONG, std::string> owners;
  GDALDatasetH ds = GDALOpenEx(data.string().c_str(), GDAL_OF_VECTOR, nullptr, nullptr, nullptr);
  OGRLayerH layer = ds ? GDALDatasetGetLayerByName(ds, layerName) : nullptr;
  if (!layer) {
    if (ds) GDALClose(ds);
    return owners;
  }
  const int field = OGR_FD_GetFieldIndex(OGR_L_GetLayerDefn(layer), "created_user");
  OGR_L_ResetReading(layer);
  while (OGRFeatureH feature = OGR_L_GetNextFeature(layer)) {
    owners[static_cast<LONG>(OGR_F_GetFID(feature))] = field >= 0 ? OGR_F_GetFieldAsString(feature, field) : "";
    OGR_F_Destroy(feature);
  }
  GDALClose(ds);
  return owners;
}

TEST_F(MethodsTest, OwnershipGivesOneAnswerOnEveryRoad) {
  // Countries owned in turn by O'Brien and bob; the cities have no owner field.
  const fs::path data = dir_ / "naturalearth.gpkg";
  QzRegisterGdalDrivers();
  GDALDatasetH source =
      GDALOpenEx((Samples() / "naturalearth.gpkg").string().c_str(), GDAL_OF_VECTOR, nullptr, nullptr, nullptr);
  ASSERT_TRUE(source);
  char* countries[] = {(char*)"-sql",
                       (char*)"SELECT *, CASE WHEN fid % 2 = 0 THEN 'O''Brien' ELSE 'bob' END AS created_user "
                              "FROM countries",
                       (char*)"-nln", (char*)"countries", nullptr};
  char* cities[] = {(char*)"-update", (char*)"-sql", (char*)"SELECT * FROM cities", (char*)"-nln", (char*)"cities",
                    nullptr};
  for (char** args : {countries, cities}) {
    GDALVectorTranslateOptions* options = GDALVectorTranslateOptionsNew(args, nullptr);
    GDALDatasetH copy = GDALVectorTranslate(data.string().c_str(), nullptr, 1, &source, options, nullptr);
    GDALVectorTranslateOptionsFree(options);
    ASSERT_TRUE(copy);
    GDALClose(copy);
  }
  GDALClose(source);
  fs::copy_file(Samples() / "countries.msd", dir_ / "countries.msd");
  Create({}, dir_ / "countries.msd");
  First()->ownershipBasedAccessControl = true;
  MapServiceHelpers::SetLoggedInUsername(L"O'Brien");
  DynamicDataSourceManager* sources = DynamicDataSourceManager::GetDynamicDataSourceManager();

  struct Road {
    const wchar_t* layer;
    const char* dataset;
    bool owned;
  };
  for (const Road& road : {Road{L"Countries", "countries", true}, Road{L"Cities", "cities", false}}) {
    SCOPED_TRACE(ole::ToUtf8(road.layer));
    const long id = LayerId(road.layer);
    const std::map<LONG, std::string> owners = Owners(data, road.dataset);
    ASSERT_FALSE(owners.empty());
    auto expectClause = [&](const char* where) {
      SCOPED_TRACE(where);
      LayerDescription applied;
      ASSERT_TRUE(First()->engine->QueryLayerDescription(id, applied));
      const std::wstring clause = applied.definitionExpression.str();
      if (road.owned)
        EXPECT_NE(std::wstring::npos, clause.find(L"'O''Brien'")) << ole::ToUtf8(clause);
      else
        EXPECT_EQ(L"", clause);
    };

    // The export's ownership pass, for a layer the request leaves out.
    ASSERT_EQ(S_OK, ApplyMapDescriptionToService(World(), First(), L"test", nullptr, object_, nullptr, sources));
    expectClause("ownership pass");
    First()->engine->ResetToDefaultView();
    // A layer the request describes.
    ASSERT_EQ(S_OK, ApplyMapDescriptionToService(World(Layers({{road.layer, L""}})), First(), L"test", nullptr, object_,
                                                 nullptr, sources));
    expectClause("described layer");
    First()->engine->ResetToDefaultView();
    ExportPng(World(Layers({{road.layer, L""}})), true);

    // The query gate: only O'Brien's rows of an owned table, every row of the other.
    ComPtr<ILongArray> requested = CreateLongArray();
    std::vector<LONG> expected;
    for (const auto& [fid, owner] : owners) {
      requested->Add(fid);
      if (!road.owned || owner == "O'Brien") expected.push_back(fid);
    }
    ASSERT_FALSE(expected.empty());
    ComPtr<ILongArray> found;
    ASSERT_EQ(S_OK, BuildObjectIdWhereClause(First(), id, object_, requested, &found));
    LONG count = 0;
    found->get_Count(&count);
    std::vector<LONG> got(static_cast<size_t>(count));
    for (LONG i = 0; i < count; ++i) found->get_Element(i, &got[size_t(i)]);
    std::sort(got.begin(), got.end());
    EXPECT_EQ(expected, got);
  }
}

TEST_F(MethodsTest, RequestedLayerIdsThroughTheView) {
  Create();
  const long countries = LayerId(L"Countries"), cities = LayerId(L"Cities");
  ComPtr<ILongArray> requested = CreateLongArray();
  for (LONG id : {LONG(-1), LONG(countries), LONG(99)}) requested->Add(id);
  ComPtr<ILayerDescriptions> layers = Layers({{L"Countries", L"a"}, {L"Cities", L""}, {L"Countries", L"b"}});

  // Without a view every id but -1; the descriptions by id, a later one replacing.
  std::vector<int32_t> ids;
  std::map<int32_t, ComPtr<ILayerDescription>> byId;
  ResolveRequestedLayerIds(nullptr, layers, requested, ids, byId);
  EXPECT_EQ((std::vector<int32_t>{int32_t(countries), 99}), ids);
  ASSERT_EQ(2u, byId.size());
  BString expression;
  byId[int32_t(countries)]->get_DefinitionExpression(expression.Out());
  EXPECT_EQ(L"b", expression.str());
  EXPECT_TRUE(byId.count(int32_t(cities)));

  // Through a view of the request: the view layer that stems from each requested id.
  CXMapView view;
  ASSERT_EQ(S_OK, PrepareExportView(World(Layers({{L"Countries", L""}})), First(), nullptr, object_,
                                    DynamicDataSourceManager::GetDynamicDataSourceManager(), view));
  ids.clear();
  requested->Remove(0);
  ResolveRequestedLayerIds(&view, nullptr, requested, ids, byId);
  EXPECT_EQ((std::vector<int32_t>{int32_t(countries)}), ids);
}

TEST_F(MethodsTest, TheMapsDefaultTimeForRequestsWithoutOne) {
  // The sample with a time window of two hours before now on its map.
  ASSERT_NO_FATAL_FAILURE(CreateTimedSample());

  MapDescription record;
  CopyTimeSettings(World(), First()->engine->GetMap(), record);
  ComPtr<ITimeExtent> window = ComPtr<IUnknown>(record.timeValue).As<ITimeExtent>();
  ASSERT_TRUE(window);
  ComPtr<ITime> start, end;
  window->get_StartTime(&start);
  window->get_EndTime(&end);
  DATE a = 0, b = 0;
  start->get_Value(&a);
  end->get_Value(&b);
  EXPECT_NEAR(2.0 / 24.0, b - a, 1e-9);

  // The request's own time value wins.
  ComPtr<IMapDescription> timed = World();
  timed->put_TimeValue(window.As<IUnknown>());
  timed->put_TimeRelation(3);
  MapDescription own;
  CopyTimeSettings(timed, First()->engine->GetMap(), own);
  EXPECT_EQ(static_cast<IUnknown*>(window.get()), own.timeValue.get());
  EXPECT_EQ(3, own.timeRelation);
  // A map without time gives none.
  EXPECT_FALSE(GetMapTimeExtent(nullptr));
}

TEST_F(MethodsTest, TheMapsTimeKindPlacesItsDefaultWindow) {
  // The sample with a time window of two hours on its map.
  ASSERT_NO_FATAL_FAILURE(CreateTimedSample());
  IMEMap* map = First()->engine->GetMap();
  ComPtr<ICIMMapDefinition> definition;
  map->get_MapDefinition(&definition);
  ComPtr<ICIMTimeDimension> time;
  ASSERT_EQ(S_OK, definition->get_TimeDimension(&time));

  auto now = [] {
    ComPtr<ITime> t = CreateTime();
    t->SetToCurrentTime();
    DATE value = 0;
    t->get_Value(&value);
    return value;
  };
  // Hours of the window before and after now, by the time dimension's kind.
  struct Case {
    LONG kind;
    double before, after;
  } cases[] = {{0, 2, 0}, {1, 0, 2}, {2, 1, 1}, {7, 2, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.kind);
    ASSERT_EQ(S_OK, time->put_LiveModeOffsetDirection(c.kind));
    const DATE from = now();
    ComPtr<ITimeExtent> window = GetMapTimeExtent(map).As<ITimeExtent>();
    const DATE to = now();
    ASSERT_TRUE(window);
    ComPtr<ITime> start, end;
    window->get_StartTime(&start);
    window->get_EndTime(&end);
    DATE a = 0, b = 0;
    start->get_Value(&a);
    end->get_Value(&b);
    const double slack = 1.0 / 86400;
    EXPECT_GE(a, from - c.before / 24 - slack);
    EXPECT_LE(a, to - c.before / 24 + slack);
    EXPECT_GE(b, from + c.after / 24 - slack);
    EXPECT_LE(b, to + c.after / 24 + slack);
  }
}

TEST(MapTimeWindowTest, OffsetsBeforeAfterAndAroundNow) {
  ComPtr<ITime> now = CreateTime();
  now->SetDateTime(2024, 6, 1, 12, 0, 0, 0);
  struct Case {
    long kind;
    double offset;
    long units;
    const wchar_t* start;
    const wchar_t* end;
  } cases[] = {
      {0, 2, 4, L"2024-06-01T10:00:00", L"2024-06-01T12:00:00"},
      {1, 2, 4, L"2024-06-01T12:00:00", L"2024-06-01T14:00:00"},
      // Centred: one hour on either side of now, two hours wide.
      {2, 2, 4, L"2024-06-01T11:00:00", L"2024-06-01T13:00:00"},
      {0, 3, 5, L"2024-05-29T12:00:00", L"2024-06-01T12:00:00"},
      {1, 1, 7, L"2024-06-01T12:00:00", L"2024-07-01T12:00:00"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.kind);
    ComPtr<ITimeExtent> window = MapTimeWindow(now, c.offset, c.units, c.kind);
    ASSERT_TRUE(window);
    ComPtr<ITime> start, end;
    window->get_StartTime(&start);
    window->get_EndTime(&end);
    BString a, b;
    start->get_Text(a.Out());
    end->get_Text(b.Out());
    EXPECT_EQ(c.start, a.str());
    EXPECT_EQ(c.end, b.str());
  }
  BString text;
  now->get_Text(text.Out());
  EXPECT_EQ(L"2024-06-01T12:00:00", text.str());
}

TEST_F(MethodsTest, OutputNamesAndTileFormats) {
  Create();
  struct Case {
    LONG code;
    const wchar_t* extension;
  } cases[] = {{14, L".png"}, {7, L".eps"}, {1, L".jpg"}, {-1, L".bmp"}, {2, L".bmp"}, {12, L".svgz"}, {13, L".png"}};
  for (const Case& c : cases) {
    ComPtr<IImageType> type = CreateAs<IImageType>(carto::CLSID_ImageType);
    type->put_Format(c.code);
    fs::path name(BuildOutputImageName(object_, First(), type).str());
    EXPECT_EQ(c.extension, name.extension().wstring()) << c.code;
    EXPECT_EQ(0u, name.filename().wstring().find(L"_qvs_map"));
    EXPECT_EQ(dir_ / "output", name.parent_path());
  }
  EXPECT_EQ(L".bmp", fs::path(BuildOutputImageName(object_, First(), nullptr).str()).extension().wstring());
  // Image data always goes through the service's one temporary file.
  ComPtr<IImageType> mime = CreateAs<IImageType>(carto::CLSID_ImageType);
  mime->put_ReturnType(1);
  const String temporary = BuildOutputImageName(object_, First(), mime);
  EXPECT_EQ(L".tmp", fs::path(temporary.str()).extension().wstring());
  First()->imageReturnType = 1;
  EXPECT_EQ(temporary, BuildOutputImageName(object_, First(), nullptr));

  struct Tile {
    const wchar_t* keyword;
    long expected;
  } tiles[] = {{L"PNG8", 0}, {L"png24", 1}, {L"Png32", 2}, {L"JPEG", 3}, {L"GIF", 7}, {L"", 7}};
  for (const Tile& t : tiles) {
    long code = 7;
    ParseTileFormat(t.keyword, &code);
    EXPECT_EQ(t.expected, code) << t.keyword;
  }
}

// A request's rotation turns the map on the service's own map and on the view that the
// extended export draws a layer list of its own on: at 180 degrees Europe and Africa show at
// their antipodes through the centre.
TEST_F(MethodsTest, TheRequestsRotationTurnsTheServicesMapAndItsOwnView) {
  Create();
  const double europe[2] = {-0.5, -47.5}, africa[2] = {-20, -10}, sea[2] = {30, 0};
  for (bool ownView : {false, true}) {
    SCOPED_TRACE(ownView ? "own view" : "service's map");
    ComPtr<IMapDescription> map = ownView ? World(Layers({{L"Countries", L""}})) : World();
    map->put_Rotation(180.0);
    const Image image = ExportPng(map, ownView);
    ASSERT_FALSE(image.rgb.empty());
    EXPECT_TRUE(Same(image.At(europe), kEurope, 0));
    EXPECT_TRUE(Same(image.At(africa), kAfrica, 0));
    EXPECT_TRUE(Same(image.At(sea), kSea, 0));
  }
}

// Rows of a GeoPackage table by OGR: all of them, or the rows that version `version` holds.
long long OgrRowCount(const fs::path& file, const char* table, const char* version = nullptr) {
  QzRegisterGdalDrivers();
  GDALDatasetH data = GDALOpenEx(file.c_str(), GDAL_OF_VECTOR | GDAL_OF_READONLY, nullptr, nullptr, nullptr);
  if (!data) return -1;
  long long count = -1;
  const std::string name = version ? std::string(table) + "__VERSIONS" : table;
  if (OGRLayerH layer = GDALDatasetGetLayerByName(data, name.c_str())) {
    if (version) OGR_L_SetAttributeFilter(layer, ("gdb_version_name = '" + std::string(version) + "'").c_str());
    count = OGR_L_GetFeatureCount(layer, TRUE);
  }
  GDALClose(data);
  return count;
}

// A row query of a standalone table whose description names the table itself at a version
// counts the rows of that version; without a version, the table's own rows.
TEST_F(MethodsTest, AStandaloneTableAtAVersionCountsTheVersionsRows) {
  std::ifstream in(Samples() / "versions.msd");
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  for (auto [anchor, insert] : {std::pair<std::string, std::string>{"\"mapType\": 0,",
                                 R"("standaloneTables": ["CIMPATH=map/facts.json"],)"},
                                {"\"layerDefinitions\": [",
                                 R"("tableDefinitions": [{"type": "CIMStandaloneTable", "name": "Facts",
                                     "uRI": "CIMPATH=map/facts.json", "dataConnection": {
                                     "type": "CIMStandardDataConnection", "workspaceFactory": 4,
                                     "workspaceConnectionString": "DATABASE=versions.gpkg", "dataset": "countries",
                                     "datasetType": 1}}],)"}}) {
    ASSERT_NE(std::string::npos, text.find(anchor)) << anchor;
    text.insert(text.find(anchor), insert);
  }
  std::ofstream(dir_ / "facts.msd") << text;
  fs::create_symlink(fs::absolute(Samples() / "versions.gpkg"), dir_ / "versions.gpkg");
  Create({}, dir_ / "facts.msd");
  DynamicMapService* engine = First()->engine.get();
  long id = -1;
  for (long candidate = 0; candidate < 10 && id < 0; ++candidate)
    if (engine->StandaloneTable(candidate)) id = candidate;
  ASSERT_GE(id, 0);

  const fs::path gpkg = Samples() / "versions.gpkg";
  const long long own = OgrRowCount(gpkg, "countries"), surveyed = OgrRowCount(gpkg, "countries", "editor.survey");
  ASSERT_GE(own, 0);
  ASSERT_GE(surveyed, 0);
  ASSERT_NE(own, surveyed);  // the version's rows tell apart from the table's own
  for (const wchar_t* version : {L"", L"editor.survey", L"DEFAULT"}) {
    SCOPED_TRACE(ole::ToUtf8(version));
    ComPtr<IStandaloneTableDescription> request =
        CreateAs<IStandaloneTableDescription>(carto::CLSID_StandaloneTableDescription);
    request->put_ID(static_cast<LONG>(id));
    ComPtr<IMapTableDataSource> source = CreateAs<IMapTableDataSource>(carto::CLSID_MapTableDataSource);
    source->put_MapTableID(static_cast<LONG>(id));
    source->put_GdbVersion(BString(version));
    request.As<IDynamicTableDescription>()->put_Source(source.As<IUnknown>());
    LONG count = -1;
    ASSERT_EQ(S_OK, static_cast<IMapServer*>(object_)->QueryRowCount(BString(L"Oceania"), request.As<IUnknown>(),
                                                                     CreateQueryFilter(), &count));
    const bool named = std::wstring(version) == L"editor.survey";
    EXPECT_EQ(named ? surveyed : own, count);
  }
  // The version is the request's alone: the next one reads the table's own rows.
  ComPtr<IStandaloneTableDescription> plain =
      CreateAs<IStandaloneTableDescription>(carto::CLSID_StandaloneTableDescription);
  plain->put_ID(static_cast<LONG>(id));
  LONG count = -1;
  ASSERT_EQ(S_OK, static_cast<IMapServer*>(object_)->QueryRowCount(BString(L"Oceania"), plain.As<IUnknown>(),
                                                                   CreateQueryFilter(), &count));
  EXPECT_EQ(own, count);
}

}  // namespace
}  // namespace ovra
