// A missing tile of an on-demand cache: its supertile is drawn and stored under the
// bundle's update lock and the supertile lock. Both locks are given up on every path, the
// supertile is never drawn without them, and a request waits a bounded time for another
// holder before it reads again.
#include "tilecache/MapCookerX.h"

#include <sys/stat.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <system_error>
#include <thread>

#include <Carto/ServiceDescription.h>
#include <Qzbase/PropertySet.h>
#include <Qzbase/ServerEnvironment.h>

#include "tilecache/SupertileDrawing.h"

namespace ovra {
namespace {

constexpr int kDefaultWaitSeconds = 30;
constexpr int kMaxWaitSeconds = 3600;
constexpr auto kPoll = std::chrono::milliseconds(50);

using Clock = std::chrono::steady_clock;

// A whole number of seconds from 1 to an hour; anything else is not a setting.
int WaitSecondsOf(const VARIANT& value) {
  double seconds = -1;
  if (value.vt == VT_I4) seconds = value.lVal;
  else if (value.vt == VT_I8) seconds = static_cast<double>(value.llVal);
  else if (value.vt == VT_R8) seconds = value.dblVal;
  else if (value.vt == VT_BSTR && value.bstrVal) {
    const std::string text = ole::ToUtf8(value.bstrVal);
    char* end = nullptr;
    const long parsed = std::strtol(text.c_str(), &end, 10);
    if (!text.empty() && end && *end == '\0') seconds = static_cast<double>(parsed);
  }
  if (!(seconds >= 1 && seconds <= kMaxWaitSeconds) || std::trunc(seconds) != seconds) return -1;
  return static_cast<int>(seconds);
}

// Gives up the supertile lock and the bundle's update lock however the draw ends.
struct HeldLocks {
  MapCookerX* cooker;
  plandra::CacheUtils::TilesTable* bundle;
  ~HeldLocks() {
    cooker->ReleaseSupertileLock();
    if (bundle) cooker->RemoveTileLock(bundle, S_OK);
  }
};

}  // namespace

int MapCookerX::OnDemandWaitSecondsSetting() {
  ComPtr<IServerEnvironment> environment = ServerEnvHelpers::GetServerEnvironment();
  ComPtr<IPropertySet> properties;
  if (!environment || FAILED(environment->get_Properties(properties.GetAddressOf())) || !properties)
    return kDefaultWaitSeconds;
  VARIANT value;
  VariantInit(&value);
  int seconds = -1;
  if (properties->GetProperty(BString(L"cachingOnDemandWaitSeconds"), &value) == S_OK) seconds = WaitSecondsOf(value);
  VariantClear(&value);
  return seconds > 0 ? seconds : kDefaultWaitSeconds;
}

HRESULT MapCookerX::ReadLocalTile(LONG level, LONG row, LONG column) {
  ResetStream();
  return storage_ == plandra::kExplodedFiles ? ReadExplodedTile(level, row, column) : ReadBundledTile(level, row, column);
}

HRESULT MapCookerX::GenerateSupertileOnDemand(IMapServer* service, IMapLayerInfo* layer, LONG level, LONG row, LONG column) {
  if (!service) return E_FAIL;
  // Nothing is locked or drawn for a tile outside the cache.
  if (!TileInsideCache(level, row, column)) return E_FAIL;
  const LONG columns = SupertileColumns(), rows = SupertileRows();
  if (columns < 1 || rows < 1) return E_FAIL;
  const LONG c0 = column - column % columns, r0 = row - row % rows;
  const std::wstring folder = LevelFolder(currentLayerFolder_, level);
  if (folder.empty()) return E_FAIL;
  std::error_code ec;
  std::filesystem::create_directories(std::filesystem::path(ole::ToUtf8(folder)), ec);
  if (ec) return E_FAIL;

  const int waitSeconds = onDemandWaitSeconds_ > 0 ? onDemandWaitSeconds_ : OnDemandWaitSecondsSetting();
  const Clock::time_point deadline = Clock::now() + std::chrono::seconds(waitSeconds);
  const bool bundled = storage_ != plandra::kExplodedFiles;
  plandra::CacheUtils::TilesTable table;
  table.SetInlineBundles(storage_ == plandra::kCompactInline);
  HeldLocks locks{this, bundled ? &table : nullptr};

  // The bundle's update lock first, then the supertile's, as generation takes them.
  if (bundled) {
    if (packetSize_ < 1) return E_FAIL;
    const LONG bw = (packetSize_ / columns) * columns, bh = (packetSize_ / rows) * rows;
    if (bw < 1 || bh < 1) return E_FAIL;
    const LONG bc0 = (column / bw) * bw, br0 = (row / bh) * bh;
    for (;;) {
      const HRESULT hr = table.AcquireUpdateLock(folder, bc0, br0, false);
      if (hr == S_OK) break;
      if (FAILED(hr)) return hr;
      if (Clock::now() >= deadline) return S_FALSE;
      std::this_thread::sleep_for(kPoll);
    }
    if (FAILED(table.Create(folder, bc0, br0, packetSize_))) return E_FAIL;
  }
  while (!AcquireSupertileLock(c0, r0, level, false)) {
    if (Clock::now() >= deadline) return S_FALSE;
    std::this_thread::sleep_for(kPoll);
  }
  // Another holder of the locks may have drawn it meanwhile.
  if (ReadLocalTile(level, row, column) == S_OK) return S_OK;
  ResetStream();

  BString mapName;
  HRESULT hr = service->get_DefaultMapName(mapName.Out());
  if (FAILED(hr)) return hr;
  LONG layerId = -1;
  if (layer) {
    ComPtr<IMapTableInfo> info = ComPtr<IMapLayerInfo>(layer).As<IMapTableInfo>();
    if (!info || FAILED(info->get_ID(&layerId))) return E_FAIL;
  }
  SupertileDrawing drawing(*this);
  if (FAILED(hr = drawing.Begin(service, mapName, layerId, level, VARIANT_TRUE))) return hr;
  return drawing.Draw(r0, c0, bundled ? &table : nullptr);
}

}  // namespace ovra
