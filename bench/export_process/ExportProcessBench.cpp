// One whole process per image: `ovra-host export` of samples/countries.msd against map2img
// drawing the same GeoPackage with the same symbols (bench/map2img/countries.map), as a
// script or a CGI-style caller pays it: loading, start-up, opening the map, one draw, the
// PNG written. 24-bit PNGs, antialiased: at 256 and 1024 px square over the bench's
// extent, and at 256 x 192 and 1024 x 768 over the world and over Europe (cities in view).
// Rounds run the two processes back to back (their order alternating), so that a busy
// machine slows both alike; prints the medians and the ratio ours / map2img.
//
//   export_process_bench [rounds (21)] [bench,world,europe]
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "../BenchSupport.h"

extern char** environ;

namespace fs = std::filesystem;

namespace {

using namespace bench;

// Seconds of one run of `args` (standard output and error discarded); -1 when it cannot be
// started or does not exit 0.
double Run(const std::vector<std::string>& args) {
  std::vector<char*> argv;
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  Clock::time_point start = Clock::now();
  pid_t pid = -1;
  int failed = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (failed) return -1;
  int status = 0;
  if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return -1;
  return Seconds(start);
}

bool MadeImage(const fs::path& path) {
  std::error_code ec;
  bool made = fs::file_size(path, ec) > 0 && !ec;
  fs::remove(path, ec);
  return made;
}

}  // namespace

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 21;
  const fs::path root = OVRA_SOURCE_DIR;
  TempFolder temp(fs::temp_directory_path() / ("export_process_bench_" + std::to_string(getpid())));
  const fs::path& out = temp.path;

  // The sample service with its output under the temp folder, and the map file on the
  // sample's GeoPackage.
  std::string service = ReadFile(root / "samples/countries-service.json");
  ReplaceAll(service, "\"countries.msd\"", "\"" + (root / "samples/countries.msd").string() + "\"");
  ReplaceAll(service, "\"../build/output/countries\"", "\"" + (out / "output").string() + "\"");
  std::string mapfile = PeerMapText(root);
  const fs::path config = out / "service.json", map = out / "countries.map";
  fs::create_directories(out / "output");
  if (service.find("countries.msd") == std::string::npos || !WriteFile(config, service) || !WriteFile(map, mapfile)) {
    std::fprintf(stderr, "The service configuration or the map file could not be written.\n");
    return 1;
  }

  // Each extent's aspect is its images' own, so that neither side widens it.
  const struct Case {
    const char* name;
    double extent[4];
    int sizes[2][2];
  } cases[] = {{"bench", {-101.25, -86.25, 71.25, 86.25}, {{256, 256}, {1024, 1024}}},
               {"world", {-180, -135, 180, 135}, {{256, 192}, {1024, 768}}},
               {"europe", {-12, 33, 36, 69}, {{256, 192}, {1024, 768}}}};
  const std::string chosen = argc > 2 ? std::string(",") + argv[2] + "," : ",bench,world,europe,";
  const fs::path ours = out / "ours.png", theirs = out / "theirs.png";
  std::printf("Whole process per image (start-up, map opened, one 24-bit PNG drawn and written),\n"
              "countries and cities with labels from the sample GeoPackage: median of %d paired runs.\n\n",
              rounds);
  std::printf("%-7s %9s | %9s %9s %7s | %9s %9s\n", "extent", "size", "ours ms", "map2img", "ratio", "ours min",
              "map2img");
  for (const Case& c : cases) {
    if (chosen.find(std::string(",") + c.name + ",") == std::string::npos) continue;
    std::string bbox;
    for (int i = 0; i < 4; ++i) bbox += (i ? "," : "") + std::to_string(c.extent[i]);
    for (const auto& wh : c.sizes) {
      const std::string width = std::to_string(wh[0]), height = std::to_string(wh[1]);
      const std::vector<std::string> host = {OVRA_HOST, "--module", OVRA_MODULE, "export", config.string(),
                                             "--bbox", bbox, "--sr", "4326", "--size", width + "x" + height,
                                             "--format", "png24", "--out", ours.string()};
      std::vector<std::string> peer = {"/usr/bin/map2img", "-m", map.string(), "-o", theirs.string(), "-i", "png",
                                       "-s", width, height, "-e"};
      for (double e : c.extent) peer.push_back(std::to_string(e));
      // One unmeasured run each: files in the page cache, both sides checked.
      if (Run(host) < 0 || !MadeImage(ours) || Run(peer) < 0 || !MadeImage(theirs)) {
        std::fprintf(stderr, "An export failed at %s x %s px (is map2img installed?).\n", width.c_str(), height.c_str());
        return 1;
      }
      std::vector<double> a, b;
      for (int r = 0; r < rounds; ++r) {
        double x, y;
        if (r % 2 == 0) {
          x = Run(host);
          y = Run(peer);
        } else {
          y = Run(peer);
          x = Run(host);
        }
        if (x < 0 || y < 0) {
          std::fprintf(stderr, "An export failed at %s x %s px.\n", width.c_str(), height.c_str());
          return 1;
        }
        a.push_back(x * 1000.0);
        b.push_back(y * 1000.0);
      }
      const double ma = Median(a), mb = Median(b);
      std::printf("%-7s %9s | %9.1f %9.1f %6.2fx | %9.1f %9.1f\n", c.name, (width + "x" + height).c_str(), ma, mb,
                  ma / mb, *std::min_element(a.begin(), a.end()), *std::min_element(b.begin(), b.end()));
      std::fflush(stdout);
    }
  }
  return 0;
}
