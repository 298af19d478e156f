// Classic drawing descriptions and custom graphics of a request: the label classes and the
// drawing description converted to CIM, and exports of the sample whose layers come back
// with classic descriptions of their own renderers, or with classic graphics on top.
#include <gdal.h>
#include <unistd.h>

#include <array>
#include <cmath>
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include <Carto/DataSourceDescriptions.h>
#include <Carto/GraphicElements.h>
#include <Carto/MapImage.h>
#include <Formix/ClassIds.h>
#include <Formix/JSONConverterGeometry.h>
#include <Formix/SpatialReference.h>
#include <Qzbase/HostConfiguration.h>
#include <Qzbase/ServerObjectHost.h>
#include <Rendix/DynamicDataSourceManager.h>
#include <Servimo/DynamicMapService.h>
#include <gdal_utils.h>

#include <Osmirex/ClassIds.h>
#include "frame/ClassFactory.h"
#include "frame/TypedCreators.h"
#include "operations/ApplyDescriptions.h"
#include "operations/ClassicDrawingConversion.h"
#include "operations/MapServerInfoBuilder.h"
#include "operations/PrepareRequestDescriptions.h"
#include "service/Osmirex.h"
#include "TestSupport.h"
#include <Qzbase/GdalDrivers.h>

namespace ovra {
namespace {

namespace fs = std::filesystem;

// Packs red into the lowest byte, then green, then blue: Rgb(1, 2, 3) gives 1 + 512 + 196608 =
// 197121, or 0x030201.
ComPtr<IColor> Rgb(int r, int g, int b) {
  ComPtr<IColor> color = CreateAs<IColor>(carto::CLSID_RgbColor);
  color->put_RGB(r | (g << 8) | (b << 16));
  return color;
}

ComPtr<ITextSymbol> TextSymbol() {
  ComPtr<ITextSymbol> text = CreateAs<ITextSymbol>(carto::CLSID_TextSymbol);
  text->put_Size(8.0);
  text->put_Color(Rgb(0, 0, 0));
  return text;
}

// Builds a label class whose values are distinctive, so a test can tell a converted value from a
// default. The minimum scale is the larger number because scales are denominators: the class is
// meant for views between 1:100,000,000 and 1:1,000. The where clause is there to show that
// conversion drops it.
ComPtr<ILabelClass> LabelClass(const wchar_t* expression, LONG parser, IUnknown* placement) {
  ComPtr<ILabelClass> label = CreateAs<ILabelClass>(carto::CLSID_LabelClass);
  label->put_Expression(BString(expression));
  label->put_ParserCode(parser);
  label->put_Placement(placement);
  label->put_TextSymbol(TextSymbol().As<IUnknown>());
  label->put_MinimumScale(1e8);
  label->put_MaximumScale(1e3);
  label->put_UseCodedValue(VARIANT_TRUE);
  label->put_Name(BString(L"Names"));
  label->put_WhereClause(BString(L"pop_est > 1000"));
  label->put_Priority(7);
  return label;
}

// Parser 0 and 1 both lead to engine 2, parser 2 to engine 0 and parser 3 to engine 1; the
// unlisted code 9 ends at engine 2 as well. Within parser 0, a bare field and a CONCAT of a field
// pass through unchanged, while a function call keeps the engine but loses its expression.
TEST(ClassicLabelClasses, ParserCodesChooseTheExpressionEngine) {
  struct Case {
    const wchar_t* expression;
    LONG parser;
    LONG engine;
    const wchar_t* expected;  // null: no expression set
  } cases[] = {
      {L"[NAME]", 0, 2, L"[NAME]"},
      {L"[NAME] CONCAT \" x\"", 0, 2, L"[NAME] CONCAT \" x\""},
      {L"Left([NAME], 3)", 0, 2, nullptr},
      {L"$feature.NAME", 1, 2, L"$feature.NAME"},
      {L"[NAME]", 2, 0, L"[NAME]"},
      {L"!NAME!", 3, 1, L"!NAME!"},
      {L"[NAME]", 9, 2, L"[NAME]"},
  };
  // One point placement serves all the cases, yet both kinds of placement properties are expected
  // from it further down.
  ComPtr<IPointPlacement> placement = CreateAs<IPointPlacement>(carto::CLSID_PointPlacement);
  placement->put_PlacementCode(2);
  for (const Case& c : cases) {
    // A new list with a single class per case makes index 0 of the result the class under test.
    ComPtr<ILabelClasses> list = CreateAs<ILabelClasses>(carto::CLSID_LabelClasses);
    list->Add(LabelClass(c.expression, c.parser, placement.As<IUnknown>()));
    ComPtr<ILabelingDescription> labeling = CreateAs<ILabelingDescription>(carto::CLSID_LabelingDescription);
    labeling->put_LabelClasses(list);
    ComPtr<IArrayOfCIMLabelClass> classes;
    ConvertClassicLabelClasses(CreateClassicToCIMConverter(), labeling, &classes);
    ASSERT_TRUE(classes);
    LONG count = 0;
    classes->get_Count(&count);
    // An assertion rather than an expectation, because the code below reads item 0 and needs it to
    // be there.
    ASSERT_EQ(1, count);
    ComPtr<ICIMLabelClass> label;
    classes->get_Item(0, &label);
    // Starts at a value that no case expects. Engine 0 is a valid answer, so starting from 0 would
    // hide a getter that wrote nothing.
    LONG engine = -1;
    label->get_ExpressionEngine(&engine);
    EXPECT_EQ(c.engine, engine) << c.parser;
    BString expression;
    label->get_Expression(&expression);
    // A null expectation means the label class itself survives the conversion with an empty
    // expression; it is not dropped from the list.
    if (c.expected) EXPECT_EQ(std::wstring(c.expected), expression.str()) << c.parser;
    else EXPECT_TRUE(expression.IsEmpty());
    // The rest goes over as it is: scale range, coded-value flag, name, priority, the
    // text symbol, both engines' placements; the where clause stays behind.
    double minimum = 0, maximum = 0;
    // Both variables start at 0, which differs from the expected 1e8 and 1e3, so the values must
    // come from the converted class.
    label->get_MinimumScale(&minimum);
    label->get_MaximumScale(&maximum);
    EXPECT_EQ(1e8, minimum);
    EXPECT_EQ(1e3, maximum);
    VARIANT_BOOL coded = VARIANT_FALSE;
    label->get_UseCodedValue(&coded);
    EXPECT_TRUE(coded);
    BString name, where;
    LONG priority = 0;
    label->get_Name(&name);
    label->get_WhereClause(&where);
    label->get_Priority(&priority);
    EXPECT_EQ(L"Names", name.str());
    // LabelClass gave the source a clause on pop_est, so an empty string here shows that it was
    // left behind rather than missing from the start.
    EXPECT_TRUE(where.IsEmpty());
    EXPECT_EQ(7, priority);
    ComPtr<ICIMSymbolReference> symbol;
    label->get_TextSymbol(&symbol);
    ComPtr<ICIMSymbol> text;
    // The text symbol comes wrapped in a symbol reference. If the reference is missing, the inner
    // pointer stays null and the expectation below reports it.
    if (symbol) symbol->get_Symbol(&text);
    EXPECT_TRUE(text.As<ICIMTextSymbol>());
    ComPtr<ICIMStandardLabelPlacementProperties> standard;
    ComPtr<ICIMCorvaneLabelPlacementProperties> corvane;
    label->get_StandardLabelPlacementProperties(&standard);
    label->get_CorvaneLabelPlacementProperties(&corvane);
    EXPECT_TRUE(standard && corvane);
  }
  // An empty owner still gives its (empty) list; null arguments give nothing.
  ComPtr<IArrayOfCIMLabelClass> none;
  // The labeling description is used as created, without any label classes put into it, which
  // differs from passing null: the output must be an array.
  ConvertClassicLabelClasses(CreateClassicToCIMConverter(), CreateAs<ILabelingDescription>(carto::CLSID_LabelingDescription), &none);
  ASSERT_TRUE(none);
  ComPtr<IArrayOfCIMLabelClass> untouched;
  // With a null converter the output pointer must stay as it was, which is null here.
  ConvertClassicLabelClasses(nullptr, CreateAs<ILabelingDescription>(carto::CLSID_LabelingDescription), &untouched);
  EXPECT_FALSE(untouched);
}

TEST(ClassicDrawingInfo, RendererTransparencyScaleAndLabels) {
  // The record is a temporary that lives until the end of the full expression, so the reference
  // passed in is valid for the whole call.
  EXPECT_EQ(E_POINTER, ConvertClassicDrawingInfo(nullptr, *std::make_unique<LayerDescription>()));

  ComPtr<ISimpleRenderer> renderer = CreateAs<ISimpleRenderer>(carto::CLSID_SimpleRenderer);
  ComPtr<ISimpleFillSymbol> fill = CreateAs<ISimpleFillSymbol>(carto::CLSID_SimpleFillSymbol);
  fill->put_Color(Rgb(1, 2, 3));
  renderer->put_Symbol(fill.As<IUnknown>());
  // No labeling description is set for this first conversion; the check that the record has no
  // label classes depends on that.
  ComPtr<IFeatureLayerDrawingDescription> drawing =
      CreateAs<IFeatureLayerDrawingDescription>(carto::CLSID_FeatureLayerDrawingDescription);
  drawing->put_FeatureRenderer(renderer.As<IUnknown>());
  drawing->put_Transparency(30);
  drawing->put_ScaleSymbols(VARIANT_TRUE);
  LayerDescription record;
  ASSERT_EQ(S_OK, ConvertClassicDrawingInfo(drawing, record));
  EXPECT_TRUE(record.renderer.As<ICIMSimpleRenderer>());
  // The classic side takes the transparency as 30 and the record holds the same number as a
  // floating-point value, without rescaling it to a fraction.
  EXPECT_EQ(30.0, record.transparency);
  EXPECT_TRUE(record.scaleSymbols);
  // A record filled from a classic description must no longer ask for the layer's default drawing.
  EXPECT_FALSE(record.defaultDrawing);
  EXPECT_FALSE(record.labelClasses);

  // A renderer of another kind leaves the record's renderer; the labeling replaces its
  // label classes.
  ComPtr<ILabelingDescription> labeling = CreateAs<ILabelingDescription>(carto::CLSID_LabelingDescription);
  labeling->put_LabelClasses(CreateAs<ILabelClasses>(carto::CLSID_LabelClasses));
  drawing->put_LabelingDescription(labeling);
  // A colour object is not a renderer, so there is nothing to convert. The call must still succeed
  // and apply the rest of the description.
  drawing->put_FeatureRenderer(Rgb(0, 0, 0).As<IUnknown>());
  LayerDescription other;
  // Reuses the renderer converted above as a marker: comparing the pointers afterwards shows that
  // the record kept this very object and did not receive an equal new one.
  ComPtr<IUnknown> kept = record.renderer;
  other.renderer = kept;
  ASSERT_EQ(S_OK, ConvertClassicDrawingInfo(drawing, other));
  EXPECT_EQ(kept.get(), other.renderer.get());
  // The classic list was empty, but the record must still receive an array: an empty list replaces
  // the layer's labels, whereas no labeling leaves them alone.
  EXPECT_TRUE(other.labelClasses.As<IArrayOfCIMLabelClass>());
}

// Exports of the sample document through a constructed service.
class ClassicExportTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // SetUp runs before every test, but the class registration belongs to the process; a static
    // local's initializer runs once.
    static const bool registered = [] {
      QzRegisterClass(CLSID_Osmirex, L"Osmirex", [](IUnknown* outer, REFIID iid, void** out) {
        ComPtr<IClassFactory> factory;
        // Attach takes over the new object's pointer without adding a reference.
        factory.Attach(new ClassFactory<Osmirex>());
        return factory->CreateInstance(outer, iid, out);
      });
      return true;
    }();
    (void)registered;
    std::string pattern = (fs::temp_directory_path() / "osmirex-classic-XXXXXX").string();
    // mkdtemp replaces the six X characters in place, so it needs the string's writable buffer,
    // and afterwards the pattern holds the real directory name. Each test thus gets a directory of
    // its own.
    ASSERT_TRUE(mkdtemp(pattern.data()));
    dir_ = pattern;
    fs::create_directory(dir_ / "output");
    auto configuration = std::make_shared<HostConfiguration>();
    HostServiceConfiguration service;
    service.name = L"World";
    service.properties = {{L"FilePath", Variant((test::SamplesDir() / "countries.msd").wstring().c_str())},
                          {L"OutputDir", Variant((dir_ / "output").wstring().c_str())}};
    configuration->services.push_back(service);
    // Installed before the host is created under the same service name, World. TearDown goes the
    // other way round: host first, then the configuration, then the directory holding the output.
    QzInstallHostConfiguration(configuration);
    ASSERT_TRUE(SUCCEEDED(host_.Create(CLSID_Osmirex, L"World", L"MapServer")));
    ComPtr<IMapServer> map;
    host_.Object()->QueryInterface(IID_IMapServer, map.OutVoid());
    // The cast relies on the class registered above, whose factory makes Osmirex objects. The
    // pointer carries no reference of its own: the one in map is released when SetUp returns.
    object_ = static_cast<Osmirex*>(map.get());
    ASSERT_TRUE(object_);
  }
  // The service is shut down before its output directory is deleted. GoogleTest also calls this
  // when an assertion in SetUp failed.
  void TearDown() override {
    host_.Shutdown();
    QzInstallHostConfiguration(nullptr);
    fs::remove_all(dir_);
  }

  // Returns a borrowed pointer to the engine of the first service instance; callers must not
  // delete it.
  DynamicMapService* Engine() { return object_->instances.instances.front()->engine.get(); }

  // Describes the whole world in WGS 84 degrees. The extent and the map share one spatial
  // reference, so longitude and latitude map linearly to columns and rows, and the tests can
  // compute pixel positions by hand. Without layers, the description's layer list is simply not
  // set.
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

  // The decoded RGB pixels of a PNG export (empty when it failed).
  std::vector<uint8_t> ExportPixels(IMapDescription* map) {
    // Runs the full request path: the export answers with a URL, GDAL opens it, and the three
    // colour bands are read into one buffer. A failed export is recorded as a test failure here,
    // and callers assert that the result is not empty before they index into it.
    ComPtr<IImageType> type = CreateAs<IImageType>(carto::CLSID_ImageType);
    type->put_Format(5);
    type->put_ReturnType(0);
    ComPtr<IImageDisplay> display = CreateAs<IImageDisplay>(carto::CLSID_ImageDisplay);
    display->put_Width(kWidth);
    display->put_Height(kHeight);
    display->put_DPI(96.0);
    ComPtr<IImageDescription> image = CreateAs<IImageDescription>(carto::CLSID_ImageDescription);
    image->put_Type(type);
    image->put_Display(display);
    ComPtr<IUnknown> answer;
    EXPECT_EQ(S_OK, static_cast<IMapServer*>(object_)->ExportMapImage(map, image, &answer));
    ComPtr<IMapImage> result = answer.As<IMapImage>();
    BString url;
    if (result) result->get_URL(url.Out());
    std::vector<uint8_t> rgb;
    // GDALOpen can only recognise formats whose drivers are registered, so this has to come first.
    QzRegisterGdalDrivers();
    GDALDatasetH ds = GDALOpen(url.ToUtf8().c_str(), GA_ReadOnly);
    if (!ds) return rgb;
    // 720 by 360 pixels with three channels make 777,600 bytes.
    rgb.resize(size_t(kWidth) * kHeight * 3);
    int bands[3] = {1, 2, 3};
    // The size is checked first, and the || skips the read when it is wrong. The spacings are 3
    // bytes between pixels, 720 * 3 = 2160 between rows and 1 between bands, which interleaves the
    // data as RGBRGB. The pixel in row r and column c therefore starts at (r * 720 + c) * 3.
    if (GDALGetRasterXSize(ds) != kWidth || GDALGetRasterYSize(ds) != kHeight ||
        GDALDatasetRasterIO(ds, GF_Read, 0, 0, kWidth, kHeight, rgb.data(), kWidth, kHeight, GDT_Byte, 3, bands, 3,
                            kWidth * 3, 1) != CE_None)
      rgb.clear();
    GDALClose(ds);
    return rgb;
  }

  // The layer descriptions of the map's feature layers with the service's own default
  // drawing descriptions (renderers and label classes); `dynamic`: the countries come as a
  // dynamic layer over their map layer; `labels` false switches every layer's labels off.
  ComPtr<ILayerDescriptions> DefaultLayers(bool dynamic, bool labels = true, bool accepted = true) {
    ComPtr<ILayerDescriptions> list = CreateAs<ILayerDescriptions>(carto::CLSID_LayerDescriptions);
    HRESULT built = S_OK;
    // Fetched for the flag written per layer below. A null result skips that step and leaves the
    // list otherwise the same.
    CachedMapServerInfo* info = GetCachedMapServerInfo(object_, object_->instances.instances.front(), true, &built);
    ComPtr<ILongArray> ids = CreateLongArray();
    for (long id : Engine()->LayerIds()) ids->Add(static_cast<LONG>(id));
    ComPtr<IUnknown> answer;
    EXPECT_EQ(S_OK, static_cast<IMapServer3*>(object_)->GetDefaultLayerDrawingDescriptions(BString(L"World"), ids,
                                                                                            nullptr, &answer));
    ComPtr<ILayerDrawingDescriptions> drawings = answer.As<ILayerDrawingDescriptions>();
    LONG count = 0;
    if (drawings) drawings->get_Count(&count);
    for (LONG i = 0; i < count; ++i) {
      ComPtr<IFeatureLayerDrawingDescription> drawing;
      drawings->get_Element(i, &drawing);
      // Elements that do not come out as feature layer drawings are skipped, so the returned list
      // can be shorter than the count.
      if (!drawing) continue;
      LONG id = -1;
      drawing->get_LayerID(&id);
      LayerDescription defaults;
      // Visibility and labels start from the engine's defaults, so that the request differs from a
      // default export in its drawing descriptions and not in which layers show.
      Engine()->QueryDefaultLayerDescription(id, defaults);
      ComPtr<ILayerDescription> description = CreateLayerDescriptionObject();
      description->put_ID(id);
      description->put_Visible(defaults.visible ? VARIANT_TRUE : VARIANT_FALSE);
      // The labels argument can switch labels off but cannot switch them on for a layer whose
      // default has none.
      description->put_ShowLabels(labels && defaults.showLabels ? VARIANT_TRUE : VARIANT_FALSE);
      ComPtr<IDynamicLayerDescription> part = description.As<IDynamicLayerDescription>();
      part->put_DrawingDescription(drawing.As<IUnknown>());
      BString name;
      Engine()->Layer(id)->get_Name(name.Out());
      // The dynamic layer points back at the map layer with the same id, so both roads draw the
      // same data and their images can be compared.
      if (dynamic && name == L"Countries") {
        ComPtr<IMapTableDataSource> source = CreateAs<IMapTableDataSource>(carto::CLSID_MapTableDataSource);
        source->put_MapTableID(id);
        part->put_Source(source.As<IUnknown>());
      }
      if (info && info->layerInfos.count(id))
        info->layerInfos[id]->put_HasConvertibleRenderer(accepted ? VARIANT_TRUE : VARIANT_FALSE);
      list->Add(description);
    }
    // Guards the comparisons: with no drawings the list would be empty, and a test could pass
    // without having tested a classic description.
    EXPECT_GT(count, 0);
    return list;
  }

  // The 2:1 shape matches the 360 by 180 degree extent, so one pixel covers half a degree in both
  // directions.
  static constexpr int kWidth = 720, kHeight = 360;
  fs::path dir_;
  ServerObjectHost host_;
  // Borrowed from the host, so it is for use between SetUp and the shutdown in TearDown.
  Osmirex* object_ = nullptr;
};

// The share of pixels that differ by more than `tolerance` in a channel.
double Differing(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b, int tolerance) {
  // Images that cannot be compared count as entirely different, so a failed export does not pass
  // as a match.
  if (a.size() != b.size() || a.empty()) return 1.0;
  size_t differing = 0;
  for (size_t i = 0; i < a.size(); i += 3)
    for (int c = 0; c < 3; ++c)
      if (std::abs(int(a[i + c]) - int(b[i + c])) > tolerance) {
        ++differing;
        // A pixel counts once however many of its channels differ. If one of four pixels is off by
        // 30 in red and 40 in blue, the result at tolerance 24 is 1 / 4 = 0.25; a difference of
        // exactly 24 is still accepted.
        break;
      }
  return double(differing) / double(a.size() / 3);
}

// The classic symbols lose the outlines' round caps and joins: the tolerance allows the
// border pixels they change, a few in a thousand.
constexpr int kChannelTolerance = 24;
// Of the 259,200 pixels in an export, this allows 1,296 to differ.
constexpr double kShareTolerance = 0.005;

// The layers' labels are left out of the comparison: the sample's country labels are
// written for expression engine 3, which the classic label class cannot name, so their
// classic class reads as a simple script that "$feature.name" is not, and draws nothing.
TEST_F(ClassicExportTest, TheDefaultDrawingDescriptionsDrawTheDefaultExport) {
  // The reference is the engine's own drawing of the layers.
  ComPtr<ILayerDescriptions> plain = DefaultLayers(false, false);
  LONG count = 0;
  plain->get_Count(&count);
  for (LONG i = 0; i < count; ++i) {
    ComPtr<ILayerDescription> layer;
    plain->get_Element(i, &layer);
    // Takes away just the drawing description. Visibility, label switches and layer order stay as
    // in the classic request, so what remains to compare is the drawing itself.
    layer.As<IDynamicLayerDescription>()->put_DrawingDescription(nullptr);
  }
  const std::vector<uint8_t> own = ExportPixels(World(plain));
  ASSERT_FALSE(own.empty());
  for (bool dynamic : {false, true}) {
    SCOPED_TRACE(dynamic ? "dynamic countries" : "map layers");
    // The list is built anew for each road, because the dynamic variant also carries a data source
    // for the countries.
    const std::vector<uint8_t> classic = ExportPixels(World(DefaultLayers(dynamic, false)));
    ASSERT_EQ(own.size(), classic.size());
    EXPECT_LE(Differing(own, classic, kChannelTolerance), kShareTolerance);
  }
}

TEST_F(ClassicExportTest, ClassicLabelClassesLabelTheLayer) {
  // The countries' classic labeling with one class in the simple form: its names appear.
  auto darkPixels = [](const std::vector<uint8_t>& rgb) {
    size_t dark = 0;
    // A pixel is dark when its channels add up to less than 90: (20, 20, 20) gives 60 and counts,
    // (30, 30, 30) gives 90 and does not. The comparison adds 1 or 0 to the sum.
    for (size_t i = 0; i + 2 < rgb.size(); i += 3) dark += rgb[i] + rgb[i + 1] + rgb[i + 2] < 90;
    return dark;
  };
  ComPtr<ILayerDescriptions> layers = DefaultLayers(false, true);
  LONG count = 0;
  layers->get_Count(&count);
  for (LONG i = 0; i < count; ++i) {
    ComPtr<ILayerDescription> layer;
    layers->get_Element(i, &layer);
    ComPtr<IUnknown> drawing;
    layer.As<IDynamicLayerDescription>()->get_DrawingDescription(&drawing);
    ComPtr<ILabelingDescription> labeling;
    drawing.As<IFeatureLayerDrawingDescription>()->get_LabelingDescription(&labeling);
    // Layers without a labeling description are left as they are.
    if (!labeling) continue;
    ComPtr<IPolygonPlacement> placement = CreateAs<IPolygonPlacement>(carto::CLSID_PolygonPlacement);
    placement->put_InsidePolygon(VARIANT_TRUE);
    ComPtr<ILabelClasses> classes = CreateAs<ILabelClasses>(carto::CLSID_LabelClasses);
    ComPtr<ILabelClass> names = LabelClass(L"[name]", 0, placement.As<IUnknown>());
    // The helper's range ends at 1:100,000,000, but the world on 720 pixels at 96 DPI is drawn at
    // roughly 1:210,000,000. Both limits are therefore replaced by 0, or the class would be out of
    // range and draw nothing.
    names->put_MinimumScale(0);
    names->put_MaximumScale(0);
    classes->Add(names);
    // The objects fetched from the list are changed in place and not put back, so the test depends
    // on the getters handing out the stored objects.
    labeling->put_LabelClasses(classes);
    // Set explicitly, since the default taken over by DefaultLayers may have the layer's labels
    // off.
    layer->put_ShowLabels(VARIANT_TRUE);
  }
  const size_t labelled = darkPixels(ExportPixels(World(layers)));
  const size_t bare = darkPixels(ExportPixels(World(DefaultLayers(false, false))));
  // The label text is black, so names raise the dark count. The margin of 200 pixels keeps small
  // differences in borders from passing as labels.
  EXPECT_GT(labelled, bare + 200);
}

TEST_F(ClassicExportTest, ClassicDescriptionsAreDrawnNotIgnored) {
  // A classic renderer that fills every country black shows, on both roads; a map layer
  // whose info does not accept classic drawing keeps its own.
  struct Road {
    // The flag matters on one road only: a map layer with accepted false keeps its own colours,
    // while a dynamic layer turns black with either value.
    bool dynamic, accepted, black;
  } roads[] = {{false, true, true}, {true, true, true}, {false, false, false}, {true, false, true}};
  for (const Road& road : roads) {
    SCOPED_TRACE(std::string(road.dynamic ? "dynamic countries" : "map layers") +
                 (road.accepted ? "" : ", not accepted"));
    // Called anew for each road, which also rewrites the accepted flag in the cached info that the
    // previous road left behind.
    ComPtr<ILayerDescriptions> layers = DefaultLayers(road.dynamic, false, road.accepted);
    LONG count = 0;
    layers->get_Count(&count);
    ComPtr<ISimpleFillSymbol> black = CreateAs<ISimpleFillSymbol>(carto::CLSID_SimpleFillSymbol);
    black->put_Color(Rgb(0, 0, 0));
    for (LONG i = 0; i < count; ++i) {
      ComPtr<ILayerDescription> layer;
      layers->get_Element(i, &layer);
      ComPtr<IUnknown> drawing;
      layer.As<IDynamicLayerDescription>()->get_DrawingDescription(&drawing);
      ComPtr<IUnknown> renderer;
      drawing.As<IFeatureLayerDrawingDescription>()->get_FeatureRenderer(&renderer);
      // Picks the layer to blacken by its renderer type; layers with other renderers keep theirs.
      if (!renderer.As<IUniqueValueRenderer>()) continue;
      ComPtr<ISimpleRenderer> simple = CreateAs<ISimpleRenderer>(carto::CLSID_SimpleRenderer);
      simple->put_Symbol(black.As<IUnknown>());
      drawing.As<IFeatureLayerDrawingDescription>()->put_FeatureRenderer(simple.As<IUnknown>());
    }
    const std::vector<uint8_t> pixels = ExportPixels(World(layers));
    ASSERT_FALSE(pixels.empty());
    // Central Africa (20 E, 10 N) is black when the classic renderer is drawn.
    const size_t at = (size_t((90 - 10) * kHeight / 180) * kWidth + size_t((20 + 180) * kWidth / 360)) * 3;
    // The point lies in row (90 - 10) * 360 / 180 = 160 and column (20 + 180) * 720 / 360 = 400,
    // so its bytes start at (160 * 720 + 400) * 3 = 346,800. The three channels together must stay
    // below 30, which is near black rather than exactly black.
    EXPECT_EQ(road.black, pixels[at] + pixels[at + 1] + pixels[at + 2] < 30);
  }
}

TEST_F(ClassicExportTest, TheBufferSymbolIsConvertedForTheEngine) {
  ComPtr<ILayerDescription> description = CreateLayerDescriptionObject();
  description->put_ID(static_cast<LONG>(Engine()->LayerIds().front()));
  ComPtr<ISimpleFillSymbol> fill = CreateAs<ISimpleFillSymbol>(carto::CLSID_SimpleFillSymbol);
  fill->put_Color(Rgb(0, 200, 0));
  description->put_Symbol(fill.As<IUnknown>());
  LayerDescription record;
  ASSERT_EQ(S_OK, PrepareLayerDescription(object_->instances.instances.front(), description, L"MapServer.Find",
                                          DynamicDataSourceManager::GetDynamicDataSourceManager(), object_->Logger(),
                                          nullptr, record));
  // Compares the IUnknown pointers, which COM defines as an object's identity: the record must
  // keep the caller's own symbol beside the converted one.
  EXPECT_EQ(fill.As<IUnknown>().get(), record.symbol.get());
  ComPtr<ICIMSymbolReference> reference = record.cimSymbolReference.As<ICIMSymbolReference>();
  ASSERT_TRUE(reference);
  ComPtr<ICIMSymbol> symbol;
  reference->get_Symbol(&symbol);
  // A classic fill symbol has to arrive as a polygon symbol; a reference that wraps some other
  // kind would fail here.
  EXPECT_TRUE(symbol.As<ICIMPolygonSymbol>());
  // Without a symbol there is no reference either.
  description->put_Symbol(nullptr);
  // A new record, so nothing left from the first preparation can influence the two checks.
  LayerDescription bare;
  ASSERT_EQ(S_OK, PrepareLayerDescription(object_->instances.instances.front(), description, L"MapServer.Find",
                                          DynamicDataSourceManager::GetDynamicDataSourceManager(), object_->Logger(),
                                          nullptr, bare));
  EXPECT_FALSE(bare.symbol);
  EXPECT_FALSE(bare.cimSymbolReference);
}

// The converter picks the geometry type from the JSON members: rings, paths, or x and y. A parse
// failure is recorded in the calling test but does not stop it.
ComPtr<IUnknown> GeometryOf(const wchar_t* json) {
  ComPtr<IJSONConverterGeometry> converter = CreateAs<IJSONConverterGeometry>(formix::CLSID_GeometryJSONConverter);
  ComPtr<IGeometry> geometry;
  EXPECT_EQ(S_OK, converter->ReadGeometryText(BString(json), &geometry));
  return geometry.As<IUnknown>();
}

TEST_F(ClassicExportTest, ClassicCustomGraphicsAppearInTheImage) {
  ComPtr<IMapDescription> map = World();
  ComPtr<IGraphicElements> graphics = CreateAs<IGraphicElements>(carto::CLSID_GraphicElements);
  // A red square in the South Atlantic, a blue line across the Pacific, a green marker
  // in the Indian Ocean.
  ComPtr<IGraphicElement> square = CreateAs<IGraphicElement>(carto::CLSID_PolygonElement);
  // The ring names its first corner again at the end to close it. It spans 20 degrees each way,
  // which is 40 by 40 pixels.
  square->put_Geometry(GeometryOf(L"{\"rings\":[[[-40,-40],[-40,-20],[-20,-20],[-20,-40],[-40,-40]]],"
                                  L"\"spatialReference\":{\"wkid\":4326}}"));
  ComPtr<ISimpleFillSymbol> red = CreateAs<ISimpleFillSymbol>(carto::CLSID_SimpleFillSymbol);
  red->put_Color(Rgb(255, 0, 0));
  square.As<IFillShapeElement>()->put_Symbol(red.As<IUnknown>());
  graphics->Add(square);
  ComPtr<IGraphicElement> line = CreateAs<IGraphicElement>(carto::CLSID_LineElement);
  line->put_Geometry(GeometryOf(L"{\"paths\":[[[-170,-10],[-100,-10]]],\"spatialReference\":{\"wkid\":4326}}"));
  ComPtr<ISimpleLineSymbol> blue = CreateAs<ISimpleLineSymbol>(carto::CLSID_SimpleLineSymbol);
  blue->put_Color(Rgb(0, 0, 255));
  // The line and the marker are made large enough for the sampled pixel to lie well inside them,
  // away from blended edges, so the exact colours can be expected.
  blue->put_Width(6.0);
  line.As<ILineElement>()->put_Symbol(blue.As<IUnknown>());
  graphics->Add(line);
  ComPtr<IGraphicElement> marker = CreateAs<IGraphicElement>(carto::CLSID_MarkerElement);
  marker->put_Geometry(GeometryOf(L"{\"x\":80,\"y\":-30,\"spatialReference\":{\"wkid\":4326}}"));
  ComPtr<ISimpleMarkerSymbol> green = CreateAs<ISimpleMarkerSymbol>(carto::CLSID_SimpleMarkerSymbol);
  green->put_Color(Rgb(0, 255, 0));
  green->put_Size(16.0);
  marker.As<IMarkerElement>()->put_Symbol(green.As<IUnknown>());
  graphics->Add(marker);
  // The map takes the collection, not separate graphics; the failing export at the end uses this
  // by adding to the same collection.
  map.As<IMapDescription2>()->put_CustomGraphics(graphics);

  // The same mapping as above, for any point: (-30, -30) is row 240, column 300; (-135, -10) is
  // row 200, column 90; (80, -30) is row 240, column 520.
  auto pixel = [](const std::vector<uint8_t>& rgb, double x, double y) {
    const size_t at = (size_t((90 - y) * kHeight / 180) * kWidth + size_t((x + 180) * kWidth / 360)) * 3;
    return std::array<int, 3>{rgb[at], rgb[at + 1], rgb[at + 2]};
  };
  const std::vector<uint8_t> with = ExportPixels(map);
  ASSERT_FALSE(with.empty());
  // These points are the square's centre, the middle of the line and the marker's own position.
  EXPECT_EQ((std::array<int, 3>{255, 0, 0}), pixel(with, -30, -30));
  EXPECT_EQ((std::array<int, 3>{0, 0, 255}), pixel(with, -135, -10));
  EXPECT_EQ((std::array<int, 3>{0, 255, 0}), pixel(with, 80, -30));
  // The graphics end with their request.
  const std::vector<uint8_t> without = ExportPixels(World());
  ASSERT_FALSE(without.empty());
  // The second request goes to the same service, so red at this spot would mean that the engine
  // still held the first request's graphics.
  EXPECT_NE((std::array<int, 3>{255, 0, 0}), pixel(without, -30, -30));

  // Without a map description nothing is applied, graphics neither.
  EXPECT_EQ(E_INVALIDARG, ApplyMapDescriptionToService(nullptr, object_->instances.instances.front(),
                                                       L"MapServer.ExportMapImage", nullptr, object_, nullptr, nullptr));
  // The count also covers the exports before it: none of their graphics may remain in the engine.
  EXPECT_EQ(0u, Engine()->CustomGraphicCount());

  // A graphic without a symbol cannot be drawn: the export fails instead of leaving it out.
  ComPtr<IGraphicElement> bare = CreateAs<IGraphicElement>(carto::CLSID_MarkerElement);
  bare->put_Geometry(GeometryOf(L"{\"x\":0,\"y\":0}"));
  // Goes into the collection the map already has, beside the three valid graphics, so one bad
  // graphic must fail the whole request.
  graphics->Add(bare);
  ComPtr<IUnknown> answer;
  ComPtr<IImageDescription> image = CreateAs<IImageDescription>(carto::CLSID_ImageDescription);
  ComPtr<IImageType> type = CreateAs<IImageType>(carto::CLSID_ImageType);
  type->put_Format(5);
  image->put_Type(type);
  ComPtr<IImageDisplay> display = CreateAs<IImageDisplay>(carto::CLSID_ImageDisplay);
  display->put_Width(kWidth);
  display->put_Height(kHeight);
  display->put_DPI(96.0);
  image->put_Display(display);
  // Calls the export directly because ExportPixels expects S_OK. Any failure code is accepted; the
  // test does not fix a particular one.
  EXPECT_TRUE(FAILED(static_cast<IMapServer*>(object_)->ExportMapImage(map, image, &answer)));
}

}  // namespace
}  // namespace ovra
