// Generation of a tile cache: level by level, the area is cut into bundles (compact
// storage) or supertiles (exploded storage); each supertile is drawn once and cut into tiles.
#include "tilecache/MapCookerX.h"

#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <limits>
#include <memory>
#include <sstream>
#include <system_error>

#include <gdal.h>
#include <ogr_api.h>
#include <rapidjson/document.h>
#include <Qzbase/JSONParse.h>
#include <rapidjson/prettywriter.h>
#include <rapidjson/stringbuffer.h>

#include <Formix/ClassIds.h>
#include <Osmirex/CancelTrackerInterfaces.h>
#include <Plandra/CacheDescription.h>
#include <Plandra/StatusFeatureClass.h>
#include <Plandra/TileErrorRecord.h>
#include <Qzbase/ClassRegistry.h>
#include <Qzbase/ServerEnvironment.h>
#include <Qzbase/String.h>
#include <Qzbase/Variant.h>
#include <Tabulon/ClassIds.h>
#include <Tabulon/Table.h>
#include <ole/registry.h>

#include "frame/ModuleState.h"
#include "frame/RegistrySettings.h"
#include "frame/TypedCreators.h"
#include "tilecache/SupertileDrawing.h"

namespace ovra {
namespace {

namespace fs = std::filesystem;
using plandra::CacheUtils::TilesTable;

constexpr const wchar_t* kGenerate = L"MapCookerX::Generate()";
constexpr long kDrawFailureCode = 10003;
// The limit is 64 MiB, 67108864 bytes. AppendBundleLog reads and parses the old log in full for
// each bundle it adds, so this bounds the memory and time of one call; a larger log is not read
// and a new one takes its place.
constexpr uintmax_t kMaxBundleLogBytes = 64u << 20;

// A null BSTR becomes an empty string. The length comes from SysStringLen and not from a search
// for the terminator, so a text with an embedded zero character keeps its full length.
std::wstring Text(BSTR text) { return text ? std::wstring(text, SysStringLen(text)) : std::wstring(); }

// An empty path answers false. stat follows symbolic links, so a link that leads to a folder
// counts as one, while a path that cannot be examined does not.
bool IsFolder(const std::wstring& path) {
  struct stat st {};
  return !path.empty() && stat(ole::ToUtf8(path).c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// A message text with FormatMessage inserts %1, %2 ... each taken as "%ld".
std::wstring FormatInserts(const std::wstring& text, std::initializer_list<long> values) {
  const std::vector<long> inserts(values);
  std::wstring out;
  for (size_t i = 0; i < text.size(); ++i) {
    // One digit is read after the percent sign, so %12 is insert 1 followed by the character 2. A
    // number without a value stays in the text as it stands: with two values, %3 is copied
    // unchanged. Inserted digits are not scanned again.
    if (text[i] == L'%' && i + 1 < text.size() && text[i + 1] >= L'1' && text[i + 1] <= L'9') {
      const size_t n = static_cast<size_t>(text[i + 1] - L'1');
      if (n < inserts.size()) {
        out += std::to_wstring(inserts[n]);
        ++i;
        continue;
      }
    }
    out += text[i];
  }
  return out;
}

// 0 when the run must stop.
int Canceled(ICancelTracker* tracker) {
  // A run without a tracker cannot be stopped this way. With one, only a successful call that
  // answers VARIANT_FALSE stops the run; a tracker whose call fails lets it go on.
  if (!tracker) return 1;
  VARIANT_BOOL goOn = VARIANT_TRUE;
  return SUCCEEDED(tracker->Continue(&goOn)) && goOn == VARIANT_FALSE ? 0 : 1;
}

// Tile numbers of an envelope at a level, in 64 bits (NaN gives an empty span).
TileSpan SpanOf(double xmin, double ymin, double xmax, double ymax, double originX, double originY, double r, LONG tw, LONG th) {
  TileSpan s;
  // The origin is the upper left corner and rows grow downward, so ymax gives the first row and
  // ymin the last. With origin 0,0, resolution 10 and tiles of 256 pixels, a tile is 2560 units
  // wide: x from 3000 to 6000 gives 1.17 and 2.34, columns 1 to 2.
  const double v[4] = {((xmin - originX) / r) / tw, ((originY - ymax) / r) / th, ((xmax - originX) / r) / tw,
                       ((originY - ymin) / r) / th};
  // This test must come before the conversion below: clamping leaves NaN as it is, and casting NaN
  // to an integer is undefined.
  for (double x : v)
    if (!std::isfinite(x)) return TileSpan{};
  constexpr double kMax = std::numeric_limits<LONG>::max();
  auto clamp = [kMax](double x) { return static_cast<int64_t>(std::clamp(std::trunc(x), -kMax, kMax)); };
  // Only the first column and row are raised to 0. The last ones may stay negative, -2.5 becoming
  // -2, so an area well left of or above the origin ends with last below first, which Generate
  // takes as nothing to draw.
  s.firstColumn = std::max<int64_t>(0, clamp(v[0]));
  s.firstRow = std::max<int64_t>(0, clamp(v[1]));
  s.lastColumn = clamp(v[2]);
  s.lastRow = clamp(v[3]);
  return s;
}

// Rounds down to a multiple of step, 13 with step 4 giving 12. That holds for values from 0 up; a
// negative one would be rounded toward zero, so Generate calls this only after it has dropped
// spans whose last tile lies before the first.
int64_t Down(int64_t value, int64_t step) { return value - value % step; }

// The polygon of a block of tiles.
ComPtr<IGeometry> BlockShape(double originX, double originY, double r, LONG tw, LONG th, int64_t row, int64_t column,
                             int64_t columns, int64_t rows, ISpatialReference* sr) {
  ComPtr<IGeometry> shape;
  if (FAILED(QzCreateInstance(formix::CLSID_Polygon, nullptr, CLSCTX_ALL, IID_IGeometry, shape.OutVoid())) || !shape) return {};
  // The far edges come from column + columns and row + rows, the near edges of the next block, so
  // neighbouring blocks share exact coordinates. With origin 0, r 10 and th 256, row 1 and rows 2
  // give y1 = -2560 and y0 = -7680.
  const double x0 = originX + double(column) * r * tw, x1 = originX + double(column + columns) * r * tw;
  const double y1 = originY - double(row) * r * th, y0 = originY - double(row + rows) * r * th;
  // Five points for four corners: the ring runs clockwise from the lower left and repeats its
  // first point to close itself.
  const double xy[] = {x0, y0, x0, y1, x1, y1, x1, y0, x0, y0};
  ComPtr<IPointCollection> points = shape.As<IPointCollection>();
  if (!points || FAILED(points->AddPoints(5, xy))) return {};
  if (sr) shape->putref_SpatialReference(sr);
  return shape;
}

// Either area test answering true leaves the block out.
HRESULT AreaLeavesOut(IGeometry* area, IGeometry* block, bool* out) {
  *out = false;
  ComPtr<IRelationalOperator> relation = ComPtr<IGeometry>(area).As<IRelationalOperator>();
  if (!relation) return E_NOINTERFACE;
  VARIANT_BOOL disjoint = VARIANT_FALSE, touches = VARIANT_FALSE;
  HRESULT hr = relation->Disjoint(block, &disjoint);
  if (FAILED(hr)) return hr;
  // Touches is asked only when Disjoint has not settled the matter. A block that meets the area
  // just along an edge or at a corner shares no interior with it, so there is nothing in it to
  // draw.
  if (disjoint != VARIANT_TRUE && FAILED(hr = relation->Touches(block, &touches))) return hr;
  *out = disjoint == VARIANT_TRUE || touches == VARIANT_TRUE;
  return S_OK;
}

// The per-process status classes of one level.
struct StatusClasses {
  // A class stays null when no status workspace is in use or the class could not be made. Record
  // then does nothing, so callers need not test before each call.
  ComPtr<IFeatureClass> bundles, tiles, supertiles;
  void Record(IFeatureClass* fc, IGeometry* shape, LONG level, int64_t row, int64_t column, const wchar_t* state) const {
    // Status records never stop a run.
    if (fc && shape) plandra::CacheUtils::InsertFeature(fc, shape, level, static_cast<LONG>(row), static_cast<LONG>(column), state);
  }
};

// The status GeoPackage, made when missing. An empty GeoPackage does not open as a vector
// workspace, so a new one gets the run's first (record-less) tiles class at once.
ComPtr<IWorkspace> OpenStatusWorkspace(const std::wstring& path, const std::string& firstClass) {
  if (path.empty()) return {};
  ComPtr<IWorkspaceFactory> factory;
  if (FAILED(QzCreateInstance(tabulon::CLSID_GeoPackageWorkspaceFactory, nullptr, CLSCTX_ALL, IID_IWorkspaceFactory,
                              factory.OutVoid())))
    return {};
  const std::string file = ole::ToUtf8(path);
  std::error_code ec;
  if (!fs::exists(fs::path(file), ec)) {
    GDALDriverH driver = GDALGetDriverByName("GPKG");
    GDALDatasetH made = driver ? GDALCreate(driver, file.c_str(), 0, 0, 0, GDT_Unknown, nullptr) : nullptr;
    if (!made) return {};
    const bool layer = GDALDatasetCreateLayer(made, firstClass.c_str(), nullptr, wkbMultiPolygon, nullptr) != nullptr;
    // Closed whether or not the layer was made, and before the factory opens the same path:
    // closing is what makes GDAL write out what it still holds and free the handle.
    GDALClose(made);
    if (!layer) return {};
  }
  ComPtr<IWorkspace> workspace;
  if (FAILED(factory->OpenFromFile(BString(path), workspace.GetAddressOf()))) return {};
  return workspace;
}

// The bundle log of a run: {"Bundles": [{"name", "Envelope"}]}, the envelope the area's as geometry
// JSON, rewritten whole for each bundle. An existing log that is too large or not ours is started again.
void AppendBundleLog(const std::wstring& logPath, const std::wstring& bundlePath, IJSONConverterGeometry* converter,
                     IEnvelope* area) {
  rapidjson::Document root;
  const std::string file = ole::ToUtf8(logPath);
  std::error_code ec;
  // For a missing file this sets ec, the reading below is passed over, and the still null document
  // becomes an empty object. The first bundle of a run thus needs no case of its own.
  const uintmax_t size = fs::file_size(fs::path(file), ec);
  if (!ec && size <= kMaxBundleLogBytes) {
    std::ifstream in(file, std::ios::binary);
    std::string text((std::istreambuf_iterator<char>(in)), {});
    // Depth-limited: the log is written back whole, and the writer recurses.
    if (!QzParseJSONDocument(text, &root).Ok()) root.SetObject();
  }
  if (!root.IsObject()) root.SetObject();
  auto& alloc = root.GetAllocator();
  // Only a missing or mistyped Bundles member is replaced; other members of the object are kept
  // and written back.
  if (!root.HasMember("Bundles") || !root["Bundles"].IsArray()) {
    root.RemoveMember("Bundles");
    root.AddMember("Bundles", rapidjson::Value(rapidjson::kArrayType), alloc);
  }
  rapidjson::Value entry(rapidjson::kObjectType);
  const std::string name = ole::ToUtf8(bundlePath);
  entry.AddMember("name", rapidjson::Value(name.c_str(), static_cast<rapidjson::SizeType>(name.size()), alloc), alloc);
  BString json;
  rapidjson::Document envelope;
  // When the area cannot be turned into a JSON object the function leaves before anything is
  // written, so the log on disk keeps its earlier entries and this bundle is not listed.
  if (!converter || FAILED(converter->WriteGeometryText(area, -1, json.Out())) ||
      !QzParseJSONDocument(json.ToUtf8(), &envelope).Ok() || !envelope.IsObject())
    return;
  entry.AddMember("Envelope", rapidjson::Value(envelope, alloc), alloc);
  root["Bundles"].PushBack(entry, alloc);
  rapidjson::StringBuffer buffer;
  rapidjson::PrettyWriter<rapidjson::StringBuffer> writer(buffer);
  if (!root.Accept(writer)) return;
  // The new text goes to a file beside the log and is then renamed over it, so that a failed write
  // leaves the old log in place. The inner block ends the stream's life before the rename.
  const std::string temp = file + ".tmp";
  {
    std::ofstream out(temp, std::ios::binary | std::ios::trunc);
    out.write(buffer.GetString(), static_cast<std::streamsize>(buffer.GetSize()));
    if (!out) return;
  }
  fs::rename(fs::path(temp), fs::path(file), ec);
}

// Copies the tiles of the cache's bundle into the staged one, so that moving the staged
// bundle into place loses no tile of the bundle outside the area.
HRESULT SeedStagedBundle(const std::wstring& cacheLevel, LONG firstRow, LONG firstColumn, LONG packet, TilesTable* staged) {
  TilesTable cached;
  if (cached.Open(cacheLevel, firstRow, firstColumn, packet) != S_OK) return S_OK;
  std::string bytes;
  for (LONG row = firstRow; row < firstRow + packet; ++row)
    for (LONG column = firstColumn; column < firstColumn + packet; ++column)
      if (cached.QueryTile(row, column, &bytes) == S_OK) {
        // Positions without a tile are passed over; a tile that cannot be inserted ends the copy
        // with its error. Generate then gives up the whole staged bundle, since moving it with a
        // tile short would drop that tile from the cache.
        HRESULT hr = staged->InsertTile(row, column, bytes.data(), bytes.size());
        if (FAILED(hr)) return hr;
      }
  return S_OK;
}

}  // namespace

// ---- IMapCooker4 ----

HRESULT MapCookerX::put_MaxTileCount(LONG count) {
  // Zero is accepted and means no limit, because Generate compares the count only when the limit
  // is above 0.
  if (count < 0) return E_INVALIDARG;
  maxTileCount_ = count;
  return S_OK;
}

HRESULT MapCookerX::put_LocalStaging(VARIANT_BOOL on) {
  // Only VARIANT_TRUE, which is -1, turns staging on; a caller that passes 1 turns it off. The
  // setting is a wish: GenerateEntry makes a staging folder only for bundle storage, and exploded
  // tiles go straight to the cache.
  localStaging_ = on == VARIANT_TRUE;
  return S_OK;
}

HRESULT MapCookerX::put_StatusWorkspacePath(BSTR path) {
  // A null or empty path turns the status records off, as Generate opens a workspace only for a
  // path with text.
  statusWorkspacePath_ = Text(path);
  return S_OK;
}

HRESULT MapCookerX::put_SharingLog(VARIANT_BOOL on) {
  sharingLog_ = on == VARIANT_TRUE;
  return S_OK;
}

HRESULT MapCookerX::GetWrittenCounts(LONG* tiles, double* bytes) {
  // The tile count is kept in 64 bits and capped at the largest LONG instead of wrapping to a
  // negative number. The byte count goes out as a double, exact up to 2 to the power 53.
  if (!tiles || !bytes) return E_POINTER;
  *tiles = static_cast<LONG>(std::min<int64_t>(tilesWritten_, std::numeric_limits<LONG>::max()));
  *bytes = static_cast<double>(bytesWritten_);
  return S_OK;
}

// ---- errors of a run ----

void MapCookerX::StampTileErrors(LONG level, LONG row, LONG column) {
  if (!tileErrors_) return;
  // Starts at 0 so that a failed get_Count leaves the loop without a pass. Elements that cannot be
  // read, or that are no tile error records, are left as they are.
  LONG count = 0;
  tileErrors_->get_Count(&count);
  for (LONG i = 0; i < count; ++i) {
    ComPtr<IUnknown> element;
    if (FAILED(tileErrors_->get_Element(i, element.GetAddressOf())) || !element) continue;
    if (ComPtr<ITileErrorRecord> record = element.As<ITileErrorRecord>()) {
      record->put_Level(level);
      record->put_Row(row);
      record->put_Column(column);
    }
  }
}

HRESULT MapCookerX::LogDrawFailure(const std::wstring& mapName) const {
  const String text = String::Format(String(5511, ResourceModule()).c_str(), mapName.c_str());
  logger_.LogMessage(1, kGenerate, kDrawFailureCode, text.c_str());
  return S_OK;
}

bool MapCookerX::TakeSupertileSize(LONG pixels) {
  if (tileWidth_ < 1 || tileHeight_ < 1 || pixels < 1 || pixels % tileWidth_ != 0 || pixels % tileHeight_ != 0) {
    logger_.LogMessageFormat(2, kGenerate, 0, L"The supertile size %ld is no multiple of the tile size; %ld is kept.",
                             static_cast<long>(pixels), static_cast<long>(supertileWidth_));
    return false;
  }
  // With tiles of 256 pixels and a packet size of 128, 4096 pixels make 16 tiles and 128 % 16 is
  // 0, so the size is taken. 2560 pixels make 10 tiles, 128 % 10 is 8, and the old size stays.
  LONG columns = pixels / tileWidth_, rows = pixels / tileHeight_;
  // A double-size drawing spends two pixels on each tile pixel, so the same supertile holds half
  // as many tiles each way. A supertile of a single tile then gives 0, which the range test below
  // must catch before the value is used as a divisor.
  if (doubleSize_) columns /= 2, rows /= 2;
  if (columns < 1 || rows < 1 || packetSize_ % columns != 0 || packetSize_ % rows != 0) {
    logger_.LogMessageFormat(2, kGenerate, 0, L"The supertile size %ld does not divide the bundle; %ld is kept.",
                             static_cast<long>(pixels), static_cast<long>(supertileWidth_));
    return false;
  }
  supertileWidth_ = supertileHeight_ = pixels;
  return true;
}

// ---- entry points ----

HRESULT MapCookerX::CreateCache(IMapServer* service, IMapLayerInfo* layer, BSTR mapName, IUnknown* cancelTracker) {
  if (!service) return E_POINTER;
  ComPtr<IMapServerInfo> info;
  HRESULT hr = service->GetServerInfo(mapName, info.GetAddressOf());
  if (FAILED(hr)) return hr;
  if (FAILED(hr = Prepare(info.get(), layer))) return hr;
  WriteInfo(cacheFolder_ + L"/conf.xml", tileCacheInfo_.get(), tileImageInfo_.get(), cacheStorageInfo_.get());
  if (!fullExtent_) return E_FAIL;
  ComPtr<IEnvelope> area;
  // Intersect changes the envelope it is called on, so the work is done on a copy; otherwise one
  // layer's extent would shrink fullExtent_ for later calls.
  if (FAILED(hr = CopyEnvelope(fullExtent_.get(), area.GetAddressOf())) || !area) return FAILED(hr) ? hr : E_FAIL;
  if (layer) {
    // A layer's cache covers only where the layer has data.
    ComPtr<IEnvelope> layerExtent;
    // The dataset extent is preferred, and the extent the layer describes itself is used when it
    // has no such interface. If neither yields an envelope, the layer is drawn over the full
    // extent.
    if (ComPtr<IGeoDataset> dataset = ComPtr<IMapLayerInfo>(layer).As<IGeoDataset>()) {
      dataset->get_Extent(layerExtent.GetAddressOf());
    } else {
      ComPtr<IUnknown> described;
      if (SUCCEEDED(layer->get_Extent(described.GetAddressOf())) && described) layerExtent = described.As<IEnvelope>();
    }
    if (layerExtent && FAILED(hr = area->Intersect(layerExtent.get()))) return hr;
  }
  std::vector<LONG> table(static_cast<size_t>(levelCount_));
  for (LONG i = 0; i < levelCount_; ++i) table[static_cast<size_t>(i)] = i;
  // Generate is entered directly here and not through GenerateEntry, so no tiles are deleted first
  // and no staging folder exists: bundles are built in the cache folder itself.
  return Generate(service, layer, mapName, area.As<IGeometry>().get(), table, cancelTracker);
}

HRESULT MapCookerX::GenerateWithSupertileSize(IMapServer* service, IMapLayerInfo* layer, BSTR mapName, IGeometry* area,
                                              ILongArray* levels, LONG updateMode, IUnknown* cancelTracker) {
  return GenerateEntry(false, service, layer, mapName, area, levels, updateMode, cancelTracker);
}

HRESULT MapCookerX::GenerateWithLocalStaging(IMapServer* service, IMapLayerInfo* layer, BSTR mapName, IGeometry* area,
                                             ILongArray* levels, LONG updateMode, IUnknown* cancelTracker) {
  return GenerateEntry(true, service, layer, mapName, area, levels, updateMode, cancelTracker);
}

// The flag does not turn staging on; localStaging_ and the storage format decide that. It picks
// the folder prefix, keeps the server's supertile size setting from being applied, makes an
// S_FALSE from the deletion stop the run, and asks for a second pass when the run was not staged.
HRESULT MapCookerX::GenerateEntry(bool withStaging, IMapServer* service, IMapLayerInfo* layer, BSTR mapName, IGeometry* area,
                                  ILongArray* levels, LONG updateMode, IUnknown* cancelTracker) {
  ComPtr<IMapServerInfo> info;
  if (service) service->GetServerInfo(mapName, info.GetAddressOf());
  // The cache must be connected; a layer without a cache gets one.
  HRESULT prepared = Prepare(info.get(), layer);
  if (FAILED(prepared)) return prepared;
  if (!fullExtent_) return E_FAIL;
  const std::wstring layerFolder = FindLayerCacheName(layer);
  if (layerFolder.empty()) return E_FAIL;

  // One entry per level of the cache, however many there are.
  std::vector<LONG> table(static_cast<size_t>(levelCount_), -1);
  // No list means each level of the cache. With a list, each valid index is written to its own
  // slot and the rest stay -1, so order and duplicates do not matter: the list 2, 2, 9 for five
  // levels gives -1, -1, 2, -1, -1.
  if (!levels) {
    for (LONG i = 0; i < levelCount_; ++i) table[static_cast<size_t>(i)] = i;
  } else {
    LONG count = 0;
    levels->get_Count(&count);
    for (LONG i = 0; i < count; ++i) {
      LONG value = -1;
      if (SUCCEEDED(levels->get_Element(i, &value)) && value >= 0 && value < levelCount_) table[static_cast<size_t>(value)] = value;
    }
  }
  ComPtr<IGeometry> region(area);
  if (!region) region = fullExtent_.As<IGeometry>();
  if (!region) return E_FAIL;

  const bool staging = localStaging_ && storage_ != plandra::kExplodedFiles;
  if (staging) {
    ComPtr<IServerEnvironment> environment = ServerEnvHelpers::GetServerEnvironment();
    if (!environment) return S_FALSE;
    ComPtr<IPropertySet> properties;
    std::wstring folder;
    if (SUCCEEDED(environment->get_Properties(properties.GetAddressOf())) && properties) {
      Variant value;
      // The setting is used only if it is a string that names an existing folder; otherwise the
      // system's temporary folder serves.
      if (SUCCEEDED(properties->GetProperty(BString(L"localTempFolder"), &value)) && value.vt == VT_BSTR && IsFolder(Text(value.bstrVal)))
        folder = Text(value.bstrVal);
      Variant size;
      if (!withStaging && SUCCEEDED(properties->GetProperty(BString(L"cachingSupertileSize"), &size)) && size.vt != VT_EMPTY) {
        Variant number;
        if (SUCCEEDED(VariantChangeType(&number, &size, 0, VT_I4))) TakeSupertileSize(number.lVal);
      }
    }
    if (folder.empty()) folder = ole::FromUtf8(fs::temp_directory_path().string());
    // A fresh folder of our own: no other run shares it.
    std::string pattern = ole::ToUtf8(folder) + (withStaging ? "/LXXXXXX" : "/CWXXXXXX");
    // mkdtemp needs a writable buffer ending in six X characters and replaces them in place, so
    // pattern holds the real folder name afterwards.
    if (!mkdtemp(pattern.data())) return E_FAIL;
    stagingFolder_ = ole::FromUtf8(pattern);
  }

  tilesWritten_ = bytesWritten_ = 0;
  // Each way out after the folder was made has to call this. Clearing the name matters as much as
  // removing the files, because Generate takes a non-empty stagingFolder_ as the place to build
  // bundles; with the name cleared, a second call does nothing.
  auto removeStaging = [this] {
    if (stagingFolder_.empty()) return;
    std::error_code ec;
    fs::remove_all(fs::path(ole::ToUtf8(stagingFolder_)), ec);
    stagingFolder_.clear();
  };
  // A position at or before 0, 0, 0 is a new start. A position further on belongs to a run that
  // was stopped, and deleting now would throw away the tiles that run has already drawn.
  if (resume_.level < 1 && resume_.row < 1 && resume_.column < 1) {
    // Mode 1 recreates only missing tiles: nothing is deleted first.
    HRESULT hr = S_OK;
    if (updateMode != 1) {
      ComPtr<IEnvelope> box = region.As<IEnvelope>();
      if (!box && FAILED(hr = region->get_Envelope(box.GetAddressOf()))) return removeStaging(), hr;
      std::vector<LONG> indexes;
      for (LONG i = 0; i < levelCount_; ++i)
        if (table[static_cast<size_t>(i)] == i) indexes.push_back(i);
      hr = DeleteTiles(layerFolder, box.get(), indexes);
    }
    // The staging entry stops on S_FALSE too, and resets the position only on S_OK.
    if (FAILED(hr) || (withStaging && hr != S_OK)) return removeStaging(), hr;
    resume_ = ResumePosition{};
  }
  // Mode 2 only deletes: it ends here, after the deletion above, and draws nothing.
  if (updateMode == 2) {
    removeStaging();
    return S_OK;
  }
  HRESULT hr = Generate(service, layer, mapName, region.get(), table, cancelTracker);
  if (hr != S_OK) {
    // A run stopped by the tracker or the tile limit answers S_FALSE, not success.
    removeStaging();
    return hr;
  }
  // Reached only when the first pass ended with S_OK. Runs in mode 1 and staged runs go without
  // the second pass.
  if (withStaging && updateMode != 1 && !staging) hr = SecondPass(service, layer, mapName, region.get(), table, cancelTracker);
  removeStaging();
  return hr;
}

// One tile per supertile: draws only what the first pass left missing.
HRESULT MapCookerX::SecondPass(IMapServer* service, IMapLayerInfo* layer, BSTR mapName, IGeometry* area, const std::vector<LONG>& table,
                               IUnknown* cancelTracker) {
  // Both sizes are put back whatever the pass answers, since the object keeps them for later runs.
  // During the pass a supertile is as large as one tile, 256 pixels for a tile of 256, or 512 when
  // drawing at double size.
  const LONG savedWidth = supertileWidth_, savedHeight = supertileHeight_;
  supertileWidth_ = (1 + (doubleSize_ ? 1 : 0)) * tileWidth_;
  supertileHeight_ = (1 + (doubleSize_ ? 1 : 0)) * tileHeight_;
  const int64_t tiles = tilesWritten_, bytes = bytesWritten_;
  HRESULT hr = Generate(service, layer, mapName, area, table, cancelTracker);
  tilesWritten_ += tiles, bytesWritten_ += bytes;
  supertileWidth_ = savedWidth, supertileHeight_ = savedHeight;
  return hr;
}

// ---- the run ----

HRESULT MapCookerX::Generate(IMapServer* service, IMapLayerInfo* layer, BSTR mapName, IGeometry* area, const std::vector<LONG>& levelTable,
                             IUnknown* cancelTracker) {
  // Used for bundle storage only: 0 draws without a log, 1 logs each bundle and draws it, and 2 or
  // more logs the bundles and draws none.
  const DWORD loggingLevel = GetRegInt(L"Software\\OVRA\\Settings\\PackageGeneration", L"GenerationLoggingLevel");
  tileErrors_.Reset();
  if (!service || !area) return E_POINTER;
  if (levelCount_ < 1 || !fullExtent_ || !tileCacheInfo_) return E_FAIL;
  // When the area is itself an envelope, its tile span already describes it exactly, and the
  // geometric test of each bundle and supertile can be left out. Any other shape is cut to its box
  // first and then tested block by block.
  ComPtr<IEnvelope> areaBox = ComPtr<IGeometry>(area).As<IEnvelope>();
  const bool areaIsEnvelope = static_cast<bool>(areaBox);
  HRESULT hr;
  if (!areaBox && (FAILED(hr = area->get_Envelope(areaBox.GetAddressOf())) || !areaBox)) return FAILED(hr) ? hr : E_FAIL;
  VARIANT_BOOL empty = VARIANT_FALSE;
  areaBox->get_IsEmpty(&empty);
  double box[4] = {0, 0, 0, 0};
  if (empty == VARIANT_TRUE || FAILED(areaBox->QueryCoords(&box[0], &box[1], &box[2], &box[3]))) {
    resume_ = ResumePosition{};
    return S_OK;  // an empty area holds no tile
  }
  const LONG c = SupertileColumns(), r = SupertileRows();
  if (c < 1 || r < 1) return E_FAIL;
  // The -1 of a fresh position becomes 0. A level equal to levelCount_ is left alone, and the
  // level loop then has nothing to do.
  if (resume_.level < 0 || resume_.level > levelCount_) resume_.level = 0;
  const std::wstring layerFolder = FindLayerCacheName(layer);
  if (layerFolder.empty()) return E_FAIL;
  currentLayerFolder_ = layerFolder;
  LONG layerId = -1;
  if (layer) {
    if (ComPtr<IMapTableInfo> info = ComPtr<IMapLayerInfo>(layer).As<IMapTableInfo>()) info->get_ID(&layerId);
  }

  if (sharingLog_) {
    const String text = String::Format(String(7110, ResourceModule()).c_str(), format_.c_str(), static_cast<int>(levelCount_),
                                       static_cast<int>(tileWidth_), static_cast<int>(tileHeight_), static_cast<int>(c),
                                       static_cast<int>(r), static_cast<int>(dpi_));
    sharingLogger_.Log(sharingIdentifier_, 1, 3, text.str(), nullptr, false, kGenerate);
  }
  ComPtr<ISpatialReference> areaReference;
  // Block shapes get the cache's spatial reference only when the area has one of its own; an area
  // without a reference is compared by plain coordinates.
  ISpatialReference* shapesReference = area->get_SpatialReference(areaReference.GetAddressOf()) == S_OK ? spatialReference_.get() : nullptr;

  ComPtr<ICancelTracker> tracker = ComPtr<IUnknown>(cancelTracker).As<ICancelTracker>();
  ComPtr<IProgressMessages> progress;
  if (tracker) {
    ComPtr<IUnknown> object;
    if (SUCCEEDED(tracker->get_Progress(object.GetAddressOf())) && object) progress = object.As<IProgressMessages>();
  }
  long requested = 0;
  for (LONG i = 0; i < levelCount_ && static_cast<size_t>(i) < levelTable.size(); ++i)
    if (levelTable[static_cast<size_t>(i)] >= 0) ++requested;
  // The ordinal counts the selected levels a resumed run has behind it, so the progress message
  // continues where it stopped: with levels 2, 5 and 7 selected and a resume at 5, the first
  // message says 2 of 3.
  long ordinal = 1;
  for (LONG L = 0; L < resume_.level && static_cast<size_t>(L) < levelTable.size(); ++L)
    if (levelTable[static_cast<size_t>(L)] == L) ++ordinal;

  ComPtr<IWorkspace> statusWorkspace;
  if (!statusWorkspacePath_.empty()) {
    LONG first = 0;
    while (first < levelCount_ && (static_cast<size_t>(first) >= levelTable.size() || levelTable[static_cast<size_t>(first)] != first)) ++first;
    char name[64];
    // The same name pattern and process id as for the tiles class in the level loop, with the
    // first selected level, so the layer that makes a new GeoPackage usable is one the run needs
    // anyway.
    std::snprintf(name, sizeof name, "SOC_%d_tiles_L%02d", static_cast<int>(getpid()), static_cast<int>(first));
    // A status file that cannot be used fails the run before anything is drawn.
    if (!(statusWorkspace = OpenStatusWorkspace(statusWorkspacePath_, name)))
      return RaiseErrorInfo(this, E_FAIL, 0, (L"the status GeoPackage " + statusWorkspacePath_ + L" cannot be opened or made").c_str(),
                            IID_IMapCookerX);
  }
  const bool bundles = storage_ != plandra::kExplodedFiles;
  const std::wstring workFolder = bundles && localStaging_ && !stagingFolder_.empty() ? stagingFolder_ : layerFolder;
  ComPtr<IEnvelope> supertileBox;
  if (FAILED(hr = QzCreateInstance(formix::CLSID_Envelope, nullptr, CLSCTX_ALL, IID_IEnvelope, supertileBox.OutVoid()))) return hr;
  if (shapesReference) supertileBox->putref_SpatialReference(shapesReference);

  for (LONG L = resume_.level; L < levelCount_; ++L) {
    if (static_cast<size_t>(L) >= levelTable.size() || levelTable[static_cast<size_t>(L)] != L) continue;
    // L is the index into the level arrays and the selection table; N is the number kept for that
    // level and is what the status records carry.
    const LONG N = levelNumbers_[static_cast<size_t>(L)];
    if (progress || sharingLog_) {
      const std::wstring text = FormatInserts(String(7105, ResourceModule()).c_str(), {static_cast<long>(L), ordinal, requested});
      if (progress) progress->put_Message(BString(text));
      if (sharingLog_) sharingLogger_.Log(sharingIdentifier_, 1, 3, text, nullptr, true, kGenerate);
    }
    ++ordinal;
    const double res = resolutions_[static_cast<size_t>(L)];

    StatusClasses status;
    if (statusWorkspace) {
      wchar_t name[64];
      const int pid = static_cast<int>(getpid());
      ISpatialReference* sr = spatialReference_.get();
      if (bundles) {
        std::swprintf(name, 64, L"SOC_%d_bundles_L%02d", pid, static_cast<int>(L));
        plandra::CacheUtils::CreateOutputFeatureClass(statusWorkspace.get(), name, sr, status.bundles.GetAddressOf());
        if (!areaIsEnvelope) status.Record(status.bundles.get(), area, N, 0, 0, L"Locked");
      }
      std::swprintf(name, 64, L"SOC_%d_tiles_L%02d", pid, static_cast<int>(L));
      plandra::CacheUtils::CreateOutputFeatureClass(statusWorkspace.get(), name, sr, status.tiles.GetAddressOf());
      std::swprintf(name, 64, L"SOC_%d_supertiles_L%02d", pid, static_cast<int>(L));
      plandra::CacheUtils::CreateOutputFeatureClass(statusWorkspace.get(), name, sr, status.supertiles.GetAddressOf());
    }

    SupertileDrawing drawing(*this);
    // Begin has to succeed before Extent is asked, as the area is cut to that extent. Every way
    // out from here on passes its result through RemoveTileLock, which gives back the value that
    // Generate returns.
    if (FAILED(hr = drawing.Begin(service, mapName, layerId, L, VARIANT_FALSE, tracker.get()))) return RemoveTileLock(nullptr, hr);
    const TileSpan& full = drawing.Extent();
    // Tiles outside the full extent are never drawn, so the area is cut to it first: an
    // area far outside cannot make the loops run over empty supertiles.
    TileSpan a = SpanOf(box[0], box[1], box[2], box[3], originX_, originY_, res, tileWidth_, tileHeight_);
    a.firstColumn = std::max(a.firstColumn, full.firstColumn);
    a.firstRow = std::max(a.firstRow, full.firstRow);
    a.lastColumn = std::min(a.lastColumn, full.lastColumn);
    a.lastRow = std::min(a.lastRow, full.lastRow);
    // A resume row and column apply only to the level the earlier run stopped in. Setting them to
    // 0 makes the next level start at its own first supertile.
    auto finishLevel = [&] {
      resume_.row = resume_.column = 0;
    };
    if (a.lastColumn < a.firstColumn || a.lastRow < a.firstRow) {
      finishLevel();
      continue;
    }
    // The area is widened to whole supertiles counted from tile 0, so a given tile falls in the
    // same supertile whatever the area. With c = 16, columns 18 to 40 become 16 to 47.
    const int64_t sc0 = Down(a.firstColumn, c), sc1 = Down(a.lastColumn, c) + c - 1;
    const int64_t sr0 = Down(a.firstRow, r), sr1 = Down(a.lastRow, r) + r - 1;

    auto supertileLeftOut = [&](int64_t y0, int64_t x0, bool* out) -> HRESULT {
      *out = false;
      if (areaIsEnvelope) return S_OK;
      HRESULT h = GetSupertileEnvelope(L, static_cast<LONG>(x0), static_cast<LONG>(y0), supertileBox.get());
      if (FAILED(h)) return h;
      return AreaLeavesOut(area, supertileBox.get(), out);
    };
    int64_t countedTiles = 0, countedBytes = 0;
    // The drawing's counters run over the whole level, so only the growth since the last call is
    // added: totals of 16 and then 48 tiles add 16 and then 32.
    auto sync = [&] {
      tilesWritten_ += drawing.TilesWritten() - countedTiles;
      bytesWritten_ += drawing.BytesWritten() - countedBytes;
      countedTiles = drawing.TilesWritten();
      countedBytes = drawing.BytesWritten();
    };

    if (!bundles) {
      // A resume position outside this area's supertiles cannot be used, and the level starts at
      // its first row or column instead.
      if (resume_.row < sr0 || resume_.row > sr1) resume_.row = static_cast<LONG>(sr0);
      if (resume_.column < sc0 || resume_.column > sc1) resume_.column = static_cast<LONG>(sc0);
      for (int64_t y0 = resume_.row; y0 <= sr1; y0 += r) {
        for (int64_t x0 = resume_.column; x0 <= sc1; x0 += c) {
          const LONG row = static_cast<LONG>(y0), column = static_cast<LONG>(x0);
          // Stored before anything that can leave the loop, so a stopped run names the supertile
          // it had not yet finished.
          resume_ = ResumePosition{L, row, column};
          // Skipped only when every tile is there: an interrupted supertile is drawn again.
          if (drawing.Complete(row, column, nullptr)) continue;
          bool out = false;
          if (FAILED(hr = supertileLeftOut(y0, x0, &out))) return RemoveTileLock(nullptr, hr);
          if (out) continue;
          if (!AcquireSupertileLock(column, row, L, false)) {
            RecordTileError(N, row, column, 0);
            continue;
          }
          if (Canceled(tracker.get()) == 0) {
            ReleaseSupertileLock();
            return RemoveTileLock(nullptr, S_FALSE);
          }
          hr = drawing.Draw(row, column, nullptr);
          // Released before the result is looked at, so that a failed or stopped drawing does not
          // leave the supertile locked against others.
          ReleaseSupertileLock();
          sync();
          // Stopped inside the supertile: the next run draws it again.
          if (FAILED(hr) || hr == S_FALSE) return RemoveTileLock(nullptr, hr);
          // Checked after a whole supertile, so a run may pass the limit: with a limit of 100 and
          // 64 tiles each, it stops at 128. Reaching the limit exactly does not stop it.
          if (maxTileCount_ > 0 && tilesWritten_ > maxTileCount_) return RemoveTileLock(nullptr, S_FALSE);
        }
        // The loop above has left the column of its last supertile here, and the next row would
        // begin there if it were not set back to the first.
        resume_.column = 0;
        if (resume_.column < sc0) resume_.column = static_cast<LONG>(sc0);
      }
      finishLevel();
      continue;
    }

    // Bundle storage.
    const int64_t bw = std::max<int64_t>(c, (packetSize_ / c) * c), bh = std::max<int64_t>(r, (packetSize_ / r) * r);
    const std::wstring levelFolder = LevelFolder(workFolder, L);
    const std::wstring cacheLevelFolder = LevelFolder(layerFolder, L);
    std::error_code ec;
    fs::create_directories(fs::path(ole::ToUtf8(levelFolder)), ec);
    fs::path logPath = fs::path(ole::ToUtf8(workFolder));
    // A path that ends in a slash has no file name part, so the slash is dropped first. The log
    // then lies beside the work folder and is named after the process: /cache/Layers with process
    // 1234 gives /cache/1234.json.
    if (!logPath.has_filename()) logPath = logPath.parent_path();
    logPath.replace_filename(std::to_string(static_cast<long>(getpid())) + ".json");
    const bool staged = workFolder != layerFolder;

    for (int64_t bx = Down(a.firstColumn, bw); bx <= Down(a.lastColumn, bw) + bw - 1; bx += bw) {
      for (int64_t by = Down(a.firstRow, bh); by <= Down(a.lastRow, bh) + bh - 1; by += bh) {
        const LONG bundleRow = static_cast<LONG>(by), bundleColumn = static_cast<LONG>(bx);
        ComPtr<IGeometry> bundleShape = BlockShape(originX_, originY_, res, tileWidth_, tileHeight_, by, bx, bw, bh, shapesReference);
        if (!bundleShape) return RemoveTileLock(nullptr, E_FAIL);
        if (!areaIsEnvelope) {
          bool out = false;
          if (FAILED(hr = AreaLeavesOut(area, bundleShape.get(), &out))) return RemoveTileLock(nullptr, hr);
          if (out) continue;
        }
        const std::wstring bundlePath = levelFolder + L"/" + plandra::CacheUtils::GetBlocksFileName(bundleRow, bundleColumn);
        if (loggingLevel >= 1) AppendBundleLog(ole::FromUtf8(logPath.string()), bundlePath, geometryConverter_.get(), areaBox.get());
        if (loggingLevel >= 2) continue;  // a listing run

        auto table = std::make_unique<TilesTable>();
        table->SetInlineBundles(storage_ == plandra::kCompactInline);
        // A staged bundle replaces the cache's: no other writer may change that one meanwhile.
        TilesTable cacheBundle;
        if (staged) fs::create_directories(fs::path(ole::ToUtf8(cacheLevelFolder)), ec);
        if ((staged && cacheBundle.AcquireUpdateLock(cacheLevelFolder, bundleColumn, bundleRow, false) != S_OK) ||
            table->AcquireUpdateLock(levelFolder, bundleColumn, bundleRow, false) != S_OK ||
            FAILED(table->Create(levelFolder, bundleColumn, bundleRow, packetSize_)) ||
            (staged && FAILED(SeedStagedBundle(cacheLevelFolder, bundleRow, bundleColumn, packetSize_, table.get())))) {
          RecordTileError(L, bundleRow, bundleColumn, 2);
          RemoveTileLock(table.get(), S_OK);
          continue;
        }
        status.Record(status.bundles.get(), bundleShape.get(), N, by, bx, L"Locked");

        for (int64_t i = 0; i < bw / c; ++i) {
          for (int64_t j = 0; j < bh / r; ++j) {
            const int64_t x0 = bx + i * c, y0 = by + j * r;
            // The bundle is walked in full, but only supertiles the area reaches are drawn: for a
            // bundle of columns 0 to 127 and an area of 32 to 63 in steps of 16, only 32 and 48
            // remain.
            if (x0 < sc0 || x0 > sc1 || y0 < sr0 || y0 > sr1) continue;
            const LONG row = static_cast<LONG>(y0), column = static_cast<LONG>(x0);
            if (drawing.Complete(row, column, table.get())) continue;
            ComPtr<IGeometry> shape;
            if (status.supertiles) shape = BlockShape(originX_, originY_, res, tileWidth_, tileHeight_, y0, x0, c, r, shapesReference);
            bool out = false;
            if (FAILED(hr = supertileLeftOut(y0, x0, &out))) return RemoveTileLock(table.get(), hr);
            if (out) {
              status.Record(status.supertiles.get(), shape.get(), N, y0, x0, L"Skipped");
              continue;
            }
            if (!AcquireSupertileLock(column, row, L, staged)) {
              RecordTileError(N, row, column, 0);
              continue;
            }
            status.Record(status.supertiles.get(), shape.get(), N, y0, x0, L"Locked");
            // Asked with the supertile lock held, so the lock is given back first. Bundle storage
            // remembers the level alone; the next run walks that level's bundles again and passes
            // over supertiles that are complete. A staged bundle is dropped, so a partial one is
            // not moved into the cache.
            if (Canceled(tracker.get()) == 0) {
              ReleaseSupertileLock();
              resume_.level = L;
              if (staged) table->DeleteOnDisk();
              return RemoveTileLock(table.get(), S_FALSE);
            }
            hr = drawing.Draw(row, column, table.get());
            ReleaseSupertileLock();
            sync();
            if (hr == S_FALSE) {
              resume_.level = L;
              if (staged) table->DeleteOnDisk();
              return RemoveTileLock(table.get(), S_FALSE);
            }
            if (FAILED(hr)) {
              resume_.level = L;
              return RemoveTileLock(table.get(), hr);
            }
            status.Record(status.supertiles.get(), shape.get(), N, y0, x0, L"Finished");
            if (maxTileCount_ > 0 && tilesWritten_ > maxTileCount_) {
              resume_.level = L;
              return RemoveTileLock(table.get(), S_FALSE);
            }
          }
        }
        // Durable before its status says it is finished.
        if (!table->MarkAsDone(levelFolder, bundleColumn, bundleRow)) {
          resume_.level = L;
          return RemoveTileLock(table.get(), E_FAIL);
        }
        status.Record(status.bundles.get(), bundleShape.get(), N, by, bx, L"Finished");
        if (staged) {
          // The staged bundle is closed before it is moved, so the table no longer has the file
          // open when it changes place.
          table->Close();
          if (FAILED(MoveBundleFromLocalStagingToActiveCachePath(bundlePath, workFolder, usingCloudStorage_))) {
            RecordTileError(-1, -1, -1, 1);
            resume_.level = L;
            return RemoveTileLock(table.get(), E_FAIL);
          }
        }
        RemoveTileLock(table.get(), S_OK);
      }
    }
    // fs::remove takes away a folder only when it is empty. If something is still in it the error
    // goes to ec, and GenerateEntry removes the whole staging folder at the end.
    if (staged) fs::remove(fs::path(ole::ToUtf8(levelFolder)), ec);
    finishLevel();
  }
  // Only a run that got through its levels clears the position, which makes the next GenerateEntry
  // a new start that may delete tiles again.
  resume_ = ResumePosition{};
  return RemoveTileLock(nullptr, S_OK);
}

}  // namespace ovra
