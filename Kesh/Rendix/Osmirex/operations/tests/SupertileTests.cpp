// Supertiles over the sample document: the tile grid and its offsets, the choice of the
// tile export service, and tiles cut from one drawing against the same drawing exported
// whole.
#include <gdal.h>
#include <stdlib.h>

#include <atomic>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <Formix/ClassIds.h>
#include <Formix/Geometry.h>
#include <Osmirex/CancelTrackerInterfaces.h>
#include <Plandra/TilesTable.h>
#include <Plandra/TilingScheme.h>
#include <Qzbase/QzObject.h>
#include <Qzbase/Streams.h>
#include <Qzbase/ValueArrays.h>
#include <Servimo/BasicExportMapService.h>
#include <ole/refcounted.h>
#include <ole/registry.h>

#include "frame/ClassFactory.h"
#include "operations/MapServerTiles.h"
#include "tilecache/MapCookerX.h"
#include "SampleMapFixture.h"
#include "TestSupport.h"
#include <Qzbase/GdalDrivers.h>

namespace ovra {
namespace {

// A tile description held in memory. Size, grid and format can be read and changed; the resolution
// is fixed at 96 dpi and the quality and extra value at 0, so their setters accept a value and
// drop it.
class FakeTileDescription : public QzObject<ITileDescription2> {
 public:
  FakeTileDescription(LONG width, LONG height, LONG columns, LONG rows, LONG format)
      : width_(width), height_(height), columns_(columns), rows_(rows), format_(format) {}
  HRESULT get_TileWidth(LONG* v) override { return *v = width_, S_OK; }
  HRESULT put_TileWidth(LONG v) override { return width_ = v, S_OK; }
  HRESULT get_TileHeight(LONG* v) override { return *v = height_, S_OK; }
  HRESULT put_TileHeight(LONG v) override { return height_ = v, S_OK; }
  HRESULT get_SupertileColumns(LONG* v) override { return *v = columns_, S_OK; }
  HRESULT put_SupertileColumns(LONG v) override { return columns_ = v, S_OK; }
  HRESULT get_SupertileRows(LONG* v) override { return *v = rows_, S_OK; }
  HRESULT put_SupertileRows(LONG v) override { return rows_ = v, S_OK; }
  HRESULT get_DPI(double* v) override { return *v = 96.0, S_OK; }
  HRESULT put_DPI(double) override { return S_OK; }
  HRESULT get_ImageFormat(LONG* v) override { return *v = format_, S_OK; }
  HRESULT put_ImageFormat(LONG v) override { return format_ = v, S_OK; }
  HRESULT get_CompressionQuality(short* v) override { return *v = 0, S_OK; }
  HRESULT put_CompressionQuality(short) override { return S_OK; }
  HRESULT get_ExtraValue(double* v) override { return *v = 0.0, S_OK; }
  HRESULT put_ExtraValue(double) override { return S_OK; }

 protected:
  // Adds the base interface ITileDescription to what the object answers for; other ids go on to
  // QzObject. The reference is counted here because the caller receives a new pointer.
  HRESULT QueryOther(REFIID iid, void** out) override {
    if (iid != IID_ITileDescription) return QzObject::QueryOther(iid, out);
    *out = static_cast<ITileDescription*>(this);
    AddRef();
    return S_OK;
  }

 private:
  LONG width_, height_, columns_, rows_, format_;
};

// Square tiles in a square grid: Tiles(256, 4) describes a supertile of 4 x 4 tiles, 1024 pixels a
// side.
ComPtr<ITileDescription2> Tiles(LONG size, LONG count, LONG format = 13) {
  return QzMakeObject<FakeTileDescription, ITileDescription2>(size, size, count, count, format);
}

// Records the offsets the tiles are asked for.
class RecordingService : public BasicExportMapService {
 public:
  // The vector belongs to the test and must outlive the service, which only keeps the pointer.
  explicit RecordingService(std::vector<WKSPoint>* offsets) : offsets_(offsets) {}
  HRESULT InitExportMapView(CXMapView*, const _ImageDescriptionDef&, const WKSEnvelope&, const PixelBounds&, double,
                            long, long, long) override {
    return S_OK;
  }
  // Succeeds without writing to the stream, so a test sees just the offset that the tile object
  // worked out.
  HRESULT ExportMapView(double, const WKSPoint& offset, IStream*, _ImageDescriptionDef*) override {
    offsets_->push_back(offset);
    return S_OK;
  }

 private:
  std::vector<WKSPoint>* offsets_;
};

ComPtr<IEnvelope> Envelope(double xmin, double ymin, double xmax, double ymax) {
  ComPtr<IEnvelope> envelope = CreateAs<IEnvelope>(formix::CLSID_Envelope);
  envelope->PutCoords(xmin, ymin, xmax, ymax);
  return envelope;
}

ComPtr<IMemoryBlobStream> NewStream() {
  ComPtr<IMemoryBlobStream> stream;
  QzCreateInstance(CLSID_MemoryBlobStream, nullptr, CLSCTX_ALL, IID_IMemoryBlobStream, stream.OutVoid());
  return stream;
}

// Copies the bytes out of the stream. A failed export gives an empty string, which Decode turns
// into an image of width 0.
std::string BytesOf(IMemoryBlobStream* stream) {
  BYTE* bytes = nullptr;
  ULONG length = 0;
  if (FAILED(stream->ExportMemory(&bytes, &length))) return {};
  return std::string(reinterpret_cast<const char*>(bytes), length);
}

// RGBA pixels of an encoded image, through GDAL (opaque without an alpha band).
struct Pixels {
  int width = 0, height = 0;
  std::vector<uint8_t> rgba;
  // Packs a pixel as 0xRRGGBBAA: 10, 120, 200, 255 becomes 0x0A78C8FF. The position is not
  // checked, so x and y must lie inside the image.
  uint32_t At(int x, int y) const {
    const uint8_t* p = &rgba[(size_t(y) * width + x) * 4];
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
  }
};

// Puts the bytes into GDAL's memory file system and reads them back as interleaved RGBA. An image
// that does not open, has other than three or four bands, or fails to read comes back with width
// 0, so callers check the width before they look at pixels.
Pixels Decode(const std::string& bytes) {
  QzRegisterGdalDrivers();
  Pixels out;
  // The address of the string makes the name unique among strings alive at the same time. The
  // extension does not bind the format: GDAL recognizes it by content, and a bmp tile is decoded
  // here too.
  const std::string name = "/vsimem/supertile_" + std::to_string(reinterpret_cast<uintptr_t>(&bytes)) + ".png";
  // FALSE leaves the buffer with the string: GDAL neither copies nor frees it, so `bytes` has to
  // live until the file is unlinked below.
  VSIFCloseL(VSIFileFromMemBuffer(name.c_str(), (GByte*)bytes.data(), bytes.size(), FALSE));
  GDALDatasetH ds = GDALOpen(name.c_str(), GA_ReadOnly);
  const int count = ds ? GDALGetRasterCount(ds) : 0;
  if (count == 3 || count == 4) {
    out.width = GDALGetRasterXSize(ds);
    out.height = GDALGetRasterYSize(ds);
    // Filling with 255 first supplies the alpha of a three-band image, since the read then writes
    // only the first three bytes of each pixel.
    out.rgba.assign(size_t(out.width) * out.height * 4, 255);
    int bands[4] = {1, 2, 3, 4};
    // The spacings of 4 bytes per pixel, 4 times the width per line and 1 per band interleave the
    // bands into RGBA.
    if (GDALDatasetRasterIO(ds, GF_Read, 0, 0, out.width, out.height, out.rgba.data(), out.width, out.height, GDT_Byte,
                            count, bands, 4, out.width * 4, 1) != CE_None)
      out = Pixels{};
  }
  if (ds) GDALClose(ds);
  // Unlinked after the dataset is closed, because the dataset reads from this file.
  VSIUnlink(name.c_str());
  return out;
}

// The view drawn whole by the engine into a MIME-data image of `size` pixels a side, decoded.
Pixels ExportWhole(DynamicMapService* engine, CXMapView& view, _ImageDescriptionDef image, int size) {
  // The record is passed by value, so the size and return type set here do not reach the caller's
  // copy.
  image.width = image.height = size;
  image.returnType = 1;
  _MapImageDef result;
  if (FAILED(engine->ExportMapImage(&view, nullptr, image, &result)) || !result.imageData) return {};
  void* raw = nullptr;
  SafeArrayAccessData(result.imageData, &raw);
  // The bytes are copied before the array is destroyed; the result's image data is released here.
  const std::string bytes(static_cast<const char*>(raw), result.imageData->rgsabound[0].cElements);
  SafeArrayUnaccessData(result.imageData);
  SafeArrayDestroy(result.imageData);
  return Decode(bytes);
}

class SupertileTest : public SampleMapFixture {
 protected:
  void SetUp() override {
    SampleMapFixture::SetUp();
    instance_->engine = OpenEngine(false);  // both layers at the top, shown at every scale
    ASSERT_TRUE(instance_->engine);
  }

  // Goes through the service's own entry point, so the export service behind the tiles is the one
  // the service chose. A failure is reported with EXPECT, as ASSERT cannot be used in a function
  // that returns a value; callers test the pointer.
  ComPtr<IMapServerTiles> Export(ITileDescription2* tiles, VARIANT_BOOL justInTime) {
    ComPtr<IUnknown> out;
    EXPECT_EQ(S_OK, service_->ExportSupertile(BString(L""), -1, tiles, nullptr, justInTime, 0.0, &out));
    return out.As<IMapServerTiles>();
  }
  // Valid for tiles that Export returned, whose class is MapServerTiles; it gives access to the
  // scale, view and export service that the interface lacks.
  static MapServerTiles* Inner(IMapServerTiles* tiles) { return static_cast<MapServerTiles*>(tiles); }
};

// The tile object is built directly over the recording service, so nothing is drawn and only the
// grid is tested. The offset is minus the column times 256, and the row times 256: column 1, row 2
// gives -256, 512. Columns and rows run from 0 to 3.
TEST_F(SupertileTest, TilesAreAskedForAtTheirOffsetsInsideTheGridOnly) {
  std::vector<WKSPoint> offsets;
  ComPtr<ITileDescription2> description = Tiles(256, 4);
  ComPtr<IMapServerTiles> tiles;
  tiles.Attach(new MapServerTiles(instance_->engine, -1, description, 0, 2, std::make_unique<RecordingService>(&offsets),
                                  0.0, nullptr, nullptr));
  // The supertile has to be drawn before a tile is asked for. The extent is 360 by 360 units,
  // square like the grid.
  ASSERT_EQ(S_OK, tiles->DrawSupertile(Envelope(-180, -90, 180, 270)));
  ComPtr<IMemoryBlobStream> stream = NewStream();
  const struct {
    LONG column, row;
    HRESULT result;
    double x, y;
  } cases[] = {
      {3, 3, S_OK, -768, 768},  {0, 0, S_OK, 0, 0},   {1, 2, S_OK, -256, 512},   {3, 0, S_OK, -768, 0},
      {4, 0, E_INVALIDARG, 0, 0}, {0, -1, E_INVALIDARG, 0, 0}, {-1, 0, E_INVALIDARG, 0, 0}, {0, 4, E_INVALIDARG, 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.column << "," << c.row);
    offsets.clear();
    EXPECT_EQ(c.result, tiles->GetTile(c.column, c.row, stream));
    // A position outside the grid must be refused before the export service is reached, so no
    // offset may have been recorded.
    if (c.result != S_OK) {
      EXPECT_TRUE(offsets.empty());
      continue;
    }
    ASSERT_EQ(1u, offsets.size());
    EXPECT_EQ(c.x, offsets[0].X);
    EXPECT_EQ(c.y, offsets[0].Y);
  }
  EXPECT_EQ(E_POINTER, tiles->GetTile(0, 0, nullptr));
  // No tile failed: no draw errors.
  ComPtr<IMapServerErrors> errors = tiles.As<IMapServerErrors>();
  ASSERT_TRUE(errors);
  ComPtr<IArray> list;
  // S_FALSE together with a null list is the answer when there are no errors.
  EXPECT_EQ(S_FALSE, errors->GetErrors(&list));
  EXPECT_FALSE(list);
}

// Sixteen tiles are compared pixel by pixel with one 1024 pixel export. Pixel x, y of a tile
// belongs at column * 256 + x, row * 256 + y of the whole: pixel 5, 7 of column 2, row 1 is pixel
// 517, 263.
TEST_F(SupertileTest, EachTileIsTheCropOfOneExport) {
  ComPtr<IMapServerTiles> tiles = Export(Tiles(256, 4), VARIANT_FALSE);
  ASSERT_TRUE(tiles);
  ASSERT_TRUE(dynamic_cast<const TiledSuperTileExportMapService*>(Inner(tiles)->ExportService()));
  const WKSEnvelope extent{-40, -10, 60, 90};
  ASSERT_EQ(S_OK, tiles->DrawSupertile(Envelope(extent.XMin, extent.YMin, extent.XMax, extent.YMax)));
  EXPECT_GT(Inner(tiles)->Scale(), 0.0);

  // The same view drawn whole by the engine, in the tiles' format.
  DynamicMapService* engine = instance_->engine.get();
  CXMapView view;
  ASSERT_EQ(S_OK, view.Init(engine->GetMap(), engine, false));
  // Scale and background come from the tile object after it has drawn, so the two drawings have
  // the same view and any difference must come from the cutting.
  view.CurrentExtent(extent, Inner(tiles)->Scale());
  view.SetBackgroundColor(Inner(tiles)->View().BackgroundColor());
  const Pixels whole = ExportWhole(engine, view, Inner(tiles)->ImageRecord(), 1024);
  ASSERT_EQ(1024, whole.width);

  for (LONG row = 0; row < 4; ++row)
    for (LONG column = 0; column < 4; ++column) {
      SCOPED_TRACE(testing::Message() << column << "," << row);
      ComPtr<IMemoryBlobStream> stream = NewStream();
      ASSERT_EQ(S_OK, tiles->GetTile(column, row, stream));
      const Pixels tile = Decode(BytesOf(stream));
      ASSERT_EQ(256, tile.width);
      ASSERT_EQ(256, tile.height);
      // Differences are counted and checked once per tile, so a bad tile gives one failure instead
      // of up to 65,536.
      int differing = 0;
      for (int y = 0; y < 256; ++y)
        for (int x = 0; x < 256; ++x) differing += tile.At(x, y) != whole.At(column * 256 + x, row * 256 + y);
      EXPECT_EQ(0, differing);
    }
  // The drawing is a map, not a blank: land and the background both show.
  EXPECT_NE(whole.At(20, 20), whole.At(512, 300));
}

// The just-in-time service is expected in one case of four: the caller asks for it and the
// instance does not create supertiles on demand. In the other three the supertile service is used.
TEST_F(SupertileTest, TheServiceIsChosenByTheFlagAndTheInstance) {
  const struct {
    VARIANT_BOOL justInTime;
    VARIANT_BOOL onDemand;
    bool supertile;
  } cases[] = {{VARIANT_FALSE, VARIANT_FALSE, true}, {VARIANT_TRUE, VARIANT_FALSE, false},
               {VARIANT_TRUE, VARIANT_TRUE, true}, {VARIANT_FALSE, VARIANT_TRUE, true}};
  for (const auto& c : cases) {
    // Set before the export, as the service is already chosen when ExportSupertile returns.
    instance_->CreateSuperTileOnDemand = c.onDemand;
    ComPtr<IMapServerTiles> tiles = Export(Tiles(256, 2), c.justInTime);
    ASSERT_TRUE(tiles);
    const BasicExportMapService* service = Inner(tiles)->ExportService();
    // Both types are tested, so a service that is neither, or that passes for both, fails.
    EXPECT_EQ(c.supertile, dynamic_cast<const TiledSuperTileExportMapService*>(service) != nullptr);
    EXPECT_EQ(!c.supertile, dynamic_cast<const TiledJITExportMapService*>(service) != nullptr);
  }
  // Switched off again so that the export below really gets the just-in-time service.
  instance_->CreateSuperTileOnDemand = VARIANT_FALSE;

  // A tile drawn just in time is a tile of its own size.
  ComPtr<IMapServerTiles> tiles = Export(Tiles(128, 2), VARIANT_TRUE);
  ASSERT_EQ(S_OK, tiles->DrawSupertile(Envelope(-180, -90, 0, 90)));
  ComPtr<IMemoryBlobStream> stream = NewStream();
  ASSERT_EQ(S_OK, tiles->GetTile(1, 1, stream));
  const Pixels tile = Decode(BytesOf(stream));
  EXPECT_EQ(128, tile.width);
  EXPECT_EQ(128, tile.height);
  // In a grid of two columns, 0 and 1 are the valid ones; column 2 is the first outside.
  EXPECT_EQ(E_INVALIDARG, tiles->GetTile(2, 1, stream));
}

// One layer is made to fail while the other still draws. The tile must then be delivered with
// S_FALSE, the error list must name the layer, and the log must have a record, whichever service
// draws.
TEST_F(SupertileTest, ALayerLeftOutIsADrawErrorOfTheTile) {
  // The countries' definition expression names a field they do not have.
  DynamicMapService* engine = instance_->engine.get();
  // The layer is found by name, so the test does not depend on the ids.
  for (long id : engine->LayerIds()) {
    BSTR name = nullptr;
    engine->Layer(id)->get_Name(&name);
    const bool countries = name && std::wstring(name) == L"Countries";
    // Freed before the `continue`, so the names of skipped layers are released as well.
    SysFreeString(name);
    if (!countries) continue;
    ComPtr<ICIMLayerDefinition> definition;
    engine->Layer(id)->get_LayerDefinition(&definition);
    ComPtr<ICIMDisplayTableDefinition> table;
    definition.As<ICIMFeatureLayerDefinition>()->get_FeatureTable(&table);
    ASSERT_TRUE(table);
    // The engine already exists at this point, so the test relies on the expression being read
    // when the layer is drawn, not when the map is made.
    table->put_DefinitionExpression(BString(L"no_such_field = 1"));
  }
  LogCapture log;
  for (VARIANT_BOOL justInTime : {VARIANT_FALSE, VARIANT_TRUE}) {
    SCOPED_TRACE(justInTime);
    // Europe at about 1:16,000,000: the cities are drawn.
    ComPtr<IMapServerTiles> tiles = Export(Tiles(256, 2), justInTime);
    ASSERT_TRUE(tiles);
    // Any success code will do here: S_FALSE, for a drawing that already left the layer out,
    // passes as well as S_OK.
    EXPECT_TRUE(SUCCEEDED(tiles->DrawSupertile(Envelope(0, 40, 20, 60))));
    ComPtr<IMemoryBlobStream> stream = NewStream();
    EXPECT_EQ(S_FALSE, tiles->GetTile(0, 1, stream));
    EXPECT_EQ(256, Decode(BytesOf(stream)).width);  // the tile holds what could be drawn
    ComPtr<IArray> errors;
    ASSERT_EQ(S_OK, tiles.As<IMapServerErrors>()->GetErrors(&errors));
    LONG count = 0;
    errors->get_Count(&count);
    // One tile was asked for and one layer is broken, so exactly one error is expected in both
    // modes.
    ASSERT_EQ(1, count);
    ComPtr<IUnknown> element;
    errors->get_Element(0, &element);
    ComPtr<IErrorInfo> info = element.As<IErrorInfo>();
    ASSERT_TRUE(info);
    BString text;
    info->GetDescription(text.Out());
    EXPECT_NE(std::wstring::npos, text.str().find(L"Countries")) << text.str();
  }
  EXPECT_FALSE(log.WithCode(10837).empty());
}

// Answers go on until `stopAt` questions were asked (-1: never); with `cancelOnFirst` the
// first question of the drawing sets the cancel, as a user stopping the run mid-drawing.
class CountingTracker final : public ole::RefCounted<ICancelTracker> {
 public:
  HRESULT QueryInterface(REFIID iid, void** out) override {
    // Only the two interfaces the class has are answered; for any other id the out pointer is
    // cleared before the failure is returned.
    if (iid != IID_IUnknown && iid != IID_ICancelTracker) return *out = nullptr, E_NOINTERFACE;
    *out = static_cast<ICancelTracker*>(this);
    AddRef();
    return S_OK;
  }
  HRESULT Cancel() override { return canceled = true, S_OK; }
  // The tracker is its own draw tracker, so questions from the run and from the drawing go into
  // the same count, which the tests' expected numbers depend on.
  HRESULT get_DrawTracker(IUnknown** tracker) override {
    *tracker = static_cast<ICancelTracker*>(this);
    AddRef();
    return S_OK;
  }
  HRESULT Continue(VARIANT_BOOL* goOn) override {
    ++asked;
    // The question is counted before the comparison: with stopAt 2 the first is answered yes and
    // the second no. The cancel stays set, so every later question gets no too.
    if (stopAt >= 0 && asked >= stopAt) canceled = true;
    *goOn = canceled ? VARIANT_FALSE : VARIANT_TRUE;
    return S_OK;
  }
  HRESULT get_Progress(IUnknown** progress) override { return *progress = nullptr, S_OK; }

  // Set by a test before the tracker is handed over; a negative value never stops.
  int stopAt = -1;
  int asked = 0;
  bool canceled = false;
};

TEST_F(SupertileTest, TheDrawingStopsWhenItsTrackerIsCanceled) {
  for (VARIANT_BOOL justInTime : {VARIANT_FALSE, VARIANT_TRUE}) {
    SCOPED_TRACE(justInTime);
    // Never canceled: asked while drawing, and the tiles come out.
    ComPtr<CountingTracker> idle;
    // Held by its class rather than by the interface, so the test can read the count afterwards.
    idle.Attach(new CountingTracker());
    ComPtr<IUnknown> out;
    ASSERT_EQ(S_OK, service_->ExportSupertile(BString(L""), -1, Tiles(256, 2), static_cast<ICancelTracker*>(idle.get()),
                                              justInTime, 0.0, &out));
    ComPtr<IMapServerTiles> tiles = out.As<IMapServerTiles>();
    ASSERT_EQ(S_OK, tiles->DrawSupertile(Envelope(-180, -90, 180, 90)));
    ComPtr<IMemoryBlobStream> stream = NewStream();
    ASSERT_EQ(S_OK, tiles->GetTile(0, 0, stream));
    EXPECT_GE(idle->asked, 2) << "asked before each layer";

    // Canceled once the first layer is drawn: the drawing ends there.
    ComPtr<CountingTracker> stopping;
    stopping.Attach(new CountingTracker());
    // The first question lets the first layer through, and the second, asked before the next
    // layer, stops the drawing.
    stopping->stopAt = 2;
    ASSERT_EQ(S_OK, service_->ExportSupertile(BString(L""), -1, Tiles(256, 2),
                                              static_cast<ICancelTracker*>(stopping.get()), justInTime, 0.0, &out));
    tiles = out.As<IMapServerTiles>();
    HRESULT hr = tiles->DrawSupertile(Envelope(-180, -90, 180, 90));
    // With the just-in-time service the layers are drawn in GetTile, so the abort shows there and
    // not in DrawSupertile.
    if (justInTime == VARIANT_TRUE) hr = tiles->GetTile(0, 0, NewStream());  // drawn tile by tile
    EXPECT_EQ(E_ABORT, hr);
    EXPECT_EQ(2, stopping->asked) << "not asked again after it stopped the drawing";
  }
}

// One-level caches of the sample over the world (4 x 2 tiles of 256 pixels, one supertile),
// generated through the service, exploded or in bundles.
class SupertileGenerationTest : public SupertileTest {
 protected:
  void SetUp() override {
    SupertileTest::SetUp();
    std::string pattern = (std::filesystem::temp_directory_path() / "supertile-generate-XXXXXX").string();
    // mkdtemp replaces the X characters in the string's own buffer, so the path is taken from
    // `pattern` after the call.
    ASSERT_TRUE(mkdtemp(pattern.data()));
    top_ = pattern;
    // From here on registry settings are read from the test's own directory, not from those of the
    // user running it.
    ole::SetRegistryPath((top_ / "registry").string());
  }
  void TearDown() override {
    // The cooker is released first, because it is connected to the cache that is deleted next.
    cooker_ = nullptr;
    std::filesystem::remove_all(top_);
  }
  // Starts from an empty cache each time: the old cooker is released, the directory is cleared,
  // the configuration and extent are written, and only then is a new cooker connected to it.
  void Open(LONG storage) {
    cooker_ = nullptr;
    const std::filesystem::path cache = top_ / "Layers";
    std::filesystem::remove_all(cache);
    std::filesystem::create_directories(cache / "_alllayers");
    plandra::TilingScheme scheme;
    scheme.wkid = 4326;
    scheme.originX = -180;
    scheme.originY = 90;
    // 360.0 / 1024 is 0.3515625 degrees per pixel, so a tile of 256 pixels covers 90 degrees and
    // the world takes 4 columns and 2 rows, 8 tiles in all.
    scheme.levels.push_back({0, 147748799.285417, 360.0 / 1024});
    scheme.storageFormat = storage;
    scheme.format = L"PNG32";
    plandra::CacheExtent extent{-180, -90, 180, 90, L"", 4326};
    std::wstring why;
    ASSERT_EQ(S_OK, plandra::WriteConfXML((cache / "conf.xml").wstring(), scheme, &why)) << String(why.c_str()).ToUtf8();
    ASSERT_EQ(S_OK, plandra::WriteExtentXML((cache / "conf.cdi").wstring(), extent, true, &why));
    ComPtr<IClassFactory> factory;
    factory.Attach(new ClassFactory<MapCookerX>());
    ASSERT_EQ(S_OK, factory->CreateInstance(nullptr, IID_IMapCookerX, cooker_.OutVoid()));
    ASSERT_EQ(S_OK, cooker_->Connect(BString(top_.wstring()), BString(L"Layers"), nullptr));
  }
  // Generates level 0, the only one in the scheme. The cooker is kept between calls, so a second
  // Run continues from the position the first one left.
  HRESULT Run(IUnknown* tracker) {
    ComPtr<ILongArray> levels = CreateAs<ILongArray>(CLSID_LongArray);
    levels->Add(0);
    return cooker_->GenerateWithSupertileSize(static_cast<IMapServer*>(service_), nullptr, BString(L""), nullptr,
                                             levels.get(), 1, tracker);
  }
  // Tiles stored: exploded files, or the tiles of the level's bundle.
  int Tiles() const {
    // Both forms of storage are counted and added, so the caller need not say which is in use.
    // Inside this fixture the method hides the free function Tiles that makes a tile description.
    const std::filesystem::path level = top_ / "Layers" / "_alllayers" / "L00";
    int count = 0;
    std::error_code ec;
    // The error code keeps a missing level directory from throwing; after a run that stored
    // nothing, the count is then 0.
    for (auto it = std::filesystem::recursive_directory_iterator(level, ec);
         !ec && it != std::filesystem::recursive_directory_iterator(); ++it)
      count += it->is_regular_file() && it->path().extension() == ".png";
    plandra::CacheUtils::TilesTable bundle;
    // The bundle is opened only if its file exists, and each of the 2 x 4 positions is asked for
    // in turn.
    if (std::filesystem::exists(level / "R0000C0000.bundle") && bundle.Open(level.wstring(), 0, 0, 128) == S_OK)
      for (LONG row = 0; row < 2; ++row)
        for (LONG column = 0; column < 4; ++column) count += bundle.Exists(row, column);
    return count;
  }
  MapCookerX* Object() const { return static_cast<MapCookerX*>(cooker_.get()); }

  std::filesystem::path top_;
  ComPtr<IMapCookerX> cooker_;
};

// A cancel set while the supertile is drawn ends the run there: none of its tiles is
// stored, and the next run starts at that supertile and completes the level.
TEST_F(SupertileGenerationTest, ACancelDuringTheDrawingEndsTheRunWithoutItsTiles) {
  for (LONG storage : {0L, 1L}) {
    SCOPED_TRACE(storage);
    Open(storage);
    ComPtr<CountingTracker> tracker;
    tracker.Attach(new CountingTracker());
    // Question 1 comes from the run, question 2 lets the first layer be drawn, and question 3,
    // before the second layer, is answered no.
    tracker->stopAt = 3;  // the run's question before the drawing, then the first layer's
    EXPECT_EQ(S_FALSE, Run(static_cast<ICancelTracker*>(tracker.get())));
    EXPECT_EQ(4, tracker->asked) << "before the drawing, by the drawing before each layer, and once after it";
    EXPECT_EQ(0, Tiles());
    // The position to resume from is the supertile that was interrupted, here the first one of
    // level 0.
    EXPECT_EQ(0, Object()->Resume().level);
    EXPECT_EQ(0, Object()->Resume().row);
    EXPECT_EQ(0, Object()->Resume().column);

    ComPtr<CountingTracker> idle;
    idle.Attach(new CountingTracker());
    // The same cooker runs again without Open, so the resume position is really used; all 8 tiles
    // must be there afterwards.
    ASSERT_EQ(S_OK, Run(static_cast<ICancelTracker*>(idle.get())));
    EXPECT_EQ(8, Tiles());
    // A level of -1 means that nothing is left to resume.
    EXPECT_EQ(-1, Object()->Resume().level);
  }
}

// A turned map: the supertile shows it turned, its scale is that of the map box its
// pixels cover, and its corners show the map beyond the extent, not the background.
TEST_F(SupertileTest, ATurnedMapIsDrawnTurnedAndWidened) {
  DynamicMapService* engine = instance_->engine.get();
  // The rotation is applied to the engine before the export. It stays on the engine until the next
  // description is applied, so each call sets it anew, 0 included.
  auto draw = [&](const WKSEnvelope& extent, double rotation) {
    MapDescription turned;
    turned.rotation = rotation;
    engine->ApplyMapDescription(turned);
    ComPtr<IMapServerTiles> tiles = Export(Tiles(256, 2), VARIANT_FALSE);
    EXPECT_EQ(S_OK, tiles->DrawSupertile(Envelope(extent.XMin, extent.YMin, extent.XMax, extent.YMax)));
    return tiles;
  };
  // The supertile's 512 x 512 pixels, from its four tiles.
  auto pixels = [&](IMapServerTiles* tiles) {
    Pixels out;
    out.width = out.height = 512;
    out.rgba.resize(512 * 512 * 4);
    for (LONG row = 0; row < 2; ++row)
      for (LONG column = 0; column < 2; ++column) {
        ComPtr<IMemoryBlobStream> stream = NewStream();
        EXPECT_EQ(S_OK, tiles->GetTile(column, row, stream));
        const Pixels tile = Decode(BytesOf(stream));
        // An undecoded tile makes the whole result empty, and the callers' check for a width of
        // 512 then fails.
        if (tile.width != 256) return Pixels{};
        for (int y = 0; y < 256; ++y)
          std::memcpy(&out.rgba[(size_t(row * 256 + y) * 512 + column * 256) * 4], &tile.rgba[size_t(y) * 256 * 4], 256 * 4);
      }
    return out;
  };

  // Europe: coasts and borders show the turn.
  const WKSEnvelope europe{0, 40, 20, 60};
  const double flat = Inner(draw(europe, 0.0))->Scale();
  ComPtr<IMapServerTiles> tiles = draw(europe, 30.0);
  const double scale = Inner(tiles)->Scale();
  // A square turned by 30 degrees needs a box cos 30 + sin 30 times its side, 0.8660 + 0.5 =
  // 1.3660, and the scale grows by the same factor.
  EXPECT_NEAR(std::cos(M_PI / 6) + std::sin(M_PI / 6), scale / flat, 1e-9);
  CXMapView view;
  ASSERT_EQ(S_OK, view.Init(engine->GetMap(), engine, false));
  // The extent is the one asked for, not the widened one; the widening comes in through the scale
  // taken from the tiles.
  view.CurrentExtent(europe, scale);
  view.SetMapRotation(30.0);
  view.SetBackgroundColor(Inner(tiles)->View().BackgroundColor());
  const Pixels whole = ExportWhole(engine, view, Inner(tiles)->ImageRecord(), 512), cut = pixels(tiles.get());
  ASSERT_EQ(512, whole.width);
  ASSERT_EQ(512, cut.width);
  int differing = 0;
  for (int y = 0; y < 512; ++y)
    for (int x = 0; x < 512; ++x) differing += cut.At(x, y) != whole.At(x, y);
  EXPECT_EQ(0, differing);

  // Inside Siberia: land in every corner, as in the middle.
  const Pixels land = pixels(draw(WKSEnvelope{87, 60, 93, 66}, 30.0).get());
  ASSERT_EQ(512, land.width);
  for (auto [x, y] : {std::pair{1, 1}, {510, 1}, {1, 510}, {510, 510}}) EXPECT_EQ(land.At(128, 128), land.At(x, y)) << x << "," << y;
  // Takes the rotation off the engine again.
  engine->ApplyMapDescription(MapDescription());
}

// Separates what is refused at once from what is refused later: null arguments and an unknown map
// fail in ExportSupertile, while an unsuitable format or size passes there and fails in
// DrawSupertile.
TEST_F(SupertileTest, BadArgumentsAndUnknownMaps) {
  LogCapture log;
  ComPtr<IUnknown> out;
  EXPECT_EQ(E_INVALIDARG, service_->ExportSupertile(BString(L""), -1, nullptr, nullptr, VARIANT_FALSE, 0.0, &out));
  EXPECT_EQ(E_POINTER, service_->ExportSupertile(BString(L""), -1, Tiles(256, 4), nullptr, VARIANT_FALSE, 0.0, nullptr));
  EXPECT_EQ(E_FAIL, service_->ExportSupertile(BString(L"Nowhere"), -1, Tiles(256, 4), nullptr, VARIANT_FALSE, 0.0, &out));
  EXPECT_FALSE(out);
  // Exactly one record: the unknown map is logged under this code, and the null arguments before
  // it are not.
  ASSERT_EQ(1u, log.WithCode(10836).size());
  EXPECT_EQ(L"ExportMapImage", log.WithCode(10836)[0].method);

  // A document format and a supertile too large are refused when drawn.
  ComPtr<IMapServerTiles> vector = Export(Tiles(256, 2, 8), VARIANT_FALSE);
  ASSERT_TRUE(vector);
  EXPECT_EQ(E_INVALIDARG, vector->DrawSupertile(Envelope(-180, -90, 180, 90)));
  // 8 tiles of 4096 pixels make 32,768 pixels a side, more than a billion pixels, or 4 GiB at four
  // bytes each.
  ComPtr<IMapServerTiles> huge = Export(Tiles(4096, 8), VARIANT_FALSE);
  EXPECT_EQ(E_INVALIDARG, huge->DrawSupertile(Envelope(-180, -90, 180, 90)));
  EXPECT_EQ(E_POINTER, huge->DrawSupertile(nullptr));
  ComPtr<IMemoryBlobStream> stream = NewStream();
  // No drawing has succeeded on this object, so there is nothing to cut a tile from, and the
  // stream must stay empty.
  EXPECT_EQ(E_UNEXPECTED, huge->GetTile(0, 0, stream));
  EXPECT_EQ(0u, BytesOf(stream).size());
}

// A map without its own background: where no feature is drawn the tiles show the user's
// default display background, and 253, 253, 253 without that setting.
TEST_F(SupertileTest, WithoutItsOwnBackgroundTheMapShowsTheDisplayDefault) {
  // The background is removed in the preparation step because the map is made from the definition
  // right after it.
  instance_->engine = OpenEngine(false, nullptr, [](ICIMRepository*, ICIMMapDefinition* map) {
    map->putref_BackgroundColor(nullptr);
  });
  ASSERT_TRUE(instance_->engine);
  const ovra::test::TempDir top("supertile-background");
  ASSERT_FALSE(top.Path().empty());
  // The registry path is a global setting, so the previous one is kept and put back at the end.
  const std::string previous = ole::RegistryPath();
  ole::SetRegistryPath((top / "registry").string());
  // The order matters: the case without the setting has to run first, as the second one writes a
  // value that stays in the registry.
  const struct {
    const char* name;
    bool set;
    uint32_t expected;  // RGBA
  } cases[] = {{"unset", false, 0xFDFDFDFF}, {"set", true, 0x0A78C8FF}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.set) {
      HKEY key = nullptr;
      ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyExW(HKEY_CURRENT_USER, L"Software\\OVRA\\Settings\\Display", 0, nullptr, 0,
                                               KEY_ALL_ACCESS, nullptr, &key, nullptr));
      // Red is in the lowest byte: 10, 120, 200 gives 0x00C8780A, while the expected pixel reads
      // 0x0A78C8FF with red first and opaque alpha last.
      const DWORD rgb = 10 | (120 << 8) | (200 << 16);
      ASSERT_EQ(ERROR_SUCCESS, RegSetValueExW(key, L"DefaultBackgroundColor", 0, REG_DWORD,
                                              reinterpret_cast<const BYTE*>(&rgb), sizeof rgb));
      RegCloseKey(key);
    }
    // The colour is kept on the service object once made; without this reset the second case would
    // still see the colour of the first.
    service_->exportBackgroundColor = nullptr;  // made once per service object
    ComPtr<IMapServerTiles> tiles = Export(Tiles(256, 4, 0), VARIANT_FALSE);  // bmp: no transparent colour
    ASSERT_TRUE(tiles);
    ASSERT_EQ(S_OK, tiles->DrawSupertile(Envelope(-40, -10, 60, 90)));
    ComPtr<IMemoryBlobStream> stream = NewStream();
    ASSERT_EQ(S_OK, tiles->GetTile(0, 0, stream));
    const Pixels tile = Decode(BytesOf(stream));
    ASSERT_EQ(256, tile.width);
    // The extent spans 100 degrees over 1024 pixels, so pixel 20, 20 of the upper left tile lies
    // about 2 degrees in from the corner, near 38 west and 88 north, where no feature is drawn.
    EXPECT_EQ(c.expected, tile.At(20, 20));  // open sea
  }
  ole::SetRegistryPath(previous);
}

}  // namespace
}  // namespace ovra
