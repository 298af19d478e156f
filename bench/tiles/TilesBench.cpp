// Tile reads of a compact cache. In process: MapCookerX::GetTile of the 8 tiles of level 1
// (bundle open, index and record checks, the byte array handed out) against pread of the
// same byte ranges from an open copy of the data file (the floor). Through the server: the REST tile
// resource of the cached sample on one keep-alive connection. Prints microseconds per tile
// (medians of rounds) and the ratio, with the checked read of a bundle kept open beside them.
//
//   tiles_bench [reads per round (20000)] [rounds (5)] [requests (2000)]
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

#include <Plandra/TilesTable.h>
#include <Plandra/TilingScheme.h>
#include <Qzbase/BString.h>
#include <Qzbase/String.h>

#include "../BenchSupport.h"
#include "frame/ClassFactory.h"
#include "tilecache/MapCookerX.h"

namespace fs = std::filesystem;
namespace http = boost::beast::http;
using tcp = boost::asio::ip::tcp;

namespace {

using namespace bench;

// Level 1 of the scheme has 4 x 2 tiles, and each is filled with 24576 bytes. The methods below
// number them row by row: tile i lies at row i / 4, column i % 4, so 6 is row 1, column 2.
constexpr int kColumns = 4, kRows = 2, kTileBytes = 24 * 1024;

std::vector<std::string> TileBytes() {
  // A fixed seed makes the bytes the same on each run, and the standard fixes the sequence of
  // mt19937. The eight tiles differ, so a comparison of contents can tell them apart.
  std::mt19937 random(7);
  std::vector<std::string> tiles;
  for (int i = 0; i < kColumns * kRows; ++i) {
    std::string bytes(kTileBytes, '\0');
    for (char& c : bytes) c = static_cast<char>(random() & 0xff);
    tiles.push_back(std::move(bytes));
  }
  return tiles;
}

// The sample's scheme over the world in 4326; level 1 holds 4 x 2 tiles.
bool MakeCache(const fs::path& folder, const std::vector<std::string>& tiles) {
  plandra::TilingScheme s;
  s.wkid = 4326;
  s.originX = -180;
  s.originY = 90;
  // Scale and resolution halve with each level. Level 1 has 0.3515625 degrees per pixel, so a
  // 256-pixel tile spans 90 degrees and the world takes 4 x 2.
  for (LONG i = 0; i < 4; ++i) s.levels.push_back({i, 295829355.454566 / (1 << i), 0.703125 / (1 << i)});
  s.format = L"PNG32";
  std::wstring why;
  // Creates World on the way, which has to exist before the two XML files are written into it.
  fs::create_directories(folder / "World" / "_alllayers" / "L01");
  plandra::CacheExtent extent{-180, -90, 180, 90, L"", 4326};
  if (FAILED(plandra::WriteConfXML((folder / "World" / "conf.xml").wstring(), s, &why)) ||
      FAILED(plandra::WriteExtentXML((folder / "World" / "conf.cdi").wstring(), extent, true, &why)))
    return false;
  const std::wstring level = (folder / "World" / "_alllayers" / "L01").wstring();
  plandra::CacheUtils::TilesTable table;
  // The update lock is taken before the bundle is created. The readers below open it with the same
  // origin 0, 0 and size 128.
  if (table.AcquireUpdateLock(level, 0, 0) != S_OK || FAILED(table.Create(level, 0, 0, 128))) return false;
  for (int i = 0; i < kColumns * kRows; ++i)
    if (FAILED(table.InsertTile(i / kColumns, i % kColumns, tiles[i].data(), tiles[i].size()))) return false;
  return true;
}

double GetTileMicros(IMapCookerX* cooker, int reads, const std::vector<std::string>& tiles) {
  Clock::time_point start = Clock::now();
  for (int i = 0; i < reads; ++i) {
    const int t = i % (kColumns * kRows);
    SAFEARRAY* tile = nullptr;
    if (cooker->GetTile(nullptr, 1, t / kColumns, t % kColumns, &tile) != S_OK || !tile) return -1;
    // The upper bound is inclusive, so the length is upper + 1, and the starting value -1 stands
    // for an empty array.
    LONG upper = -1;
    SafeArrayGetUBound(tile, 1, &upper);
    // Destroyed before the length is compared, so the early return does not leak it. Only the
    // length is checked, which keeps a pass over 24 KB out of the timing.
    SafeArrayDestroy(tile);
    if (upper + 1 != static_cast<LONG>(tiles[t].size())) return -1;
  }
  return Seconds(start) * 1e6 / reads;
}

double PreadMicros(const fs::path& folder, int reads) {
  plandra::CacheUtils::TilesTable table;
  if (table.Open((folder / "World" / "_alllayers" / "L01").wstring(), 0, 0, 128) != S_OK) return -1;
  // The ranges are looked up before the clock starts, so the timed loop does nothing but read.
  // They stay valid for the copy because it has the same bytes at the same offsets.
  std::vector<std::pair<uint64_t, uint32_t>> ranges;
  for (int i = 0; i < kColumns * kRows; ++i) {
    uint64_t offset = 0;
    uint32_t size = 0;
    if (table.LocateTile(i / kColumns, i % kColumns, &offset, &size) != S_OK) return -1;
    ranges.emplace_back(offset, size);
  }
  // A copy nobody watches: the tile cache object's watches on the bundle and its folders
  // would add their cost to the plain read as well.
  const fs::path copy = folder.parent_path() / "floor" / "data";
  std::error_code ec;
  fs::create_directories(copy.parent_path(), ec);
  // Each round calls this method again, so the copy of the round before is overwritten.
  fs::copy_file(ole::ToUtf8(table.DataPath()), copy, fs::copy_options::overwrite_existing, ec);
  if (ec) return -1;
  const int fd = open(copy.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return -1;
  // One buffer serves all reads. The tiles have equal sizes, so it is allocated once and then
  // reused.
  std::string buffer;
  Clock::time_point start = Clock::now();
  for (int i = 0; i < reads; ++i) {
    const auto& [offset, size] = ranges[i % ranges.size()];
    buffer.resize(size);
    // A short read counts as a failure, and the comma expression closes the descriptor before -1
    // is returned.
    if (pread(fd, buffer.data(), size, static_cast<off_t>(offset)) != static_cast<ssize_t>(size)) return close(fd), -1;
  }
  const double micros = Seconds(start) * 1e6 / reads;
  close(fd);
  return micros;
}

// The checked read alone: QueryTile on a bundle kept open (index entry, record and CRC).
double OpenBundleMicros(const fs::path& folder, int reads) {
  plandra::CacheUtils::TilesTable table;
  if (table.Open((folder / "World" / "_alllayers" / "L01").wstring(), 0, 0, 128) != S_OK) return -1;
  // The table is opened before the clock and the string is reused, so neither opening the bundle
  // nor a new allocation per tile is measured.
  std::string bytes;
  Clock::time_point start = Clock::now();
  for (int i = 0; i < reads; ++i) {
    const int t = i % (kColumns * kRows);
    if (table.QueryTile(t / kColumns, t % kColumns, &bytes) != S_OK) return -1;
  }
  return Seconds(start) * 1e6 / reads;
}

// Microseconds per REST tile request of the served sample on one connection; -1 on failure.
double OverHttpMicros(const fs::path& dir, int requests, const std::vector<std::string>& tiles) {
  std::string text = ReadFile(fs::path(OVRA_SAMPLES) / "countries-cached-service.json");
  // As the configuration is written to `dir`, its relative paths are made absolute. The served
  // cache gets a folder of its own, apart from the one the in-process reads use.
  ReplaceAll(text, "\"countries.msd\"", "\"" + (fs::path(OVRA_SAMPLES) / "countries.msd").string() + "\"");
  ReplaceAll(text, "\"../build/output/countries-cached\"", "\"" + (dir / "output").string() + "\"");
  ReplaceAll(text, "\"../build/cache\"", "\"" + (dir / "served").string() + "\"");
  const std::string config = (dir / "served.json").string();
  std::ofstream(config) << text;
  const std::string define = std::string("'") + OVRA_HOST + "' --module '" + OVRA_MODULE + "' cache define '" + config +
                             "' --scheme '" + (fs::path(OVRA_SAMPLES) / "countries-cache-scheme.json").string() + "' >/dev/null";
  if (std::system(define.c_str()) != 0) return -1;
  const std::wstring level = (dir / "served" / "Countries" / "World" / "_alllayers" / "L01").wstring();
  fs::create_directories(level);
  {
    plandra::CacheUtils::TilesTable table;
    // Only row 0, column 1 is stored, as it is the one tile the request below asks for. The block
    // ends the table's life before the server starts.
    if (table.AcquireUpdateLock(level, 0, 0) != S_OK || FAILED(table.Create(level, 0, 0, 128)) ||
        FAILED(table.InsertTile(0, 1, tiles[1].data(), tiles[1].size())))
      return -1;
  }
  // The pipe carries the server's standard output, from which the parent learns the port.
  int pipes[2];
  if (pipe(pipes) != 0) return -1;
  const pid_t pid = fork();
  if (pid == 0) {
    dup2(pipes[1], STDOUT_FILENO);
    close(pipes[0]);
    // Port 0 lets the system pick a free port, so runs do not collide. If execl returns, it has
    // failed, and _exit leaves without flushing stdio buffers copied from the parent.
    execl(OVRA_HOST, OVRA_HOST, "--module", OVRA_MODULE, "serve", config.c_str(), "--port", "0", static_cast<char*>(nullptr));
    _exit(127);
  }
  // The parent must close its own write end. Otherwise fgets would wait forever, instead of seeing
  // the end of the file, if the server stopped before printing its port.
  close(pipes[1]);
  FILE* out = fdopen(pipes[0], "r");
  int port = 0;
  char line[1024];
  while (out && std::fgets(line, sizeof line, out)) {
    const std::string t = line, mark = "listening on http://127.0.0.1:";
    // Searching backwards from position 0 can match only at the start of the line. stoi then stops
    // at the first character that is no digit.
    if (t.rfind(mark, 0) == 0) {
      port = std::stoi(t.substr(mark.size()));
      break;
    }
  }
  double micros = -1;
  if (port) {
    try {
      boost::asio::io_context io;
      tcp::resolver resolver(io);
      boost::beast::tcp_stream stream(io);
      stream.connect(resolver.resolve("127.0.0.1", std::to_string(port)));
      // The path gives level 1, row 0, column 1, and 11 stands for HTTP/1.1.
      http::request<http::empty_body> request(http::verb::get, "/rest/services/Countries/MapServer/tile/1/0/1", 11);
      request.set(http::field::host, "127.0.0.1");
      request.keep_alive(true);
      // The buffer lives as long as the connection, because a read may take in bytes beyond the
      // end of one response.
      boost::beast::flat_buffer buffer;
      bool same = true;
      Clock::time_point start;
      // The passes from -50 to -1 are an untimed warm-up. The clock restarts at 0, so the division
      // is by `requests` alone.
      for (int i = -50; i < requests; ++i) {
        if (i == 0) start = Clock::now();
        http::write(stream, request);
        http::response<http::string_body> response;
        http::read(stream, buffer, response);
        // One wrong status or body anywhere, warm-up included, turns the whole result into -1. The
        // comparison of the bytes is part of the time.
        same = same && response.result() == http::status::ok && response.body() == tiles[1];
      }
      micros = same ? Seconds(start) * 1e6 / requests : -1;
    } catch (const std::exception& e) {
      std::fprintf(stderr, "%s\n", e.what());
    }
  }
  // Also reached after an exception, which is caught above, so the server does not outlive the
  // benchmark. waitpid lets it finish before the temporary folder goes.
  kill(pid, SIGINT);
  waitpid(pid, nullptr, 0);
  // Closed last, so the server never writes to a pipe without a reader while it shuts down.
  if (out) std::fclose(out);
  return micros;
}

}  // namespace

int main(int argc, char** argv) {
  const int reads = argc > 1 ? std::atoi(argv[1]) : 20000;
  const int rounds = argc > 2 ? std::atoi(argv[2]) : 5;
  const int requests = argc > 3 ? std::atoi(argv[3]) : 2000;
  // Text that is no number has become 0 and is refused here, since the counts are used as
  // divisors.
  if (reads < 1 || rounds < 1 || requests < 1) return std::fprintf(stderr, "counts must be above 0\n"), 2;
  TempFolder dir(fs::temp_directory_path() / ("tiles_bench_" + std::to_string(getpid())));
  const std::vector<std::string> tiles = TileBytes();
  if (!MakeCache(dir.path / "cache", tiles)) return std::fprintf(stderr, "the cache could not be made\n"), 1;

  ComPtr<IClassFactory> factory;
  // The factory is created directly from the linked class, so the in-process reads need neither a
  // module nor a host.
  factory.Attach(new ovra::ClassFactory<ovra::MapCookerX>());
  ComPtr<IMapCookerX> cooker;
  if (FAILED(factory->CreateInstance(nullptr, IID_IMapCookerX, cooker.OutVoid())) ||
      FAILED(cooker->Connect(BString((dir.path / "cache").wstring()), BString(L"World"), nullptr)))
    return std::fprintf(stderr, "the cache could not be connected\n"), 1;

  std::vector<double> getTile, pread, open;
  for (int round = 0; round < rounds; ++round) {
    getTile.push_back(GetTileMicros(cooker.get(), reads, tiles));
    pread.push_back(PreadMicros(dir.path / "cache", reads));
    open.push_back(OpenBundleMicros(dir.path / "cache", reads));
    // A failed read returns -1 and is caught in its own round, so it never enters a median.
    if (getTile.back() < 0 || pread.back() < 0 || open.back() < 0) return std::fprintf(stderr, "a read failed\n"), 1;
  }
  const double g = Median(getTile), p = Median(pread);
  std::printf("tile bytes: %d\n", kTileBytes);
  std::printf("GetTile: %.2f us per tile\n", g);
  std::printf("pread of the same bytes: %.2f us per tile\n", p);
  std::printf("GetTile / pread: %.2fx\n", g / p);
  std::printf("QueryTile on a bundle kept open: %.2f us per tile (%.2fx pread)\n", Median(open), Median(open) / p);
  // Measured once, after the in-process rounds, and not as a median. At 200 us per request the
  // line below prints 5000 per second.
  const double served = OverHttpMicros(dir.path, requests, tiles);
  if (served < 0) return std::fprintf(stderr, "the served tile failed\n"), 1;
  std::printf("REST tile through ovra-host serve, one keep-alive connection: %.1f us per request (%.0f per second)\n", served,
              1e6 / served);
  return 0;
}
