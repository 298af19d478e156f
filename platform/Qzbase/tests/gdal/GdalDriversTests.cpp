/*
 * Guards the one entry point for registering GDAL drivers. One test calls it again and again from
 * several threads and compares the driver count; the other searches the source tree for direct
 * calls to GDAL's own registration functions.
 */
#include <gdal.h>
#include <gtest/gtest.h>

#include <Qzbase/GdalDrivers.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "TestSupport.h"

namespace {

TEST(GdalDriversTests, RegistersOnceWhateverTheCallersAndThreads) {
  QzRegisterGdalDrivers();
  // The count is taken after the first call; the 8 x 50 = 400 calls that follow must leave it as
  // it is.
  const int count = GDALGetDriverCount();
  ASSERT_GT(count, 0);
  ASSERT_NE(GDALGetDriverByName("GTiff"), nullptr);
  std::vector<std::thread> threads;
  for (int i = 0; i < 8; ++i)
    threads.emplace_back([] {
      for (int j = 0; j < 50; ++j) QzRegisterGdalDrivers();
    });
  for (auto& t : threads) t.join();
  EXPECT_EQ(GDALGetDriverCount(), count);
}

// Registering into GDAL's driver manager while request threads use it corrupts the heap:
// the tree registers only through QzRegisterGdalDrivers.
TEST(GdalDriversTests, NoSourceOfTheTreeRegistersDriversItself) {
  namespace fs = std::filesystem;
  const fs::path root = ovra::test::SourceDir();
  // The names are put together from pieces because this file lies below a scanned folder and would
  // otherwise report itself. The search is on plain text, so a name written out in a comment
  // counts as well.
  const std::vector<std::string> calls = {std::string("GDALAll") + "Register", std::string("OGRRegister") + "All",
                                          std::string("GDALRegister") + "_"};
  const fs::path allowed = root / "platform/Qzbase/src/gdal/GdalDrivers.cpp";
  std::vector<std::string> found;
  for (const char* top : {"Kesh", "platform", "host", "tools", "bench"}) {
    if (!fs::exists(root / top)) continue;
    for (const auto& entry : fs::recursive_directory_iterator(root / top)) {
      const std::string ext = entry.path().extension().string();
      if (!entry.is_regular_file() || (ext != ".cpp" && ext != ".h" && ext != ".cc" && ext != ".c")) continue;
      if (entry.path() == allowed) continue;
      std::ifstream in(entry.path());
      std::stringstream text;
      text << in.rdbuf();
      for (const auto& call : calls)
        if (text.str().find(call) != std::string::npos) found.push_back(entry.path().string() + ": " + call);
    }
  }
  // The message is evaluated just on failure, so front() is not reached with an empty list.
  EXPECT_TRUE(found.empty()) << found.front();
}

}  // namespace
