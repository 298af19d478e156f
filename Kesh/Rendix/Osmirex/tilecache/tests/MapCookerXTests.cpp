// The tile cache object over cache folders made by the tests and a fake map service.
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include <Carto/ServiceDescription.h>
#include <Formix/ClassIds.h>
#include <Formix/SpatialReferenceVertical.h>
#include <Plandra/CacheDescription.h>
#include <Plandra/CloudStorage.h>
#include <Plandra/TileErrorRecord.h>
#include <Plandra/TilesTable.h>
#include <Plandra/TilingScheme.h>
#include <Qzbase/BString.h>
#include <Qzbase/CancelTracker.h>
#include <Qzbase/ClassRegistry.h>
#include <Qzbase/IJSONObject.h>
#include <Qzbase/Streams.h>
#include <Qzbase/String.h>
#include <ole/refcounted.h>

#include "FakeMapServer.h"
#include "frame/ClassFactory.h"
#include "frame/TypedCreators.h"
#include "tilecache/MapCookerX.h"
#include "tilecache/TileDescription.h"

namespace {

namespace fs = std::filesystem;
using ovra::MapCookerX;

// Gives an empty pointer when the factory cannot be made or does not deliver a reference for the
// code.
ComPtr<ISpatialReference> Reference(LONG code) {
  auto factory = Make<ISpatialReferenceFactory2>(formix::CLSID_SpatialReferenceEnvironment);
  ComPtr<ISpatialReference> sr;
  if (factory) factory->CreateSpatialReference(code, sr.GetAddressOf());
  return sr;
}

// One tile of `bytes` bytes; remembers the description it was made with.
class FakeTiles final : public FakeSupertile {
 public:
  explicit FakeTiles(size_t bytes) : bytes_(bytes) {}
  // Ignores the place asked for: each tile is the same run of 'x', so its length is all that a
  // test can check.
  HRESULT GetTile(LONG, LONG, IStream* stream) override {
    const std::string data(bytes_, 'x');
    ULONG written = 0;
    return stream->Write(data.data(), static_cast<ULONG>(data.size()), &written);
  }

 private:
  size_t bytes_;
};

// A map over (-1000, -1000, 1000, 1000) that draws nothing. It records what the last export was
// asked for, so that tests can compare it with the cache's settings.
class FakeService final : public FakeMapServer {
 public:
  // A wkid of 0 leaves the extent without a spatial reference. The layers get the IDs 0, 1, 2 and
  // so on in the order of their names.
  FakeService(LONG wkid, std::initializer_list<const wchar_t*> layerNames) {
    info_ = Make<IMapServerInfo>(carto::CLSID_MapServerInfo);
    auto extent = Make<IEnvelope>(formix::CLSID_Envelope);
    extent->PutCoords(-1000, -1000, 1000, 1000);
    if (wkid) extent->putref_SpatialReference(Reference(wkid).get());
    info_->put_FullExtent(extent.get());
    auto layers = Make<IMapLayerInfos>(carto::CLSID_MapLayerInfos);
    LONG id = 0;
    for (const wchar_t* name : layerNames) {
      auto layer = Make<IMapLayerInfo>(carto::CLSID_MapLayerInfo);
      layer.As<IMapTableInfo>()->put_ID(id++);
      layer.As<IMapTableInfo>()->put_Name(BString(name));
      layers->Add(layer.get());
      // Kept in the same order as the names, so tests pick a layer by its index: layers_[1] is the
      // second name given.
      layers_.push_back(layer);
    }
    info_->put_MapLayerInfos(layers.get());
  }
  HRESULT ExportSupertile(BSTR, LONG, IUnknown* description, IUnknown* tracker, VARIANT_BOOL, double,
                          IUnknown** supertile) override {
    // Stored without a reference of its own: it serves to compare identities after the call and is
    // not to be called through.
    drawTracker = tracker;
    ComPtr<ITileDescription2> d = ComPtr<IUnknown>(description).As<ITileDescription2>();
    d->get_ImageFormat(&format);
    d->get_CompressionQuality(&quality);
    d->get_SupertileColumns(&columns);
    auto* tiles = new FakeTiles(1234);
    *supertile = static_cast<IMapServerTiles*>(tiles);
    return S_OK;
  }

  // The -1 values cannot be mistaken for a real format, column count or quality, so a field that
  // still holds one shows that no export filled it.
  LONG format = -1, columns = -1;
  short quality = -1;
  IUnknown* drawTracker = nullptr;  // the tracker the last export was handed
  std::vector<ComPtr<IMapLayerInfo>> layers_;
};

// A cancel tracker that hands out `draw` as the tracker of its drawings.
class DrawTrackerSource final : public ole::RefCounted<ICancelTracker> {
 public:
  // Holds draw without a reference, so the test has to keep that object alive for as long as this
  // one is used.
  explicit DrawTrackerSource(IUnknown* draw) : draw_(draw) {}
  HRESULT QueryInterface(REFIID iid, void** out) override {
    // The comma expression clears the out pointer before failing, as COM asks of a refused
    // QueryInterface.
    if (iid != IID_IUnknown && iid != IID_ICancelTracker) return *out = nullptr, E_NOINTERFACE;
    *out = static_cast<ICancelTracker*>(this);
    AddRef();
    return S_OK;
  }
  HRESULT Cancel() override { return S_OK; }
  // Hands out a counted reference, which the caller releases. With no drawing tracker it succeeds
  // with null.
  HRESULT get_DrawTracker(IUnknown** tracker) override {
    *tracker = draw_;
    if (draw_) draw_->AddRef();
    return S_OK;
  }
  // Drawing is never cancelled through this tracker, even after Cancel.
  HRESULT Continue(VARIANT_BOOL* goOn) override { return *goOn = VARIANT_TRUE, S_OK; }
  HRESULT get_Progress(IUnknown** progress) override { return *progress = nullptr, S_OK; }

 private:
  IUnknown* draw_;
};

// Three levels with resolutions 10, 5 and 2.5 and tiles of 100 pixels. A tile spans 1000, 500 or
// 250 units, which makes 2, 4 or 8 tiles a side over the fake map. A wkid of 0 gives a scheme
// without a reference.
plandra::TilingScheme Scheme(LONG wkid = 3857) {
  plandra::TilingScheme s;
  s.wkid = wkid;
  s.originX = -1000;
  s.originY = 1000;
  s.tileCols = s.tileRows = 100;
  for (LONG i = 0; i < 3; ++i) s.levels.push_back({i, 1000.0 / (1 << i), 10.0 / (1 << i)});
  s.format = L"PNG32";
  return s;
}

// Reads in binary mode, so stored tiles compare byte for byte. A file that cannot be opened reads
// as an empty string.
std::string ReadText(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Gives each test a temporary folder with a cache named Layers, holding a conf.xml and the folder
// of the fused cache, and a cooker that is not yet connected. Tests change the files first and
// then call Connect.
class CacheFolder : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "cooker-XXXXXX").string();
    ASSERT_TRUE(mkdtemp(pattern.data()));
    top_ = pattern;
    cache_ = top_ / "Layers";
    fs::create_directories(cache_ / "_alllayers");
    WriteScheme(Scheme());
    cooker_ = New();
  }
  void TearDown() override { fs::remove_all(top_); }

  // Makes the cooker through its class factory, as a COM client would. The check is an EXPECT
  // because an ASSERT cannot be used in a function that returns a value.
  static ComPtr<IMapCookerX> New() {
    ComPtr<IClassFactory> factory;
    factory.Attach(new ovra::ClassFactory<MapCookerX>());
    ComPtr<IMapCookerX> cooker;
    EXPECT_EQ(S_OK, factory->CreateInstance(nullptr, IID_IMapCookerX, cooker.OutVoid()));
    return cooker;
  }
  // Reaches the methods that are called on the class itself. The cast holds because New makes a
  // MapCookerX; the pointer is borrowed from cooker_.
  MapCookerX* Object() const { return static_cast<MapCookerX*>(cooker_.get()); }
  // Replaces the cache's conf.xml. A connected cooker is given the new scheme by connecting again,
  // as the tests that change it do.
  void WriteScheme(const plandra::TilingScheme& s) {
    std::wstring why;
    ASSERT_EQ(S_OK, plandra::WriteConfXML((cache_ / "conf.xml").wstring(), s, &why));
  }
  // The path is the folder above the cache; the map's name picks the cache folder inside it.
  HRESULT Connect(IMapServer* service, const wchar_t* map = L"Layers") {
    return cooker_->Connect(BString(top_.wstring()), BString(map), service);
  }
  // Answers false only when both signs agree: the cache is not fixed-scale and asking for its
  // tiling fails with E_FAIL.
  bool HasScheme() {
    // Starts as true, so a getter that leaves it untouched cannot pass for a cooker without a
    // scheme.
    VARIANT_BOOL fixed = VARIANT_TRUE;
    cooker_.As<IMapCooker>()->get_IsFixedScaleCache(&fixed);
    ComPtr<IUnknown> info;
    return fixed == VARIANT_TRUE || cooker_.As<IMapCooker>()->get_TileCacheInfo(info.GetAddressOf()) != E_FAIL;
  }

  fs::path top_, cache_;
  ComPtr<IMapCookerX> cooker_;
};

TEST_F(CacheFolder, ConnectRegistersTheFusedCacheAndLayerFoldersByName) {
  // Must match the layer "Cities Big" although the case differs and an underscore stands for the
  // space.
  fs::create_directories(cache_ / "cities_BIG");
  fs::create_directories(cache_ / "Unrelated");
  fs::create_directories(cache_ / ".hidden");
  std::ofstream(cache_ / "Roads") << "a file, not a layer folder";
  ComPtr<FakeService> service;
  service.Attach(new FakeService(3857, {L"Roads", L"Cities Big"}));
  ASSERT_EQ(S_OK, Connect(service.get())) << "connect";

  VARIANT_BOOL has = VARIANT_FALSE;
  // A null layer asks about the fused cache of the whole map.
  ASSERT_EQ(S_OK, cooker_->HasLayerCache(nullptr, &has));
  EXPECT_EQ(VARIANT_TRUE, has);
  const struct {
    size_t layer;
    VARIANT_BOOL cached;
    const wchar_t* folder;
  } cases[] = {{0, VARIANT_FALSE, nullptr}, {1, VARIANT_TRUE, L"cities_BIG"}};
  // Layer 0 has just a plain file of its name and so no cache; asking for its cache name must
  // fail.
  for (const auto& c : cases) {
    ASSERT_EQ(S_OK, cooker_->HasLayerCache(service->layers_[c.layer].get(), &has));
    EXPECT_EQ(c.cached, has) << c.layer;
    BString name;
    HRESULT hr = cooker_->GetLayerCacheName(service->layers_[c.layer].get(), name.Out());
    if (c.folder) {
      ASSERT_EQ(S_OK, hr);
      // The name handed out is the full path, spelled as the folder is on disk and not as the
      // layer is named.
      EXPECT_EQ((cache_ / c.folder).wstring(), std::wstring(name.c_str()));
    } else {
      EXPECT_EQ(E_FAIL, hr);
    }
  }
  VARIANT_BOOL fixed = VARIANT_FALSE;
  ASSERT_EQ(S_OK, cooker_.As<IMapCooker>()->get_IsFixedScaleCache(&fixed));
  EXPECT_EQ(VARIANT_TRUE, fixed);
  BString format;
  ASSERT_EQ(S_OK, cooker_.As<IMapCooker2>()->get_Format(format.Out()));
  EXPECT_EQ(std::wstring(L"PNG32"), format.c_str());
  EXPECT_TRUE(fs::exists(cache_ / "conf.cdi")) << "the dataset extent was written";
}

TEST_F(CacheFolder, AnExistingExtentFileIsKept) {
  std::wstring why;
  // The box is (1, 2, 3, 4), far smaller than the map's, so it shows at once which of the two a
  // later read got.
  ASSERT_EQ(S_OK, plandra::WriteExtentXML((cache_ / "conf.cdi").wstring(), {1, 2, 3, 4, L"", 0}, true, &why));
  ComPtr<FakeService> service;
  service.Attach(new FakeService(3857, {}));
  ASSERT_EQ(S_OK, Connect(service.get()));
  plandra::CacheExtent kept;
  ASSERT_EQ(S_OK, plandra::ReadExtentXML((cache_ / "conf.cdi").wstring(), &kept, &why));
  // 4 is the ymax written above; the map's own extent would have given 1000.
  EXPECT_EQ(4, kept.ymax);
  // Without a service the extent comes from that file.
  ASSERT_EQ(S_OK, Connect(nullptr));
  LONG c0 = -1, r0 = -1, c1 = -1, r1 = -1;
  ASSERT_EQ(S_OK, Object()->GetTileRange(0, nullptr, &c0, &r0, &c1, &r1));
  EXPECT_EQ(1, c0);  // (1 + 1000) / 10 / 100
  // The last row comes from ymin = 2: (1000 - 2) / 10 / 100 = 0.998, which is row 0.
  EXPECT_EQ(0, r1);
}

TEST_F(CacheFolder, SpatialReferencesAreReconciled) {
  // The scheme on disk says 3857, so a map in 4326 contradicts it and the connection must leave no
  // scheme behind.
  ComPtr<FakeService> other;
  other.Attach(new FakeService(4326, {}));
  EXPECT_EQ(E_FAIL, Connect(other.get())) << "the cache and the map disagree";
  EXPECT_FALSE(HasScheme());

  // With code 0 the scheme names no reference, so there is nothing to disagree with and the same
  // service is accepted.
  WriteScheme(Scheme(0));
  ASSERT_EQ(S_OK, Connect(other.get())) << "a scheme without a reference takes the map's";
  ComPtr<IUnknown> object;
  ASSERT_EQ(S_OK, cooker_.As<IMapCooker>()->get_TileCacheInfo(object.GetAddressOf()));
  ComPtr<ITileCacheInfo> info = object.As<ITileCacheInfo>();
  ASSERT_TRUE(info);
  ComPtr<ISpatialReference> sr;
  ASSERT_EQ(S_OK, info->get_SpatialReference(sr.GetAddressOf()));
  LONG code = 0;
  sr->get_FactoryCode(&code);
  // The tiling now carries the map's code, though the file on disk still names none.
  EXPECT_EQ(4326, code);
}

TEST_F(CacheFolder, AVerticalSystemOfTheMapDoesNotSetItApartFromTheCache) {
  ComPtr<FakeService> service;
  service.Attach(new FakeService(3857, {}));
  ComPtr<IMapServerInfo> info;
  // Follows the service's info to its extent and then to its reference, so that the vertical
  // system is set on the reference the service itself uses.
  ASSERT_EQ(S_OK, service->GetServerInfo(nullptr, info.GetAddressOf()));
  ComPtr<IUnknown> extentObject;
  ASSERT_EQ(S_OK, info->get_FullExtent(extentObject.GetAddressOf()));
  ComPtr<IEnvelope> extent = extentObject.As<IEnvelope>();
  ASSERT_TRUE(extent);
  ComPtr<ISpatialReference> sr;
  ASSERT_EQ(S_OK, extent->get_SpatialReference(sr.GetAddressOf()));
  ComPtr<ISpatialReferenceVertical> holder = sr.As<ISpatialReferenceVertical>();
  ASSERT_TRUE(holder);
  // Now the map's reference has a vertical part that the cache's lacks, while the horizontal codes
  // are both 3857.
  ASSERT_EQ(S_OK, holder->put_VerticalCoordinateSystem(Reference(5703).get()));

  ASSERT_EQ(S_OK, Connect(service.get()));
  // The map's vertical system is put back after the comparison.
  ComPtr<ISpatialReference> vertical;
  // Asked through the same holder as before: comparing without the vertical part must not change
  // the service's reference for good.
  ASSERT_EQ(S_OK, holder->get_VerticalCoordinateSystem(vertical.GetAddressOf()));
  LONG code = 0;
  vertical->get_FactoryCode(&code);
  EXPECT_EQ(5703, code);
}

// Each fault fails Connect with a message, also after a good connection: no scheme stays.
TEST_F(CacheFolder, BadCachesFailConnectAndLeaveNoScheme) {
  const struct {
    const char* name;
    // Damages a cache that has just connected well. The lambdas capture nothing, so they convert
    // to this plain function pointer.
    void (*spoil)(const fs::path& cache);
  } cases[] = {
      {"cachePathIsAFile", [](const fs::path& c) { fs::remove_all(c), std::ofstream(c) << "x"; }},
      {"truncatedConf", [](const fs::path& c) { fs::resize_file(c / "conf.xml", fs::file_size(c / "conf.xml") / 2); }},
      {"confFailsTheSchema", [](const fs::path& c) { std::ofstream(c / "conf.xml") << "<CacheInfo version=\"1\"/>"; }},
      {"unparsableReference",
       [](const fs::path& c) {
         // Code 0 leaves the text as the one description of the reference, so it has to be parsed
         // and fails.
         plandra::TilingScheme s = Scheme(0);
         s.wkt = L"NOT A REFERENCE";
         std::wstring why;
         plandra::WriteConfXML((c / "conf.xml").wstring(), s, &why);
       }},
      {"rootJsonOfWrongKinds",
       [](const fs::path& c) {
         // root.json serves when there is no conf.xml, so conf.xml has to go before the wrong
         // kinds in the JSON can matter. There, rows is a string where a number belongs.
         fs::remove(c / "conf.xml");
         std::ofstream(c / "root.json") << R"({"spatialReference":{},"tileInfo":{"rows":"256"}})";
       }},
      {"noSchemeAtAll", [](const fs::path& c) { fs::remove(c / "conf.xml"); }},
  };
  ComPtr<FakeService> service;
  service.Attach(new FakeService(3857, {}));
  // One cooker runs through all the cases. Each starts with a good connection, so a failing one
  // has to clear a scheme and a fused cache that were really there.
  for (const auto& c : cases) {
    // Also removes the plain file that the first case leaves in the cache folder's place.
    fs::remove_all(cache_);
    fs::create_directories(cache_ / "_alllayers");
    WriteScheme(Scheme());
    ASSERT_EQ(S_OK, Connect(service.get())) << c.name;
    c.spoil(cache_);
    // Clears the thread's error object, so that the one read below must come from the failing
    // Connect.
    SetErrorInfo(0, nullptr);
    EXPECT_TRUE(FAILED(Connect(service.get()))) << c.name;
    EXPECT_FALSE(HasScheme()) << c.name;
    VARIANT_BOOL has = VARIANT_TRUE;
    cooker_->HasLayerCache(nullptr, &has);
    EXPECT_EQ(VARIANT_FALSE, has) << c.name;
    ComPtr<IErrorInfo> error;
    // GetErrorInfo answers S_FALSE when no error object is set, so S_OK shows that Connect left
    // one.
    ASSERT_EQ(S_OK, GetErrorInfo(0, error.GetAddressOf())) << c.name;
    BString text;
    error->GetDescription(text.Out());
    EXPECT_FALSE(text.IsEmpty()) << c.name;
  }
}

TEST_F(CacheFolder, NoPathNameOrServiceFailsPlainly) {
  // The folder exists and has a path, but with neither a map name nor a service there is nothing
  // to tell which cache is meant.
  EXPECT_EQ(E_FAIL, cooker_->Connect(BString(top_.wstring()), BString(L""), nullptr));
}

TEST_F(CacheFolder, RootJsonServesWhenThereIsNoConfXml) {
  // Without this the cooker would find the fixture's conf.xml, and the test would say nothing
  // about root.json.
  fs::remove(cache_ / "conf.xml");
  std::wstring why;
  ASSERT_EQ(S_OK, plandra::WriteRootJSON((cache_ / "root.json").wstring(), Scheme(), &why));
  ASSERT_EQ(S_OK, Connect(nullptr));
  EXPECT_TRUE(HasScheme());
}

// Covers the tile range of a box, the tiles in a supertile and the box of a supertile, with
// numbers that can be checked by hand.
TEST_F(CacheFolder, GridArithmetic) {
  ComPtr<FakeService> service;
  service.Attach(new FakeService(3857, {}));
  ASSERT_EQ(S_OK, Connect(service.get()));
  MapCookerX* cooker = Object();
  // Tiles are 100 px; level 1 has resolution 5, so one tile spans 500 units.
  const struct {
    LONG level;
    double xmin, ymin, xmax, ymax;
    LONG c0, r0, c1, r1;
  } ranges[] = {
      {0, -1000, -1000, 1000, 1000, 0, 0, 1, 1},
      {1, -1000, -1000, 1000, 1000, 0, 0, 3, 3},
      {1, -500, 0, 0, 500, 1, 1, 1, 1},       // an exact tile: the 0.5 correction keeps the last column
      {1, -500, 0, 2, 500, 1, 1, 1, 1},      // less than half a pixel over the edge stays
      {1, -500, 0, 5, 500.1, 1, 0, 2, 1},    // a pixel over reaches the next tile
      {2, 0, 0, 250, 250, 4, 3, 4, 3},
  };
  // At level 1, xmax = 2 is pixel (2 + 1000) / 5 = 200.4; less 0.5 that is 199.9, still column 1.
  // xmax = 5 gives 201 - 0.5 = 200.5, so column 2. The top edge gets no such correction: ymax =
  // 500.1 is pixel 99.98 and already reaches row 0.
  for (const auto& c : ranges) {
    auto box = Make<IEnvelope>(formix::CLSID_Envelope);
    box->PutCoords(c.xmin, c.ymin, c.xmax, c.ymax);
    LONG c0, r0, c1, r1;
    ASSERT_EQ(S_OK, cooker->GetTileRange(c.level, box.get(), &c0, &r0, &c1, &r1));
    EXPECT_EQ(c.c0, c0) << c.level << " " << c.xmin;
    EXPECT_EQ(c.r0, r0) << c.level << " " << c.ymax;
    EXPECT_EQ(c.c1, c1) << c.level << " " << c.xmax;
    EXPECT_EQ(c.r1, r1) << c.level << " " << c.ymin;
  }
  // A polygon without points has no box, so the call succeeds and leaves all four numbers as they
  // were.
  auto polygon = Make<IGeometry>(formix::CLSID_Polygon);
  LONG untouched[4] = {7, 7, 7, 7};
  EXPECT_EQ(S_OK, cooker->GetTileRange(0, polygon.get(), &untouched[0], &untouched[1], &untouched[2], &untouched[3]));
  // Four untouched sevens make 28, and 28 - 21 = 7.
  EXPECT_EQ(7, untouched[0] + untouched[1] + untouched[2] + untouched[3] - 21);
  LONG x;
  // The scheme ends at level 2. One variable can take all four outputs because none of them is
  // looked at.
  EXPECT_EQ(E_INVALIDARG, cooker->GetTileRange(3, nullptr, &x, &x, &x, &x)) << "no such level";

  // A doubled size halves the count: 200 / (2 * 100) = 1. The last row shows that the division
  // rounds down to 0 and is not raised to 1.
  const struct {
    LONG superW, superH;
    short doubled;
    LONG columns, rows;
  } supertiles[] = {{400, 400, 0, 4, 4}, {400, 200, 0, 4, 2}, {200, 200, 1, 1, 1}, {100, 100, 1, 0, 0}};
  for (const auto& s : supertiles) {
    cooker->SetSupertileSize(s.superW, s.superH);
    cooker->SetDoubleSize(s.doubled);
    EXPECT_EQ(s.columns, cooker->SupertileColumns()) << s.superW << "/" << s.doubled;
    EXPECT_EQ(s.rows, cooker->SupertileRows()) << s.superH << "/" << s.doubled;
  }
  // The last row of the table left a size that holds no whole tile, so a usable one is set before
  // asking for a supertile's box.
  cooker->SetSupertileSize(400, 400);
  cooker->SetDoubleSize(0);
  auto envelope = Make<IEnvelope>(formix::CLSID_Envelope);
  // 4 is a tile column, not a supertile number: xmin = -1000 + 4 * 500 = 1000. Four tiles of 500
  // units reach to 3000, so the box is not cut at the map's edge of 1000.
  ASSERT_EQ(S_OK, cooker->GetSupertileEnvelope(1, 4, 0, envelope.get()));
  double xmin, ymin, xmax, ymax;
  envelope->QueryCoords(&xmin, &ymin, &xmax, &ymax);
  EXPECT_DOUBLE_EQ(1000, xmin);
  EXPECT_DOUBLE_EQ(3000, xmax);
  EXPECT_DOUBLE_EQ(-1000, ymin);
  EXPECT_DOUBLE_EQ(1000, ymax);
}

TEST_F(CacheFolder, MeasureTileSizeDrawsOneTileAndRestoresTheSupertileSize) {
  // JPEG with quality 60 differs from the fixture's scheme, so the export shows whether the
  // cache's own format and quality are passed on.
  plandra::TilingScheme jpeg = Scheme();
  jpeg.format = L"JPEG";
  jpeg.quality = 60;
  WriteScheme(jpeg);
  ComPtr<FakeService> service;
  service.Attach(new FakeService(3857, {}));
  ASSERT_EQ(S_OK, Connect(service.get()));
  // Width and height differ, so the check for restored sizes would notice if the two were swapped:
  // 4 columns but 3 rows.
  Object()->SetSupertileSize(400, 300);
  ComPtr<ILongArray> sizes = ovra::CreateLongArray();
  ASSERT_TRUE(sizes);
  LONG count = -1;
  ASSERT_EQ(S_OK, Object()->MeasureTileSize(1, 2, 3, nullptr, &count, sizes.get()));
  EXPECT_EQ(1, count);
  LONG size = 0;
  sizes->get_Element(0, &size);
  EXPECT_EQ(1234, size);
  // 1 is the code for JPEG, as in the table of FormatsAndTileDescriptionCodes.
  EXPECT_EQ(1, service->format);
  EXPECT_EQ(60, service->quality);
  // While measuring, the supertile shrinks to one tile, so a single tile is drawn instead of 4 x
  // 3.
  EXPECT_EQ(1, service->columns);
  EXPECT_EQ(4, Object()->SupertileColumns()) << "restored";
  EXPECT_EQ(3, Object()->SupertileRows()) << "restored";
  // Level 1 has the rows and columns 0 to 3, so 4 lies outside. The size must be put back on this
  // path too.
  EXPECT_EQ(E_FAIL, Object()->MeasureTileSize(1, 0, 4, nullptr, &count, sizes.get())) << "outside the extent";
  EXPECT_EQ(4, Object()->SupertileColumns()) << "restored on failure";
  // The caller's tracker hands its drawing tracker to the export.
  ComPtr<DrawTrackerSource> draw, caller;
  draw.Attach(new DrawTrackerSource(nullptr));
  // Only caller is passed in. It hands out draw, so finding draw at the service shows that the
  // cooker asked for the drawing tracker and did not pass on the one it was given.
  caller.Attach(new DrawTrackerSource(static_cast<ICancelTracker*>(draw.get())));
  ASSERT_EQ(S_OK, Object()->MeasureTileSize(1, 2, 3, static_cast<ICancelTracker*>(caller.get()), &count, sizes.get()));
  EXPECT_EQ(static_cast<IUnknown*>(static_cast<ICancelTracker*>(draw.get())), service->drawTracker);
}

TEST_F(CacheFolder, FormatsAndTileDescriptionCodes) {
  // PNG and PNG32 count as PNG here, PNG8 and PNG24 do not, so a check for the first three letters
  // would be wrong.
  const struct {
    const wchar_t* format;
    VARIANT_BOOL png;
    LONG code;
  } cases[] = {{L"PNG", VARIANT_TRUE, 15},   {L"PNG8", VARIANT_FALSE, 4}, {L"PNG24", VARIANT_FALSE, 5},
               {L"PNG32", VARIANT_TRUE, 13}, {L"MIXED", VARIANT_FALSE, 14}, {L"JPEG", VARIANT_FALSE, 1}};
  for (const auto& c : cases) {
    plandra::TilingScheme s = Scheme();
    s.format = c.format;
    WriteScheme(s);
    // Connects again in each round, since the format is taken from the conf.xml just written. No
    // service is needed for it.
    ASSERT_EQ(S_OK, Connect(nullptr));
    VARIANT_BOOL png = VARIANT_FALSE;
    ASSERT_EQ(S_OK, Object()->IsPNGFormat(&png));
    EXPECT_EQ(c.png, png) << ole::ToUtf8(c.format);
    ComPtr<IClassFactory> factory;
    factory.Attach(new ovra::ClassFactory<ovra::TileDescription>());
    ComPtr<ITileDescription2> d;
    ASSERT_EQ(S_OK, factory->CreateInstance(nullptr, IID_ITileDescription2, d.OutVoid()));
    // The size of 4 x 4 tiles plays no part in the result; just the format code is checked.
    ASSERT_EQ(S_OK, Object()->FillTileDescription(d.get(), 4, 4, true));
    LONG code = 0;
    d->get_ImageFormat(&code);
    EXPECT_EQ(c.code, code) << ole::ToUtf8(c.format);
  }
  EXPECT_EQ(E_POINTER, Object()->IsPNGFormat(nullptr));
}

// Without an area a layer's folder goes only when it is empty; with one, a layer without a
// cache gets its folder first.
TEST_F(CacheFolder, DeleteAllTilesOfALayer) {
  EXPECT_EQ(S_FALSE, cooker_->DeleteAllTiles(nullptr, nullptr)) << "never connected";
  ComPtr<FakeService> service;
  service.Attach(new FakeService(3857, {L"Roads", L"Empty", L"Parks"}));
  // The layer folders are made before Connect, which looks for them by layer name. Parks gets none
  // on purpose.
  fs::create_directories(cache_ / "Roads" / "L00");
  std::ofstream(cache_ / "Roads" / "L00" / "tile.png") << "x";
  fs::create_directories(cache_ / "Empty");
  const fs::path outside = top_ / "outside";
  fs::create_directories(outside);
  std::ofstream(outside / "keep.png") << "x";
  // L01 of Roads is a link to a folder outside the cache. A delete that followed it would take
  // keep.png with it.
  fs::create_directory_symlink(outside, cache_ / "Roads" / "L01");
  ASSERT_EQ(S_OK, Connect(service.get()));
  // No area is given, so this asks for the whole folder, but L00 still holds a tile and the folder
  // has to stay.
  ASSERT_EQ(S_OK, cooker_->DeleteAllTiles(service->layers_[0].get(), nullptr));
  EXPECT_TRUE(fs::exists(cache_ / "Roads" / "L00" / "tile.png")) << "a folder with tiles stays";
  EXPECT_TRUE(fs::exists(outside / "keep.png")) << "a link was not followed";
  ASSERT_EQ(S_OK, cooker_->DeleteAllTiles(service->layers_[1].get(), nullptr));
  EXPECT_FALSE(fs::exists(cache_ / "Empty")) << "an empty folder goes";
  // A layer without a folder is not an error, and asking without an area must not create one.
  EXPECT_EQ(S_OK, cooker_->DeleteAllTiles(service->layers_[2].get(), nullptr)) << "no folder";
  EXPECT_FALSE(fs::exists(cache_ / "Parks"));
  auto area = Make<IEnvelope>(formix::CLSID_Envelope);
  area->PutCoords(-500, -500, 500, 500);
  // The same layer as before, now with an area: this path prepares the layer's cache, so the
  // folder appears although there are no tiles to delete.
  EXPECT_EQ(S_OK, cooker_->DeleteAllTiles(service->layers_[2].get(), area.As<IGeometry>().get()));
  EXPECT_TRUE(fs::is_directory(cache_ / "Parks")) << "the layer's cache was prepared";
  // Deleting for single layers must leave the fused cache's folder alone.
  EXPECT_TRUE(fs::exists(cache_ / "_alllayers"));
}

TEST_F(CacheFolder, LayersAndErrors) {
  VARIANT_BOOL has = VARIANT_TRUE;
  ASSERT_EQ(S_OK, cooker_.As<IMapCooker2>()->HasLayers(&has));
  EXPECT_EQ(VARIANT_FALSE, has);
  // Works before any connection, and an entry with an empty name and no layer already counts.
  ASSERT_EQ(S_OK, cooker_->AddLayer(BString(L""), nullptr));
  cooker_.As<IMapCooker2>()->HasLayers(&has);
  EXPECT_EQ(VARIANT_TRUE, has);

  ComPtr<IArray> errors;
  // No errors is told apart from failure: S_FALSE and no array.
  EXPECT_EQ(S_FALSE, Object()->GetErrors(errors.GetAddressOf()));
  EXPECT_FALSE(errors);
  // The numbers are level, row and column in this order, as the message below spells them out. 128
  // and 256 differ so that a swap would show.
  Object()->RecordTileError(3, 128, 256, 0);
  ASSERT_EQ(S_OK, Object()->GetErrors(errors.GetAddressOf()));
  ComPtr<IUnknown> element;
  ASSERT_EQ(S_OK, errors->get_Element(0, element.GetAddressOf()));
  ComPtr<ITileErrorRecord> record = element.As<ITileErrorRecord>();
  ASSERT_TRUE(record);
  BString message;
  record->get_Message(message.Out());
  EXPECT_EQ(std::wstring(L"Error writing tile, level=3, row=128, col=256"), message.c_str());
  LONG state = 0;
  record->get_State(&state);
  EXPECT_EQ(1, state);
}

}  // namespace

namespace {

TEST_F(CacheFolder, WriteTilingSchemeWritesAConfThatConnects) {
  ComPtr<ITileCacheInfo> tiling;
  ComPtr<ITileImageInfo> image;
  ComPtr<ICacheStorageInfo> storage;
  std::wstring why;
  // Turns the plain scheme into the three objects a client would pass: tiling, image and storage.
  ASSERT_EQ(S_OK, plandra::CacheUtils::SchemeToObjects(Scheme(), tiling.GetAddressOf(), image.GetAddressOf(),
                                                       storage.GetAddressOf(), &why));
  // Neither of these two folders exists yet, so WriteTilingScheme has to make them.
  const fs::path folder = top_ / "defined" / "Layers";
  ComPtr<IMapCooker2> writer = New().As<IMapCooker2>();
  // The storage settings are set on the cooker beforehand, because WriteTilingScheme takes the
  // tiling and the image but not the storage.
  ASSERT_EQ(S_OK, writer.As<IMapCooker3>()->putref_CacheStorageInfo(storage.get()));
  SetErrorInfo(0, nullptr);
  ASSERT_EQ(S_OK, writer->WriteTilingScheme(tiling.get(), image.get(), BString(folder.wstring()), BString(L"")));
  fs::create_directories(folder / "_alllayers");
  // A fresh cooker reads the result, so what it knows can come from the written file alone.
  ComPtr<IMapCookerX> reader = New();
  ASSERT_EQ(S_OK, reader->Connect(BString((top_ / "defined").wstring()), BString(L"Layers"), nullptr));
  // The image object is passed where the tiling belongs; it has the wrong interface and must be
  // refused.
  EXPECT_EQ(E_INVALIDARG, writer->WriteTilingScheme(image.get(), image.get(), BString(folder.wstring()), BString(L"")))
      << "a tiling scheme is needed";
}

}  // namespace

namespace {

// Copies the text into a new byte array, which the caller has to destroy.
SAFEARRAY* Bytes(const std::string& text) {
  SAFEARRAY* array = SafeArrayCreateVector(VT_UI1, 0, static_cast<ULONG>(text.size()));
  void* data = nullptr;
  SafeArrayAccessData(array, &data);
  std::copy(text.begin(), text.end(), static_cast<char*>(data));
  SafeArrayUnaccessData(array);
  return array;
}

TEST_F(CacheFolder, ACloudStoreCacheConnectsFromItsFolder) {
  // The store is a plain folder behind the cloud interface, so the test needs no network.
  const fs::path storeFolder = top_ / "store";
  fs::create_directories(storeFolder);
  ComPtr<IStorageFactory> factory;
  ASSERT_EQ(S_OK, QzCreateInstance(CLSID_StorageFactory, nullptr, CLSCTX_ALL, IID_IStorageFactory, factory.OutVoid()));
  ComPtr<IJSONObject> description;
  ASSERT_EQ(S_OK, QzCreateInstance(CLSID_JSONObject, nullptr, CLSCTX_ALL, IID_IJSONObject, description.OutVoid()));
  ASSERT_EQ(S_OK, description->FromJSONString(
                      BString(L"{\"provider\":\"fileSystem\",\"info\":{\"path\":\"" + storeFolder.wstring() + L"\"}}")));
  ComPtr<ICloudStorage> store;
  ASSERT_EQ(S_OK, factory->CreateStore(description.get(), store.GetAddressOf()));

  ComPtr<IMapCookerImpl> settings = cooker_.As<IMapCookerImpl>();
  // The cooker is told about the store before Connect, which then looks there and not in a local
  // folder.
  settings->put_IsUsingCloudStorage(VARIANT_TRUE);
  settings->put_CloudStorage(store.get());
  // The fixture's conf.xml lies on disk nearby, yet it must not stand in for the one missing from
  // the store.
  EXPECT_EQ(E_FAIL, cooker_->Connect(BString(L"caches"), BString(L"Layers"), nullptr)) << "no scheme in the store";

  SAFEARRAY* conf = Bytes(ReadText(cache_ / "conf.xml"));
  // The key is a fixed first folder, then the path and the map's name given to Connect, then the
  // file.
  ASSERT_EQ(S_OK, store->WriteObject(BString(L"zintarcache/caches/Layers/conf.xml"), conf));
  // WriteObject leaves the array with its caller, so the test frees it.
  SafeArrayDestroy(conf);
  ASSERT_EQ(S_OK, cooker_->Connect(BString(L"caches"), BString(L"Layers"), nullptr));
  EXPECT_TRUE(HasScheme());
  VARIANT_BOOL fused = VARIANT_FALSE;
  cooker_->HasLayerCache(nullptr, &fused);
  // The store holds nothing but the scheme, and the fused cache is reported all the same.
  EXPECT_EQ(VARIANT_TRUE, fused);
}

}  // namespace

namespace {

// python3's http.server over `folder` on a free loopback port; stopped when dropped.
class FolderServer {
 public:
  explicit FolderServer(const fs::path& folder) {
    int pipes[2];
    // On this failure port_ stays 0, which the test checks, and Stop finds nothing to end.
    if (pipe(pipes) != 0) return;
    pid_ = fork();
    if (pid_ == 0) {
      // Both streams go into the pipe, so the line that names the port arrives whichever one the
      // server prints it on.
      dup2(pipes[1], STDOUT_FILENO);
      dup2(pipes[1], STDERR_FILENO);
      close(pipes[0]);
      // Port 0 lets the system choose a free one, so parallel runs do not collide. The -u switch
      // stops python from buffering, without which the line with the port might not come through.
      execl("/usr/bin/python3", "python3", "-u", "-m", "http.server", "0", "--bind", "127.0.0.1", "--directory",
            folder.c_str(), static_cast<char*>(nullptr));
      // Reached only when python3 cannot be started. _exit leaves without running the exit
      // handlers copied from the test process.
      _exit(127);
    }
    // The parent closes its copy of the write end. Otherwise the read loop would never see the end
    // of the pipe if the child dies early, and would hang.
    close(pipes[1]);
    out_ = fdopen(pipes[0], "r");
    char line[512];
    while (out_ && std::fgets(line, sizeof line, out_)) {
      const std::string text = line;
      const size_t at = text.find(" port ");
      if (at != std::string::npos) {
        // " port " is six characters, so the number starts at at + 6, and atoi stops at the first
        // character after the digits.
        port_ = std::atoi(text.c_str() + at + 6);
        break;
      }
    }
  }
  ~FolderServer() { Stop(); }
  // May be called more than once, since the destructor calls it again: pid_ and out_ are reset, so
  // the second call does nothing. Waiting for the child makes sure that it is gone, and its port
  // closed, on return.
  void Stop() {
    if (pid_ > 0) kill(pid_, SIGKILL), waitpid(pid_, nullptr, 0);
    pid_ = -1;
    if (out_) std::fclose(out_);
    out_ = nullptr;
  }
  int Port() const { return port_; }

 private:
  pid_t pid_ = -1;
  // Stays open while the server runs, because the server goes on logging its requests into the
  // pipe.
  FILE* out_ = nullptr;
  int port_ = 0;
};

TEST_F(CacheFolder, AWebTileServerCacheConnectsOverHttp) {
  fs::create_directories(top_ / "Big");
  // One byte more than 4 MiB, for the overTheSizeCap case.
  std::ofstream(top_ / "Big" / "conf.xml") << std::string((4u << 20) + 1, ' ');
  FolderServer server(top_);
  // Ends the test here if the server did not start, before an address with port 0 is built.
  ASSERT_GT(server.Port(), 0);
  const std::wstring root = L"http://127.0.0.1:" + std::to_wstring(server.Port()) + L"/";
  // Two kinds of failure are kept apart: an address that is not accepted, by its scheme or by a
  // user name in it, gives E_INVALIDARG, while a request that brings back no usable file gives
  // E_FAIL.
  const struct {
    const char* name;
    std::wstring bundleURL;
    HRESULT expected;
  } cases[] = {
      {"served", root + L"Layers/", S_OK},
      {"notFound", root + L"Missing/", E_FAIL},
      {"overTheSizeCap", root + L"Big/", E_FAIL},
      {"notHttp", L"https://127.0.0.1/Layers/", E_INVALIDARG},
      {"credentials", L"http://user@127.0.0.1:" + std::to_wstring(server.Port()) + L"/Layers/", E_INVALIDARG},
  };
  for (const auto& c : cases) {
    // Each case has a new cooker, so the scheme of the one that succeeds cannot help a later one.
    ComPtr<IMapCookerX> cooker = New();
    ComPtr<IMapCookerImpl> settings = cooker.As<IMapCookerImpl>();
    settings->put_IsUsingWebTileServer(VARIANT_TRUE);
    settings->put_WebTileServerBundleURL(BString(c.bundleURL));
    EXPECT_EQ(c.expected, cooker->Connect(BString(L""), BString(L"Layers"), nullptr)) << c.name;
  }
  server.Stop();
  ComPtr<IMapCookerX> cooker = New();
  cooker.As<IMapCookerImpl>()->put_IsUsingWebTileServer(VARIANT_TRUE);
  // The address that worked in the first case, so the stopped server is the one thing that
  // differs.
  cooker.As<IMapCookerImpl>()->put_WebTileServerBundleURL(BString(root + L"Layers/"));
  EXPECT_EQ(E_FAIL, cooker->Connect(BString(L""), BString(L"Layers"), nullptr)) << "the server is down";
}

}  // namespace

namespace {

TEST_F(CacheFolder, TheRasterViewWaitsForTheConnectionAndForTiles) {
  ComPtr<IUnknown> first, second;
  // Before Connect the answer is E_PENDING, which differs from the S_FALSE of a connected cache
  // that is still empty.
  EXPECT_EQ(E_PENDING, Object()->GetCacheRasterDataset(nullptr, first.GetAddressOf(), second.GetAddressOf()));
  ComPtr<FakeService> service;
  service.Attach(new FakeService(3857, {}));
  ASSERT_EQ(S_OK, Connect(service.get()));
  EXPECT_EQ(S_FALSE, Object()->GetCacheRasterDataset(nullptr, first.GetAddressOf(), second.GetAddressOf()))
      << "no level holds a tile";
  EXPECT_FALSE(first);
  EXPECT_FALSE(second);
}

}  // namespace

namespace {

// A tile read back through GetTile: the result and the bytes handed out.
std::pair<HRESULT, std::string> Read(IMapCookerX* cooker, LONG level, LONG row, LONG column) {
  // Starts as a pointer that is neither null nor valid, so a failing GetTile must clear it itself.
  // The pointer is not followed unless the call returned S_OK.
  SAFEARRAY* tile = reinterpret_cast<SAFEARRAY*>(1);
  const HRESULT hr = cooker->GetTile(nullptr, level, row, column, &tile);
  std::string bytes;
  if (hr == S_OK && tile) {
    void* data = nullptr;
    SafeArrayAccessData(tile, &data);
    bytes.assign(static_cast<const char*>(data), tile->rgsabound[0].cElements);
    SafeArrayUnaccessData(tile);
  }
  if (hr != S_OK) {
    EXPECT_EQ(nullptr, tile) << "nothing handed out on failure";
  }
  // The array belongs to the caller after a success.
  if (tile && hr == S_OK) SafeArrayDestroy(tile);
  return {hr, bytes};
}

// Stores a tile in the bundle starting at (firstRow, firstColumn) of a level folder.
void Store(const fs::path& level, LONG packet, LONG firstRow, LONG firstColumn, LONG row, LONG column,
           const std::string& bytes) {
  // Plays the part of another writer: lock, create the bundle, insert, close, unlock. The table is
  // closed before the lock is given up, so whoever takes the lock next finds finished files.
  fs::create_directories(level);
  plandra::CacheUtils::TilesTable table;
  // The table takes the first column before the first row, the reverse of this function's own
  // parameters.
  ASSERT_EQ(S_OK, table.AcquireUpdateLock(level.wstring(), firstColumn, firstRow));
  ASSERT_EQ(S_OK, table.Create(level.wstring(), firstColumn, firstRow, packet));
  ASSERT_EQ(S_OK, table.InsertTile(row, column, bytes.data(), bytes.size()));
  table.Close();
  table.ReleaseUpdateLock();
}

TEST_F(CacheFolder, BundledTilesReadBackAndBadAddressesFailBeforeAnyFile) {
  ComPtr<FakeService> service;
  service.Attach(new FakeService(3857, {}));
  ASSERT_EQ(S_OK, Connect(service.get()));
  const fs::path level1 = cache_ / "_alllayers" / "L01";
  // One bundle of 128 x 128 tiles starting at (0, 0) covers the whole of level 1.
  Store(level1, 128, 0, 0, 2, 3, "tile 1/2/3");
  // Level 1 spans columns and rows 0..3 (tiles of 500 units over 2000).
  const struct {
    const char* name;
    LONG level, row, column;
    HRESULT hr;
  } cases[] = {
      {"stored", 1, 2, 3, S_OK},
      {"missing in the bundle", 1, 3, 3, E_FAIL},
      {"level without a folder", 2, 0, 0, E_FAIL},
      {"level past the cache", 3, 0, 0, E_FAIL},
      {"negative level", -1, 0, 0, E_FAIL},
      {"one column past the extent", 1, 0, 4, E_FAIL},
      {"one row past the extent", 1, 4, 0, E_FAIL},
      {"negative row", 1, -1, 0, E_FAIL},
      {"largest column", 1, 0, INT32_MAX, E_FAIL},
      {"smallest row", 1, INT32_MIN, 0, E_FAIL},
      {"largest level", INT32_MAX, INT32_MAX, INT32_MAX, E_FAIL},
  };
  // The extreme values are there for the arithmetic: an address has to be checked against the
  // level's range before it is multiplied or packed into a file name.
  for (const auto& c : cases) {
    auto [hr, bytes] = Read(cooker_.get(), c.level, c.row, c.column);
    EXPECT_EQ(c.hr, hr) << c.name;
    if (c.hr == S_OK) {
      EXPECT_EQ("tile 1/2/3", bytes) << c.name;
    }
  }
  // The case for level 2 asked for a tile there, and a failed read must not leave an empty level
  // folder behind.
  EXPECT_FALSE(fs::exists(cache_ / "_alllayers" / "L02")) << "a read makes no folder";
  EXPECT_FALSE(fs::exists(cache_ / "_alllayers" / "L03"));
  EXPECT_EQ(E_POINTER, cooker_->GetTile(nullptr, 1, 2, 3, nullptr));
}

TEST_F(CacheFolder, ABundleSpansWholeSupertiles) {
  // Tiles of 5 units over 2000 give 400 rows and columns at level 0.
  plandra::TilingScheme s = Scheme();
  s.levels = {{0, 1000.0, 0.05}};
  // A bundle's side is the packet size rounded down to whole supertiles: 100 / 8 = 12, times 8 is
  // 96, so row 130 falls in the bundle starting at 96. With 3 columns it is 33 * 3 = 99, so row
  // 299 starts at 297 and column 150 at 99.
  const struct {
    LONG packet, supertile;
    LONG row, column, firstRow, firstColumn;
  } cases[] = {
      {128, 800, 130, 5, 128, 0},   // 8 columns divide the packet
      {100, 800, 130, 5, 96, 0},    // 8 columns: the bundle holds 96, a whole number of supertiles
      {100, 300, 299, 150, 297, 99},    // 3 columns: bundles of 99
  };
  for (const auto& c : cases) {
    s.packetSize = c.packet;
    WriteScheme(s);
    // Without this a bundle from the case before could answer the read in place of the one meant.
    fs::remove_all(cache_ / "_alllayers" / "L00");
    ComPtr<FakeService> service;
    service.Attach(new FakeService(3857, {}));
    ASSERT_EQ(S_OK, Connect(service.get()));
    // Set before the read, because the supertile size decides which bundle file is opened.
    Object()->SetSupertileSize(c.supertile, c.supertile);
    // The start of the bundle is given by the table and not worked out, so the read succeeds only
    // if the cooker arrives at the same start by itself.
    Store(cache_ / "_alllayers" / "L00", c.packet, c.firstRow, c.firstColumn, c.row, c.column, "x");
    EXPECT_EQ(S_OK, Read(cooker_.get(), 0, c.row, c.column).first) << c.packet << "/" << c.supertile;
  }
}

TEST_F(CacheFolder, ADamagedBundleReadsAsAMissingTile) {
  ComPtr<FakeService> service;
  service.Attach(new FakeService(3857, {}));
  ASSERT_EQ(S_OK, Connect(service.get()));
  const fs::path level = cache_ / "_alllayers" / "L01";
  // Longer than the 100 bytes one case keeps of the data file, so that the cut falls before the
  // tile's end.
  const std::string tile(300, 't');
  const struct {
    const char* name;
    const char* extension;
    uintmax_t size;
  } cases[] = {
      {"data cut inside the tile", ".bundle", 100},
      {"data cut to its header", ".bundle", 0},
      {"index cut before the entry", ".bundlx", 40},
      {"empty index", ".bundlx", 0},
  };
  for (const auto& c : cases) {
    fs::remove_all(level);
    Store(level, 128, 0, 0, 2, 3, tile);
    // This read shows that the bundle was good, and it also lets the cooker open it, so the damage
    // below happens to a bundle already in use.
    ASSERT_EQ(S_OK, Read(cooker_.get(), 1, 2, 3).first) << c.name;
    // Both files of a bundle carry its first row and column in their name, here 0 and 0.
    const fs::path file = level / (std::string("R0000C0000") + c.extension);
    fs::resize_file(file, c.size);
    EXPECT_EQ(E_FAIL, Read(cooker_.get(), 1, 2, 3).first) << c.name;
  }
}

// Bundles stay open between reads; one replaced on disk is read as it is now.
TEST_F(CacheFolder, ABundleReplacedByRenameAfterAReadIsReadAfresh) {
  ComPtr<FakeService> service;
  service.Attach(new FakeService(3857, {}));
  ASSERT_EQ(S_OK, Connect(service.get()));
  // The staging folder lies inside the same cache, since a rename can replace a file only within
  // one file system.
  const fs::path level = cache_ / "_alllayers" / "L01", staged = cache_ / "staged";
  Store(level, 128, 0, 0, 2, 3, "old tile");
  // Makes the cooker open the old bundle; without this read nothing could be stale later.
  ASSERT_EQ(std::make_pair(S_OK, std::string("old tile")), Read(cooker_.get(), 1, 2, 3));
  // The same sizes: only the files' identity tells the bundles apart.
  Store(staged, 128, 0, 0, 2, 3, "new tile");
  // Both files must be exchanged before the next read, as the index and the data belong together.
  for (const char* extension : {".bundle", ".bundlx"})
    fs::rename(staged / (std::string("R0000C0000") + extension), level / (std::string("R0000C0000") + extension));
  EXPECT_EQ(std::make_pair(S_OK, std::string("new tile")), Read(cooker_.get(), 1, 2, 3));
  // The cooker may still have the removed file open, but a tile that is gone from the disk must
  // not be served from it.
  fs::remove(level / "R0000C0000.bundlx");
  EXPECT_EQ(E_FAIL, Read(cooker_.get(), 1, 2, 3).first) << "a removed bundle holds no tile";
}

TEST_F(CacheFolder, ExplodedTilesArePutOnceAndReadUnderEitherName) {
  plandra::TilingScheme s = Scheme();
  s.storageFormat = 1;  // exploded
  // A mixed cache holds PNG and JPEG tiles side by side, so a tile's name does not follow from its
  // address alone and both endings have to be tried.
  s.format = L"MIXED";
  WriteScheme(s);
  ComPtr<FakeService> service;
  service.Attach(new FakeService(3857, {}));
  ASSERT_EQ(S_OK, Connect(service.get()));
  SAFEARRAY* first = Bytes("png bytes");
  // PutTileFile leaves the array with the caller; first and again are destroyed at the end of the
  // test.
  EXPECT_EQ(S_OK, cooker_->PutTileFile(nullptr, 1, 2, 3, &first));
  SAFEARRAY* again = Bytes("other");
  EXPECT_EQ(S_FALSE, cooker_->PutTileFile(nullptr, 1, 2, 3, &again)) << "an existing tile is kept";
  EXPECT_EQ(E_FAIL, cooker_->PutTileFile(nullptr, 1, 0, 4, &again)) << "past the extent";
  const fs::path rowFolder = cache_ / "_alllayers" / "L01" / "R00000002";
  EXPECT_EQ("png bytes", ReadText(rowFolder / "C00000003.png"));
  // One entry in the row folder: the tile itself, with nothing left over from writing it or from
  // the refused second put.
  EXPECT_EQ(1u, std::distance(fs::directory_iterator(rowFolder), fs::directory_iterator())) << "no temporary left";
  EXPECT_EQ("png bytes", Read(cooker_.get(), 1, 2, 3).second);
  std::ofstream(rowFolder / "C00000001.jpg", std::ios::binary) << "jpeg bytes";
  EXPECT_EQ("jpeg bytes", Read(cooker_.get(), 1, 2, 1).second) << "the second name";
  EXPECT_EQ(E_FAIL, Read(cooker_.get(), 1, 2, 0).first) << "neither name";
  // The name now exists but is no regular file, so testing for existence alone would not be
  // enough.
  fs::create_directory(rowFolder / "C00000000.png");
  EXPECT_EQ(E_FAIL, Read(cooker_.get(), 1, 2, 0).first) << "a folder is no tile";

  // The reader side is served in-process only; the tile data slot is not served at all.
  ITileReader* reader = Object();
  void* asked = nullptr;
  // Object() reaches the reader side by a C++ conversion, while a client that asks for the
  // interface is turned away.
  EXPECT_EQ(E_NOINTERFACE, cooker_->QueryInterface(IID_ITileReader, &asked));
  SAFEARRAY* tile = nullptr;
  uint64_t mark = 0;
  LONG second = 7, extra = 7;
  // The outputs hold other values beforehand, so the checks below show that the call filled them:
  // -1, all bits set and 0.
  ASSERT_EQ(S_OK, reader->ReadTileEx2(nullptr, 1, 2, 3, &tile, &extra, &mark, &second));
  EXPECT_EQ(-1, extra);
  EXPECT_EQ(~uint64_t{0}, mark);
  EXPECT_EQ(0, second);
  // "png bytes" is nine characters long.
  EXPECT_EQ(9u, tile->rgsabound[0].cElements);
  SafeArrayDestroy(tile);
  tile = nullptr;
  EXPECT_EQ(E_FAIL, reader->ReadTile(nullptr, 1, 2, 0, &tile));
  BString format;
  EXPECT_EQ(S_OK, reader->get_Format(format.Out()));
  EXPECT_EQ(L"MIXED", std::wstring(format.c_str()));
  // Set to other values again, because the call below has to fill them even though it returns
  // E_NOTIMPL.
  mark = 0, second = 7;
  ComPtr<IMapCookerImpl> impl = cooker_.As<IMapCookerImpl>();
  EXPECT_EQ(E_NOTIMPL, impl->GetTileData(nullptr, 1, 2, 3, &tile, &extra, &mark, &second));
  EXPECT_EQ(~uint64_t{0}, mark);
  EXPECT_EQ(0, second);
  EXPECT_EQ(nullptr, tile);
  ComPtr<IMapCooker2> cooker2 = cooker_.As<IMapCooker2>();
  for (HRESULT hr : {cooker2->Reserved22(), cooker2->Reserved25(), cooker2->Reserved33(), cooker2->Reserved41(),
                     cooker2->Reserved42()})
    EXPECT_EQ(E_NOTIMPL, hr);
  SafeArrayDestroy(first);
  SafeArrayDestroy(again);
}

TEST_F(CacheFolder, RemoteCachesWithoutAUrlFailWithoutARequest) {
  ComPtr<FakeService> service;
  service.Attach(new FakeService(3857, {}));
  ASSERT_EQ(S_OK, Connect(service.get()));
  // Switched on after a good connection and without an address, so the read has to fail on the
  // missing address by itself.
  cooker_.As<IMapCookerImpl>()->put_IsUsingWebTileServer(VARIANT_TRUE);
  EXPECT_EQ(E_FAIL, Read(cooker_.get(), 1, 2, 3).first);
}

}  // namespace

#include <Qzbase/PropertySet.h>
#include <Qzbase/ServerLogger.h>
#include <Qzbase/Variant.h>
#include <Qzbase/ValueArrays.h>
#include "../service/MapServerInitInterfaces.h"

namespace {

// A service of a server: it answers the server's initialisation interface with its cache folder.
class ServerService final : public FakeMapServer, public IMapServerInit2 {
 public:
  // Borrows the info of a short-lived FakeService, so both kinds of service describe the same map;
  // info_ keeps that object alive after plain is gone.
  explicit ServerService(const fs::path& serverCache) : serverCache_(serverCache.wstring()) {
    FakeService plain(3857, {});
    info_ = plain.info_;
  }
  // Adds the two server interfaces to those of the base. Finding them is how the cooker can tell
  // that it runs in a server.
  HRESULT QueryInterface(REFIID iid, void** out) override {
    if (iid == IID_IMapServerInit || iid == IID_IMapServerInit2) {
      *out = static_cast<IMapServerInit2*>(this);
      AddRef();
      return S_OK;
    }
    return FakeMapServer::QueryInterface(iid, out);
  }
  // Two base classes bring their own AddRef and Release; sending both to FakeMapServer keeps a
  // single count for the object.
  ULONG AddRef() override { return FakeMapServer::AddRef(); }
  ULONG Release() override { return FakeMapServer::Release(); }
  HRESULT ExportSupertile(BSTR, LONG, IUnknown*, IUnknown*, VARIANT_BOOL, double, IUnknown**) override { return E_NOTIMPL; }
  // The one server setting that is answered: the folder with the server's own copy of the cache
  // configuration. The caller frees the string.
  HRESULT get_ServerCacheDirectory(BSTR* path) override { return *path = SysAllocString(serverCache_.c_str()), S_OK; }
// Supplies the body for the interface's other methods, which have to exist but just answer
// E_NOTIMPL. It is undefined again right after them.
#define NOT_SERVED(...) override { return E_NOTIMPL; }
  HRESULT ConnectToDocument(const wchar_t*) NOT_SERVED()
  HRESULT ConnectToDocumentEx(const wchar_t*, IUnknown*) NOT_SERVED()
  HRESULT ResetServiceInstances() NOT_SERVED()
  HRESULT put_PhysicalOutputDirectory(BSTR) NOT_SERVED()
  HRESULT get_PhysicalOutputDirectory(BSTR*) NOT_SERVED()
  HRESULT put_VirtualOutputDirectory(BSTR) NOT_SERVED()
  HRESULT get_VirtualOutputDirectory(BSTR*) NOT_SERVED()
  HRESULT get_MaxRecordCount(LONG*) NOT_SERVED()
  HRESULT put_MaxRecordCount(LONG) NOT_SERVED()
  HRESULT get_MaxBufferCount(LONG*) NOT_SERVED()
  HRESULT put_MaxBufferCount(LONG) NOT_SERVED()
  HRESULT get_MaxImageWidth(LONG*) NOT_SERVED()
  HRESULT put_MaxImageWidth(LONG) NOT_SERVED()
  HRESULT get_MaxImageHeight(LONG*) NOT_SERVED()
  HRESULT put_MaxImageHeight(LONG) NOT_SERVED()
  HRESULT put_PhysicalCacheDirectory(BSTR) NOT_SERVED()
  HRESULT put_VirtualCacheDirectory(BSTR) NOT_SERVED()
  HRESULT get_VirtualCacheDirectory(BSTR*) NOT_SERVED()
  HRESULT put_ServerCacheDirectory(BSTR) NOT_SERVED()
  HRESULT CheckPointerArgument(void*) NOT_SERVED()
#undef NOT_SERVED
  HRESULT get_FilePath(BSTR*) override { return E_NOTIMPL; }
  HRESULT get_PhysicalCacheDirectory(BSTR*) override { return E_NOTIMPL; }

 private:
  std::wstring serverCache_;
};

// A store that holds nothing and refuses every write.
class RefusingStore final : public ole::RefCounted<ICloudStorage> {
 public:
  // Serves the store interface and IUnknown and clears the out pointer for all others.
  HRESULT QueryInterface(REFIID iid, void** out) override {
    if (iid != IID_IUnknown && iid != IID_ICloudStorage) return *out = nullptr, E_NOINTERFACE;
    AddRef();
    *out = static_cast<ICloudStorage*>(this);
    return S_OK;
  }
  HRESULT get_Provider(BSTR* p) override { return *p = SysAllocString(L"test"), S_OK; }
  HRESULT get_PathSeparator(BSTR* p) override { return *p = SysAllocString(L"/"), S_OK; }
  // A successful answer of "not there" differs from a store that cannot be asked.
  HRESULT ObjectExists(BSTR, VARIANT_BOOL* e) override { return *e = VARIANT_FALSE, S_OK; }
  // Sets an error text as well as a code: the log line checked later has to carry the text, which
  // the code alone would not give.
  HRESULT WriteObject(BSTR, SAFEARRAY*) override {
    ComPtr<ICreateErrorInfo> create;
    CreateErrorInfo(create.GetAddressOf());
    create->SetDescription(const_cast<wchar_t*>(L"the store is read-only"));
    SetErrorInfo(0, create.As<IErrorInfo>().get());
    return E_ACCESSDENIED;
  }
  HRESULT ReadObject(BSTR, SAFEARRAY**) override { return E_INVALIDARG; }
  HRESULT DeleteObject(BSTR) override { return E_NOTIMPL; }
  HRESULT put_ServiceId(BSTR) override { return S_OK; }
};

// A store whose objects are files under folder. The result is empty when the store cannot be made,
// which the tests check where they depend on it.
ComPtr<ICloudStorage> FolderStore(const fs::path& folder) {
  fs::create_directories(folder);
  ComPtr<IStorageFactory> factory;
  QzCreateInstance(CLSID_StorageFactory, nullptr, CLSCTX_ALL, IID_IStorageFactory, factory.OutVoid());
  ComPtr<IJSONObject> description;
  QzCreateInstance(CLSID_JSONObject, nullptr, CLSCTX_ALL, IID_IJSONObject, description.OutVoid());
  description->FromJSONString(BString(L"{\"provider\":\"fileSystem\",\"info\":{\"path\":\"" + folder.wstring() + L"\"}}"));
  ComPtr<ICloudStorage> store;
  if (factory && description) factory->CreateStore(description.get(), store.GetAddressOf());
  return store;
}

struct CapturedLog {
  // Collects the log for the length of a scope. The old level is taken here and the old sink just
  // below, before either is replaced, and the destructor puts both back, also when an ASSERT
  // leaves the test early.
  CapturedLog() : sink(std::make_shared<QzCapturingLogSink>()), level(QzGetLogLevel()) {
    previous = QzGetLogSink();
    QzSetLogSink(sink);
    QzSetLogLevel(5);
  }
  ~CapturedLog() {
    QzSetLogSink(previous);
    QzSetLogLevel(level);
  }
  std::shared_ptr<QzCapturingLogSink> sink;
  std::shared_ptr<QzLogSink> previous;
  int level;
};

TEST_F(CacheFolder, WithoutAPathTheCacheLivesInTheLocalCacheFolder) {
  const fs::path home = top_ / "xdg";
  // The place expected for an empty path: a fixed folder below the user's cache folder, then the
  // map's name.
  const fs::path cache = home / "ovra" / "mapcaches" / "Layers";
  fs::create_directories(cache);
  fs::copy_file(cache_ / "conf.xml", cache / "conf.xml");
  const char* saved = std::getenv("XDG_CACHE_HOME");
  // Copied because setenv may overwrite or move the text that getenv points to. After that, saved
  // serves just to tell whether the variable was set.
  const std::string savedText = saved ? saved : "";
  setenv("XDG_CACHE_HOME", home.c_str(), 1);
  FakeService service(3857, {});
  const HRESULT hr = cooker_->Connect(BString(L""), BString(L"Layers"), &service);
  // Put back before the first ASSERT, which could leave the test and let the changed variable
  // reach other tests. A variable that was not set is removed, not set to empty.
  saved ? setenv("XDG_CACHE_HOME", savedText.c_str(), 1) : unsetenv("XDG_CACHE_HOME");
  ASSERT_EQ(S_OK, hr);
  BString folder;
  cooker_.As<IMapCooker>()->get_CacheFolder(folder.Out());
  EXPECT_EQ(cache.wstring(), std::wstring(folder.c_str()));
  plandra::CacheExtent e;
  std::wstring why;
  ASSERT_EQ(S_OK, plandra::ReadExtentXML((cache / "conf.cdi").wstring(), &e, &why)) << "the extent file is made there";
  // The extent file holds the map's box, since the folder had none of its own before.
  EXPECT_DOUBLE_EQ(-1000, e.xmin);
  EXPECT_DOUBLE_EQ(1000, e.ymax);
}

TEST_F(CacheFolder, ACloudStoreGetsItsExtentFileAndStoreFailuresAreLogged) {
  ComPtr<ICloudStorage> store = FolderStore(top_ / "store");
  ASSERT_TRUE(store);
  SAFEARRAY* conf = Bytes(ReadText(cache_ / "conf.xml"));
  ASSERT_EQ(S_OK, store->WriteObject(BString(L"zintarcache/caches/Layers/conf.xml"), conf));
  SafeArrayDestroy(conf);
  ComPtr<IMapCookerImpl> settings = cooker_.As<IMapCookerImpl>();
  settings->put_IsUsingCloudStorage(VARIANT_TRUE);
  settings->put_CloudStorage(store.get());
  FakeService service(3857, {});
  ASSERT_EQ(S_OK, cooker_->Connect(BString(L"caches"), BString(L"Layers"), &service));
  // The folder store keeps an object under its key as a path, so the test can read the written
  // extent directly from disk.
  const fs::path written = top_ / "store" / "zintarcache" / "caches" / "Layers" / "conf.cdi";
  plandra::CacheExtent e;
  std::wstring why;
  ASSERT_EQ(S_OK, plandra::ReadExtentXML(written.wstring(), &e, &why)) << "conf.cdi is written into the store";
  EXPECT_DOUBLE_EQ(1000, e.xmax);
  EXPECT_EQ(3857, e.wkid);

  // Starts after the good connection, so messages from that one are not counted.
  CapturedLog log;
  ComPtr<ICloudStorage> refusing;
  refusing.Attach(new RefusingStore());
  settings->put_CloudStorage(refusing.get());
  // The code from the store reaches the caller unchanged, and its text goes into the log line,
  // which must appear exactly once.
  EXPECT_EQ(E_ACCESSDENIED, cooker_->Connect(BString(L"caches"), BString(L"Layers"), &service));
  EXPECT_EQ(1u, log.sink->Count(10834, L"Failed to initialize store 'the store is read-only'."));
}

TEST_F(CacheFolder, AServerReadsTheCloudCacheConfigurationFromItsOwnCopy) {
  // The store holds nothing: the server's copy of the configuration serves.
  ComPtr<ICloudStorage> store = FolderStore(top_ / "emptystore");
  const fs::path serverCache = top_ / "servercache";
  fs::create_directories(serverCache / "Layers");
  fs::copy_file(cache_ / "conf.xml", serverCache / "Layers" / "conf.xml");
  ComPtr<IMapCookerImpl> settings = cooker_.As<IMapCookerImpl>();
  settings->put_IsUsingCloudStorage(VARIANT_TRUE);
  settings->put_CloudStorage(store.get());
  ComPtr<ServerService> service;
  service.Attach(new ServerService(serverCache));
  ASSERT_EQ(S_OK, cooker_->Connect(BString(L"caches"), BString(L"Layers"), service.get()));
  EXPECT_TRUE(HasScheme());
  // With a plain service, as in the test before, conf.cdi is written into the store; with a
  // server's service the store stays untouched.
  EXPECT_FALSE(fs::exists(top_ / "emptystore" / "zintarcache")) << "a server writes nothing into the store";
  BString folder;
  cooker_.As<IMapCooker>()->get_CacheFolder(folder.Out());
  EXPECT_TRUE(fs::is_regular_file(fs::path(folder.c_str()) / "conf.xml")) << "the server keeps its copy";
  // Removes the copy the server kept, so the second connection cannot be served from it. The next
  // step takes away the source as well.
  fs::remove_all(fs::path(folder.c_str()));

  // Without the server's copy nor a scheme in the store the read fails, and says so.
  fs::remove(serverCache / "Layers" / "conf.xml");
  CapturedLog log;
  EXPECT_TRUE(FAILED(cooker_->Connect(BString(L"caches"), BString(L"Layers"), service.get())));
  EXPECT_EQ(1u, log.sink->Count(10834, L"Unable to find the conf.xml at cache directory"));
}

TEST_F(CacheFolder, TheSharingLogStartsWithTheConnection) {
  ComPtr<IPropertySet> properties = Make<IPropertySet>(CLSID_PropertySet);
  ASSERT_TRUE(properties);
  // The properties are text and are set before Connect, which is where the log is switched on.
  properties->SetProperty(BString(L"SharingLog"), Variant(L"true"));
  properties->SetProperty(BString(L"SharingIdentifier"), Variant(L"job7"));
  Object()->SetSharingProperties(properties.get());
  FakeService service(3857, {});
  ASSERT_EQ(S_OK, Connect(&service));
  EXPECT_TRUE(Object()->SharingLogOn());
  // Captures from here on, so the messages found below come from generating and not from
  // connecting.
  CapturedLog log;
  ComPtr<ILongArray> levels = Make<ILongArray>(CLSID_LongArray);
  // A single level, which gives the "level 0 (1 of 1)" in the message; the identifier set above
  // appears in brackets before each text.
  levels->Add(0);
  ASSERT_EQ(S_OK, cooker_->GenerateWithSupertileSize(&service, nullptr, BString(L"Layers"), nullptr, levels.get(), 1, nullptr));
  EXPECT_TRUE(log.sink->Mentions(L"[job7] Preparing for tile creation - Format: PNG32"));
  EXPECT_TRUE(log.sink->Mentions(L"[job7] Generating tiles for level 0 (1 of 1)"));
}

}  // namespace
