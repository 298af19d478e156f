// What the test programs share: where the sources and the samples are, and temporary
// folders that go away with the test.
#pragma once

#include <stdlib.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <system_error>

namespace ovra::test {

// $OVRA_SOURCE_DIR, else the source tree the test was built from.
inline std::filesystem::path SourceDir() {
  const char* dir = std::getenv("OVRA_SOURCE_DIR");
  return dir && *dir ? std::filesystem::path(dir) : std::filesystem::path(OVRA_TEST_SOURCE_DIR);
}

// $OVRA_SAMPLES, else the source tree's samples folder.
inline std::filesystem::path SamplesDir() {
  const char* dir = std::getenv("OVRA_SAMPLES");
  return dir && *dir ? std::filesystem::path(dir) : SourceDir() / "samples";
}

// The whole file as bytes; empty when it cannot be read.
inline std::string ReadText(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A new folder in the temporary directory (owner-only), removed with its contents when
// the object goes. Path() is empty when it could not be made.
class TempDir {
 public:
  explicit TempDir(const std::string& prefix = "ovra-test") {
    std::error_code ec;
    std::filesystem::path base = std::filesystem::temp_directory_path(ec);
    if (ec) base = "/tmp";
    std::string pattern = (base / (prefix + "-XXXXXX")).string();
    if (mkdtemp(pattern.data())) path_ = pattern;
  }
  ~TempDir() {
    std::error_code ec;
    if (!path_.empty()) std::filesystem::remove_all(path_, ec);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::filesystem::path& Path() const { return path_; }
  std::filesystem::path operator/(const std::filesystem::path& name) const { return path_ / name; }

 private:
  std::filesystem::path path_;
};

}  // namespace ovra::test
