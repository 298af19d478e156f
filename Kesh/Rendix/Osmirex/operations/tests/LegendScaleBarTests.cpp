// Legends with patch images and scale bar images of the service object over the sample
// document: patch sizes, the renderer's colours in the decoded patches (the document read
// as plain JSON for reference), the scale bar's page and limits, and refused requests
// that leave no file behind.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <gdal.h>
#include <gtest/gtest.h>
#include <rapidjson/document.h>

#include <Carto/DataSourceDescriptions.h>
#include <Carto/LegendInfo.h>
#include <Carto/RequestDescriptions.h>
#include <Formix/ClassIds.h>
#include <Formix/Geometry.h>
#include <Formix/SpatialReference.h>
#include <Krgapi/ImageFormats.h>
#include <Krgapi/KRGCanvas.h>
#include <Krgapi/KRGStreams.h>
#include <Qzbase/Streams.h>
#include <Servimo/PageLayout.h>

#include "SampleMapFixture.h"
#include "operations/ColorConversion.h"
#include "operations/OsmirexScaleBar.h"
#include <Qzbase/GdalDrivers.h>

namespace ovra {
namespace {

namespace fs = std::filesystem;

struct Rgb {
  // The default of -1 lies outside the byte range, so a colour that was never filled in can't
  // equal a decoded pixel.
  int r = -1, g = -1, b = -1;
  bool operator==(const Rgb&) const = default;
};

// A decoded image: size and RGB of every pixel.
struct Decoded {
  int width = 0, height = 0;
  std::vector<uint8_t> rgb;
  // Rows follow each other without padding, three bytes a pixel: in an image 40 wide, pixel (20,
  // 10) starts at byte (10 * 40 + 20) * 3 = 1260. The position must lie inside the image, so tests
  // check the size first.
  Rgb At(int x, int y) const {
    const uint8_t* p = &rgb[(size_t(y) * width + x) * 3];
    return Rgb{p[0], p[1], p[2]};
  }
};

Decoded DecodeBytes(const std::string& bytes) {
  QzRegisterGdalDrivers();
  Decoded image;
  // The counter gives each call its own name in GDAL's memory file system, so no two calls share a
  // file.
  static int serial = 0;
  const std::string name = "/vsimem/legend_scalebar_" + std::to_string(++serial);
  // FALSE leaves the buffer with the caller: GDAL reads straight from `bytes`, which must stay
  // unchanged until the file is unlinked below.
  VSIFCloseL(VSIFileFromMemBuffer(name.c_str(), (GByte*)bytes.data(), bytes.size(), FALSE));
  GDALDatasetH ds = GDALOpen(name.c_str(), GA_ReadOnly);
  if (ds) {
    image.width = GDALGetRasterXSize(ds);
    image.height = GDALGetRasterYSize(ds);
    image.rgb.resize(size_t(image.width) * image.height * 3);
    // Bands 1 to 3 are read interleaved: 3 bytes from pixel to pixel, width * 3 from row to row
    // and 1 from band to band. With fewer than three bands or a failed read the image is reset to
    // size 0, so the size checks of the tests report it.
    int bands[3] = {1, 2, 3};
    if (GDALGetRasterCount(ds) < 3 ||
        GDALDatasetRasterIO(ds, GF_Read, 0, 0, image.width, image.height, image.rgb.data(), image.width, image.height,
                            GDT_Byte, 3, bands, 3, image.width * 3, 1) != CE_None)
      image = Decoded{};
    // The dataset is closed before its memory file is removed, since it still reads from it.
    GDALClose(ds);
  }
  VSIUnlink(name.c_str());
  return image;
}

std::string BytesOf(IImageResult* image) {
  SAFEARRAY* data = nullptr;
  image->get_MimeData(&data);
  // A result that carries a URL has no data; the empty string tells the caller to look for a file.
  if (!data) return {};
  // The upper bound is inclusive, hence the + 1 below; an array without elements has the bound -1
  // and gives an empty string.
  LONG upper = -1;
  SafeArrayGetUBound(data, 1, &upper);
  void* raw = nullptr;
  SafeArrayAccessData(data, &raw);
  std::string bytes(static_cast<const char*>(raw), size_t(upper + 1));
  // The access lock has to be given back first, because SafeArrayDestroy refuses an array that is
  // still locked.
  SafeArrayUnaccessData(data);
  SafeArrayDestroy(data);
  return bytes;
}

// A file that can't be opened gives an empty string, which DecodeBytes turns into an image of size
// 0.
std::string FileBytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

// The fill colour of each class of the countries renderer, by label, from the document.
std::map<std::string, Rgb> CountryFills() {
  // The document is parsed as plain JSON, apart from the service's own reader, so a mistake in
  // that reader can't hide in the expected colours.
  rapidjson::Document doc;
  doc.Parse(FileBytes(test::SamplesDir() / "countries.msd").c_str());
  std::map<std::string, Rgb> fills;
  for (const auto& layer : doc["layerDefinitions"].GetArray()) {
    if (!layer.HasMember("renderer") || std::string(layer["renderer"]["type"].GetString()) != "CIMUniqueValueRenderer")
      continue;
    for (const auto& group : layer["renderer"]["groups"].GetArray())
      for (const auto& cls : group["classes"].GetArray())
        for (const auto& symbolLayer : cls["symbol"]["symbol"]["symbolLayers"].GetArray())
          if (std::string(symbolLayer["type"].GetString()) == "CIMSolidFill") {
            // The first three values are red, green and blue; what follows them is not used. If a
            // class had several solid fills, the last one would stay in the map.
            const auto& v = symbolLayer["color"]["values"];
            fills[cls["label"].GetString()] = Rgb{v[0].GetInt(), v[1].GetInt(), v[2].GetInt()};
          }
  }
  return fills;
}

ComPtr<ISpatialReference> SR(LONG code) {
  ComPtr<ISpatialReferenceFactory2> factory =
      CreateAs<ISpatialReferenceFactory2>(formix::CLSID_SpatialReferenceEnvironment);
  ComPtr<ISpatialReference> sr;
  factory->CreateSpatialReference(code, &sr);
  return sr;
}

// The default box is in degrees and fits 4326. With 3857 the same numbers are metres around the
// origin, so callers that use 3857 pass their own box or replace the map area.
ComPtr<IMapDescription> WorldMap(LONG code = 4326, double xmin = -180, double ymin = -90, double xmax = 180,
                                 double ymax = 90) {
  ComPtr<IMapDescription> map = CreateAs<IMapDescription>(carto::CLSID_MapDescription);
  ComPtr<ISpatialReference> sr = SR(code);
  ComPtr<IEnvelope> envelope = CreateAs<IEnvelope>(formix::CLSID_Envelope);
  envelope->PutCoords(xmin, ymin, xmax, ymax);
  // The reference is set on the envelope and again on the map below, so the box and the map's
  // output use the same coordinates.
  envelope->putref_SpatialReference(sr);
  ComPtr<IMapExtent> area = CreateAs<IMapExtent>(carto::CLSID_MapExtent);
  area->put_Extent(envelope.As<IUnknown>());
  map->put_MapArea(area);
  map->put_SpatialReference(sr.As<IUnknown>());
  return map;
}

// In these tests return type 1 brings the image back as data in the result, and 0 writes a file
// and answers its URL. Format 5 gives a ".png" file, 9 an ".ai" file.
ComPtr<IImageType> TypeOf(LONG format, LONG returnType) {
  ComPtr<IImageType> type = CreateAs<IImageType>(carto::CLSID_ImageType);
  type->put_Format(format);
  type->put_ReturnType(returnType);
  return type;
}

// Width and height are in points, not pixels. Negative values are passed on as they are and stand
// for a patch without sizes.
ComPtr<ILegendPatch> PatchOf(double width, double height, double dpi) {
  ComPtr<ILegendPatch> patch = CreateAs<ILegendPatch>(carto::CLSID_LegendPatch);
  patch->put_Width(width);
  patch->put_Height(height);
  patch->put_DPI(dpi);
  patch->put_AreaPatch(CreateAs<ILegendPatchShape>(carto::CLSID_AreaPatch));
  return patch;
}

ComPtr<ILongArray> Ids(std::initializer_list<LONG> ids) {
  ComPtr<ILongArray> array = CreateLongArray();
  for (LONG id : ids) array->Add(id);
  return array;
}

// The size is in pixels, and a dpi of 0 leaves the choice to the service. The defaults ask for
// format 5 returned as data.
ComPtr<IImageDescription> ImageOf(LONG width, LONG height, double dpi, LONG format = 5, LONG returnType = 1) {
  ComPtr<IImageDisplay> display = CreateAs<IImageDisplay>(carto::CLSID_ImageDisplay);
  display->put_Width(width);
  display->put_Height(height);
  display->put_DPI(dpi);
  ComPtr<IImageDescription> description = CreateAs<IImageDescription>(carto::CLSID_ImageDescription);
  description->put_Display(display);
  description->put_Type(TypeOf(format, returnType));
  return description;
}

// Every class of every layer legend, in order: layer id, label and patch.
struct ClassEntry {
  LONG layerId;
  std::string label;
  ComPtr<IImageResult> patch;
};
// Flattens legends, groups and classes into one list in the order they are answered, repeating the
// layer id on each class. A null result gives an empty list, so a test sees a wrong count and not
// a crash.
std::vector<ClassEntry> ClassesOf(IUnknown* result) {
  std::vector<ClassEntry> out;
  ComPtr<IMapServerLegendInfos> legends;
  if (result) legends.QueryFrom(result);
  LONG n = 0;
  if (legends) legends->get_Count(&n);
  for (LONG i = 0; i < n; ++i) {
    ComPtr<IMapServerLegendInfo> legend;
    legends->get_Element(i, &legend);
    LONG id = -1;
    legend->get_LayerID(&id);
    ComPtr<ILegendGroups> groups;
    legend->get_LegendGroups(&groups);
    LONG ng = 0;
    groups->get_Count(&ng);
    for (LONG g = 0; g < ng; ++g) {
      ComPtr<ILegendGroup> group;
      groups->get_Element(g, &group);
      ComPtr<ILegendClasses> classes;
      group->get_Classes(&classes);
      LONG nc = 0;
      classes->get_Count(&nc);
      for (LONG c = 0; c < nc; ++c) {
        ComPtr<ILegendClass> cls;
        classes->get_Element(c, &cls);
        BString label;
        cls->get_Label(label.Out());
        ComPtr<IImageResult> patch;
        cls->get_SymbolImage(&patch);
        out.push_back(ClassEntry{id, label.ToUtf8(), patch});
      }
    }
  }
  return out;
}

// Counts the direct entries of the folder and does not go into subfolders.
size_t FileCount(const fs::path& dir) {
  size_t n = 0;
  for ([[maybe_unused]] const auto& entry : fs::directory_iterator(dir)) ++n;
  return n;
}

class LegendScaleBarTest : public SampleMapFixture {
 protected:
  void SetUp() override {
    SampleMapFixture::SetUp();
    instance_->physicalOutputDirectory = String(output_.Path().wstring().c_str());
  }
  test::TempDir output_{"legend-scalebar"};
};

// Pixels are points * dpi / 72: 20 x 10 points at 144 dpi give 40 x 20, and the 12 x 12 points
// used for a patch without sizes give 16 x 16 at 96 dpi.
TEST_F(LegendScaleBarTest, PatchSizesFollowTheLegendPatchInPoints) {
  struct Case {
    double width, height, dpi;  // 0: no legend patch
    LONG pixelsWide, pixelsHigh;
    double imageDpi;
  } cases[] = {
      {20, 10, 144, 40, 20, 144},  // 2 pixels a point
      {0, 0, 0, 20, 20, 96},       // no legend patch: the engine's own size, the record's dpi
      {-1, -1, -1, 16, 16, 96},    // a patch without sizes: 12 x 12 points at 96 dpi
      {36, 18, 72, 36, 18, 72},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.width);
    // A width of 0 marks the row that passes no patch object, which takes another path than a
    // patch whose sizes are negative.
    ComPtr<ILegendPatch> patch = c.width == 0 ? nullptr : PatchOf(c.width, c.height, c.dpi);
    ComPtr<IUnknown> result;
    ASSERT_EQ(S_OK, service_->GetLegendInfo(WorldMap(), nullptr, Ids({0}), patch, TypeOf(5, 1), &result));
    std::vector<ClassEntry> classes = ClassesOf(result);
    ASSERT_EQ(1u, classes.size());
    LONG width = 0, height = 0;
    double dpi = 0;
    classes[0].patch->get_Width(&width);
    classes[0].patch->get_Height(&height);
    classes[0].patch->get_DPI(&dpi);
    EXPECT_EQ(c.pixelsWide, width);
    EXPECT_EQ(c.pixelsHigh, height);
    EXPECT_EQ(c.imageDpi, dpi);
    // The size in the record and the size of the decoded image are checked separately, since the
    // record could be right while the drawing is not.
    Decoded decoded = DecodeBytes(BytesOf(classes[0].patch));
    EXPECT_EQ(c.pixelsWide, decoded.width);
    EXPECT_EQ(c.pixelsHigh, decoded.height);
  }
  EXPECT_EQ(0u, FileCount(output_.Path()));  // MIME data leaves no file
}

TEST_F(LegendScaleBarTest, PatchesShowTheRenderersColours) {
  const std::map<std::string, Rgb> fills = CountryFills();
  // Guards the comparison below: if the document gave no fills, an empty legend would match it and
  // the loop would check nothing.
  ASSERT_GE(fills.size(), 5u);
  ComPtr<IUnknown> result;
  ASSERT_EQ(S_OK, service_->GetLegendInfo2(WorldMap(), DisplayOf(800, 400), Ids({2}), PatchOf(20, 10, 144),
                                           TypeOf(5, 1), &result));
  std::vector<ClassEntry> classes = ClassesOf(result);
  ASSERT_EQ(fills.size(), classes.size());
  for (const ClassEntry& entry : classes) {
    SCOPED_TRACE(entry.label);
    EXPECT_EQ(2, entry.layerId);
    Decoded patch = DecodeBytes(BytesOf(entry.patch));
    // A failed decode has width 0, so this stops the test before At reads pixel (20, 10), the
    // middle of a 40 x 20 patch.
    ASSERT_EQ(40, patch.width);
    // Checked first because at() throws for a label that the document does not have.
    ASSERT_TRUE(fills.count(entry.label));
    EXPECT_EQ(fills.at(entry.label), patch.At(20, 10));
    // Outside the area patch (95% of the patch) the background shows.
    EXPECT_EQ((Rgb{254, 255, 255}), patch.At(0, 0));
  }
}

// A request's own layer, drawn from a layer of the map, is answered under the id the
// request gave it, and only when that id is asked for.
TEST_F(LegendScaleBarTest, ARequestsOwnLayerKeepsItsIdInTheLegend) {
  const std::map<std::string, Rgb> fills = CountryFills();
  // Set before the request, which brings a layer of its own and so depends on dynamic layers being
  // enabled.
  instance_->EnableDynamicLayers = 1;
  ComPtr<IMapDescription> map = WorldMap();
  ComPtr<ILayerDescriptions> layers = CreateAs<ILayerDescriptions>(carto::CLSID_LayerDescriptions);
  ComPtr<ILayerDescription> layer = CreateLayerDescriptionObject();
  layer->put_ID(77);
  layer->put_Visible(VARIANT_TRUE);
  ComPtr<IMapTableDataSource> source = CreateAs<IMapTableDataSource>(carto::CLSID_MapTableDataSource);
  // The source is the countries layer, id 2, while the request calls its layer 77; the two numbers
  // must not be mixed up in the answer.
  source->put_MapTableID(2);
  layer.As<IDynamicLayerDescription>()->put_Source(source.As<IUnknown>());
  layers->Add(layer);
  map->put_LayerDescriptions(layers);
  // Asking for 77 gives all the countries classes, asking for 2 gives none although the map has
  // that layer, because the request's own list replaces the map's. size_t(0) keeps both pairs the
  // same type, which the braced list needs.
  for (const auto& [asked, expected] : {std::pair{77, fills.size()}, std::pair{2, size_t(0)}}) {
    SCOPED_TRACE(asked);
    ComPtr<IUnknown> result;
    ASSERT_EQ(S_OK, service_->GetLegendInfo2(map, DisplayOf(800, 400), Ids({asked}), PatchOf(20, 10, 144),
                                             TypeOf(5, 1), &result));
    const std::vector<ClassEntry> classes = ClassesOf(result);
    EXPECT_EQ(expected, classes.size());
    for (const ClassEntry& entry : classes) {
      EXPECT_EQ(77, entry.layerId);
      EXPECT_EQ(fills.at(entry.label), DecodeBytes(BytesOf(entry.patch)).At(20, 10));
    }
  }
}

// A layer drawn by rules shows one legend class per rule class, labelled and coloured as it draws.
TEST_F(LegendScaleBarTest, RuleRenderersShowTheirRuleClasses) {
  // Builds the JSON of one rule class from text pieces. `rgb` is pasted in as three numbers, and a
  // fourth value of 100 is added behind them.
  auto ruleClass = [](const char* label, const char* rgb, const char* where) {
    return std::string(R"({"type": "CIMRuleClass", "label": ")") + label + R"(", "whereClause": ")" + where +
           R"(", "symbol": {"type": "CIMSymbolReference", "symbol": {"type": "CIMPolygonSymbol", "symbolLayers": [)"
           R"({"type": "CIMSolidFill", "enable": true, "color": {"type": "CIMRGBColor", "values": [)" +
           rgb + ", 100]}}]}}}";
  };
  const std::string json = R"({"type": "CIMRuleRenderer", "ruleClasses": [)" +
                           ruleClass("Africa", "200, 30, 30", "continent = 'Africa'") + "," +
                           ruleClass("Europe", "30, 30, 200", "continent = 'Europe'") + "]}";
  ComPtr<ICIMSerializer> serializer = CreateCIMSerializer();
  ComPtr<IUnknown> rules;
  ASSERT_EQ(S_OK, serializer->FromJSON(ole::FromUtf8(json).c_str(), &rules));
  ComPtr<ICIMLayerDefinition> countries;
  instance_->engine->Layer(2)->get_LayerDefinition(&countries);
  // The renderer goes into the engine's own layer definition, so the next legend request uses it
  // in place of the unique value renderer.
  ASSERT_EQ(S_OK, countries.As<ICIMGeoFeatureLayerDefinition>()->putref_Renderer(rules.As<ICIMRenderer>()));
  ComPtr<IUnknown> result;
  ASSERT_EQ(S_OK, service_->GetLegendInfo(WorldMap(), nullptr, Ids({2}), PatchOf(20, 10, 144), TypeOf(5, 1), &result));
  std::vector<ClassEntry> classes = ClassesOf(result);
  ASSERT_EQ(2u, classes.size());
  // Compared by position, so the legend must keep the order of the rule classes as well as their
  // labels and colours.
  const std::pair<std::string, Rgb> want[] = {{"Africa", Rgb{200, 30, 30}}, {"Europe", Rgb{30, 30, 200}}};
  for (size_t i = 0; i < 2; ++i) {
    EXPECT_EQ(want[i].first, classes[i].label);
    Decoded patch = DecodeBytes(BytesOf(classes[i].patch));
    ASSERT_EQ(40, patch.width);
    EXPECT_EQ(want[i].second, patch.At(20, 10));
  }
}

TEST_F(LegendScaleBarTest, LegendsOfAllLayersAndUnknownIds) {
  ComPtr<IUnknown> all, some;
  // A null id array asks for the legends of the whole map, unlike an array that names layers.
  ASSERT_EQ(S_OK, service_->GetLegendInfo(WorldMap(), nullptr, nullptr, nullptr, TypeOf(5, 1), &all));
  std::vector<ClassEntry> every = ClassesOf(all);
  // Cities (one class) and countries; the group has no legend of its own.
  ASSERT_FALSE(every.empty());
  // The first and the last entry are enough to show that the order runs from layer 0 to layer 2.
  EXPECT_EQ(0, every.front().layerId);
  EXPECT_EQ(2, every.back().layerId);
  // Id 99 is left out without failing the call, so the answer holds just the legend of layer 0.
  ASSERT_EQ(S_OK, service_->GetLegendInfo(WorldMap(), nullptr, Ids({99, 0}), nullptr, TypeOf(5, 1), &some));
  ComPtr<IMapServerLegendInfos> legends = some.As<IMapServerLegendInfos>();
  LONG count = 0;
  legends->get_Count(&count);
  EXPECT_EQ(1, count);
}

TEST_F(LegendScaleBarTest, UrlPatchesAreFilesUnderTheVirtualDirectory) {
  instance_->virtualOutputDirectory = String(L"https://host/output/");
  ComPtr<IUnknown> result;
  ASSERT_EQ(S_OK, service_->GetLegendInfo(WorldMap(), nullptr, Ids({0}), PatchOf(20, 10, 144), TypeOf(5, 0), &result));
  std::vector<ClassEntry> classes = ClassesOf(result);
  ASSERT_EQ(1u, classes.size());
  BString url;
  classes[0].patch->get_URL(url.Out());
  // A find position of 0 means the URL starts with the virtual directory, followed by the
  // generated file name.
  ASSERT_EQ(0u, url.str().find(L"https://host/output/_qvs_map"));
  const fs::path file = output_ / fs::path(url.str().substr(20));
  EXPECT_EQ(".png", file.extension().string());
  Decoded decoded = DecodeBytes(FileBytes(file));
  EXPECT_EQ(40, decoded.width);
  EXPECT_EQ(20, decoded.height);
  // Without a virtual output directory the patch carries the file's path.
  instance_->virtualOutputDirectory = String();
  ComPtr<IUnknown> plain;
  ASSERT_EQ(S_OK, service_->GetLegendInfo(WorldMap(), nullptr, Ids({0}), nullptr, TypeOf(5, 0), &plain));
  classes = ClassesOf(plain);
  ASSERT_EQ(1u, classes.size());
  classes[0].patch->get_URL(url.Out());
  EXPECT_EQ(output_.Path(), fs::path(url.str()).parent_path());
  EXPECT_TRUE(fs::exists(fs::path(url.str())));
}

TEST_F(LegendScaleBarTest, RefusedLegendRequestsWriteNothing) {
  ComPtr<IUnknown> result;
  // The result pointer is checked before the image type: both are null here and the answer is
  // E_POINTER.
  EXPECT_EQ(E_POINTER, service_->GetLegendInfo(WorldMap(), nullptr, nullptr, nullptr, nullptr, nullptr));
  EXPECT_EQ(E_POINTER, service_->GetLegendInfoInternal(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr));
  EXPECT_EQ(E_INVALIDARG, service_->GetLegendInfo2(nullptr, nullptr, nullptr, nullptr, nullptr, &result));
  // An unknown format is E_NOTIMPL for a legend, where the scale bar operation answers
  // E_INVALIDARG for the same code 99.
  EXPECT_EQ(E_NOTIMPL, service_->GetLegendInfo(WorldMap(), nullptr, nullptr, nullptr, TypeOf(99, 0), &result));
  EXPECT_EQ(E_NOTIMPL, service_->GetLegendInfo2(WorldMap(), nullptr, nullptr, nullptr, TypeOf(-7, 0), &result));
  EXPECT_FALSE(result);
  // Turned off last, since E_ACCESSDENIED would otherwise hide the results checked above.
  instance_->AccessInternalObjects = 0;
  EXPECT_EQ(E_ACCESSDENIED, service_->GetLegendInfo(WorldMap(), nullptr, nullptr, nullptr, TypeOf(5, 0), &result));
  // The refused formats and the denied request asked for URL output, which would have left files,
  // so an empty folder shows that they stopped before writing.
  EXPECT_EQ(0u, FileCount(output_.Path()));
}

// The scale bar image: its size, resolution and the bar's pixels.
struct ScaleBarImage {
  HRESULT hr = E_FAIL;
  LONG width = 0, height = 0;
  double dpi = 0;
  Decoded pixels;
};

class ScaleBarTest : public LegendScaleBarTest {
 protected:
  // Runs one export without a scale bar of the caller and with a fixed 1000 x 500 map display,
  // which is separate from the size of the bar's own image. A failed call must also leave the
  // result null.
  ScaleBarImage Export(IMapDescription* map, IImageDescription* image, IUnknown* background = nullptr) {
    ScaleBarImage out;
    ComPtr<IUnknown> result;
    out.hr = service_->ExportScaleBar(nullptr, map, DisplayOf(1000, 500), background, image, &result);
    if (FAILED(out.hr)) {
      EXPECT_FALSE(result);
      return out;
    }
    ComPtr<IImageResult> bar = result.As<IImageResult>();
    bar->get_Width(&out.width);
    bar->get_Height(&out.height);
    bar->get_DPI(&out.dpi);
    std::string bytes = BytesOf(bar);
    // No data means a URL was asked for. It is opened as a file path, which works as long as the
    // virtual output directory is empty; with one set it would be a web address.
    if (bytes.empty()) {
      BString url;
      bar->get_URL(url.Out());
      bytes = FileBytes(fs::path(url.str()));
    }
    out.pixels = DecodeBytes(bytes);
    return out;
  }
};

// The upper limits are not included and must not go past the image. A pixel is dark when all three
// channels are below 60, so the softened edges of lines count just where they are dark enough.
size_t DarkPixels(const Decoded& image, int x0, int y0, int x1, int y1) {
  size_t n = 0;
  for (int y = y0; y < y1; ++y)
    for (int x = x0; x < x1; ++x) {
      Rgb p = image.At(x, y);
      if (p.r < 60 && p.g < 60 && p.b < 60) ++n;
    }
  return n;
}

TEST_F(ScaleBarTest, DrawsAtDefaultDpiOnAPageOfThePixels) {
  // The box and the 1000 x 500 display share the ratio 2 to 1. The dpi of 0.0 is what the 96
  // expected below replaces.
  ScaleBarImage bar = Export(WorldMap(3857, 0, 0, 5000000, 2500000), ImageOf(600, 100, 0.0));
  ASSERT_EQ(S_OK, bar.hr);
  EXPECT_EQ(600, bar.width);
  EXPECT_EQ(100, bar.height);
  EXPECT_EQ(96.0, bar.dpi);
  ASSERT_EQ(600, bar.pixels.width);
  ASSERT_EQ(100, bar.pixels.height);
  // The bar lies in the frame: 75% of the page about its centre, white around it.
  EXPECT_GT(DarkPixels(bar.pixels, 75, 12, 525, 88), 200u);
  // 75% of 600 x 100 is 450 x 75, which centred spans x 75 to 525 and y 12.5 to 87.5. The top ten
  // rows and the pixel at x = 2 therefore lie outside the frame.
  EXPECT_EQ(0u, DarkPixels(bar.pixels, 0, 0, 600, 10));
  EXPECT_EQ((Rgb{255, 255, 255}), bar.pixels.At(2, 50));
  // The page keeps no frame of this request.
  ComPtr<IPageGraphicsContainer> container;
  // The page layout and page map belong to the instance and outlast the call, so a frame or
  // surround left behind would show up in later requests.
  instance_->pageLayout.As<IPageLayout>()->get_GraphicsContainer(&container);
  LONG elements = -1, surrounds = -1;
  container->get_ElementCount(&elements);
  instance_->pageMap.As<IPageMap>()->get_MapSurroundCount(&surrounds);
  EXPECT_EQ(0, elements);
  EXPECT_EQ(0, surrounds);
}

TEST_F(ScaleBarTest, BackgroundColourFillsThePage) {
  ComPtr<IColor> red = CreateColor();
  // The low byte is red, so 0x0000FF must come out as the pixel 255, 0, 0; read the other way
  // round it would be blue.
  red->put_RGB(0x0000FF);
  ScaleBarImage bar = Export(WorldMap(), ImageOf(300, 60, 96.0), red);
  ASSERT_EQ(S_OK, bar.hr);
  EXPECT_EQ((Rgb{255, 0, 0}), bar.pixels.At(1, 1));
}

TEST_F(ScaleBarTest, DpiAboveTheMaximumIsClampedAndLogged) {
  LogCapture log(5);
  ScaleBarImage bar = Export(WorldMap(), ImageOf(600, 100, 2400.0, 5, 0));
  ASSERT_EQ(S_OK, bar.hr);
  // 2400 dpi is brought down to 1200 and the request still succeeds. The image keeps its 600
  // pixels, as the size is given in pixels and does not follow the dpi.
  EXPECT_EQ(1200.0, bar.dpi);
  EXPECT_EQ(600, bar.pixels.width);
  std::vector<QzLogRecord> records = log.WithCode(9999);
  ASSERT_FALSE(records.empty());
  EXPECT_EQ(2, records.front().level);
  EXPECT_NE(std::wstring::npos, records.front().text.find(L"dpi is too high"));
  EXPECT_EQ(1u, FileCount(output_.Path()));  // the URL return's file
}

// A scale bar as a drawing file: the page in the drawing format's PostScript form.
TEST_F(ScaleBarTest, DrawingFilesAreEncapsulatedPostScript) {
  ComPtr<IUnknown> result;
  ASSERT_EQ(S_OK, service_->ExportScaleBar(nullptr, WorldMap(), DisplayOf(1000, 500), nullptr,
                                           ImageOf(600, 100, 96.0, 9, 0), &result));
  BString url;
  result.As<IImageResult>()->get_URL(url.Out());
  const fs::path file(url.str());
  EXPECT_EQ(".ai", file.extension().string());
  const std::string bytes = FileBytes(file);
  // rfind with position 0 looks at the start of the text alone, so it is a prefix test that does
  // not search the whole file.
  EXPECT_EQ(0u, bytes.rfind("%!PS-Adobe-3.0 EPSF-3.0", 0)) << bytes.substr(0, 40);
  EXPECT_NE(std::string::npos, bytes.find("%%BoundingBox: 0 0 450 75"));  // 600 x 100 pixels at 96 dpi, in points
}

TEST_F(ScaleBarTest, RefusedScaleBarsWriteNoFile) {
  struct Case {
    const char* name;
    LONG width, height, format;
    HRESULT expected;
  } cases[] = {
      {"no width", 0, 100, 5, E_INVALIDARG},
      {"no height", 600, 0, 5, E_INVALIDARG},  // either side below one pixel refuses
      {"neither", 0, 0, 5, E_INVALIDARG},
      {"format outside the table", 600, 100, 99, E_INVALIDARG},
  };
  for (const Case& c : cases) {
    // Each row is sent with URL output, so a request that got as far as drawing would leave a file
    // for the count at the end to find.
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.expected, Export(WorldMap(), ImageOf(c.width, c.height, 96.0, c.format, 0)).hr);
  }
  ComPtr<IUnknown> result;
  ComPtr<IImageDescription> noType = ImageOf(600, 100, 96.0);
  // Removes the type from a description that is otherwise complete, so the missing type is the one
  // reason for E_POINTER.
  noType->put_Type(nullptr);
  EXPECT_EQ(E_POINTER, service_->ExportScaleBar(nullptr, WorldMap(), DisplayOf(100, 100), nullptr, noType, &result));
  EXPECT_EQ(E_POINTER, service_->ExportScaleBar(nullptr, WorldMap(), nullptr, nullptr, ImageOf(6, 1, 96), &result));
  EXPECT_EQ(E_POINTER, service_->ExportScaleBar(nullptr, WorldMap(), DisplayOf(100, 100), nullptr, nullptr, &result));
  EXPECT_EQ(E_POINTER,
            service_->ExportScaleBar(nullptr, WorldMap(), DisplayOf(100, 100), nullptr, ImageOf(6, 1, 96), nullptr));
  EXPECT_EQ(0u, FileCount(output_.Path()));
}

// A centre-and-scale area at 1:2 500 000 about (1000000, 6000000) in web mercator.
ComPtr<ICenterAndScale> CentreAndScale2500000() {
  // A new area is made on every call. That matters because computing a scale stores the resolved
  // extent in the area, which would carry over to the next request.
  ComPtr<IPoint> center = CreateAs<IPoint>(formix::CLSID_Point);
  center->PutCoords(1000000, 6000000);
  center->putref_SpatialReference(SR(3857));
  ComPtr<ICenterAndScale> area = CreateAs<ICenterAndScale>(carto::CLSID_CenterAndScale);
  area->put_Center(center.As<IUnknown>());
  area->put_Scale(2500000);
  return area;
}

TEST_F(ScaleBarTest, CentreAndScaleAreaResolvesForTheRequest) {
  ComPtr<ICenterAndScale> area = CentreAndScale2500000();
  ComPtr<IMapDescription> map = WorldMap(3857);
  map->put_MapArea(area.As<IMapExtent>());
  double scale = 0;
  ASSERT_EQ(S_OK, service_->ComputeScale(map, DisplayOf(800, 600), &scale));
  EXPECT_NEAR(2500000, scale, 1e-3);
  ComPtr<IUnknown> extent;
  // The area was given no extent, just a centre and a scale; the one read here was worked out
  // during ComputeScale for the 800 x 600 display.
  area.As<IMapExtent>()->get_Extent(&extent);
  double xmin, ymin, xmax, ymax;
  extent.As<IEnvelope>()->QueryCoords(&xmin, &ymin, &xmax, &ymax);
  EXPECT_NEAR(1000000, (xmin + xmax) / 2, 1e-6);
  // Pixels to inches to metres on the ground: 2500000 * 0.0254 is 63500 metres an inch, times 800
  // / 96 inches gives about 529167 metres.
  EXPECT_NEAR(2500000 * 0.0254 * 800 / 96, xmax - xmin, 1e-6);
}

// The page map keeps a centre-and-scale area's scale when its display is made smaller:
// the caller's scale bar shows the length it shows for a display of the smaller size.
TEST_F(ScaleBarTest, ACentreAndScaleAreaKeepsItsScaleInAFittedMap) {
  // Both limits are 1000, so a display of 2000 x 1000 has to be halved to 1000 x 500, while 1000 x
  // 500 fits as it is.
  instance_->MaxImageWidth = instance_->MaxImageHeight = 1000;
  // Each call makes a new map, area and bar, so nothing resolved for one display size reaches the
  // other.
  auto length = [&](LONG width, LONG height) {
    ComPtr<IMapDescription> map = WorldMap(3857);
    map->put_MapArea(CentreAndScale2500000().As<IMapExtent>());
    ComPtr<IScaleBar> bar = CreateAs<IScaleBar>(servimo::CLSID_ScaleBar);
    ComPtr<IUnknown> result;
    // The caller's own bar object is passed in, so the length it was drawn with can be read from
    // it after the call.
    EXPECT_EQ(S_OK, service_->ExportScaleBar(bar.As<IUnknown>(), map, DisplayOf(width, height), nullptr,
                                             ImageOf(600, 100, 96.0), &result));
    double units = 0;
    LONG divisions = 0;
    bar->QueryLastLength(&units, &divisions);
    return units;
  };
  const double asked = length(1000, 500);
  // Needed because two lengths of zero would also pass the comparison that follows.
  EXPECT_GT(asked, 0);
  EXPECT_DOUBLE_EQ(asked, length(2000, 1000));
}

// A page with a scale bar frame drawn through the service's exporters: the bytes the
// graphics library's canvas writes for the same page with the format's settings (JPEG at
// the exporter's quality, 85), and the exporter used is the service's cached one.
TEST_F(ScaleBarTest, PagesExportThroughTheServiceExportersByteEqualToTheCanvas) {
  // Fills the instance's page map with the map and display of the request; the scale bar made
  // further down gets its scale from it.
  PrepareMap(service_, instance_, WorldMap(3857, 0, 0, 5000000, 2500000), DisplayOf(300, 60));
  ComPtr<IPageMap> pageMap = instance_->pageMap.As<IPageMap>();
  ASSERT_TRUE(pageMap);
  ComPtr<IPageLayout> layout = CreateAs<IPageLayout>(servimo::CLSID_PageLayout);
  ComPtr<IPage> page;
  layout->get_Page(&page);
  // The page is measured in inches: 300 x 60 pixels at 96 dpi are 3.125 x 0.625. The display below
  // ties the same pixels to the same page area, so one page unit is 96 pixels.
  page->PutSize(300 / 96.0, 60 / 96.0);
  ComPtr<IPageDisplayTransformation> display;
  layout->get_ScreenDisplay(&display);
  display->put_DeviceFrame(0, 0, 300, 60);
  display->put_Resolution(96);
  display->PutVisibleBounds(0, 0, 300 / 96.0, 60 / 96.0);
  ComPtr<IUnknown> created;
  ASSERT_EQ(S_OK, pageMap->CreateMapSurround(servimo::CLSID_ScaleBar, &created));
  ComPtr<IScaleBar> bar = created.As<IScaleBar>();
  pageMap->AddMapSurround(bar);
  ComPtr<IMapFrame> mapFrame = CreateAs<IMapFrame>(servimo::CLSID_MapFrame);
  ComPtr<IMapSurroundFrame> frame = CreateAs<IMapSurroundFrame>(servimo::CLSID_MapSurroundFrame);
  // The frame needs both the map frame and the bar before it is placed on the page, since it draws
  // the bar for the map that the map frame holds.
  mapFrame->putref_Map(pageMap);
  frame->putref_MapFrame(mapFrame);
  frame->putref_MapSurround(bar);
  ComPtr<IEnvelope> geometry = CreateAs<IEnvelope>(formix::CLSID_Envelope), bounds = CreateAs<IEnvelope>(formix::CLSID_Envelope);
  geometry->PutCoords(0.2, 0.1, 2.9, 0.5);
  // QueryBounds works out the area the bar takes up for the wanted box, and the frame gets that
  // area, not the box itself.
  bar->QueryBounds(display, geometry, bounds);
  frame->put_Geometry(bounds);
  ComPtr<IPageGraphicsContainer> container;
  layout->get_GraphicsContainer(&container);
  ASSERT_EQ(S_OK, container->AddElement(frame.As<IPageElement>()));

  ComPtr<IColor> white = CreateColor();
  white->put_RGB(0xFFFFFF);
  struct Case {
    LONG code;
    IColor* transparent;
    // The quality given to the canvas for comparison. Only the last row, code 1, uses 85, the
    // exporter's JPEG quality.
    int quality;
  } cases[] = {{4, nullptr, 75}, {5, nullptr, 75}, {13, nullptr, 75}, {13, white.get(), 75}, {4, white.get(), 75},
               {0, nullptr, 75}, {10, white.get(), 75}, {3, nullptr, 75}, {1, nullptr, 85}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "code " << c.code << (c.transparent ? " with a transparent colour" : ""));
    // Codes 4 and 13 come up twice, with and without a transparent colour, and share a file name.
    // The later run overwrites the file, which is fine because it is read within its own turn.
    const fs::path path = fs::path(output_.Path()) / ("bar" + std::to_string(c.code));
    ComPtr<IImageType> type = TypeOf(c.code, 0);
    ASSERT_EQ(S_OK, DrawPageToImageFile(service_, layout, 96, 300, 60, c.transparent, type, path.wstring().c_str()));
    // Fetched after the drawing: the exporter still holds the path just written, which shows that
    // the drawing went through this cached object and not through a new one.
    ComPtr<IImageExporter> exporter = service_->imageExporters.GetImageExporter(type);
    ASSERT_TRUE(exporter);
    BString used;
    exporter->get_ExportFileName(used.Out());
    EXPECT_EQ(path.wstring(), std::wstring(used.c_str()));

    // The same page on the graphics library's canvas.
    const KRG::ImageFormatInfo* row = KRG::ImageFormatByCode(int(c.code));
    KRG::ExportOptions options;
    options.quality = c.quality;
    // Without a colour both flags keep their defaults. With one, both get the result of ToRGBA, so
    // transparency is turned on only if the colour could be converted.
    if (ComPtr<IKRGColor> color = ClassicColorToKRGColor(c.transparent))
      options.transparency = options.hasTransparentColor = KRG::ToRGBA(color, &options.transparentColor);
    std::unique_ptr<KRG::Canvas> canvas;
    ASSERT_EQ(S_OK, KRG::Canvas::Create(300, 60, 96, KRG::SettingsOf(*row, options), &canvas));
    // The canvas is filled with opaque white before the page is drawn, as the comparison needs the
    // same background as the exported page.
    canvas->Clear(KRG::RGBA{255, 255, 255, 255});
    ASSERT_EQ(S_OK, layout->Output(canvas.get(), 96, 0, 0, 300, 60));
    ComPtr<IStream> memory;
    ASSERT_EQ(S_OK, QzCreateInstance(CLSID_MemoryBlobStream, nullptr, CLSCTX_ALL, IID_IStream, memory.OutVoid()));
    ASSERT_EQ(S_OK, canvas->Encode(memory));
    std::string expected;
    ASSERT_EQ(S_OK, KRG::ReadAll(memory, &expected));
    const std::string written = FileBytes(path);
    // Equal bytes alone would also hold for two blank pages, so one plain case is decoded and must
    // contain dark pixels of the bar.
    if (c.code == 13 && !c.transparent) {  // the page shows its scale bar
      const Decoded decoded = DecodeBytes(written);
      ASSERT_EQ(300, decoded.width) << written.size() << " bytes";
      EXPECT_GT(DarkPixels(decoded, 0, 0, 300, 60), 50u);
    }
    // Compared inside EXPECT_TRUE so that a failure prints the two sizes and not the binary
    // content of both files.
    EXPECT_TRUE(written == expected) << written.size() << " bytes written, " << expected.size() << " expected";
  }
  // Undoes the set-up: the frame leaves the layout first, then the bar leaves the page map, which
  // belongs to the instance and not to this test.
  container->DeleteElement(frame.As<IPageElement>());
  pageMap->DeleteMapSurround(bar);
}

}  // namespace
}  // namespace ovra
