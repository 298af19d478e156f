// The legend resource and queryLegends on the sample map, their patch inputs and the
// scale measured from a map extent's corners.
#include <cmath>
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include <cpl_string.h>
#include <cpl_vsi.h>
#include <gdal_priv.h>

#include <Formix/ClassIds.h>
#include <Formix/SpatialReference.h>
#include <Qzbase/String.h>

#include "RESTTestSupport.h"
#include "SampleMapFixture.h"
#include "TestSupport.h"
#include "rest/LegendPatchInputs.h"
#include "rest/LegendQueries.h"
#include "service/LogMessages.h"
#include "service/ServiceInstance.h"
#include <Qzbase/GdalDrivers.h>

namespace ovra {
namespace {

TEST(LegendPatchInputs, SizeAndDpiAreReadClampedAndFitted) {
  const struct {
    const wchar_t* input;
    long maxWidth;
    double width, height, dpi;
    bool custom;
  } cases[] = {
      {LR"({})", 4096, 15, 15, 96, false},
      {LR"({"size":"20"})", 4096, 20, 15, 96, true},
      {LR"({"size":"20,30,40"})", 4096, 20, 30, 96, true},
      {LR"({"size":",25"})", 4096, 25, 15, 96, true},
      {LR"({"size":"12px,9"})", 4096, 12, 9, 96, true},
      {LR"({"size":""})", 4096, 15, 15, 96, false},
      {LR"({"dpi":96.05})", 4096, 15, 15, 96.05, false},
      {LR"({"dpi":96.2})", 4096, 15, 15, 96.2, true},
      {LR"({"dpi":2400})", 4096, 15, 15, 1200, true},
      // 5000 x 10 pixels fitted to 4096 wide: 4096 x 8 (8.192 truncated), back in points.
      {LR"({"size":"5000,10","dpi":72})", 4096, 4096, 8, 72, true},
      // 100 x 40 points at 144 dpi: 200 x 80 pixels into 150: 150 x 60, that is 75 x 30 points.
      {LR"({"size":"100,40","dpi":144})", 150, 75, 30, 144, true},
      // 4096 pixels at 1200 dpi are 245.76 points: 246 would draw 4100 pixels, so 245.
      {LR"({"size":"100000,100000","dpi":1e9})", 4096, 245, 245, 1200, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(ole::ToUtf8(c.input));
    ServiceInstance instance;
    instance.MaxImageWidth = static_cast<int32_t>(c.maxWidth);
    instance.MaxImageHeight = 4096;
    instance.MaxDpi = 1200;
    LegendPatchInputs patch;
    ASSERT_FALSE(
        patch.Read(JsonOf(c.input), L"size", LegendPatchInputs::EmptyItems::Dropped, instance, ServerLogger()));
    EXPECT_EQ(c.width, patch.width);
    EXPECT_EQ(c.height, patch.height);
    EXPECT_EQ(c.dpi, patch.dpi);
    EXPECT_EQ(c.custom, patch.IsCustom());
  }
  // queryLegends reads an empty item as 0, like one without leading digits.
  const struct {
    const wchar_t* input;
    double width, height;
  } zeros[] = {{LR"({"size":",25"})", 0, 25}, {LR"({"size":"px,25"})", 0, 25}, {LR"({"size":"20,,30"})", 20, 0},
               {LR"({"size":"20"})", 20, 15}};
  for (const auto& c : zeros) {
    SCOPED_TRACE(ole::ToUtf8(c.input));
    ServiceInstance instance;
    LegendPatchInputs patch;
    ASSERT_FALSE(patch.Read(JsonOf(c.input), L"size", LegendPatchInputs::EmptyItems::Zero, instance, ServerLogger()));
    EXPECT_EQ(c.width, patch.width);
    EXPECT_EQ(c.height, patch.height);
    EXPECT_TRUE(patch.IsCustom());
  }
}

TEST(LegendPatchInputs, ADpiNotAboveZeroIsRefusedAndATooHighOneLogged) {
  ServiceInstance instance;
  for (const wchar_t* input : {LR"({"dpi":0})", LR"({"dpi":-3})"}) {
    LegendPatchInputs patch;
    RESTErrorPtr error =
        patch.Read(JsonOf(input), L"patchSize", LegendPatchInputs::EmptyItems::Zero, instance, ServerLogger());
    ASSERT_TRUE(error);
    EXPECT_EQ(400, error->Code());
    EXPECT_EQ(std::wstring(L"Invalid argument 'dpi'."), error->Message());
  }
  LogCapture log;
  LegendPatchInputs patch;
  ASSERT_FALSE(patch.Read(JsonOf(LR"({"dpi":5000})"), L"patchSize", LegendPatchInputs::EmptyItems::Zero, instance,
                          ServerLogger()));
  const auto records = log.WithCode(logmsg::kDpiReset.code);
  ASSERT_EQ(1u, records.size());
  EXPECT_EQ(2, records.front().level);
}

ComPtr<ISpatialReference> SpatialReferenceOf(LONG code) {
  ComPtr<ISpatialReferenceFactory2> factory =
      CreateAs<ISpatialReferenceFactory2>(formix::CLSID_SpatialReferenceEnvironment);
  ComPtr<ISpatialReference> sr;
  if (factory) factory->CreateSpatialReference(code, &sr);
  return sr;
}

TEST(CornerScale, DistancesAreMetersAndTheScaleIsTheirMean) {
  // One degree of longitude along the equator on the WGS 1984 ellipsoid.
  CornerDistanceContext geographic{SpatialReferenceOf(4326)};
  ASSERT_TRUE(geographic.spatialReference);
  EXPECT_NEAR(111319.49, MeasureCornerDistance(geographic, {0, 0}, {1, 0}), 0.01);
  CornerDistanceContext metric{SpatialReferenceOf(3857)};
  ASSERT_TRUE(metric.spatialReference);
  EXPECT_DOUBLE_EQ(500.0, MeasureCornerDistance(metric, {0, 0}, {300, 400}));

  // 1000 m shown on 100 pixels at 96 dpi (0.026458 m of screen): 1:37795.3 on every side.
  auto planar = [&](const WKSCorner& a, const WKSCorner& b) { return MeasureCornerDistance(metric, a, b); };
  EXPECT_NEAR(37795.28, AverageCornerScale({0, 0, 1000, 500}, 100, 50, 96, planar), 0.01);
  // A square extent on a 2:1 image: 10 m per pixel across, 20 down, 12.65 diagonally.
  const double k = 96 / 0.0254;
  EXPECT_NEAR(k * (2 * 12.6491106 + 2 * 10 + 2 * 20) / 6, AverageCornerScale({0, 0, 1000, 1000}, 100, 50, 96, planar),
              0.01);
  EXPECT_EQ(0.0, AverageCornerScale({0, 0, 1000, 1000}, 0, 50, 96, planar));
}

TEST(CornerScale, TheExtentWidensToTheImageAspect) {
  WKSEnvelope wide{0, 0, 100, 100};
  ExpandToImageAspect(wide, 200, 100);
  EXPECT_DOUBLE_EQ(-50, wide.XMin);
  EXPECT_DOUBLE_EQ(150, wide.XMax);
  EXPECT_DOUBLE_EQ(100, wide.YMax);
  WKSEnvelope tall{0, 0, 100, 100};
  ExpandToImageAspect(tall, 100, 400);
  EXPECT_DOUBLE_EQ(-150, tall.YMin);
  EXPECT_DOUBLE_EQ(250, tall.YMax);
}

// A PNG swatch's pixel size, or 0 x 0 when the text does not decode.
std::pair<int, int> PngSize(const std::wstring& base64) {
  std::string bytes = ole::ToUtf8(base64.c_str());
  const int length = CPLBase64DecodeInPlace(reinterpret_cast<GByte*>(bytes.data()));
  const std::string name = "/vsimem/legend-swatch.png";
  VSILFILE* file = VSIFileFromMemBuffer(name.c_str(), reinterpret_cast<GByte*>(bytes.data()), length, FALSE);
  if (!file) return {0, 0};
  VSIFCloseL(file);
  std::pair<int, int> size{0, 0};
  if (GDALDataset* dataset = GDALDataset::Open(name.c_str(), GDAL_OF_RASTER)) {
    size = {dataset->GetRasterXSize(), dataset->GetRasterYSize()};
    GDALClose(dataset);
  }
  VSIUnlink(name.c_str());
  return size;
}

class LegendOperationsTest : public SampleMapFixture {
 protected:
  void SetUp() override {
    SampleMapFixture::SetUp();
    QzRegisterGdalDrivers();
    instance_->physicalOutputDirectory = String(output_.Path().wstring().c_str());
    instance_->virtualOutputDirectory = String(L"/rest/directories/Countries/");
  }
  RESTAnswer Legend(const wchar_t* input) { return Dispatch(service_, L"Map", L"legend", L"", input, L"json"); }
  RESTAnswer QueryLegends(const wchar_t* input) {
    return Dispatch(service_, L"Map", L"", L"queryLegends", input, L"json");
  }
  size_t OutputFiles() const {
    return static_cast<size_t>(std::distance(std::filesystem::directory_iterator(output_.Path()), {}));
  }
  static ComPtr<IJSONArray> Layers(const RESTAnswer& answer) {
    ComPtr<IJSONArray> layers;
    VARIANT_BOOL found = VARIANT_FALSE;
    if (ComPtr<IJSONObject> object = answer.Object()) object->GetArray(BString(L"layers"), &layers, &found);
    return layers;
  }
  // The first legend class of the first layer that has one.
  static ComPtr<IJSONObject> FirstClass(const RESTAnswer& answer) {
    ComPtr<IJSONArray> layers = Layers(answer);
    LONG count = 0;
    if (layers) layers->GetCount(&count);
    for (LONG i = 0; i < count; ++i) {
      ComPtr<IJSONObject> layer, entry;
      ComPtr<IJSONArray> legend;
      VARIANT_BOOL found = VARIANT_FALSE;
      layers->GetObject(i, &layer, &found);
      if (layer) layer->GetArray(BString(L"legend"), &legend, &found);
      if (legend && SUCCEEDED(legend->GetObject(0, &entry, &found)) && entry) return entry;
    }
    return nullptr;
  }
  static std::wstring Text(IJSONObject* object, const wchar_t* name) {
    BString text;
    VARIANT_BOOL found = VARIANT_FALSE;
    if (object) object->GetString(BString(name), text.Out(), &found);
    return text.str();
  }
  static bool IsHash(const std::wstring& url) {
    return url.size() == 32 && url.find_first_not_of(L"0123456789abcdef") == std::wstring::npos;
  }
  ovra::test::TempDir output_{"osmirex-legend"};
};

TEST_F(LegendOperationsTest, DefaultSwatchesAreHashedAndCustomOnesAreFiles) {
  const struct {
    const wchar_t* input;
    int width, height;  // pixels
    bool file;
  } cases[] = {
      {LR"({})", 20, 20, false},
      {LR"({"dpi":96.05})", 20, 20, false},
      {LR"({"size":"30,21"})", 40, 28, true},
      {LR"({"dpi":96.2})", 20, 20, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(ole::ToUtf8(c.input));
    for (const auto& entry : std::filesystem::directory_iterator(output_.Path())) std::filesystem::remove(entry);
    const RESTAnswer answer = Legend(c.input);
    ASSERT_EQ(S_OK, answer.hr);
    EXPECT_EQ(L"text/plain", answer.ContentType());
    ComPtr<IJSONObject> swatch = FirstClass(answer);
    ASSERT_TRUE(swatch);
    EXPECT_EQ(std::make_pair(c.width, c.height), PngSize(Text(swatch, L"imageData")));
    const std::wstring url = Text(swatch, L"url");
    EXPECT_EQ(L"image/png", Text(swatch, L"contentType"));
    if (c.file) {
      // One file per swatch, each under a unique legend name; the url names one of them.
      EXPECT_LE(1u, OutputFiles());
      for (const auto& file : std::filesystem::directory_iterator(output_.Path()))
        EXPECT_EQ(0u, file.path().filename().wstring().rfind(L"_qvs_legend_", 0));
      const std::wstring prefix = L"/rest/directories/Countries/";
      ASSERT_EQ(0u, url.rfind(prefix, 0)) << ole::ToUtf8(url.c_str());
      EXPECT_TRUE(std::filesystem::is_regular_file(output_.Path() / url.substr(prefix.size())));
    } else {
      EXPECT_EQ(0u, OutputFiles());
      EXPECT_TRUE(IsHash(url)) << ole::ToUtf8(url.c_str());
    }
    EXPECT_FALSE(service_->request.customLegendPatch);
  }
}

TEST_F(LegendOperationsTest, GroupIdsAreTextAndEqualTheClassesGroupId) {
  const RESTAnswer answer = Legend(L"");
  ComPtr<IJSONArray> layers = Layers(answer);
  ASSERT_TRUE(layers);
  ComPtr<IJSONObject> layer, group;
  ComPtr<IJSONArray> groups;
  VARIANT_BOOL found = VARIANT_FALSE;
  layers->GetObject(0, &layer, &found);
  ASSERT_TRUE(layer);
  layer->GetArray(BString(L"legendGroups"), &groups, &found);
  ASSERT_TRUE(groups);
  groups->GetObject(0, &group, &found);
  EXPECT_EQ(L"0", Text(group, L"id"));
  EXPECT_EQ(L"0", Text(FirstClass(answer), L"groupId"));
}

TEST_F(LegendOperationsTest, AnUnwritableSwatchKeepsItsHashAndAMimeInstanceWritesNoFile) {
  instance_->physicalOutputDirectory = String((output_.Path() / "missing" / "folder").wstring().c_str());
  EXPECT_TRUE(IsHash(Text(FirstClass(Legend(LR"({"size":"30,30"})")), L"url")));
  instance_->physicalOutputDirectory = String(output_.Path().wstring().c_str());
  instance_->imageReturnType = 1;
  EXPECT_TRUE(IsHash(Text(FirstClass(Legend(LR"({"size":"30,30"})")), L"url")));
  EXPECT_EQ(0u, OutputFiles());
}

TEST_F(LegendOperationsTest, BadInputIsAnsweredWithoutAFile) {
  const struct {
    bool legend;
    const wchar_t* input;
    LONG code;
    const wchar_t* message;
  } cases[] = {
      {true, LR"({"dpi":0})", 400, L"Invalid argument 'dpi'."},
      {false, LR"({"dpi":-1})", 400, L"Invalid argument 'dpi'."},
      {true, LR"({"dpi":"NaN"})", 400, L"Invalid argument 'dpi'."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(ole::ToUtf8(c.input));
    const RESTAnswer answer = c.legend ? Legend(c.input) : QueryLegends(c.input);
    EXPECT_EQ(c.code, answer.ErrorCode());
    EXPECT_EQ(c.message, answer.ErrorMessage());
    EXPECT_EQ(0u, OutputFiles());
  }
  // A size beyond the image limits is shrunk, not refused.
  instance_->MaxImageWidth = instance_->MaxImageHeight = 32;
  const RESTAnswer shrunk = Legend(LR"({"size":"99999999,99999999"})");
  ASSERT_EQ(S_OK, shrunk.hr);
  EXPECT_EQ(std::make_pair(32, 32), PngSize(Text(FirstClass(shrunk), L"imageData")));
  // Where the side in points rounds up past the limit (110 pixels at 1200 dpi are 6.6
  // points), every swatch still fits it.
  instance_->MaxImageWidth = instance_->MaxImageHeight = 110;
  const RESTAnswer bounded = Legend(LR"({"size":"100000,100000","dpi":1e9})");
  ASSERT_EQ(S_OK, bounded.hr);
  ComPtr<IJSONArray> layers = Layers(bounded);
  ASSERT_TRUE(layers);
  LONG layerCount = 0, swatches = 0;
  layers->GetCount(&layerCount);
  for (LONG i = 0; i < layerCount; ++i) {
    ComPtr<IJSONObject> layer;
    ComPtr<IJSONArray> legend;
    VARIANT_BOOL found = VARIANT_FALSE;
    layers->GetObject(i, &layer, &found);
    if (layer) layer->GetArray(BString(L"legend"), &legend, &found);
    LONG classes = 0;
    if (legend) legend->GetCount(&classes);
    for (LONG k = 0; k < classes; ++k, ++swatches) {
      ComPtr<IJSONObject> entry;
      legend->GetObject(k, &entry, &found);
      const std::pair<int, int> size = PngSize(Text(entry, L"imageData"));
      EXPECT_GT(size.first, 0);
      EXPECT_LE(size.first, 110);
      EXPECT_LE(size.second, 110);
    }
  }
  EXPECT_GT(swatches, 0);
}

TEST_F(LegendOperationsTest, QueryLegendsAnswersTheViewOrEveryLayer) {
  const struct {
    const wchar_t* input;
    bool layers;
  } cases[] = {
      {LR"({"bbox":"-180,-90,180,90","size":"400,200"})", true},
      {LR"({"returnVisibleOnly":false})", true},
      {LR"({"bbox":"-180,-90,180,90","size":"400,200","dynamicLayers":[]})", false},
      {LR"({"returnVisibleOnly":false,"dynamicLayers":[]})", false},
      // Every layer's legend builds no dynamic layer, so a request with some answers none.
      {LR"({"returnVisibleOnly":false,"dynamicLayers":[{"id":12,"source":{"mapLayerId":2}}]})", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(ole::ToUtf8(c.input));
    const RESTAnswer answer = QueryLegends(c.input);
    ASSERT_EQ(S_OK, answer.hr);
    ComPtr<IJSONArray> layers = Layers(answer);
    ASSERT_TRUE(layers);
    LONG count = 0;
    layers->GetCount(&count);
    EXPECT_EQ(c.layers, count > 0);
    if (c.layers) {
      EXPECT_EQ(std::make_pair(20, 20), PngSize(Text(FirstClass(answer), L"imageData")));
    }
    EXPECT_EQ(0u, OutputFiles());
  }
}

TEST_F(LegendOperationsTest, DynamicLayersAreAnsweredUnderTheirOwnIds) {
  instance_->EnableDynamicLayers = true;
  const wchar_t* layers = LR"("dynamicLayers":[{"id":12,"source":{"type":"mapLayer","mapLayerId":2}}])";
  for (bool legend : {true, false}) {
    SCOPED_TRACE(legend);
    const std::wstring input = legend ? std::wstring(L"{") + layers + L"}"
                                      : std::wstring(LR"({"bbox":"-180,-90,180,90","size":"400,200",)") + layers + L"}";
    const RESTAnswer answer = legend ? Legend(input.c_str()) : QueryLegends(input.c_str());
    ASSERT_EQ(S_OK, answer.hr);
    ComPtr<IJSONArray> entries = Layers(answer);
    ASSERT_TRUE(entries);
    // The request's view holds its own layer only, under the id it gave.
    std::vector<LONG> ids;
    LONG count = 0;
    entries->GetCount(&count);
    for (LONG i = 0; i < count; ++i) {
      ComPtr<IJSONObject> entry;
      VARIANT_BOOL found = VARIANT_FALSE;
      LONG id = -1;
      entries->GetObject(i, &entry, &found);
      if (entry) entry->GetLong(BString(L"layerId"), &id, &found);
      ids.push_back(id);
    }
    EXPECT_EQ((std::vector<LONG>{12}), ids);
    // A request with its own view keeps its swatches as files.
    EXPECT_LE(1u, OutputFiles());
    for (const auto& file : std::filesystem::directory_iterator(output_.Path())) std::filesystem::remove(file);
  }
  // The engine is back at its default view: a plain legend lists the map's own layers again.
  EXPECT_EQ(L"Cities", [&] {
    ComPtr<IJSONObject> first;
    VARIANT_BOOL found = VARIANT_FALSE;
    Layers(Legend(L""))->GetObject(0, &first, &found);
    return Text(first, L"layerName");
  }());
}

}  // namespace
}  // namespace ovra
