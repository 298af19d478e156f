// Shared helpers of the web style tests: a private folder per test, files of any size (sparse), archive
// listings and shell checks.
#pragma once

#include <gtest/gtest.h>
#include <stdio.h>
#include <stdlib.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace webstyletest {

namespace fs = std::filesystem;

// Gives the command's standard output and drops its error text. The status is that of pclose, 0
// for success, and stays as the caller set it when the pipe can't be opened.
inline std::string Shell(const std::string& command, int* status = nullptr) {
  std::string output;
  if (FILE* pipe = popen((command + " 2>/dev/null").c_str(), "r")) {
    char buffer[4096];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) output.append(buffer, n);
    const int rc = pclose(pipe);
    if (status) *status = rc;
  }
  return output;
}

// Sorted and without empty lines, so results can be compared with fixed lists.
inline std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);)
    if (!line.empty()) lines.push_back(line);
  std::sort(lines.begin(), lines.end());
  return lines;
}

inline std::vector<std::string> ZipEntries(const fs::path& archive) {
  return Lines(Shell("unzip -Z1 '" + archive.string() + "'"));
}

inline bool GzipOk(const fs::path& file) {
  // Preset to -1 so that a command that never ran does not count as success.
  int status = -1;
  Shell("gzip -t '" + file.string() + "'", &status);
  return status == 0;
}

// A file that can't be opened reads as an empty string.
inline std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

inline void WriteFile(const fs::path& path, const std::string& content) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << content;
}

// A file of `bytes` bytes that takes no disk space.
inline void SparseFile(const fs::path& path, uintmax_t bytes) {
  // The file must exist before resize_file can extend it.
  WriteFile(path, "");
  fs::resize_file(path, bytes);
}

class TempDir : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "wstestXXXXXX").string();
    // Replaces the X characters in the string itself, so pattern then holds the real folder name.
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
  }
  void TearDown() override {
    // With an error code remove_all reports failures without throwing out of the teardown.
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }
  fs::path dir_;
};

}  // namespace webstyletest
