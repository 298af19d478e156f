// Compresses a generated 100 MB folder of mixed files to 7z (LZMA, dictionary 2^22, not
// solid) with the module's writer and with the 7z tool, and prints both times.
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "archive/C7ZipWriter.h"

namespace fs = std::filesystem;

namespace {

// Text-like, binary-random and repetitive files of varied sizes, 100 MB in all.
std::vector<std::wstring> MakeData(const fs::path& root) {
  // The fixed seed gives the same sequence in each run, so timings of different runs are taken on
  // the same bytes.
  std::mt19937_64 random(42);
  std::vector<std::wstring> files;
  const char* words[] = {"map ", "layer ", "feature ", "extent ", "scale ", "tile ", "query ", "field "};
  size_t total = 0, index = 0;
  // The size is tested before a file is added, so the total may pass the mark. Ten files make 4092
  // KB; 25 such cycles give 102,300 KB of the 102,400, and five more files (4 to 64 KB) end the
  // loop at 255 files and 102,424 KB.
  while (total < (100u << 20)) {
    size_t size = (size_t(4) << 10) << (index % 10);  // 4 KB .. 2 MB
    std::string content;
    content.reserve(size);
    // The content cycles by 3 and the size by 10, which share no factor, so 30 files in a row pair
    // each kind of content with each size.
    switch (index % 3) {
      case 0:
        while (content.size() < size) content += words[random() % 8];
        break;
      case 1:
        while (content.size() < size) content.push_back(static_cast<char>(random()));
        break;
      default:
        while (content.size() < size) content += "{\"id\":" + std::to_string(content.size() % 977) + "},";
    }
    // Words and JSON pieces can overrun the size; the cut makes the file exactly as long as
    // `total` counts.
    content.resize(size);
    // Appended rather than "d" + ...: g++ 12 warns falsely (-Wrestrict) on that form.
    std::string folder = "d", file = "f";
    folder += std::to_string(index % 7);
    file += std::to_string(index);
    file += ".dat";
    fs::path path = root / folder / file;
    fs::create_directories(path.parent_path());
    // The temporary stream is closed at the end of this statement, so the file is flushed before
    // anything reads it.
    std::ofstream(path, std::ios::binary) << content;
    files.push_back(ole::FromUtf8(path.string()));
    total += size;
    ++index;
  }
  return files;
}

template <class F>
double Seconds(F&& f) {
  auto start = std::chrono::steady_clock::now();
  f();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace

int main(int argc, char** argv) {
  int rounds = argc > 1 ? std::atoi(argv[1]) : 3;
  fs::path dir = fs::temp_directory_path() / ("ovra-archive-bench-" + std::to_string(::getpid()));
  fs::path data = dir / "data";
  std::vector<std::wstring> files = MakeData(data);
  std::printf("%zu files, 100 MB\n", files.size());
  // Each side keeps its fastest round, which drops rounds slowed by other work: 2.4, 2.1 and 2.3 s
  // give 2.1.
  double module = 1e9, tool = 1e9;
  for (int round = 0; round < rounds; ++round) {
    // Both archives must go before each round, since `7z a` updates an archive that exists instead
    // of writing a new one.
    fs::remove(dir / "module.7z");
    fs::remove(dir / "tool.7z");
    module = std::min(module, Seconds([&] {
      ovraSevenZip::C7ZipWriter writer;
      BSTR path = SysAllocString(ole::FromUtf8((dir / "module.7z").string()).c_str());
      if (writer.CreateArchive(path) != S_OK ||
          writer.Compress(files, ole::FromUtf8(data.string()).c_str(), true, true, nullptr) != S_OK)
        std::fprintf(stderr, "module writer failed\n");
      SysFreeString(path);
    }));
    // The archive lies beside the data folder, not in it, so "." does not take it in.
    std::string command = "cd " + data.string() + " && 7z a -t7z -m0=LZMA -md=22 -ms=off " + (dir / "tool.7z").string() +
                          " . >/dev/null";
    // This time includes starting the shell and the 7z process; the module runs inside this
    // process.
    tool = std::min(tool, Seconds([&] {
      if (std::system(command.c_str()) != 0) std::fprintf(stderr, "7z tool failed\n");
    }));
  }
  // The sizes are those of the last round, the times the best of all rounds. A ratio below 1 means
  // that the module was faster.
  std::printf("module writer: %.2f s (%ju bytes)\n7z tool:       %.2f s (%ju bytes)\nratio module/tool: %.3f\n", module,
              static_cast<uintmax_t>(fs::file_size(dir / "module.7z")), tool,
              static_cast<uintmax_t>(fs::file_size(dir / "tool.7z")), module / tool);
  fs::remove_all(dir);
  return 0;
}
